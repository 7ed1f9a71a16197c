import { describe, expect, it } from "vitest";
import type { Note } from "../playback/projectTypes";
import { capturedPhraseCollapsed, takeFromCapturedPhrase, takeStartBeat } from "./capturedTake";

const phrase = (notes: [number, number, number][], originBeat = 0, bpm = 120) =>
  JSON.stringify({
    bpm,
    timeSigNum: 4,
    timeSigDen: 4,
    originBeat,
    notes: notes.map(([pitch, startBeats, durationBeats]) => ({ pitch, startBeats, durationBeats, velocity: 0.5 })),
  });
const simple = (notes: Note[]) => notes.map((n) => [n.pitch, +n.start.toFixed(4), +n.duration.toFixed(4)]);

describe("a phrase the plug-in captured, as a take", () => {
  it.each([
    ["notes lie at the host's beats", phrase([[60, 0, 1], [62, 1, 1]], 4), [[60, 4, 1], [62, 5, 1]]],
    ["a chord keeps its top note", phrase([[60, 0, 1], [64, 0.05, 1], [67, 0.02, 0.98]], 2), [[67, 2, 1.05]]],
    ["a held note under a short one comes back", phrase([[60, 0, 2], [67, 0.5, 0.5]]), [[60, 0, 0.5], [67, 0.5, 0.5], [60, 1, 1]]],
    ["a key repeated where it was let go is two notes", phrase([[64, 0, 0.5], [64, 0.5, 0.5]]), [[64, 0, 0.5], [64, 0.5, 0.5]]],
    ["no notes give no take", phrase([]), []],
    ["a text that is no phrase gives no take", "not json", []],
    ["notes without numbers are skipped", JSON.stringify({ bpm: 120, originBeat: 0, notes: [{ pitch: "C4", startBeats: 0, durationBeats: 1 }] }), []],
  ] as const)("%s", (_name, text, want) => {
    expect(simple(takeFromCapturedPhrase(text, false))).toEqual(want);
  });

  it.each([
    // 13 notes each played within one block of its own, every block counted from beat 0.
    ["notes piled within one block's beats", phrase(Array.from({ length: 13 }, (_, i) => [60 + (i % 2) * 2, (i * 7) % 20 / 1000, (i % 3) / 1000] as [number, number, number])), true],
    ["two quick notes one after the other within 0.1 s", phrase([[60, 0, 0.05], [62, 0.1, 0.05]]), true],
    ["a chord struck and let go at once", phrase([[60, 0, 0.1], [64, 0.01, 0.08]]), false],
    ["two notes a tenth of a second and more apart", phrase([[60, 0, 0.05], [62, 0.2, 0.05]]), false],
    ["the same beats at a slow tempo are a player's", phrase([[60, 0, 0.05], [62, 0.1, 0.05]], 0, 30), false],
    ["one note", phrase([[60, 0, 0.01]]), false],
  ] as const)("collapsed to one moment? %s", (_name, text, want) => {
    expect(capturedPhraseCollapsed(text)).toBe(want);
  });

  it("the chord window is the desktop's 0.12 s at the phrase's tempo", () => {
    // 0.2 beats apart: 0.1 s at 120 bpm (one chord), 0.2 s at 60 bpm (a line).
    const notes: [number, number, number][] = [[60, 0, 1], [64, 0.2, 0.8]];
    expect(simple(takeFromCapturedPhrase(phrase(notes, 0, 120), false))).toEqual([[64, 0, 1]]);
    expect(simple(takeFromCapturedPhrase(phrase(notes, 0, 60), false))).toEqual([[60, 0, 0.2], [64, 0.2, 0.8]]);
  });

  it("key velocity is used only when asked", () => {
    const text = phrase([[60, 0, 1]]);
    expect(takeFromCapturedPhrase(text, true)[0].velocity).toBeCloseTo(0.5);
    expect(takeFromCapturedPhrase(text, false)[0].velocity).toBe(0.9);
  });

  it.each([
    ["from where the host rolled", 2, 2],
    ["from the first note when it came earlier", 6, 4],
    ["from the first note when the host never rolled", undefined, 4],
    ["never before bar 1", -3, 0],
  ])("the take starts %s", (_name, rolledFrom, want) => {
    const notes = takeFromCapturedPhrase(phrase([[60, 0, 1]], 4), false);
    expect(takeStartBeat(notes, rolledFrom)).toBe(want);
  });
});

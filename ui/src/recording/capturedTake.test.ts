import { describe, expect, it } from "vitest";
import type { Note } from "../playback/projectTypes";
import { capturedTakeNotice, takeFromCapturedPhrase, takeStartBeat } from "./capturedTake";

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
    // A pad or a sequencer sends a note-on and its note-off at one moment: the shortest note.
    ["notes let go as they are struck keep their places", phrase([[60, 0, 0], [62, 0.5, 0], [64, 1, 0]]), [[60, 0, 0.0625], [62, 0.5, 0.0625], [64, 1, 0.0625]]],
    ["a run of them going down is not hidden under its first", phrase([[72, 0, 0], [71, 0.5, 0], [69, 1, 0]]), [[72, 0, 0.0625], [71, 0.5, 0.0625], [69, 1, 0.0625]]],
    ["a key let go and struck for no time at one moment is two notes", phrase([[64, 0, 0.5], [64, 0.5, 0]]), [[64, 0, 0.5], [64, 0.5, 0.0625]]],
    ["no notes give no take", phrase([]), []],
    ["a text that is no phrase gives no take", "not json", []],
    ["notes without numbers are skipped", JSON.stringify({ bpm: 120, originBeat: 0, notes: [{ pitch: "C4", startBeats: 0, durationBeats: 1 }] }), []],
  ] as const)("%s", (_name, text, want) => {
    expect(simple(takeFromCapturedPhrase(text, false).notes)).toEqual(want);
  });

  it("the chord window is the desktop's 0.12 s at the phrase's tempo", () => {
    // 0.2 beats apart: 0.1 s at 120 bpm (one chord), 0.2 s at 60 bpm (a line).
    const notes: [number, number, number][] = [[60, 0, 1], [64, 0.2, 0.8]];
    expect(simple(takeFromCapturedPhrase(phrase(notes, 0, 120), false).notes)).toEqual([[64, 0, 1]]);
    expect(simple(takeFromCapturedPhrase(phrase(notes, 0, 60), false).notes)).toEqual([[60, 0, 0.2], [64, 0.2, 0.8]]);
  });

  it("key velocity is used only when asked", () => {
    const text = phrase([[60, 0, 1]]);
    expect(takeFromCapturedPhrase(text, true).notes[0].velocity).toBeCloseTo(0.5);
    expect(takeFromCapturedPhrase(text, false).notes[0].velocity).toBe(0.9);
  });

  it.each([
    ["from where the host rolled", 2, 2],
    ["from the first note when it came earlier", 6, 4],
    ["from the first note when the host never rolled", undefined, 4],
    ["never before bar 1", -3, 0],
  ])("the take starts %s", (_name, rolledFrom, want) => {
    const { notes } = takeFromCapturedPhrase(phrase([[60, 0, 1]], 4), false);
    expect(takeStartBeat(notes, rolledFrom)).toBe(want);
  });

  it("the stretches the host rolled over come with the take, at the host's beats", () => {
    const text = JSON.parse(phrase([[60, 0, 1], [62, 60, 1]], 4));
    text.passes = [{ startBeats: -0.5, endBeats: 1 }, { startBeats: 56, endBeats: 61 }, { startBeats: "x", endBeats: 2 }];
    expect(takeFromCapturedPhrase(JSON.stringify(text), false).ranges).toEqual([
      { startBeat: 3.5, endBeat: 5 },
      { startBeat: 60, endBeat: 65 },
    ]);
    expect(takeFromCapturedPhrase(phrase([[60, 0, 1]], 4), false).ranges).toEqual([]);
  });

  it("a burst of 10,000 events at one moment, then a tune: the burst is one chord and the tune is whole", () => {
    const burst = Array.from({ length: 5000 }, (_, i) => [40 + (i % 24), 0, 0.01] as [number, number, number]);
    const tune = Array.from({ length: 8 }, (_, i) => [60 + i, 1 + i / 2, 0.4] as [number, number, number]);
    const take = takeFromCapturedPhrase(phrase([...burst, ...tune]), false);
    expect(simple(take.notes)).toEqual([[63, 0, 0.0625], ...tune.map(([p, s, d]) => [p, s, d])]);
    expect(capturedTakeNotice(take)).toBeNull();
  });

  it.each([
    ["a track's 10,000 exactly: all kept, no notice", 10_000, 0, 0, null],
    ["past a track's bound", 10_001, 0, 0, "A take keeps at most 10,000 notes: the last 1 played was left out."],
    ["held no more by the plug-in", 10_000, 2_500, 0, "A take keeps at most 10,000 notes: the last 2,500 played were left out."],
    ["too fast for the queue", 100, 0, 1, "1 note played in the host came faster than the plug-in could take it, so the take is without it."],
    [
      "both",
      10_100,
      0,
      12,
      "A take keeps at most 10,000 notes: the last 100 played were left out. 12 notes played in the host came faster than the plug-in could take them, so the take is without them.",
    ],
  ] as const)("a take's notice says what it is without: %s", (_name, count, leftOut, lost, want) => {
    const notes = Array.from({ length: count }, (_, i) => ({ pitch: 60, startBeats: i / 2, durationBeats: 0.25, velocity: 0.5 }));
    const take = takeFromCapturedPhrase(JSON.stringify({ bpm: 120, originBeat: 0, notes, leftOut, lost }), false);
    expect(take.notes).toHaveLength(Math.min(count, 10_000));
    expect(capturedTakeNotice(take)).toBe(want);
  });
});

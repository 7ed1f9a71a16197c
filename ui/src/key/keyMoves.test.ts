import { beforeEach, describe, expect, it } from "vitest";
import { projectState } from "../project/projectStore";
import type { KeyCandidate } from "../theory/keyDetection";
import { candidateHint, chooseShift, keyShiftBetween, keyStatus, modeFamily, shiftWords, transposeSong } from "./keyMoves";

const cand = (key: string, scale: "major" | "minor", extra: Partial<KeyCandidate> = {}): KeyCandidate => ({
  key, scale, fitWeight: 0.9, fitNotes: { matched: 10, total: 10 }, isPrimary: false, isRelativeOfPrimary: false,
  anchors: { first: false, last: false, topDuration: false }, ...extra,
});

beforeEach(() => projectState().resetSession());

describe("shifts between keys", () => {
  it.each([
    { from: "G", to: "C", up: 5, down: -7, nearer: 5, words: "Higher" },
    { from: "C", to: "A", up: 9, down: -3, nearer: -3, words: "A little lower" },
    { from: "C", to: "C", up: 0, down: 0, nearer: 0, words: "A little lower" },
    { from: "Bb", to: "E", up: 6, down: -6, nearer: -6, words: "Lower" },
  ])("$from to $to", ({ from, to, up, down, nearer, words }) => {
    expect(keyShiftBetween(from, to)).toEqual({ up, down, nearer });
    expect(shiftWords(nearer)).toBe(words);
  });

  it("an unreadable name gives nothing; big shifts read as much", () => {
    expect(keyShiftBetween("H", "C")).toBeUndefined();
    expect(shiftWords(11)).toBe("Much higher");
    expect(shiftWords(-9)).toBe("Much lower");
  });

  it("takes the user's direction when it fits, else the nearer, up, then down", () => {
    const s = { up: 3, down: -9, nearer: 3 };
    expect(chooseShift(s, "down", () => true)).toBe(-9);
    expect(chooseShift(s, null, (n) => n < 0)).toBe(-9);
    expect(chooseShift(s, "up", () => false)).toBeNull();
  });

  it.each([["dorian", "minor"], ["blues", "minor"], ["lydian", "major"], [null, "major"]] as const)("%s is in the %s family", (scale, family) => {
    expect(modeFamily(scale)).toBe(family);
  });
});

describe("transposeSong", () => {
  it.each([
    { key: "Bb", n: 2, next: "C" },
    { key: "Db", n: 1, next: "D" },
    { key: "B", n: 1, next: "C" },
    { key: "Q", n: 1, next: "Q" },
  ])("$key moved by $n is $next", ({ key, n, next }) => {
    const s = projectState();
    s.setProject({ ...s.project, key, scale: "dorian", tracks: [{ ...s.project.tracks[0], notes: [{ pitch: 60, start: 0, duration: 1, velocity: 0.8 }] }] });
    expect(transposeSong(n)).toBe(true);
    expect(projectState().project.key).toBe(next);
    expect(projectState().project.scale).toBe("dorian");
    expect(projectState().project.tracks[0].notes[0].pitch).toBe(60 + n);
  });

  it("refuses a move that would leave the note range, and moves chord labels with the notes", () => {
    const s = projectState();
    const chordTimeline = [{ startBeat: 0, endBeat: 1, rootPitchClass: 11, quality: "major", pitchClasses: [11, 3, 6] }];
    s.setProject({ ...s.project, key: "C", scale: "major", tracks: [{ ...s.project.tracks[0], notes: [{ pitch: 126, start: 0, duration: 1, velocity: 1 }], chordTimeline }] });
    expect(transposeSong(3)).toBe(false);
    expect(transposeSong(0)).toBe(false);
    expect(transposeSong(-3)).toBe(true);
    expect(projectState().project.tracks[0].chordTimeline).toEqual([{ ...chordTimeline[0], rootPitchClass: 8, pitchClasses: [8, 0, 3] }]);
  });
});

describe("detection texts", () => {
  it.each([
    { anchors: { first: true, last: true, topDuration: true }, hint: "your melody starts and ends here" },
    { anchors: { first: false, last: true, topDuration: false }, hint: "your melody ends here" },
    { anchors: { first: true, last: false, topDuration: true }, hint: "your melody starts and rests here" },
    { anchors: { first: false, last: false, topDuration: true }, hint: "your melody rests here most" },
    { anchors: { first: false, last: false, topDuration: false }, hint: "the closest fit to your melody" },
  ])("first candidate hint: $hint", ({ anchors, hint }) => {
    expect(candidateHint(cand("C", "major", { anchors }), true)).toBe(hint);
  });

  it.each([
    { source: "manual" as const, confidence: 0.1, candidates: [], status: "Manual" },
    { source: "auto" as const, confidence: null, candidates: [], status: "Auto-detected" },
    { source: "auto" as const, confidence: 0.3, candidates: [], status: "Loose fit" },
    { source: "auto" as const, confidence: 0.3, candidates: [cand("C", "major"), cand("E", "minor", { fitWeight: 0.88 }), cand("A", "minor", { isRelativeOfPrimary: true, fitWeight: 0.8 })], status: "Could also be A Minor" },
    { source: "auto" as const, confidence: 0.3, candidates: [cand("C", "major", { fitNotes: { matched: 5, total: 5 } }), cand("G", "major", { fitWeight: 0.8 })], status: "Short melodies fit several keys" },
    { source: "auto" as const, confidence: 0.3, candidates: [cand("C", "major")], status: "Closest fit" },
  ])("status $status", ({ source, confidence, candidates, status }) => {
    expect(keyStatus({ keySource: source, confidence, candidates })).toBe(status);
  });
});

import { describe, expect, it } from "vitest";
import { cycleDynamic, toggleArticulation, toggleSlur } from "./edits";
import type { ScoreNote } from "./types";

const note = (start: number, extra: Partial<ScoreNote> = {}): ScoreNote => ({ pitch: 60, start, duration: 1, ...extra });

describe("score marks", () => {
  it("toggles an articulation", () => {
    expect(toggleArticulation(note(0), "accent").articulation).toBe("accent");
    expect(toggleArticulation(note(0, { articulation: "accent" }), "accent").articulation).toBeUndefined();
    expect(toggleArticulation(note(0, { articulation: "tenuto" }), "accent").articulation).toBe("accent");
  });

  it.each([
    [undefined, "p", "p"],
    ["p", "p", "pp"],
    ["pp", "p", undefined],
    ["mf", "p", "p"],
    [undefined, "m", "mp"],
    ["mp", "m", "mf"],
    ["mf", "m", undefined],
    ["f", "f", "ff"],
    ["ff", "f", undefined],
  ] as const)("a dynamic %s with %s becomes %s", (from, letter, to) => {
    expect(cycleDynamic(note(0, { dynamic: from }), letter).dynamic).toBe(to);
  });

  it("slurs the earliest to the latest selected note, and removes a slur that is already there", () => {
    const notes = [note(2), note(0), note(1, { slur: "stop" }), note(3)];
    const slurred = toggleSlur(notes, [0, 1, 2, 2, 9]);
    expect(slurred.map((n) => n.slur)).toEqual(["stop", "start", undefined, undefined]);
    expect(toggleSlur(slurred, [0, 1, 2]).map((n) => n.slur)).toEqual([undefined, undefined, undefined, undefined]);
    expect(toggleSlur(notes, [1])).toBe(notes);
  });
});

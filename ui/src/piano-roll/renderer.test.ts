import { describe, expect, it } from "vitest";
import { canvasShadow, noteMotion, type NoteMotionState } from "./renderer";

const note = (start: number) => ({ pitch: 60, start, duration: 1, velocity: 0.8 });

describe("note entry motion", () => {
  const appear = (now: number): NoteMotionState => ({
    now,
    appear: { trackIds: new Set(["h1"]), start: 0, s0: 0, s1: 8 },
    settle: { keys: new Set(["h1|60|4|1", "m|60|4|1"]), start: 0 },
  });

  it("generated notes enter staggered by their start, from low, faint and bright", () => {
    expect(noteMotion(appear(0), "h1", note(0))).toEqual({ alpha: 0, lift: 6, brightness: 1.45 });
    // A note half way through the window waits 200 ms before it starts to move.
    expect(noteMotion(appear(199), "h1", note(4))).toEqual({ alpha: 0, lift: 6, brightness: 1.45 });
    const moving = noteMotion(appear(330), "h1", note(4))!;
    expect(moving.alpha).toBeGreaterThan(0);
    expect(moving.alpha).toBeLessThan(1);
    expect(noteMotion(appear(200 + 260), "h1", note(4))).toBeNull();
    expect(noteMotion(appear(0), "other", note(0))).toBeNull();
  });

  it("a settling note moves 4 pixels for 200 ms; appear wins over settle", () => {
    expect(noteMotion(appear(0), "m", note(4))).toEqual({ alpha: 0, lift: 4, brightness: 1.3 });
    expect(noteMotion(appear(200), "m", note(4))).toBeNull();
    // The same note on an appearing track follows the appear timing.
    expect(noteMotion(appear(0), "h1", note(4))!.lift).toBe(6);
  });
});

describe("the measure shadow on the canvas", () => {
  it.each([
    ["the dark look's token", "0 0 2px #00000099", { shadowOffsetX: 0, shadowOffsetY: 0, shadowBlur: 2, shadowColor: "#00000099" }],
    ["offsets in pixels and a functional colour", "1px -1px 3px rgb(0 0 0 / 40%)", { shadowOffsetX: 1, shadowOffsetY: -1, shadowBlur: 3, shadowColor: "rgb(0 0 0 / 40%)" }],
    ["a token that is not set (the resolver's grey)", "#888", null],
    ["an inset shadow", "inset 0 1px 2px #000", null],
  ])("%s", (_name, css, want) => {
    expect(canvasShadow(css)).toEqual(want);
  });
});

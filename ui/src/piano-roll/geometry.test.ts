import { describe, expect, it } from "vitest";
import {
  contentBeats,
  dragPitchAtY,
  editStep,
  gridStep,
  makeGeometry,
  noteRect,
  pitchAtY,
  placeStart,
  quantizeStart,
  scaleLockPitchClasses,
  snapCoarser,
  snapFiner,
  snapFromSetting,
  snapMoveOffset,
  snapResizeLength,
} from "./geometry";

describe("coordinates", () => {
  const g = makeGeometry(960, 4, 1, 1.25); // 40 px per beat, 20 px rows
  it("maps rows and beats", () => {
    expect(g).toEqual({ rowHeight: 20, pixelsPerBeat: 40 });
    expect(pitchAtY(g, 0)).toBe(108);
    expect(pitchAtY(g, 39.9)).toBe(107);
    expect(pitchAtY(g, 99999)).toBe(24);
    expect(pitchAtY(g, -5)).toBe(108);
    expect(dragPitchAtY(g, 29)).toBe(107);
    expect(dragPitchAtY(g, 31)).toBe(106);
  });
  it("6/8 fits six bars of three beats at zoom 1", () => {
    expect(makeGeometry(900, 3, 1, 1).pixelsPerBeat).toBe(50);
  });
  it.each([
    ["a tiny note is drawn 0.125 beat wide", { pitch: 60, start: 1, duration: 0.01 }, 100, { x: 40, y: 960, w: 5, h: 18 }],
    ["a note reaching past the edge is cut there", { pitch: 60, start: 2, duration: 4 }, 100, { x: 80, y: 960, w: 20, h: 18 }],
    ["a note beyond the edge is not drawn", { pitch: 60, start: 3, duration: 1 }, 100, null],
  ])("%s", (_n, note, width, want) => {
    expect(noteRect(g, note, width)).toEqual(want);
  });
  it.each([
    ["empty: two bars or the visible span", {}, 24],
    ["last note end plus a bar, whole bars", { lastNoteEnd: 30 }, 36],
    ["playing far on extends by a visible span", { playing: true, playheadBeat: 41 }, 64],
  ])("content width: %s", (_n, extra, beats) => {
    expect(contentBeats({ barBeats: 4, horizontalZoom: 1, ...extra })).toBe(beats);
  });
});

describe("snap grid", () => {
  it.each([
    ["1/4", 4],
    ["1/8", 8],
    ["1/16", 16],
    ["off", null],
    ["1/2", 4],
  ] as const)("setting %s", (s, want) => expect(snapFromSetting(s)).toBe(want));

  it("steps finer and coarser and stops at the ends", () => {
    expect([snapFiner(null), snapFiner(4), snapFiner(32), snapCoarser(null), snapCoarser(2), snapCoarser(1)]).toEqual([4, 8, 32, 4, 1, 1]);
  });

  it.each([
    // division, grid step, edit step, place 1.7, move 0.3, resize 0.3, quantise 1.3
    [1, 4, 1, 1, 0.5, 0.5, 1],
    [4, 1, 1, 1, 0.5, 0.5, 1],
    [8, 0.5, 0.5, 1.5, 0.25, 0.25, 1.5],
    [16, 0.25, 0.25, 1.5, 0.25, 0.25, 1.25],
    [null, null, null, 1.7, 0.3, 0.3, 1.3],
  ] as const)("division %s", (d, grid, edit, place, move, resize, quant) => {
    expect(gridStep(d)).toBe(grid);
    expect(editStep(d)).toBe(edit);
    expect(placeStart(1.7, d)).toBe(place);
    expect(snapMoveOffset(0.3, d)).toBe(move);
    expect(snapResizeLength(0.3, d)).toBe(resize);
    expect(quantizeStart(1.3, d)).toBe(quant);
  });

  it("a move offset rounding to -0 becomes 0", () => {
    expect(Object.is(snapMoveOffset(-0.1, 4), 0)).toBe(true);
  });
});

describe("scale lock", () => {
  const pcs = (s: Set<number> | null) => (s ? [...s].sort((a, b) => a - b) : null);
  it.each([
    ["D major", true, "D", "major", [1, 2, 4, 6, 7, 9, 11]],
    ["A minor", true, "Am", "minor", [0, 2, 4, 5, 7, 9, 11]],
    ["Bb dorian uses its own steps", true, "Bb", "dorian", [0, 1, 3, 5, 7, 8, 10]],
    ["E blues", true, "E", "blues", [2, 4, 7, 9, 10, 11]],
    ["C major pentatonic", true, "c", "major-pentatonic", [0, 2, 4, 7, 9]],
    ["off", false, "C", "major", null],
    ["no scale", true, "C", null, null],
    ["an unknown key", true, "H", "major", null],
  ] as const)("%s", (_n, on, key, scale, want) => {
    expect(pcs(scaleLockPitchClasses(on, key, scale))).toEqual(want);
  });
});

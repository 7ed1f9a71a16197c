import { describe, expect, it } from "vitest";
import { drawLine, hitStem, shownVelocity, velocityToY, yToVelocity } from "./velocity";
import { followPlayhead, fitToNotes, wheelZoomFactor, anchoredScrollLeft, type FollowState } from "./viewport";
import { gridSnap, loopRangeFrom, magneticSnap, rulerTicks, seekBandHeight } from "./ruler";

const notes = (pitches: number[], starts: number[] = [0], end = 8) =>
  pitches.map((pitch, i) => ({ pitch, start: starts[i] ?? 0, duration: i === pitches.length - 1 ? end : 1 }));

describe("fit to notes", () => {
  it.each([
    ["60..72 in 400 px fits at zoom 1", [60, 72], [], 1, 66],
    ["30..100 needs less than 0.5 and centres on the melody", [30, 100], [60, 64], 0.5, 62],
    ["a narrow range stops at 1.25", [60, 61], [], 1.25, 60.5],
  ])("%s", (_n, pitches, melody, zoom, centre) => {
    const t = fitToNotes({ notes: notes(pitches), melodyPitches: melody, usableHeight: 400, barBeats: 4, viewWidth: 960 })!;
    expect(t.verticalZoom).toBeCloseTo(zoom);
    const row = 16 * t.verticalZoom;
    // The centre pitch stands in the middle of the grid below the ruler.
    expect((t.scrollTop + 32 + (400 - 32) / 2 - 2) / row).toBeCloseTo(108 - centre);
  });
  it.each([
    ["two bars fit at zoom 1", 8, 1],
    ["thirty bars fit at 0.5", 120, 0.5],
  ])("%s", (_n, end, zoom) => {
    expect(fitToNotes({ notes: [{ pitch: 60, start: 0, duration: end }], melodyPitches: [], usableHeight: 400, barBeats: 4, viewWidth: 960 })!.horizontalZoom).toBe(zoom);
  });
  it("no notes: nothing to fit", () => {
    expect(fitToNotes({ notes: [], melodyPitches: [], usableHeight: 400, barBeats: 4, viewWidth: 960 })).toBeNull();
  });
});

describe("zoom anchor and wheel", () => {
  it("beat 10 stays under the pointer", () => {
    expect(anchoredScrollLeft(10, 300, 60, 10000)).toBe(300);
    expect(anchoredScrollLeft(10, 300, 20, 10000)).toBe(0);
  });
  it("wheel deltas are held to ±60 px, a line counts 16", () => {
    expect(wheelZoomFactor(1000, 0)).toBeCloseTo(Math.exp(-0.24));
    expect(wheelZoomFactor(-2, 1)).toBeCloseTo(Math.exp(0.128));
  });
});

describe("following the playhead", () => {
  it("continuous mode settles at 62 %", () => {
    const s: FollowState = { previousBeat: null, latched: false };
    expect(followPlayhead("continuous", s, 500, 5, 0, 1000)).toBeNull();
    expect(followPlayhead("continuous", s, 700, 7, 0, 1000)).toBeCloseTo(80);
    expect(s.latched).toBe(true);
  });
  it("page mode jumps by pages and never latches", () => {
    const s: FollowState = { previousBeat: null, latched: false };
    expect(followPlayhead("page", s, 700, 7, 0, 1000)).toBeNull();
    expect(followPlayhead("page", s, 990, 9.9, 0, 1000)).toBeCloseTo(940);
    expect(s.latched).toBe(false);
  });
});

describe("ruler", () => {
  it("ticks in 4/4 and 6/8", () => {
    const four = rulerTicks(4, 1, 0, 4);
    expect(four.map((t) => t.kind).join(",")).toBe("minor,minor,minor,beat,minor,minor,minor,beat,minor,minor,minor,beat,minor,minor,minor,bar");
    const six = rulerTicks(6, 0.5, 0, 3);
    expect(six.filter((t) => t.kind === "bar").map((t) => t.beat)).toEqual([3]);
    expect(six.filter((t) => t.kind === "beat")).toHaveLength(5);
  });
  it.each([
    ["10 px from a bar line goes to the bar", 4.1, 100, 4],
    ["7 px from beat 2 goes to the beat", 2.07, 100, 2],
    ["9 px from beat 2 stays", 2.09, 100, 2.09],
  ])("magnetic: %s", (_n, beat, ppb, want) => expect(magneticSnap(beat, ppb, 4)).toBeCloseTo(want));
  it.each([
    ["a short drag right is a quarter beat from the anchor", 4, 4.1, { start: 4, end: 4.25 }],
    ["a short drag left ends at the anchor", 4, 3.9, { start: 3.75, end: 4 }],
    ["a long drag spans both", 4, 2, { start: 2, end: 4 }],
  ])("loop rule: %s", (_n, a, p, want) => expect(loopRangeFrom(gridSnap(a, null), gridSnap(p, null))).toEqual(want));
  it("seek band", () => {
    expect(seekBandHeight(20, 0)).toBe(10);
    expect(seekBandHeight(20, 15)).toBe(15);
  });
});

describe("velocity lane", () => {
  it("0.9 stands at 9.6 px and shows 114; the ends are 1 and 1/127", () => {
    expect(velocityToY(0.9)).toBeCloseTo(9.6);
    expect(shownVelocity(0.9)).toBe(114);
    expect(yToVelocity(-10)).toBe(1);
    expect(shownVelocity(yToVelocity(200))).toBe(1);
  });
  it("of two stems 3 px apart the nearer velocity wins", () => {
    const stems = [
      { key: "a", x: 100, velocity: 0.2, selected: false },
      { key: "b", x: 103, velocity: 0.8, selected: false },
    ];
    expect(hitStem(stems, 100, 0.75)?.key).toBe("b");
    expect(hitStem(stems, 120, 0.75)).toBeNull();
  });
  it("drawing sets the stems on a straight line", () => {
    const stems = [0, 10, 20, 30, 40].map((x) => ({ key: String(x), x, velocity: 0.5, selected: false }));
    expect(drawLine(stems, { x: 0, v: 0.2 }, { x: 40, v: 1 }).map((s) => +s.velocity.toFixed(2))).toEqual([0.2, 0.4, 0.6, 0.8, 1]);
  });
});

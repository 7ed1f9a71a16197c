import { describe, expect, it } from "vitest";
import type { Note } from "../playback/projectTypes";
import {
  deleteRefs,
  duplicateKeyboard,
  duplicateMenu,
  gripSize,
  hitTest,
  lengthenRefs,
  lockedPitchOffset,
  marqueeHits,
  moveNotes,
  nudgeRefs,
  paintInto,
  paintLength,
  resizeNotes,
  shiftRefsAfterDelete,
  stepSelection,
  toggleRefs,
  transposeRefs,
} from "./editing";
import { makeGeometry, scaleLockPitchClasses } from "./geometry";

const n = (pitch: number, start: number, duration = 1): Note => ({ pitch, start, duration, velocity: 0.9 });
const cMajor = scaleLockPitchClasses(true, "C", "major");
const ref = (index: number, trackId = "m") => ({ trackId, index });

describe("moving", () => {
  it.each([
    ["E up a row under C major goes to F", [64], 1, 1],
    ["E and F together stay: 0 is the nearest offset that fits both", [64, 65], 1, 0],
    ["no lock takes the offset as asked", [64, 65], 1, 1],
  ])("%s", (name, pitches, d, want) => {
    expect(lockedPitchOffset(pitches, d, name.startsWith("no lock") ? null : cMajor)).toBe(want);
  });

  it("a move left stops when the earliest reaches beat 0 and keeps the spacing", () => {
    const start = { m: [n(60, 1), n(62, 3)] };
    expect(moveNotes(start, [ref(0), ref(1)], -5, 0, null, null)[0].notes.map((x) => x.start)).toEqual([0, 2]);
  });

  it("an axis lock keeps the other axis", () => {
    const start = { m: [n(60, 1)] };
    expect(moveNotes(start, [ref(0)], 2, 3, "time", null)[0].notes[0]).toMatchObject({ pitch: 60, start: 3 });
    expect(moveNotes(start, [ref(0)], 2, 3, "pitch", null)[0].notes[0]).toMatchObject({ pitch: 63, start: 1 });
  });

  it.each([
    ["right edge snaps to half steps", "right", 0.3, 4, { start: 1, duration: 1.5 }],
    ["left edge keeps the end", "left", 0.5, 4, { start: 1.5, duration: 0.5 }],
    ["never below 0.125", "right", -5, null, { start: 1, duration: 0.125 }],
    ["left edge cannot pass beat 0", "left", -3, null, { start: 0, duration: 2 }],
  ] as const)("resize: %s", (_n, edge, d, snap, want) => {
    expect(resizeNotes({ m: [n(60, 1)] }, [ref(0)], d, edge, snap)[0].notes[0]).toMatchObject(want);
  });
});

describe("painting", () => {
  it("a 2-beat note from beat 2 over a 1..5 note leaves it 1..2", () => {
    expect(paintInto([n(60, 1, 4)], n(67, 2, 2))).toEqual([n(60, 1, 1), n(67, 2, 2)]);
  });
  it("cuts a later note to start at the end, drops covered and too-short leftovers", () => {
    const out = paintInto([n(60, 3, 2), n(61, 2.5, 0.5), n(62, 3.9, 0.15)], n(67, 2, 2));
    expect(out).toEqual([n(60, 4, 1), n(67, 2, 2)]);
  });
  it.each([
    ["snap rounds up to whole steps", 2.2, 1, 4, false, 2],
    ["at least one step", 0.5, 1, 4, false, 1],
    ["exact with Alt", 2.2, 1, 4, true, 1.2000000000000002],
    ["snap Off dragged left gives 0.125", 0.5, 1, null, false, 0.125],
  ] as const)("length: %s", (_n, pointer, anchor, snap, exact, want) => {
    expect(paintLength(pointer, anchor, snap, exact)).toBe(want);
  });
});

describe("hit testing", () => {
  const g = makeGeometry(960, 4, 1, 1.25); // 40 px a beat, 20 px rows
  const scope = [{ trackId: "m", notes: [n(60, 1, 1)] }];
  it.each([
    ["grip sizes", () => [gripSize(12), gripSize(14), gripSize(40), gripSize(100)], [0, 2, 10, 10]],
    ["middle moves", () => hitTest(g, scope, 60, 965)?.part, "move"],
    ["right edge resizes", () => hitTest(g, scope, 78, 965)?.part, "right"],
    ["left edge resizes", () => hitTest(g, scope, 41, 965)?.part, "left"],
    ["the gap under a note misses", () => hitTest(g, scope, 60, 979), undefined],
  ])("%s", (_n, run, want) => {
    expect(run() ?? undefined).toEqual(want);
  });
  it("the marquee hits notes it overlaps with positive area", () => {
    const tracks = [{ trackId: "m", notes: [n(60, 0, 1), n(62, 2, 1), n(64, 4, 0.01)] }];
    expect(marqueeHits(g, tracks, { x: 40, y: 0, w: 130, h: 2000 })).toEqual([ref(1), ref(2)]);
  });
});

describe("keyboard edits", () => {
  const notes = { m: [n(60, 0.1), n(64, 1)] };
  const both = [ref(0), ref(1)];
  it("left by at most the earliest start", () => {
    expect(nudgeRefs(notes, both, -1, 4)[0].notes.map((x) => x.start)).toEqual([0, 0.9]);
    expect(nudgeRefs({ m: [n(60, 0)] }, [ref(0)], -1, 4)).toEqual([]);
  });
  it("shorter never below 0.125; a quarter step with snap Off", () => {
    expect(lengthenRefs({ m: [n(60, 0, 0.5)] }, [ref(0)], -1, 4)[0].notes[0].duration).toBe(0.125);
    expect(lengthenRefs({ m: [n(60, 0, 0.5)] }, [ref(0)], 1, null)[0].notes[0].duration).toBe(0.75);
  });
  it.each([
    ["B up to C under C major", 71, 1, false, cMajor, 72],
    ["E up to F under C major", 64, 1, false, cMajor, 65],
    ["108 up is refused", 108, 1, false, null, undefined],
    ["Shift+Up from 100 is refused (112 > 108)", 100, 1, true, null, undefined],
    ["octave down from 60", 60, -1, true, cMajor, 48],
  ] as const)("transpose: %s", (_n, pitch, dir, octave, lock, want) => {
    expect(transposeRefs({ m: [n(pitch, 0)] }, [ref(0)], dir, octave, lock)[0]?.notes[0].pitch).toBe(want);
  });
  it("a refused note holds the whole selection back", () => {
    expect(transposeRefs({ m: [n(60, 0), n(100, 1)] }, both, 1, true, null)).toEqual([]);
  });
});

describe("duplicate, delete and selection", () => {
  const notes = { m: [n(60, 0, 0.5), n(62, 1, 0.5)], h: [n(55, 0.25, 0.5)] };
  it.each([
    ["snap 1/4 rounds a 1.5-beat span up to 2", 4, 2],
    ["snap Off uses the span", null, 1.5],
  ] as const)("Ctrl+D: %s", (_n, snap, offset) => {
    const out = duplicateKeyboard(notes, [ref(1), ref(0)], snap);
    expect(out.lists[0].notes.slice(2).map((x) => x.start)).toEqual([offset, 1 + offset]);
    expect(out.refs).toEqual([ref(2), ref(3)]);
  });
  it("menu Duplicate places copies from the latest end and sorts every track", () => {
    const out = duplicateMenu(notes, [ref(0), ref(0, "h")], "m");
    expect(out.lists.find((l) => l.trackId === "m")!.notes.map((x) => x.start)).toEqual([0, 0.75, 1]);
    expect(out.lists.find((l) => l.trackId === "h")!.notes.map((x) => x.start)).toEqual([0.25, 1]);
    expect(out.refs).toEqual([ref(1), ref(1, "h")]);
  });
  it("deleting one note moves later references down", () => {
    expect(deleteRefs(notes, [ref(0)])).toEqual([{ trackId: "m", notes: [n(62, 1, 0.5)] }]);
    expect(shiftRefsAfterDelete([ref(0), ref(1), ref(0, "h")], ref(0))).toEqual([ref(0), ref(0, "h")]);
  });
  it("toggle removes all when all are selected, else adds the missing", () => {
    expect(toggleRefs([ref(0), ref(1)], [ref(1)])).toEqual([ref(0)]);
    expect(toggleRefs([ref(0)], [ref(0), ref(1)])).toEqual([ref(0), ref(1)]);
  });
});

describe("stepping the selection", () => {
  const scope = [{ trackId: "m", notes: [n(60, 0), n(64, 0), n(67, 0), n(62, 2), n(59, 2), n(65, 4)] }];
  it.each([
    ["ArrowRight without a selection takes the first at or after the playhead", [], "ArrowRight", 2, ref(4)],
    ["ArrowLeft without a selection takes the last before the playhead", [], "ArrowLeft", 2, ref(2)],
    ["ArrowUp without a selection takes nothing", [], "ArrowUp", 0, null],
    ["ArrowUp goes to the lowest note above at the same start", [ref(0)], "ArrowUp", 0, ref(1)],
    ["ArrowDown at the bottom finds nothing", [ref(0)], "ArrowDown", 0, null],
    ["ArrowRight takes the nearest pitch, the lower on a tie", [ref(1)], "ArrowRight", 0, ref(3)],
    ["Home and End", [ref(3)], "End", 0, ref(5)],
  ] as const)("%s", (_n, sel, key, playhead, want) => {
    expect(stepSelection(scope, [...sel], null, key, playhead)).toEqual(want);
  });
});

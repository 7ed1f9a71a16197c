// @vitest-environment node
import { describe, expect, it } from "vitest";
import { hangList, keepInside, placeBeside } from "./popoverPlace";

describe("pop-overs stay inside the window", () => {
  it.each([
    ["near the right edge shifts left", { left: 900, top: 10, width: 180, height: 100 }, { left: 812, top: 10 }],
    ["near the bottom shifts up", { left: 10, top: 700, width: 180, height: 200 }, { left: 10, top: 592 }],
    ["inside stays", { left: 20, top: 20, width: 100, height: 100 }, { left: 20, top: 20 }],
    ["wider than the window keeps its left edge in", { left: -50, top: 10, width: 1200, height: 100 }, { left: 8, top: 10 }],
  ])("keeps a box inside: %s", (_n, box, want) => {
    expect(keepInside(box, 1000, 800)).toEqual(want);
  });

  // A button at the panel's right, 600 px down a window of 1000 × 800 unless the case moves it.
  const button = { left: 800, right: 900, top: 600, bottom: 640 };
  const viewport = { width: 1000, height: 800 };
  it.each([
    ["fits under the button: under it, right edges aligned", button, { width: 300, height: 100 }, "end", { left: 600, top: 650 }],
    ["does not fit under but over: over it", button, { width: 300, height: 260 }, "end", { left: 600, top: 330 }],
    ["fits neither way: the larger room (under it), held inside", { ...button, top: 300, bottom: 340 }, { width: 300, height: 700 }, "end", { left: 600, top: 92 }],
    ["wider than the room left of the button's right edge: moved right into the window", { ...button, left: 100, right: 200 }, { width: 652, height: 100 }, "end", { left: 8, top: 650 }],
    ["left edges aligned", button, { width: 300, height: 100 }, "start", { left: 692, top: 650 }],
    ["centred on the button", { ...button, left: 400, right: 500 }, { width: 300, height: 100 }, "center", { left: 300, top: 650 }],
  ] as const)("places a pop-over at its button: %s", (_n, anchor, size, align, want) => {
    expect(placeBeside(anchor, size, viewport, { align, gap: 10 })).toEqual(want);
  });

  // A select 160 px wide, 38 high, in a window of 1000 × 800 unless the case moves it; lists hang 6 px from it.
  const select = { left: 100, right: 260, top: 200, bottom: 238 };
  it.each([
    ["fits under: under it, left edges aligned, its own size", select, { width: 190, height: 120 }, { left: 100, top: 244, width: 190, height: 120 }],
    ["narrower than the select: as wide as it", select, { width: 90, height: 120 }, { left: 100, top: 244, width: 160, height: 120 }],
    ["no room under it: over it", { ...select, top: 660, bottom: 698 }, { width: 190, height: 300 }, { left: 100, top: 354, width: 190, height: 300 }],
    ["no room either way: on the larger side, cut to its room", { ...select, top: 300, bottom: 338 }, { width: 190, height: 700 }, { left: 100, top: 344, width: 190, height: 448 }],
    ["near the right edge: shifted left", { ...select, left: 880, right: 980 }, { width: 190, height: 120 }, { left: 802, top: 244, width: 190, height: 120 }],
    ["wider than the window: as wide as the window allows", select, { width: 1400, height: 120 }, { left: 8, top: 244, width: 984, height: 120 }],
  ])("hangs a list from its select: %s", (_n, anchor, size, want) => {
    expect(hangList(anchor, size, viewport, 6)).toEqual(want);
  });
});


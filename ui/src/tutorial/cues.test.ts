import { describe, expect, it } from "vitest";
import { arrowPaths, exportArrow, melodyArrow, stepZeroCardPlace, styleArrow, type Box } from "./cues";

const box = (left: number, top: number, width: number, height: number): Box => ({ left, top, width, height, right: left + width, bottom: top + height });

describe("tour cues", () => {
  it("the first card sits at the workspace's lower right, inside the window", () => {
    const ws = box(300, 100, 1000, 600);
    expect(stepZeroCardPlace(ws, { width: 320, height: 200 }, { width: 1400, height: 900 })).toEqual({ left: 962, top: 484 });
    // A narrow workspace: the card keeps 46 % of it (at most 520 px) to its left, then the window's edge.
    expect(stepZeroCardPlace(box(0, 0, 600, 400), { width: 320, height: 200 }, { width: 600, height: 400 })).toEqual({ left: 276, top: 184 });
  });

  it("export and style arrows start on the card's facing side and end at their target", () => {
    const card = box(600, 300, 300, 200);
    expect(exportArrow(card, box(200, 100, 100, 40))).toEqual([{ x: 600, y: 412 }, { x: 250, y: 144 }]);
    expect(exportArrow(card, box(1100, 100, 100, 40))).toEqual([{ x: 900, y: 412 }, { x: 1150, y: 144 }]);
    const [from, to] = styleArrow(card, box(1000, 100, 200, 50));
    expect(from).toEqual({ x: 600 + 0.68 * 300, y: 500 });
    expect(to).toEqual({ x: 1000, y: 131 });
  });

  it("the melody arrow points under the notes nearest the workspace's lower middle, clear of the card", () => {
    const ws = box(0, 0, 1000, 600);
    const card = box(700, 400, 280, 180);
    const note = (x: number, y: number, start: number) => ({ box: box(x, y, 12, 10), start });
    const notes = [note(100, 500, 0), note(500, 400, 1), note(560, 420, 2), note(900, 450, 3), note(480, 100, 4)];
    const cue = melodyArrow(ws, card, notes)!;
    expect(cue.targets).toEqual([1, 2]);
    expect(cue.to.x).toBeLessThanOrEqual(card.left - 120);
    expect(cue.to.y).toBe(430 + 34);
    expect(cue.from.x).toBe(card.left);
    // None in the lower middle: the last three by position.
    expect(melodyArrow(ws, card, [note(10, 10, 0), note(20, 10, 1), note(30, 10, 2), note(40, 10, 3)])!.targets).toEqual([1, 2, 3]);
    expect(melodyArrow(ws, card, [])).toBeNull();
  });

  it("the arrow's head ends where its shaft does", () => {
    const { shaft, head } = arrowPaths({ x: 0, y: 0 }, { x: 100, y: 0 });
    expect(shaft.endsWith("100 0")).toBe(true);
    expect(head).toContain("L100 0 ");
  });
});

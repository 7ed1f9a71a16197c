import { beforeAll, describe, expect, it, vi } from "vitest";
import { engraveScore, keySignatureName, layoutSystems, usableWidth } from "./engrave";

beforeAll(() => {
  HTMLCanvasElement.prototype.getContext = (() => null) as never;
  vi.spyOn(console, "warn").mockImplementation(() => {});
});

describe("engraving layout", () => {
  it.each([
    [{ availableWidth: 1000 }, 960],
    [{ availableWidth: 200 }, 1040],
    [{}, 1040],
    [{ barsPerSystem: 3, barWidth: 300 }, 900],
  ])("with %j the usable width is %d", (options, width) => expect(usableWidth(options)).toBe(width));

  it("fills systems, stretches full ones and keeps a short last one natural", () => {
    const bar = { floor: 100, natural: 250 };
    const { systems, dense } = layoutSystems([bar, bar, bar, bar, bar], 1000);
    expect(systems.map((s) => s.bars)).toEqual([[0, 1, 2, 3], [4]]);
    expect(systems[0].widths).toEqual([250, 250, 250, 250]);
    expect(systems[1].widths).toEqual([250]);
    expect(dense).toEqual([]);
    const stretched = layoutSystems([{ floor: 100, natural: 300 }, { floor: 100, natural: 300 }, { floor: 100, natural: 300 }, { floor: 100, natural: 500 }], 1000);
    expect(stretched.systems[0].widths.map(Math.round)).toEqual([333, 333, 333]);
    expect(stretched.systems[1].widths).toEqual([1000]);
  });

  it("gives a bar wider than the room the room, or its floor and a warning", () => {
    expect(layoutSystems([{ floor: 900, natural: 1200 }], 1000)).toEqual({ systems: [{ bars: [0], widths: [1000] }], dense: [] });
    expect(layoutSystems([{ floor: 1100, natural: 1200 }], 1000)).toEqual({ systems: [{ bars: [0], widths: [1100] }], dense: [0] });
  });

  it.each([
    [0, "C"],
    [3, "A"],
    [7, "C#"],
    [-2, "Bb"],
    [-7, "Cb"],
  ])("names the signature of %d fifths %s", (fifths, name) => expect(keySignatureName(fifths)).toBe(name));

  it("draws an empty score as a small empty drawing", () => {
    const div = document.createElement("div");
    const result = engraveScore(div, []);
    expect([result.width, result.height, result.barCount, result.beatsPerBar, result.noteCount]).toEqual([200, 100, 0, 4, 0]);
  });

  it("marks every drawn notehead with its reference, value, bar, beat and tie", () => {
    const div = document.createElement("div");
    document.body.appendChild(div);
    const result = engraveScore(div, [[{ pitch: 72, start: 2, duration: 5, ref: "m 0" }], [{ pitch: 48, start: 0, duration: 4, ref: "b 0" }]], { meter: "4/4" });
    expect(result.barCount).toBe(2);
    expect(result.drawnRefs).toEqual(["m 0", "b 0", "m 0"]);
    const heads = [...div.querySelectorAll("[data-lv-ref='m 0']")];
    expect(heads.map((h) => [h.getAttribute("data-lv-value"), h.getAttribute("data-lv-bar"), h.getAttribute("data-lv-beat"), h.getAttribute("data-lv-tie")])).toEqual([
      ["half", "0", "2", "next"],
      ["dotted half", "1", "0", "prev"],
    ]);
    expect(div.querySelectorAll("rect[data-lv-hit]")).toHaveLength(3);
    expect(result.layout).toHaveLength(2);
    div.remove();
  });
});

import { describe, expect, it } from "vitest";
import { layoutChips, tightLabel, type ChipInput } from "./trackStripLogic";

const chips = (names: string[]): ChipInput[] => names.map((name, i) => ({ id: `t${i}`, name, melody: i === 0 }));
const estimate = () => 0;

describe("track chips", () => {
  it.each([
    ["Melody", "Mel"],
    ["Harmony 2", "H2"],
    ["Soprano", "Soprano"],
  ])("tight label of %s is %s", (name, want) => expect(tightLabel(name)).toBe(want));

  it("a wide strip keeps every chip comfortable at its desired width", () => {
    const l = layoutChips(chips(["Melody", "Harmony 1"]), 1200, "t0", false, estimate);
    expect(l.mode).toBe("comfortable");
    expect(l.overflow).toEqual([]);
    expect(l.widths.t1).toBe(176);
  });

  it("harmony chips of one name length share one width", () => {
    const l = layoutChips(chips(["Melody", "Harmony 1", "Harmony 2", "Harmony 3"]), 560, "t0", true, estimate);
    expect(new Set([l.widths.t1, l.widths.t2, l.widths.t3]).size).toBe(1);
  });

  it("eight tracks in a narrow strip overflow, and the selected last track stays visible", () => {
    const names = ["Melody", ...Array.from({ length: 7 }, (_, i) => `Harmony ${i + 1}`)];
    const l = layoutChips(chips(names), 700, "t7", false, estimate);
    expect(l.overflow.length).toBeGreaterThan(0);
    expect(l.visible).toContain("t7");
    expect(l.visible.length + l.overflow.length).toBe(8);
    const used = l.visible.reduce((a, id) => a + l.widths[id], 0) + 6 * (l.visible.length - 1);
    expect(used).toBeLessThanOrEqual(700 - 62 + 0.5);
  });

  it("an unmeasured strip gives every chip its desired width", () => {
    const l = layoutChips(chips(["Melody"]), 0, "t0", false, estimate);
    expect([l.mode, l.overflow]).toEqual(["comfortable", []]);
    expect(l.widths.t0).toBeGreaterThan(0);
  });
});

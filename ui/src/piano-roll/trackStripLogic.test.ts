import { describe, expect, it } from "vitest";
import { CHIP_MODES, fitChips, layoutChips, tightLabel, type ChipInput } from "./trackStripLogic";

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

  it("a strip narrower than a chip's floor and the overflow button keeps the button in reach", () => {
    const l = layoutChips(chips(["Melody", "Harmony 1"]), 175, "t0", false, estimate);
    expect([l.visible, l.overflow]).toEqual([["t0"], ["t1"]]);
    expect(l.widths.t0).toBe(175 - 62);
  });

  it("an unmeasured strip gives every chip its desired width", () => {
    const l = layoutChips(chips(["Melody"]), 0, "t0", false, estimate);
    expect([l.mode, l.overflow]).toEqual(["comfortable", []]);
    expect(l.widths.t0).toBeGreaterThan(0);
  });

  describe("full or tight harmony labels", () => {
    // About the strip's own font at 12 px: "Harmony 1" 66.6, "Melody" 44.4, "H1" 14.8.
    const text = (label: string) => label.length * 7.4;
    const withHarmonies = (n: number) => chips(["Melody", ...Array.from({ length: n }, (_, i) => `Harmony ${i + 1}`)]);
    // The room a chip's name has, as the page lays the chip out: its width less the inner margins,
    // the icon, two gaps, three buttons and the borders.
    const nameArea = (width: number, mode: keyof typeof CHIP_MODES) => {
      const m = CHIP_MODES[mode];
      return width - m.left - 16 - 2 * m.gap - (3 * 22 + 2 * 2) - m.right - 2;
    };

    it.each([
      [1, 1451, false],
      [1, 501, false],
      [1, 330, true],
      [3, 811, false],
      [3, 555, true],
      [6, 1451, false],
      [6, 1346, false],
      [6, 1200, true],
    ])("with %i harmony track(s) in %i px, tight labels: %s", (n, w, tight) => {
      const l = fitChips(withHarmonies(n), w, "t0", text);
      expect(l.tight).toBe(tight);
      const harmony = l.visible.filter((id) => id !== "t0");
      expect(harmony.length).toBeGreaterThan(0);
      for (const id of harmony) expect(nameArea(l.widths[id], l.mode)).toBeGreaterThanOrEqual(text(tight ? "H1" : "Harmony 1") - 0.5);
    });

    it("at every width either every harmony name stands whole in its chip, or all take tight labels, and the chips stay in the strip", () => {
      for (let n = 1; n <= 6; n++) {
        let fullShown = -1; // the number of chips shown when the full names last showed
        for (let w = 200; w <= 2000; w += 7) {
          const l = fitChips(withHarmonies(n), w, "t0", text);
          const harmony = l.visible.filter((id) => id !== "t0");
          const label = l.tight ? "H1" : "Harmony 1";
          const where = `${n} harmony track(s), ${w} px`;
          expect(harmony.every((id) => nameArea(l.widths[id], l.mode) >= text(label) - 0.5), where).toBe(true);
          expect(new Set(harmony.map((id) => l.widths[id])).size, where).toBeLessThanOrEqual(1);
          const used = l.visible.reduce((a, id) => a + l.widths[id], 0) + 6 * (l.visible.length - 1) + (l.overflow.length ? 62 : 0);
          expect(used, where).toBeLessThanOrEqual(w + 0.5);
          // More room takes the full names away only where it brings more chips into the strip.
          if (l.visible.length === fullShown) expect(l.tight, where).toBe(false);
          if (harmony.length > 0 && !l.tight) fullShown = l.visible.length;
        }
        expect(fullShown, `${n} harmony track(s) up to 2000 px`).toBe(n + 1);
      }
    });

    it("a chip's report that its name does not fit gives every harmony chip its tight label", () => {
      const l = fitChips(withHarmonies(3), 1451, "t0", text, true);
      expect(l.tight).toBe(true);
      const widths = ["t1", "t2", "t3"].map((id) => l.widths[id]);
      expect(new Set(widths).size).toBe(1);
      expect(nameArea(widths[0], l.mode)).toBeGreaterThanOrEqual(text("H1"));
    });

    it("without a measured text the estimate decides, and an unmeasured strip keeps the full names", () => {
      const estimated = fitChips(withHarmonies(1), 1451, "t0", estimate);
      expect(estimated.tight).toBe(false);
      expect(nameArea(estimated.widths.t1, estimated.mode)).toBeGreaterThanOrEqual(9 * CHIP_MODES.comfortable.perChar);
      expect(fitChips(withHarmonies(6), 0, "t0", text).tight).toBe(false);
    });
  });
});

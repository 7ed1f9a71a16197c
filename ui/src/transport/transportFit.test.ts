import { describe, expect, it } from "vitest";
import { chooseStep, fitState, widthModel } from "./transportFit";

const cache = { main: 300, readoutsFull: 400, divider: 1, volumeFull: 120, loopFull: 40, clearFull: 80, clearIcon: 36, dice: 40, generate: 140, gap: 12, padding: 40 };
const opts = { showLoop: true, hasClear: true, hasDice: true, hasOverflowExtras: false };

describe("transport fitting", () => {
  it("the model never grows with the step", () => {
    const w = widthModel(cache, opts);
    expect(w).toHaveLength(7);
    for (let i = 1; i < 7; i++) expect(w[i]).toBeLessThanOrEqual(w[i - 1]);
    expect(w[0]).toBe(Math.ceil(40 + (300 + 40 + 8) + 400 + 1 + 120 + (80 + 40 + 140 + 12) + 12 * 4));
  });
  it("folds at once, unfolds only 24 px beyond a looser step's width", () => {
    const w = [1000, 900, 850, 800, 750, 700, 650];
    const mem = new Map<number, number>();
    expect(chooseStep(w, 880, 0, false, 0, mem)).toBe(2);
    expect(chooseStep(w, 910, 2, false, 0, mem)).toBe(2);
    expect(chooseStep(w, 925, 2, false, 0, mem)).toBe(1);
  });
  it("a live overflow folds one further and is remembered until the bar is wider", () => {
    const w = [1000, 900, 850, 800, 750, 700, 650];
    const mem = new Map<number, number>();
    expect(chooseStep(w, 860, 2, true, 870, mem)).toBe(3);
    expect(chooseStep(w, 880, 3, false, 0, mem)).toBe(3);
    expect(chooseStep(w, 895, 3, false, 0, mem)).toBe(2);
  });
  it("the state names the active steps", () => {
    expect(fitState(3, true, 500).token).toBe("tighten clear-icon compact");
    expect(fitState(0, false, 0).steps["util-fold"]).toBe(false);
  });
});

import { describe, expect, it } from "vitest";
import { chooseStep, FIT_STEPS, fitState, widthModel } from "./transportFit";

const cache = { main: 300, readoutsFull: 400, divider: 1, volumeFull: 120, loopFull: 40, clearFull: 80, clearIcon: 36, dice: 40, generate: 140, gap: 12, padding: 40 };
const opts = { showLoop: true, hasClear: true, hasDice: true, hasOverflowExtras: false };

describe("transport fitting", () => {
  it("the model never grows with the step", () => {
    const w = widthModel(cache, opts);
    expect(w).toHaveLength(FIT_STEPS.length + 1);
    for (let i = 1; i < w.length; i++) expect(w[i]).toBeLessThanOrEqual(w[i - 1]);
    expect(w[0]).toBe(Math.ceil(40 + (300 + 40 + 8) + 400 + 1 + 120 + (80 + 40 + 140 + 12) + 12 * 4));
  });
  it("the last steps fold the tempo, the meter, return and record away, by their measured widths once known", () => {
    const measured = { ...cache, mainTight: 260, readoutsPill: 300, overflowBtn: 38, generate: 110 };
    const guessed = widthModel(measured, opts);
    // Play, stop, the position, the chord, "…" and Generate: far below the dice-fold's width.
    expect(guessed[8]).toBeLessThan(guessed[6] - 300);
    const known = widthModel({ ...measured, readoutsPosition: 70, mainFolded: 80 }, opts);
    expect(known[7]).toBe(Math.ceil(16 + 260 + 70 + 38 + 110 + 4 * 3));
    expect(known[8]).toBe(Math.ceil(16 + 80 + 70 + 38 + 110 + 4 * 3));
  });
  it("folds at once, unfolds only 24 px beyond a looser step's width", () => {
    const w = [1000, 900, 850, 800, 750, 700, 650];
    const mem = new Map<number, number>();
    expect(chooseStep(w, 880, 0, false, 0, mem)).toBe(2);
    expect(chooseStep(w, 910, 2, false, 0, mem)).toBe(2);
    expect(chooseStep(w, 925, 2, false, 0, mem)).toBe(1);
  });
  it("what the tightened bar measures leaves the loose layout's width as it was, so the bar unfolds 24 px past where it folded", () => {
    // Tightened, the readouts' buttons, Clear, the dice and Generate are smaller than loose.
    const tightened = { ...cache, readoutsTight: 392, clearTight: 78, diceTight: 38, generateTight: 138, dividerTight: 1 };
    const loose = widthModel(cache, opts);
    const after = widthModel(tightened, opts);
    expect(after[0]).toBe(loose[0]);
    expect(after[1]).toBeLessThan(widthModel(cache, opts)[1]);
    // Folded at one pixel short of the loose width, it stays folded until 24 px past it.
    const mem = new Map<number, number>();
    const folded = loose[0] - 1;
    expect(chooseStep(loose, folded, 0, false, 0, mem)).toBe(1);
    expect(chooseStep(after, folded + 24, 1, false, 0, mem)).toBe(1);
    expect(chooseStep(after, folded + 25, 1, false, 0, mem)).toBe(0);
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

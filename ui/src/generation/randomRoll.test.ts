import { beforeEach, describe, expect, it } from "vitest";
import { describeRoll, resetRollBagForTests, rollRandomHarmony, ROLL_POOL } from "./randomRoll";
import { seeded } from "../../tests/support/seeded.mjs";


beforeEach(() => resetRollBagForTests());

describe("rollRandomHarmony", () => {
  it.each([1, 2, 3, 4, 5])("deals every pool style once per cycle and never twice in a row (seed %i)", (seed) => {
    const random = seeded(seed);
    const dealt = Array.from({ length: 44 }, () => rollRandomHarmony({}, random).preset);
    for (let c = 0; c < 4; c++) expect([...dealt.slice(c * 11, c * 11 + 11)].sort()).toEqual([...ROLL_POOL].sort());
    for (let i = 1; i < dealt.length; i++) expect(dealt[i]).not.toBe(dealt[i - 1]);
    expect(dealt).not.toContain("pedal-bass");
    expect(dealt).not.toContain("add-richness");
  });

  it("each style carries only the controls it offers", () => {
    const random = seeded(9);
    for (let i = 0; i < 110; i++) {
      const roll = rollRandomHarmony({}, random);
      expect(roll.resultHandling).toBe("replace");
      expect(roll.advancedShaping).toBeUndefined();
      if (roll.preset === "open-harmony-3rds") expect([roll.voices, roll.placement]).toEqual([undefined, undefined]);
      if (roll.preset === "counterpoint") {
        expect(roll.voices).toBe(1);
        expect(["above", "below"]).toContain(roll.placement);
      }
      if (roll.voices === 1) expect(roll.placement).not.toBe("both");
    }
  });

  it("with shaping on, full chords roll articulation, spread, closeness and humanize only", () => {
    const random = seeded(3);
    let roll = rollRandomHarmony({ includeAdvancedShaping: true }, random);
    while (roll.preset !== "basic-triads") roll = rollRandomHarmony({ includeAdvancedShaping: true }, random);
    expect(Object.keys(roll.advancedShaping!.shared!).sort()).toEqual(["articulation", "closeness", "humanize", "spread"]);
    expect(roll.advancedShaping!.presetSpecific).toEqual({});
    expect(roll.durationMode).toBe(roll.advancedShaping!.shared!.articulation);
  });

  it.each([
    { roll: { preset: "basic-triads", resultHandling: "replace" as const, voices: 2, placement: "both" as const }, text: "Full Chords · 2 voices · Both" },
    { roll: { preset: "counterpoint", resultHandling: "replace" as const, voices: 1, placement: "above" as const }, text: "Counter Melody · 1 voice · Above" },
    { roll: { preset: "open-harmony-3rds", resultHandling: "replace" as const }, text: "Open Thirds" },
  ])("describes $text", ({ roll, text }) => {
    expect(describeRoll(roll)).toBe(text);
  });
});

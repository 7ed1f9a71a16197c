import { describe, expect, it } from "vitest";
import { buildGenerationInput, normalizeGenerationInput, scaleForKey, type MelodyNote } from "./normalize";
import type { HarmonySettings } from "./shaping";
import { styleProfileFor } from "./styleProfiles";

const notes: MelodyNote[] = [
  { pitch: 64, start: 1, duration: 1, velocity: 0.8 },
  { pitch: 60, start: 0, duration: 1, velocity: 0.8 },
  { pitch: 67, start: 2, duration: 1, velocity: 0.8 },
  { pitch: 62, start: 1, duration: 1, velocity: 0.8 },
];

function input(settings: Partial<HarmonySettings>, scale?: number[], tempo = 100) {
  return normalizeGenerationInput(
    buildGenerationInput({
      melody: { notes, tempo, meter: "3/4", ppq: 480 },
      harmonySettings: { preset: "simple-harmony-3rds", ...settings },
      scalePitchClasses: scale,
      tempo,
    }),
  );
}

describe("voice count", () => {
  it.each([
    { preset: "basic-triads", voices: 0, expected: 1 },
    { preset: "basic-triads", voices: 9, expected: 6 },
    { preset: "simple-harmony-3rds", voices: 3, expected: 2 },
    { preset: "counterpoint", voices: 2, expected: 2 },
    { preset: "four-part-satb", voices: undefined, expected: 3 },
    { preset: "four-part-satb", voices: 5, expected: 5 },
  ])("$preset with voices $voices gives $expected", ({ preset, voices, expected }) => {
    expect(input({ preset, voices }).voiceCount).toBe(expected);
  });
});

describe("pace and skeleton mode", () => {
  it.each([
    { preset: "basic-triads", pace: "moderate", skeleton: "melody-aligned", held: undefined, sent: "moderate" },
    { preset: "basic-triads", pace: "held", skeleton: "melody-aligned", held: true, sent: "held" },
    { preset: "add-richness", pace: undefined, skeleton: "rhythmic", held: undefined, sent: "busy" },
    { preset: "counterpoint", pace: undefined, skeleton: "rhythmic", held: undefined, sent: "busy" },
    { preset: "basic-triads", pace: undefined, skeleton: "melody-aligned", held: undefined, sent: "busy" },
  ])("$preset with pace $pace", ({ preset, pace, skeleton, held, sent }) => {
    const i = input({ preset, harmonicPace: pace });
    expect(i.skeletonMode).toBe(skeleton);
    expect(i.heldChordRhythm).toBe(held);
    expect(i.harmonicPace).toBe(sent);
  });
});

describe("placement", () => {
  it.each([
    { preset: "basic-triads", voices: 1, placement: undefined, expected: "below" },
    { preset: "simple-harmony-octaves-fifths", voices: 2, placement: undefined, expected: "below" },
    { preset: "basic-triads", voices: 2, placement: undefined, expected: "both" },
    { preset: "basic-triads", voices: 2, placement: "above" as const, expected: "above" },
    { preset: "open-harmony-3rds", voices: 2, placement: "above" as const, expected: "both" },
  ])("$preset, $voices voice(s), $placement sends $expected", ({ preset, voices, placement, expected }) => {
    const i = input({ preset, voices, placement });
    expect(i.placement).toBe(expected);
    expect(i.aboveVoiceCount).toBeUndefined();
    expect(i.resolvedFourPartRole).toBeUndefined();
  });

  it("inverts the open-thirds profile only in voiceIntervals", () => {
    const stored = styleProfileFor("open-harmony-3rds")!;
    const sent = input({ preset: "open-harmony-3rds", placement: "above" }).styleProfile;
    expect(sent.voiceLeading.voiceIntervals).toEqual([7, 2]);
    expect({ ...sent, voiceLeading: { ...sent.voiceLeading, voiceIntervals: [2, 7] } }).toEqual(stored);
    expect(stored.voiceLeading.voiceIntervals).toEqual([2, 7]);
    expect(input({ preset: "open-harmony-3rds", placement: "below" }).styleProfile).toBe(stored);
  });

  it("four-part sends the resolved placement, split and role", () => {
    const i = input({ preset: "four-part-satb", voices: 2, placement: "both" });
    expect(i.placement).toBe("both");
    expect(i.aboveVoiceCount).toBe(1);
    expect(i.resolvedFourPartRole).toBe("alto");
    expect(i.fourPartRole).toBe("auto");
  });
});

describe("scale, melody and shaping", () => {
  it("sorts the melody and derives pitches, scale defaults, tempo and meter", () => {
    const i = input({}, undefined, 0);
    expect(i.melodyNotes.map((n) => n.pitch)).toEqual([60, 62, 64, 67]);
    expect(i.melodyPitches).toEqual([60, 62, 64, 67]);
    expect(i.scalePitchClasses).toEqual([0, 2, 4, 5, 7, 9, 11]);
    expect(i.scaleLock).toBe(false);
    expect(i.tempo).toBe(120);
    expect(i.meter).toBe("3/4");
    expect(i.style).toBe("pop");
    expect(i.comeHome).toBe(true);
  });

  it.each([
    { key: "D", scale: "dorian", pcs: [2, 4, 5, 7, 9, 11, 0], tonic: 2, minor: true },
    { key: "A", scale: "minor-pentatonic", pcs: [9, 0, 2, 4, 7], tonic: 9, minor: false },
    { key: "F#m", scale: "major", pcs: [6, 8, 9, 11, 1, 2, 4], tonic: 6, minor: true },
    { key: "Bb", scale: "nonsense", pcs: [10, 0, 2, 3, 5, 7, 9], tonic: 10, minor: false },
  ])("key $key scale $scale", ({ key, scale, pcs, tonic, minor }) => {
    expect(scaleForKey(key, scale)).toEqual(pcs);
    const i = input({}, pcs);
    expect(i.tonic).toBe(tonic);
    expect(i.isMinor).toBe(minor);
    expect(i.scaleLock).toBe(true);
  });

  it.each([null, "", "H"])("key %s gives no scale", (key) => {
    expect(scaleForKey(key, "major")).toBeUndefined();
  });

  it("always sends the normal spread and resolves the flat fallbacks", () => {
    const i = input({ advancedShaping: { shared: { spread: 0.8, closeness: 0.2 } }, durationMode: "legato", fullness: 1, movement: 0.5, fourPartRole: "tenor" });
    expect(i.advancedShaping.shared).toEqual({ articulation: "legato", spread: 0.5, closeness: 0.2, humanize: "off", activity: { coverageDensity: 1, refreshRate: 0.5 } });
    expect(i.advancedShaping.presetSpecific.fourPartRole).toBe("tenor");
    expect(i.durationMode).toBe("legato");
    expect(i.humanizeLevel).toBe("off");
  });

  it("refuses a style it has no profile for with a sentence", () => {
    expect(() => input({ preset: "mystery-style" })).toThrow(/not one Lumivox knows/);
  });
});

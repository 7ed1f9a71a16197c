import { describe, expect, it } from "vitest";
import { CATEGORY_ORDER, defaultPlacementFor, panelMaxVoices, panelVoiceCounts, pickerStyles, styleName, STYLES } from "./styles";
import { readActivity, readCloseness, readSpread, resolveShaping, restoreShapingDefaults, setArticulation, setCloseness, setRoleDetection } from "./shaping";
import { maxVoicesFor, styleProfileFor } from "./styleProfiles";

describe("style catalogue and profiles", () => {
  it("every catalogue style has its profile under the same id and name", () => {
    expect(STYLES).toHaveLength(13);
    for (const s of STYLES) expect(styleProfileFor(s.id)).toMatchObject({ id: s.id, name: s.name });
    expect(styleProfileFor("nope")).toBeUndefined();
    expect(CATEGORY_ORDER.flatMap((c) => c.styles).sort()).toEqual(STYLES.map((s) => s.id).sort());
  });

  it.each([
    { id: "simple-harmony-3rds", max: 2, profileMax: 2, counts: [1, 2] },
    { id: "four-part-satb", max: 3, profileMax: undefined, counts: [1, 2, 3] },
    { id: "counterpoint", max: 1, profileMax: 2, counts: [1] },
    { id: "basic-triads", max: 3, profileMax: undefined, counts: [1, 2, 3] },
    // No Voices control: the style's own count, whatever the profile allows.
    { id: "open-harmony-3rds", max: 2, profileMax: 2, counts: [2] },
    { id: "pedal-bass", max: 3, profileMax: undefined, counts: [1] },
  ])("$id: panel maximum $max, voice counts $counts", ({ id, max, profileMax, counts }) => {
    expect(panelMaxVoices(id)).toBe(max);
    expect(maxVoicesFor(id)).toBe(profileMax);
    expect(panelVoiceCounts(id)).toEqual(counts);
  });

  it("the picker leaves out the post-launch style, which still has its name", () => {
    expect(pickerStyles("More").map((s) => s.id)).toEqual(["pedal-bass"]);
    expect(styleName("add-richness")).toBe("Add Color (Extensions)");
    expect(styleName("mystery")).toBe("mystery");
  });

  it("picardyThird is carried only by the five chordal styles", () => {
    const carrying = STYLES.filter((s) => "picardyThird" in styleProfileFor(s.id)!.voiceLeading).map((s) => s.id).sort();
    expect(carrying).toEqual(["basic-triads", "close-harmony", "four-part-satb", "gospel-voicings", "smooth-pop-chords"]);
  });

  it.each([
    [1, "basic-triads", "below"],
    [2, "simple-harmony-octaves-fifths", "below"],
    [2, "basic-triads", "both"],
    [3, "simple-harmony-octaves-fifths", "both"],
  ] as const)("%i voice(s) of %s start %s", (voices, id, placement) => {
    expect(defaultPlacementFor(voices, id)).toBe(placement);
  });
});

describe("shaping options", () => {
  it.each([
    { closeness: 0.35, option: "hug" },
    { closeness: 0.36, option: "normal" },
    { closeness: 0.65, option: "roomy" },
    { closeness: undefined, option: "normal" },
  ])("closeness $closeness reads $option", ({ closeness, option }) => {
    expect(readCloseness(resolveShaping({ preset: "x", advancedShaping: { shared: closeness === undefined ? {} : { closeness } } }))).toBe(option);
  });

  it.each([
    { activity: { coverageDensity: 0.95, refreshRate: 0.95 }, option: "active" },
    { activity: { coverageDensity: 0.6, refreshRate: 0.55 }, option: "held" },
    { activity: undefined, option: "normal" },
  ])("activity $activity reads $option", ({ activity, option }) => {
    expect(readActivity(resolveShaping({ preset: "x", advancedShaping: { shared: activity ? { activity } : {} } }))).toBe(option);
  });

  it("spread reads by its bounds", () => {
    expect([0.35, 0.5, 0.65].map((spread) => readSpread(resolveShaping({ preset: "x", range: spread })))).toEqual(["compact", "normal", "open"]);
  });

  it("a setter changes only its entry and writes the plain twin field", () => {
    const settings = { preset: "basic-triads", advancedShaping: { shared: { closeness: 0.2 }, presetSpecific: { fourPartRole: "bass" } } };
    expect(setArticulation(settings, "legato")).toEqual({
      advancedShaping: { shared: { closeness: 0.2, articulation: "legato" }, presetSpecific: { fourPartRole: "bass" } },
      durationMode: "legato",
    });
    expect(setRoleDetection(settings, "tenor").fourPartRole).toBe("tenor");
    expect(setCloseness(settings, "nonsense").advancedShaping?.shared?.closeness).toBe(0.5);
  });

  it("restore defaults writes every default in one merge", () => {
    const r = restoreShapingDefaults({ preset: "basic-triads", advancedShaping: { shared: { articulation: "legato", closeness: 0.8 } }, harmonicPace: "held" });
    expect(r).toEqual({
      advancedShaping: {
        shared: { articulation: "normal", closeness: 0.5, activity: { coverageDensity: 1, refreshRate: 1 }, spread: 0.5, humanize: "off" },
        presetSpecific: { fourPartRole: "auto" },
      },
      durationMode: "normal",
      fourPartRole: "auto",
      harmonicPace: "busy",
      picardyThirdOverride: null,
    });
  });
});

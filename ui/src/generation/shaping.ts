// Advanced shaping: the option lists of the shaping controls, the numbers they store, the rules
// that read a stored number back as an option, and the resolution of the stored settings (with
// their older flat fields) into the shaping record a request carries.
import type { Placement } from "./styles";

export type Articulation = "staccato" | "normal" | "legato";
export type Humanize = "off" | "natural" | "loose";
export type FourPartRoleSetting = "auto" | "soprano" | "alto" | "tenor" | "bass";
export type HarmonicPace = "busy" | "moderate" | "held";
export type ActivityOption = "held" | "normal" | "active";
export type SpreadOption = "compact" | "normal" | "open";
export type ClosenessOption = "hug" | "normal" | "roomy";

export interface Activity {
  coverageDensity: number;
  refreshRate: number;
}

export interface AdvancedShaping {
  shared?: Record<string, unknown>;
  presetSpecific?: Record<string, unknown>;
}

// The project's harmony settings as this feature reads and writes them.
export interface HarmonySettings {
  preset: string;
  resultHandling?: "replace" | "layer";
  voices?: number;
  placement?: Placement;
  harmonicPace?: string;
  picardyThirdOverride?: boolean | null;
  advancedShaping?: AdvancedShaping;
  durationMode?: string;
  fullness?: number;
  movement?: number;
  range?: number;
  drama?: unknown;
  swing?: unknown;
  fourPartRole?: string;
  smoothPopRole?: unknown;
  [field: string]: unknown;
}

export interface ResolvedShaping {
  shared: {
    articulation: Articulation;
    activity?: Activity;
    spread?: number;
    closeness?: number;
    color?: unknown;
    groove?: unknown;
    humanize: Humanize;
  };
  presetSpecific: {
    fourPartRole: FourPartRoleSetting;
    smoothTextureRole?: unknown;
    [key: string]: unknown;
  };
}

export const ARTICULATIONS: readonly Articulation[] = ["staccato", "normal", "legato"];
export const HUMANIZE_LEVELS: readonly Humanize[] = ["off", "natural", "loose"];
export const ROLE_SETTINGS: readonly FourPartRoleSetting[] = ["auto", "soprano", "alto", "tenor", "bass"];
export const PACES: readonly { id: HarmonicPace; label: string; help: string }[] = [
  { id: "busy", label: "Busy", help: "Today's sound. The chords change with the melody." },
  { id: "moderate", label: "Moderate", help: "Fewer chord changes than Busy, coming home to the key." },
  { id: "held", label: "Held", help: "Hold ~1 chord per bar. Slow, sustained chords." },
];
export const CLOSENESS: readonly { id: ClosenessOption; label: string; value: number; help: string }[] = [
  { id: "hug", label: "Hug", value: 0.2, help: "Harmony tucked right under the melody." },
  { id: "normal", label: "Normal", value: 0.5, help: "Balanced distance from the melody." },
  { id: "roomy", label: "Roomy", value: 0.8, help: "Air between the melody and the harmony." },
];
export const ACTIVITY: Readonly<Record<ActivityOption, Activity>> = {
  held: { coverageDensity: 0.45, refreshRate: 0.25 },
  normal: { coverageDensity: 0.75, refreshRate: 0.7 },
  active: { coverageDensity: 1, refreshRate: 1 },
};
export const SPREAD: Readonly<Record<SpreadOption, number>> = { compact: 0.2, normal: 0.5, open: 0.8 };

// The options a shaping control offers to the random roll.
export const ROLL_OPTIONS: Readonly<Record<string, readonly string[]>> = {
  articulation: ARTICULATIONS,
  activity: ["held", "normal", "active"],
  spread: ["compact", "normal", "open"],
  closeness: ["hug", "normal", "roomy"],
  humanize: HUMANIZE_LEVELS,
  "role-detection": ROLE_SETTINGS,
};

const isObject = (v: unknown): v is Record<string, unknown> => !!v && typeof v === "object" && !Array.isArray(v);
const oneOf = <T extends string>(v: unknown, options: readonly T[]): T | undefined =>
  typeof v === "string" && (options as readonly string[]).includes(v) ? (v as T) : undefined;

// Resolves the stored settings into the shaping record: the advanced entries first, the older
// flat fields as fallbacks.
export function resolveShaping(settings: Partial<HarmonySettings>): ResolvedShaping {
  const shared = isObject(settings.advancedShaping?.shared) ? settings.advancedShaping!.shared! : {};
  const specific = isObject(settings.advancedShaping?.presetSpecific) ? settings.advancedShaping!.presetSpecific! : {};
  const out: ResolvedShaping = {
    shared: {
      articulation: oneOf(shared.articulation, ARTICULATIONS) ?? oneOf(settings.durationMode, ARTICULATIONS) ?? "normal",
      humanize: "off",
    },
    presetSpecific: { fourPartRole: "auto" },
  };
  if (isObject(shared.activity)) out.shared.activity = shared.activity as unknown as Activity;
  else if (settings.fullness !== undefined || settings.movement !== undefined)
    out.shared.activity = { coverageDensity: settings.fullness as number, refreshRate: settings.movement as number };
  const spread = shared.spread ?? settings.range;
  if (spread !== undefined) out.shared.spread = spread as number;
  if (typeof shared.closeness === "number") out.shared.closeness = shared.closeness;
  const color = shared.color ?? settings.drama;
  if (color !== undefined) out.shared.color = color;
  const groove = shared.groove ?? settings.swing;
  if (groove !== undefined) out.shared.groove = groove;
  out.shared.humanize = oneOf(shared.humanize, HUMANIZE_LEVELS) ?? "off";
  out.presetSpecific.fourPartRole = oneOf(specific.fourPartRole, ROLE_SETTINGS) ?? oneOf(settings.fourPartRole, ROLE_SETTINGS) ?? "auto";
  const texture = specific.smoothTextureRole ?? settings.smoothPopRole;
  if (texture !== undefined) out.presetSpecific.smoothTextureRole = texture;
  for (const key of [
    "counterpointIndependence", "counterpointConsonanceStrictness", "quartalPlaning", "gospelWarmth",
    "closeHarmonyBlendTightness", "pedalBassAnchorFunction", "pedalBassHoldStrength", "addRichnessExtensionLevel",
  ]) {
    if (specific[key] !== undefined) out.presetSpecific[key] = specific[key];
  }
  return out;
}

// Readers: a resolved shaping back to the option a control shows.
export function readActivity(shaping: ResolvedShaping): ActivityOption {
  const a = shaping.shared.activity ?? ACTIVITY.normal;
  if (a.coverageDensity >= 0.95 && a.refreshRate >= 0.95) return "active";
  if (a.coverageDensity <= 0.55 || a.refreshRate <= 0.55) return "held";
  return "normal";
}

export function readSpread(shaping: ResolvedShaping): SpreadOption {
  const s = typeof shaping.shared.spread === "number" ? shaping.shared.spread : 0.5;
  return s <= 0.35 ? "compact" : s >= 0.65 ? "open" : "normal";
}

export function readCloseness(shaping: ResolvedShaping): ClosenessOption {
  const c = shaping.shared.closeness;
  if (typeof c !== "number") return "normal";
  return c <= 0.35 ? "hug" : c >= 0.65 ? "roomy" : "normal";
}

// Setters: each answers the partial settings to merge; the other shaping entries stay.
function mergeShaping(settings: Partial<HarmonySettings>, group: "shared" | "presetSpecific", entry: Record<string, unknown>): AdvancedShaping {
  const current = settings.advancedShaping ?? {};
  return {
    ...current,
    shared: { ...(current.shared ?? {}), ...(group === "shared" ? entry : {}) },
    presetSpecific: { ...(current.presetSpecific ?? {}), ...(group === "presetSpecific" ? entry : {}) },
  };
}

export function setArticulation(settings: Partial<HarmonySettings>, option: Articulation): Partial<HarmonySettings> {
  return { advancedShaping: mergeShaping(settings, "shared", { articulation: option }), durationMode: option };
}

export function setActivity(settings: Partial<HarmonySettings>, option: string): Partial<HarmonySettings> {
  const activity = ACTIVITY[option as ActivityOption] ?? ACTIVITY.normal;
  return { advancedShaping: mergeShaping(settings, "shared", { activity: { ...activity } }) };
}

export function setSpread(settings: Partial<HarmonySettings>, option: string): Partial<HarmonySettings> {
  return { advancedShaping: mergeShaping(settings, "shared", { spread: SPREAD[option as SpreadOption] ?? 0.5 }) };
}

export function setCloseness(settings: Partial<HarmonySettings>, option: string | number): Partial<HarmonySettings> {
  const value = typeof option === "number" ? option : CLOSENESS.find((c) => c.id === option)?.value ?? 0.5;
  return { advancedShaping: mergeShaping(settings, "shared", { closeness: value }) };
}

export function setHumanize(settings: Partial<HarmonySettings>, option: Humanize): Partial<HarmonySettings> {
  return { advancedShaping: mergeShaping(settings, "shared", { humanize: option }) };
}

export function setRoleDetection(settings: Partial<HarmonySettings>, option: FourPartRoleSetting): Partial<HarmonySettings> {
  return { advancedShaping: mergeShaping(settings, "presetSpecific", { fourPartRole: option }), fourPartRole: option };
}

// Defaults the panel marks and restores.
export const SHAPING_DEFAULTS = {
  articulation: "normal" as Articulation,
  activity: "active" as ActivityOption,
  spread: "normal" as SpreadOption,
  closeness: "normal" as ClosenessOption,
  humanize: "off" as Humanize,
  pace: "busy" as HarmonicPace,
  role: "auto" as FourPartRoleSetting,
};

// The one merge "Restore defaults" writes.
export function restoreShapingDefaults(settings: Partial<HarmonySettings>): Partial<HarmonySettings> {
  let s: Partial<HarmonySettings> = { ...settings };
  const apply = (partial: Partial<HarmonySettings>) => {
    s = { ...s, ...partial };
  };
  apply(setArticulation(s, SHAPING_DEFAULTS.articulation));
  apply(setActivity(s, SHAPING_DEFAULTS.activity));
  apply(setSpread(s, SHAPING_DEFAULTS.spread));
  apply(setCloseness(s, SHAPING_DEFAULTS.closeness));
  apply(setHumanize(s, SHAPING_DEFAULTS.humanize));
  apply(setRoleDetection(s, SHAPING_DEFAULTS.role));
  return {
    advancedShaping: s.advancedShaping,
    durationMode: s.durationMode,
    fourPartRole: s.fourPartRole,
    harmonicPace: "busy",
    picardyThirdOverride: null,
  };
}

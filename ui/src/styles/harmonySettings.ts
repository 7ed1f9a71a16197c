// The harmony settings and the generation configuration a new project starts with.
import { settings } from "../settings/settingsStore";

export interface HarmonySettings {
  preset: string;
  resultHandling: "replace" | "layer";
  voices: number;
  placement: "above" | "below" | "both";
  fullness?: number;
  movement?: number;
  range?: number;
  swing?: number;
  durationMode?: string;
  advancedShaping?: Record<string, unknown>;
  harmonicPace?: string;
  picardyThirdOverride?: unknown;
  [field: string]: unknown;
}

export interface GenerationConfig {
  style: string;
  preset: string;
  follow: string;
  density: string;
  noteLength: string;
  [field: string]: unknown;
}

export function defaultHarmonySettings(): HarmonySettings {
  return {
    preset: "simple-harmony-3rds",
    resultHandling: "replace",
    voices: 1,
    placement: "below",
    fullness: 1,
    movement: 1,
    range: 0.5,
    swing: 0,
    durationMode: "normal",
  };
}

// A new project's settings: the defaults with the user's default style, voice count and placement.
export function initialHarmonySettings(): HarmonySettings {
  const s = settings();
  const voices = s.defaultVoiceCount;
  const placement = s.defaultPlacement === "both" && voices === 1 ? "below" : s.defaultPlacement;
  return { ...defaultHarmonySettings(), preset: s.defaultPreset, voices, placement };
}

// Stored settings laid over the defaults (stored values win).
export function overlayHarmonySettings(stored: unknown): HarmonySettings {
  const base = defaultHarmonySettings();
  if (!stored || typeof stored !== "object" || Array.isArray(stored)) return base;
  return { ...base, ...(JSON.parse(JSON.stringify(stored)) as Partial<HarmonySettings>) };
}

export function defaultGenerationConfig(): GenerationConfig {
  return { style: "classical", preset: "Close 3-Part Harmony", follow: "medium", density: "normal", noteLength: "match" };
}

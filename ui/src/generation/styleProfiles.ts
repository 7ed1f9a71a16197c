// The thirteen style profiles that travel to the engine with every request. The data lives in one
// JSON file shared with the engine's tools; this module only looks it up.
import profiles from "../data/style-profiles.json";

export interface StyleProfile {
  id: string;
  name: string;
  voiceLeading: Record<string, unknown> & { maxVoices?: number; skeletonMode?: string; defaultPlacement?: string };
  spacing: { minVoiceSpacing: number; maxVoiceSpacing: number; requireCloseVoicing: boolean; allowVoiceCrossing: boolean };
  tension: { minTension: number; maxTension: number; allowChromatic: boolean; useExtensions: boolean };
}

const table = profiles as unknown as Record<string, StyleProfile>;

// The profile of a style id, or undefined for an id outside the thirteen.
export function styleProfileFor(styleId: string): StyleProfile | undefined {
  return Object.prototype.hasOwnProperty.call(table, styleId) ? table[styleId] : undefined;
}

export function maxVoicesFor(styleId: string): number | undefined {
  const max = styleProfileFor(styleId)?.voiceLeading.maxVoices;
  return typeof max === "number" ? max : undefined;
}

// The vocabulary of harmony styles: catalogue texts, categories, voice counts, which controls a
// style offers, and the placement a voice count starts with.
import { styleProfileFor } from "./styleProfiles";

export type Placement = "above" | "below" | "both";
export type StyleCategory = "Interval" | "Chord-Based" | "Voice Leading" | "More";
export type StyleColour = "blue" | "purple" | "orange" | "green" | "cyan" | "pink" | "amber";

export interface StyleInfo {
  id: string;
  name: string;
  subtitle: string;
  shortLabel: string;
  category: StyleCategory;
  defaultVoices: number;
  voicesControl: boolean;
  placementControl: boolean;
  colour: StyleColour;
  release: "launch" | "post-launch";
  description: string;
  intent: string;
  liveControls: ShapingControlId[];
  plannedControls: ShapingControlId[];
}

export type ShapingControlId =
  | "articulation" | "activity" | "spread" | "closeness" | "color" | "groove" | "humanize"
  | "picardy-third" | "role-detection" | "texture-role" | "independence" | "consonance-strictness"
  | "planing" | "warmth" | "blend-tightness" | "anchor-function" | "hold-strength" | "extension-level";

type Row = [string, string, string, string, StyleCategory, number, boolean, boolean, StyleColour, string, string, ShapingControlId[], ShapingControlId[]];

const rows: Row[] = [
  ["simple-harmony-3rds", "Classic Harmony (Thirds)", "Close parallel 3rds", "Thirds", "Interval", 1, true, true, "blue",
    "A second line a third above or below your melody that moves with it, as in most folk, pop and country singing.",
    "Give my melody a clean, classic harmony line.", ["articulation"], ["activity", "spread"]],
  ["simple-harmony-6ths", "Wide Harmony (Sixths)", "Wide parallel 6ths", "Sixths", "Interval", 1, true, true, "purple",
    "A line a sixth away from your melody, shaped like thirds but with more space between the parts.",
    "Give my melody a smoother, wider harmony.", ["articulation"], ["activity", "spread"]],
  ["open-harmony-3rds", "Open Thirds", "Split 3rd + octave", "Open 3rds", "Interval", 2, false, false, "blue",
    "A third on one side of your melody and an octave on the other for a wide, full sound, and you can swap the sides.",
    "Give my melody a wide split harmony with a third on one side and octave reinforcement on the other.", ["articulation"], []],
  ["simple-harmony-octaves-fifths", "Fifths & Octaves", "Bold power intervals", "Fifths & Octaves", "Interval", 1, true, true, "orange",
    "Fifths and octaves with your melody, the bare, strong sound of rock and power chords.",
    "Give my melody a powerful, bold harmony using fifths and octaves.", ["articulation"], []],
  ["basic-triads", "Full Chords", "Rich chord support", "Full", "Chord-Based", 2, true, true, "green",
    "Big, steady chords around your melody, the parts moving the way classical harmony teaches.",
    "Give my melody big, stable chord support with classic-style voice leading.",
    ["articulation", "spread", "closeness", "humanize"], ["picardy-third", "activity", "color", "groove"]],
  ["four-part-satb", "Four-Part (SATB)", "Traditional 4-part harmony", "Four-Part (SATB)", "Chord-Based", 3, true, true, "cyan",
    "Your melody becomes one voice of four, and the other three are written by the rules of choir writing.",
    "Treat my melody as one part in a disciplined four-part texture.", ["articulation", "role-detection"], ["picardy-third", "activity", "spread"]],
  ["smooth-pop-chords", "Smooth Chords", "Polished chord bed", "Smooth", "Chord-Based", 2, true, true, "pink",
    "Modern chord voicings in which each part moves as little as it can from one chord to the next.",
    "Give my melody smooth, professional-sounding chords.",
    ["articulation", "spread", "closeness", "humanize"], ["picardy-third", "activity", "color", "groove", "texture-role"]],
  ["counterpoint", "Counter Melody", "Independent second melody", "Counter", "Voice Leading", 1, true, true, "blue",
    "A second melody with its own rhythm and shape that answers yours instead of shadowing it.",
    "Give my melody an interesting counter melody.", ["articulation"], ["activity", "spread", "independence", "consonance-strictness"]],
  ["quartal-voicings", "Jazz Voicings (Open)", "Open jazz voicings", "Jazz", "Chord-Based", 1, true, true, "cyan",
    "Open jazz voicings stacked in fourths, with an airy sound that never quite settles.",
    "Give my melody a modern, open, jazz-like sound.", ["articulation"], ["activity", "spread", "color", "planing"]],
  ["pedal-bass", "Drone Bass", "Steady bass drone", "Drone", "More", 1, false, false, "amber",
    "One low note held under the music while the parts above it move.",
    "Give my melody a dramatic, grounded feel with a steady bass drone.", ["articulation"], ["anchor-function", "hold-strength"]],
  ["close-harmony", "Close Harmony (Barbershop)", "Tight vocal blend", "Close", "Voice Leading", 2, true, true, "pink",
    "Every part packed close to your melody, the ringing sound of barbershop and doo-wop groups.",
    "Give my melody that classic vocal group sound.", ["articulation"], ["picardy-third", "activity", "spread", "color", "blend-tightness"]],
  ["gospel-voicings", "Soulful Chords", "Warm expressive chords", "Soulful", "Voice Leading", 2, true, true, "purple",
    "Warm chords with sevenths and other added notes, in the manner of gospel, R&B and soul.",
    "Give my melody that rich, soulful, gospel-inspired sound.", ["articulation"], ["picardy-third", "activity", "spread", "color", "groove", "warmth"]],
  ["add-richness", "Add Color (Extensions)", "Adds 7ths and 9ths", "+Color", "More", 1, false, false, "amber",
    "Your chords with sevenths, ninths and other added notes, for a fuller color.",
    "Make my harmony sound richer and more colorful.", ["articulation"], ["extension-level"]],
];

export const STYLES: readonly StyleInfo[] = rows.map(
  ([id, name, subtitle, shortLabel, category, defaultVoices, voicesControl, placementControl, colour, description, intent, liveControls, plannedControls]) => ({
    id, name, subtitle, shortLabel, category, defaultVoices, voicesControl, placementControl, colour,
    release: id === "add-richness" ? "post-launch" : "launch",
    description, intent, liveControls, plannedControls,
  }),
);

const byId = new Map(STYLES.map((s) => [s.id, s]));

export function styleInfo(id: string): StyleInfo | undefined {
  return byId.get(id);
}

// An id missing from the catalogue is shown as itself.
export function styleName(id: string): string {
  return byId.get(id)?.name ?? id;
}

export const CATEGORY_ORDER: readonly { category: StyleCategory; styles: readonly string[] }[] = [
  { category: "Interval", styles: ["simple-harmony-3rds", "simple-harmony-6ths", "open-harmony-3rds", "simple-harmony-octaves-fifths"] },
  { category: "Chord-Based", styles: ["basic-triads", "four-part-satb", "smooth-pop-chords", "quartal-voicings"] },
  { category: "Voice Leading", styles: ["counterpoint", "close-harmony", "gospel-voicings"] },
  { category: "More", styles: ["pedal-bass", "add-richness"] },
];

// The launch styles of a category, as the style picker lists them.
export function pickerStyles(category: StyleCategory): StyleInfo[] {
  const entry = CATEGORY_ORDER.find((c) => c.category === category);
  return (entry?.styles ?? []).map((id) => byId.get(id)!).filter((s) => s.release === "launch");
}

// The profile's maxVoices, else 3; never more than 1 for the counter melody.
export function panelMaxVoices(id: string): number {
  const max = styleProfileFor(id)?.voiceLeading.maxVoices;
  const base = typeof max === "number" ? max : 3;
  return id === "counterpoint" ? Math.min(base, 1) : base;
}

// The voice counts the Voices control offers, at most three; the style's own count where it shows none.
export function panelVoiceCounts(id: string): number[] {
  const info = byId.get(id);
  if (info && !info.voicesControl) return [info.defaultVoices];
  return Array.from({ length: Math.max(0, Math.min(3, panelMaxVoices(id))) }, (_, i) => i + 1);
}

export function defaultVoicesFor(id: string): number | undefined {
  return byId.get(id)?.defaultVoices;
}

export function defaultPlacementFor(voices: number, styleId: string): Placement {
  if (voices === 1) return "below";
  if (voices === 2 && styleId === "simple-harmony-octaves-fifths") return "below";
  return "both";
}

// The placements the Placement control offers at a voice count; four-part writing offers its resolved options instead.
export function placementChoices(voices: number): Placement[] {
  return voices === 1 ? ["above", "below"] : ["above", "below", "both"];
}

export function liveControls(id: string): ShapingControlId[] {
  return byId.get(id)?.liveControls ?? [];
}

export function plannedControls(id: string): ShapingControlId[] {
  return byId.get(id)?.plannedControls ?? [];
}

// Family texts the engine reads as `style`.
const FAMILIES: Record<string, string> = {
  "simple-harmony-3rds": "pop", "simple-harmony-6ths": "pop", "simple-harmony-octaves-fifths": "pop",
  "open-harmony-3rds": "pop", "smooth-pop-chords": "pop",
  "basic-triads": "classical", "four-part-satb": "classical", "pedal-bass": "classical", "close-harmony": "classical",
  "quartal-voicings": "jazz", "add-richness": "jazz",
  "gospel-voicings": "gospel",
  counterpoint: "counterpoint",
};

export function styleFamily(id: string): string {
  return FAMILIES[id] ?? "pop";
}

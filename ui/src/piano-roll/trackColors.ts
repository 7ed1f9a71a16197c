// Track colour sets: melody and counter take their type's set, harmony tracks cycle through four
// by their position among the project's harmony tracks. Values name theme tokens.
import type { Track } from "../playback/projectTypes";

export interface ColorSet {
  color: string;
  fill: string;
  borderColor: string;
  glowColor: string;
  ink: "light" | "dark";
}

const set = (name: string, ink: "light" | "dark"): ColorSet => ({
  color: `--track-color-${name}`,
  fill: `--track-color-${name}-fill`,
  borderColor: `--track-color-${name}-border`,
  glowColor: `--track-color-${name}-glow`,
  ink,
});

const SETS = {
  melody: set("melody", "light"),
  counter: set("counter", "dark"),
  harmony: [set("harmony-1", "dark"), set("harmony-2", "light"), set("harmony-3", "dark"), set("harmony-4", "dark")],
};

// Each harmony track's position among the harmony tracks, by id (the first, when ids repeat),
// found once per list of tracks: every track of a drawing asks for its colour.
const harmonyPositions = new WeakMap<Track[], Map<string, number>>();

function harmonyPosition(track: Track, tracks: Track[]): number {
  let positions = harmonyPositions.get(tracks);
  if (!positions) {
    positions = new Map();
    let n = 0;
    for (const t of tracks) {
      if (t.type !== "harmony") continue;
      if (!positions.has(t.id)) positions.set(t.id, n);
      n++;
    }
    harmonyPositions.set(tracks, positions);
  }
  return positions.get(track.id) ?? 0;
}

// The colour-set class suffix ("melody", "counter", "harmony-1".."harmony-4").
export function trackColorName(track: Track, tracks: Track[]): string {
  if (track.type !== "harmony") return track.type;
  return `harmony-${(harmonyPosition(track, tracks) % 4) + 1}`;
}

export function trackColorSet(track: Track, tracks: Track[]): ColorSet {
  if (track.type === "melody") return SETS.melody;
  if (track.type === "counter") return SETS.counter;
  return SETS.harmony[harmonyPosition(track, tracks) % 4];
}

export function trackColor(track: Track, tracks: Track[]): string {
  return trackColorSet(track, tracks).color;
}

// Values used when the stylesheet does not define a token (pages without the theme).
const FALLBACK: Record<string, string> = {
  "--track-color-melody": "#4f8cff",
  "--track-color-melody-fill": "#3a78f0",
  "--track-color-melody-border": "#9cc0ff",
  "--track-color-harmony-1": "#f0b429",
  "--track-color-harmony-1-fill": "#e8a317",
  "--track-color-harmony-1-border": "#ffd77a",
  "--track-color-harmony-2": "#8e6cf0",
  "--track-color-harmony-2-fill": "#7b58e6",
  "--track-color-harmony-2-border": "#c3b1ff",
  "--track-color-harmony-3": "#3fc48a",
  "--track-color-harmony-3-fill": "#2fb57a",
  "--track-color-harmony-3-border": "#9be8c4",
  "--track-color-harmony-4": "#f07a8c",
  "--track-color-harmony-4-fill": "#e86479",
  "--track-color-harmony-4-border": "#ffb8c3",
  "--track-color-counter": "#33c1d6",
  "--track-color-counter-fill": "#22adc2",
  "--track-color-counter-border": "#98e6f1",
  "--pianoroll-black-row-main": "#1b1f27",
  "--pianoroll-white-row-main": "#232833",
  "--pianoroll-row-separator-line": "#2b313d",
  "--pianoroll-grid-subline": "#2a303b",
  "--pianoroll-beat-line": "#363d4b",
  "--pianoroll-key-stroke-dark": "#0d0f14",
  "--pianoroll-key-stroke-light": "#4a5262",
  "--pianoroll-ruler-bg": "#171a21",
  "--pianoroll-ruler-number": "#c9d1e0",
  "--pianoroll-ruler-tick-minor": "#3d4452",
  "--pianoroll-ruler-tick-beat": "#5a6374",
  "--pianoroll-ruler-tick-measure": "#9aa4b7",
  "--pianoroll-note-text": "#ffffff",
  "--theme-playhead-fill": "#ff5c5c",
  "--theme-accent-primary": "#4f8cff",
  "--theme-selection-border": "#8fb3ff",
  "--theme-selection-bg": "rgba(79,140,255,0.15)",
  "--theme-scale-lock-row": "rgba(0,0,0,0.28)",
  "--theme-scale-lock-lit": "rgba(255,255,255,0.03)",
  "--theme-note-selected-mix-base": "#ffffff",
  "--theme-note-label-ink-dark": "#1a1a1a",
  "--theme-note-label-ink-light": "#ffffff",
  "--theme-note-border-playing": "#ffffff",
  "--pianoroll-keys-white": "#e8ebf0",
  "--pianoroll-keys-black": "#20242c",
  "--pianoroll-key-label": "#5b6270",
  "--theme-key-label-c": "#1d2330",
  "--overlay-surface": "#20242d",
  "--menu-border": "#394050",
  "--theme-text-primary": "#e6e9ef",
};

// A track's colour as a style value: its theme token, with the built-in value where the page has no theme.
export function trackColorVar(track: Track, tracks: Track[]): string {
  const token = trackColor(track, tracks);
  return `var(${token}, ${FALLBACK[token]})`;
}

// Reads theme tokens from the page once per call; unknown ones fall back to built-in values.
export function resolveTokens(el: Element | null): (token: string) => string {
  const style = el && typeof getComputedStyle === "function" ? getComputedStyle(el) : null;
  const cache = new Map<string, string>();
  return (token) => {
    let v = cache.get(token);
    if (v === undefined) {
      v = style?.getPropertyValue(token).trim() || FALLBACK[token] || "#888";
      cache.set(token, v);
    }
    return v;
  };
}

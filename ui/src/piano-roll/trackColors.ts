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

// A track's colour as a style value: its theme token.
export function trackColorVar(track: Track, tracks: Track[]): string {
  return `var(${trackColor(track, tracks)})`;
}

// Reads theme tokens from the page, each once per resolver (one per look); a token the page does
// not define reads as grey.
export function resolveTokens(el: Element | null): (token: string) => string {
  const style = el && typeof getComputedStyle === "function" ? getComputedStyle(el) : null;
  const cache = new Map<string, string>();
  return (token) => {
    let v = cache.get(token);
    if (v === undefined) {
      v = style?.getPropertyValue(token).trim() || "#888";
      cache.set(token, v);
    }
    return v;
  };
}

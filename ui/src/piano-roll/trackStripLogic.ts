// Names, labels and switches of the track strip's chips.
import type { Track } from "../playback/projectTypes";

export { applyTrackChange as applyChange, soloChange, toggleMute } from "../project/audible";

const HARMONY = /^Harmony\s+(\d+)$/;
const PARTS = new Set(["Soprano", "Alto", "Tenor", "Bass"]);

export const isHarmonyName = (name: string) => HARMONY.test(name.trim());
export const isPartName = (name: string) => PARTS.has(name.trim());
export const isShortName = (name: string) => isHarmonyName(name) || isPartName(name) || name.trim().length <= 10;

export function tightLabel(name: string): string {
  const n = name.trim();
  if (n === "Melody") return "Mel";
  const m = HARMONY.exec(n);
  return m ? `H${m[1]}` : n;
}

// Tracks from the selected one to the clicked one, inclusive, in project order.
export function rangeBetween(tracks: Track[], fromId: string, toId: string): string[] {
  const a = tracks.findIndex((t) => t.id === fromId);
  const b = tracks.findIndex((t) => t.id === toId);
  if (a < 0 || b < 0) return [toId];
  const [lo, hi] = a <= b ? [a, b] : [b, a];
  return tracks.slice(lo, hi + 1).map((t) => t.id);
}

// A drag-out file name as the back end will clean it; the strip passes the track name as is.
export const dragFileName = (track: Track) => track.name;

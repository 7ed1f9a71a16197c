// Which tracks sound, and the solo and mute switches every player, exporter and editor shares.
import type { Track } from "./types";

export function audibleTrackIds(tracks: Track[]): Set<string> {
  const soloed = tracks.filter((t) => t.solo === true);
  if (soloed.length > 0) return new Set(soloed.map((t) => t.id));
  return new Set(tracks.filter((t) => t.muted !== true).map((t) => t.id));
}

export function soloChange(track: Track, on: boolean): Partial<Track> {
  if (on) return { solo: true, muted: false, preSoloMute: track.muted };
  return { solo: false, muted: track.preSoloMute ?? false, preSoloMute: undefined };
}

function merged(track: Track, change: Partial<Track>): Track {
  const out = { ...track, ...change };
  if ("preSoloMute" in change && change.preSoloMute === undefined) delete out.preSoloMute;
  return out;
}

export function applyTrackChange(track: Track, change: Partial<Track>): Track {
  return merged(track, change);
}

export function clearSolo(tracks: Track[]): Track[] {
  return tracks.map((t) => (t.solo ? merged(t, soloChange(t, false)) : t));
}

export function toggleMute(track: Track): Partial<Track> {
  if (track.solo) return { solo: false, muted: true, preSoloMute: undefined };
  return { muted: !track.muted };
}

// The document records the players, the piano roll and the transport read. They have the shape
// the project store keeps; this module only names them for these features.

export interface Note {
  pitch: number;
  start: number;
  duration: number;
  velocity: number;
  articulation?: unknown;
  dynamic?: unknown;
  slur?: unknown;
}

export type TrackType = "melody" | "harmony" | "counter";

export interface Track {
  id: string;
  type: TrackType;
  name: string;
  notes: Note[];
  muted: boolean;
  solo: boolean;
  visible?: boolean;
  instrument: string;
  preSoloMute?: boolean;
  chordTimeline?: unknown[];
  generatedBy?: string;
}

export interface LoopRange {
  start: number;
  end: number;
}

export interface Project {
  tempo: number;
  timeSignature: [number, number];
  key: string | null;
  scale: string | null;
  tracks: Track[];
  loopRangeBeats?: LoopRange;
}

export interface NoteRef {
  trackId: string;
  index: number;
}

// Soloed tracks when any is soloed, otherwise every unmuted one; visibility plays no part.
export function audibleTrackIds(tracks: Track[]): Set<string> {
  const soloed = tracks.filter((t) => t.solo === true);
  if (soloed.length) return new Set(soloed.map((t) => t.id));
  return new Set(tracks.filter((t) => t.muted !== true).map((t) => t.id));
}

export function isValidLoopRange(range: LoopRange | undefined | null): range is LoopRange {
  return (
    !!range && Number.isFinite(range.start) && Number.isFinite(range.end) && range.start >= 0 && range.end > range.start
  );
}

// Meter values; an invalid meter counts as 4/4.
export function meterOf(timeSignature: [number, number] | undefined): {
  numerator: number;
  denominator: number;
  barBeats: number;
  beatUnit: number;
} {
  const [n, d] = timeSignature ?? [4, 4];
  if (!(n > 0 && d > 0)) return { numerator: 4, denominator: 4, barBeats: 4, beatUnit: 1 };
  return { numerator: n, denominator: d, barBeats: (n * 4) / d, beatUnit: 4 / d };
}

export function tempoOf(project: { tempo?: number }): number {
  const t = project.tempo;
  return typeof t === "number" && t > 0 ? t : 120;
}

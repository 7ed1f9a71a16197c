// The document records the players, the piano roll and the transport read, and the small
// rules they share about them.
import type { LoopRange, Project } from "../project/types";

export type { LoopRange, Note, NoteRef, Project, Track, TrackType } from "../project/types";
export { audibleTrackIds } from "../project/audible";

export function isValidLoopRange(range: LoopRange | undefined | null): range is LoopRange {
  return (
    !!range && Number.isFinite(range.start) && Number.isFinite(range.end) && range.start >= 0 && range.end > range.start
  );
}

// A meter the files, the editors and the MIDI writers share: whole numbers, 1..64 over a power of two up to 64.
export function isStandardMeter(meter: unknown): meter is [number, number] {
  if (!Array.isArray(meter) || meter.length !== 2) return false;
  const [n, d] = meter;
  return Number.isInteger(n) && Number.isInteger(d) && n >= 1 && n <= 64 && d >= 1 && d <= 64 && (d & (d - 1)) === 0;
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

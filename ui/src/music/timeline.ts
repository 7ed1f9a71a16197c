// The chord timeline a generated harmony track carries, and lookups into it.
import { audibleTracks } from "./chords";
import type { ChordSegment, NamingNote, NamingTrack } from "./types";

const QUALITY_INTERVALS: Record<string, number[]> = {
  major: [0, 4, 7],
  minor: [0, 3, 7],
  diminished: [0, 3, 6],
  augmented: [0, 4, 8],
};

export function qualityIntervals(quality: string): number[] {
  return QUALITY_INTERVALS[quality] ?? QUALITY_INTERVALS.major;
}

export interface ChordTimelineInput {
  melodyNotes: NamingNote[];
  chordRoots: number[];
  chordQualities?: (string | null | undefined)[];
  chordPitchClassesByPosition?: (number[] | null | undefined)[];
}

export function buildChordTimeline(input: ChordTimelineInput): ChordSegment[] | undefined {
  const { melodyNotes, chordRoots } = input;
  if (!chordRoots?.length || !melodyNotes?.length) return undefined;
  const starts = [...new Set(melodyNotes.map((n) => n.start).filter((s) => Number.isFinite(s)))].sort((a, b) => a - b);
  if (!starts.length) return undefined;
  // The engine names the chord at each melody note; notes sounding together share theirs.
  const noteAt = new Map<number, number>();
  melodyNotes.forEach((n, i) => {
    if (!noteAt.has(n.start)) noteAt.set(n.start, i);
  });
  let end = starts[starts.length - 1];
  for (const n of melodyNotes) {
    const e = n.start + Math.max(0, n.duration);
    if (Number.isFinite(e) && e > end) end = e;
  }
  const segments: ChordSegment[] = [];
  starts.forEach((start, i) => {
    const spanEnd = i + 1 < starts.length ? starts[i + 1] : end;
    if (spanEnd - start <= 0) return;
    const index = Math.min(noteAt.get(start) ?? i, chordRoots.length - 1);
    const root = ((chordRoots[index] % 12) + 12) % 12;
    const quality = input.chordQualities?.[index] || "major";
    const given = input.chordPitchClassesByPosition?.[index];
    const pitchClasses = given && given.length ? [...given] : qualityIntervals(quality).map((iv) => (root + iv) % 12);
    const last = segments[segments.length - 1];
    if (
      last &&
      last.endBeat === start &&
      last.rootPitchClass === root &&
      last.quality === quality &&
      last.pitchClasses.length === pitchClasses.length &&
      last.pitchClasses.every((pc, k) => pc === pitchClasses[k])
    ) {
      last.endBeat = spanEnd;
    } else {
      segments.push({ startBeat: start, endBeat: spanEnd, rootPitchClass: root, quality, pitchClasses });
    }
  });
  return segments.length ? segments : undefined;
}

export function segmentAt(timeline: ChordSegment[] | undefined, beat: number): ChordSegment | undefined {
  return timeline?.find((s) => s.startBeat <= beat && beat < s.endBeat);
}

export function chordSegmentAt(tracks: NamingTrack[], beat: number): { trackId: string; segment: ChordSegment } | null {
  for (const track of audibleTracks(tracks)) {
    const segment = segmentAt(track.chordTimeline, beat);
    if (segment) return { trackId: track.id, segment };
  }
  return null;
}

// Identity of a note for the settle and appear markings.
export function noteKey(trackId: string, note: NamingNote): string {
  return `${trackId}|${note.pitch}|${note.start}|${note.duration}`;
}

export function newNoteKeys(before: NamingTrack[], after: NamingTrack[]): string[] {
  const old = new Set(before.flatMap((t) => t.notes.map((n) => noteKey(t.id, n))));
  return after.flatMap((t) => t.notes.map((n) => noteKey(t.id, n))).filter((k) => !old.has(k));
}

export function startSpan(tracks: NamingTrack[], trackIds: string[]): { minStart: number; maxStart: number } | null {
  let minStart = Infinity;
  let maxStart = -Infinity;
  for (const track of tracks) {
    if (!trackIds.includes(track.id)) continue;
    for (const n of track.notes) {
      minStart = Math.min(minStart, n.start);
      maxStart = Math.max(maxStart, n.start);
    }
  }
  return Number.isFinite(minStart) ? { minStart, maxStart } : null;
}

export function appearWindowEnd(minStart: number, maxStart: number, visibleBeats: number): number {
  return Math.min(maxStart, minStart + Math.max(1, visibleBeats));
}

export function appearDelayMs(start: number, minStart: number, windowEnd: number): number {
  if (windowEnd <= minStart) return 0;
  return Math.round(400 * Math.min(1, Math.max(0, (start - minStart) / (windowEnd - minStart))));
}

export const SETTLE_MARK_MS = 320;
export const APPEAR_MARK_MS = 810;

// Chord alternatives for the chord readout, the re-voicing that applies one, and the page-wide
// memory of the chord menus opened so far.
import { chordLabelAt, labelPitchClassSet } from "./chords";
import { modeOfScale, pitchClassOf, SHARP_NAMES } from "./spelling";
import type {
  ChordAlternative,
  ChordInspection,
  ChordLabelOptions,
  ChordLabels,
  ChordMenuEntry,
  ChordSegment,
  NamingNote,
  NamingTrack,
  StackNote,
} from "./types";
import { maxOf, minOf } from "./lists";

const EPS = 1e-6;
const sounds = (n: NamingNote, beat: number) => n.start <= beat && beat < n.start + n.duration;

interface TableRow {
  numeral: string;
  offset: number;
  kind: "major" | "minor" | "diminished" | "dominant7";
}

const KIND_INTERVALS = { major: [0, 4, 7], minor: [0, 3, 7], diminished: [0, 3, 6], dominant7: [0, 4, 7, 10] };
const KIND_SUFFIX = { major: "", minor: "m", diminished: "dim", dominant7: "7" };

const MAJOR_TABLE: TableRow[] = [
  { numeral: "I", offset: 0, kind: "major" },
  { numeral: "vi", offset: 9, kind: "minor" },
  { numeral: "iii", offset: 4, kind: "minor" },
  { numeral: "IV", offset: 5, kind: "major" },
  { numeral: "ii", offset: 2, kind: "minor" },
  { numeral: "V", offset: 7, kind: "major" },
  { numeral: "V7", offset: 7, kind: "dominant7" },
  { numeral: "vii°", offset: 11, kind: "diminished" },
  { numeral: "i", offset: 0, kind: "minor" },
  { numeral: "iv", offset: 5, kind: "minor" },
];

const MINOR_TABLE: TableRow[] = [
  { numeral: "i", offset: 0, kind: "minor" },
  { numeral: "III", offset: 3, kind: "major" },
  { numeral: "VI", offset: 8, kind: "major" },
  { numeral: "iv", offset: 5, kind: "minor" },
  { numeral: "ii°", offset: 2, kind: "diminished" },
  { numeral: "V", offset: 7, kind: "major" },
  { numeral: "V7", offset: 7, kind: "dominant7" },
  { numeral: "VII", offset: 10, kind: "major" },
  { numeral: "I", offset: 0, kind: "major" },
  { numeral: "IV", offset: 5, kind: "major" },
];

export interface SuggestInput {
  segment?: Pick<ChordSegment, "startBeat" | "endBeat" | "rootPitchClass" | "pitchClasses"> | null;
  tonicPitchClass: number;
  isMinor: boolean;
  melodyNotes: NamingNote[];
  maxSuggestions?: number;
}

export function suggestChordAlternatives(input: SuggestInput): ChordAlternative[] {
  const limit = Math.max(1, input.maxSuggestions ?? 5);
  const segment = input.segment ?? null;
  const current = new Set((segment?.pitchClasses ?? []).map(pitchClassOf));
  const melody = input.melodyNotes.filter(
    (n) => !segment || (n.start + n.duration > segment.startBeat && n.start < segment.endBeat),
  );
  const rows = (input.isMinor ? MINOR_TABLE : MAJOR_TABLE).map((row, order) => {
    const root = pitchClassOf(input.tonicPitchClass + row.offset);
    const pcs = KIND_INTERVALS[row.kind].map((i) => pitchClassOf(root + i));
    const tones = new Set(pcs);
    let support = 0;
    let clashes = 0;
    for (const n of melody) {
      const pc = pitchClassOf(n.pitch);
      if (tones.has(pc)) support++;
      else if (tones.has(pitchClassOf(pc + 1)) || tones.has(pitchClassOf(pc - 1))) clashes++;
    }
    const common = pcs.filter((pc) => current.has(pc)).length;
    const isCurrent =
      segment !== null &&
      pitchClassOf(segment.rootPitchClass) === root &&
      tones.size === current.size &&
      [...tones].every((pc) => current.has(pc));
    const alternative: ChordAlternative = {
      chordSymbol: row.numeral,
      absoluteName: SHARP_NAMES[root] + KIND_SUFFIX[row.kind],
      pitchClasses: pcs,
      overlapWithCurrentCount: common,
      overlapWithCurrentRatio: current.size ? common / current.size : 0,
      melodySupport: support,
      melodyClashes: clashes,
    };
    return { alternative, order, isCurrent };
  });
  const sorted = rows
    .filter((r) => !r.isCurrent)
    .sort(
      (a, b) =>
        a.alternative.melodyClashes - b.alternative.melodyClashes ||
        b.alternative.melodySupport - a.alternative.melodySupport ||
        b.alternative.overlapWithCurrentCount - a.alternative.overlapWithCurrentCount ||
        a.order - b.order,
    );
  const seen = new Set<string>();
  const out: ChordAlternative[] = [];
  for (const { alternative } of sorted) {
    const key = [...alternative.pitchClasses].sort((a, b) => a - b).join(",");
    if (seen.has(key)) continue;
    seen.add(key);
    out.push(alternative);
    if (out.length >= limit) break;
  }
  return out;
}

export interface InspectInput {
  tracks: NamingTrack[];
  beat: number;
  scale: string | null | undefined;
  tonicPitchClass: number | null;
  segment?: ChordSegment | null;
  labelOptions: ChordLabelOptions;
  alternativesOverride?: ChordAlternative[];
  maxSuggestions?: number;
}

function stackAt(tracks: NamingTrack[], beat: number): StackNote[] {
  const stack: StackNote[] = [];
  for (const track of tracks) {
    if (track.type === "melody") continue;
    for (const n of track.notes) if (sounds(n, beat)) stack.push({ trackId: track.id, start: n.start, duration: n.duration, pitch: n.pitch });
  }
  return stack;
}

export function inspectChordAt(input: InspectInput): ChordInspection | null {
  const { tracks, beat, scale, segment, labelOptions } = input;
  const stack = stackAt(tracks, beat);
  if (!stack.length) return null;
  const latestAttack = maxOf(stack.map((n) => n.start));
  const stackStart = minOf(stack.map((n) => n.start));
  const stackEnd = maxOf(stack.map((n) => n.start + n.duration));
  const currentPcs = [...new Set(stack.map((n) => pitchClassOf(n.pitch)))].sort((a, b) => a - b);
  const label = (options: ChordLabelOptions) =>
    chordLabelAt(tracks, beat, scale, options) ??
    (segment ? labelPitchClassSet(segment.pitchClasses, scale, options) : null) ??
    "Original";
  const tonic = labelOptions.tonicPitchClass ?? input.tonicPitchClass;
  const originalLabels: ChordLabels = {
    names: label({ ...labelOptions, style: "names", tonicPitchClass: tonic }),
    numerals: label({ ...labelOptions, style: "numerals", tonicPitchClass: tonic }),
    both: label({ ...labelOptions, style: "both", tonicPitchClass: tonic }),
  };
  let alternatives: ChordAlternative[] = [];
  if (input.tonicPitchClass !== null && input.tonicPitchClass !== undefined) {
    const melodyNotes = tracks.filter((t) => t.type === "melody").flatMap((t) => t.notes);
    alternatives =
      input.alternativesOverride ??
      suggestChordAlternatives({
        segment: segment ? { ...segment, startBeat: stackStart, endBeat: stackEnd } : { startBeat: stackStart, endBeat: stackEnd, rootPitchClass: -1, pitchClasses: [] },
        tonicPitchClass: input.tonicPitchClass,
        isMinor: modeOfScale(scale) === "minor",
        melodyNotes,
        maxSuggestions: input.maxSuggestions ?? 4,
      });
    const melodyNow = new Set(melodyNotes.filter((n) => sounds(n, beat)).map((n) => pitchClassOf(n.pitch)));
    // The harmony must be able to sound what the melody leaves out. A single voice never can for
    // a triad; with the melody on one of the chord's tones it adds another and implies the chord.
    alternatives = alternatives.filter((a) => {
      const tones = new Set(a.pitchClasses.map(pitchClassOf));
      const missing = [...tones].filter((pc) => !melodyNow.has(pc)).length;
      return missing <= stack.length || (stack.length === 1 && missing < tones.size);
    });
  }
  return { stack, latestAttack, stackStart, stackEnd, currentPcs, originalLabel: label(labelOptions), originalLabels, alternatives };
}

function nearestPitch(old: number, pc: number): number {
  const base = Math.floor(old / 12) * 12 + pc;
  let best = -1;
  for (const p of [base - 12, base, base + 12]) {
    if (p < 0 || p > 127) continue;
    if (best < 0 || Math.abs(p - old) < Math.abs(best - old) || (Math.abs(p - old) === Math.abs(best - old) && p < best)) best = p;
  }
  return best;
}

function qualityOfSet(pcs: number[]): string {
  const first = pcs[0];
  const has = (i: number) => pcs.some((pc) => pitchClassOf(pc - first) === i);
  if (has(3) && has(6)) return "diminished";
  if (has(4) && has(8)) return "augmented";
  if (has(3)) return "minor";
  return "major";
}

function splitSegments(
  timeline: ChordSegment[] | undefined,
  beat: number,
  from: number,
  to: number,
  chord: { rootPitchClass: number; pitchClasses: number[]; quality: string },
): ChordSegment[] | undefined {
  if (!timeline) return timeline;
  const out: ChordSegment[] = [];
  for (const seg of timeline) {
    const covers = seg.startBeat <= beat && beat < seg.endBeat;
    const overlaps = seg.startBeat < to && from < seg.endBeat;
    if (!covers || !overlaps) {
      out.push(seg);
      continue;
    }
    const lo = Math.max(seg.startBeat, from);
    const hi = Math.min(seg.endBeat, to);
    if (seg.startBeat < lo) out.push({ ...seg, endBeat: lo });
    out.push({ startBeat: lo, endBeat: hi, rootPitchClass: chord.rootPitchClass, pitchClasses: [...chord.pitchClasses], quality: chord.quality });
    if (hi < seg.endBeat) out.push({ ...seg, startBeat: hi });
  }
  return out;
}

interface Mover {
  trackIndex: number;
  noteIndex: number;
  pitch: number;
  start: number;
  end: number;
}

export function revoiceToAlternative<T extends NamingTrack>(tracks: T[], beat: number, alternative: Pick<ChordAlternative, "pitchClasses">): T[] {
  const target = alternative.pitchClasses.map(pitchClassOf);
  if (!target.length) return tracks;
  const movers: Mover[] = [];
  tracks.forEach((track, trackIndex) => {
    if (track.type === "melody") return;
    if (!track.chordTimeline?.some((s) => s.startBeat <= beat && beat < s.endBeat)) return;
    track.notes.forEach((n, noteIndex) => {
      if (sounds(n, beat)) movers.push({ trackIndex, noteIndex, pitch: n.pitch, start: n.start, end: n.start + n.duration });
    });
  });
  if (!movers.length) return tracks;
  const melodyPcs = new Set(
    tracks.filter((t) => t.type === "melody").flatMap((t) => t.notes.filter((n) => sounds(n, beat)).map((n) => pitchClassOf(n.pitch))),
  );
  let newPitches: number[];
  if (movers.length <= 6) {
    const options = movers.map((m) => target.map((pc) => nearestPitch(m.pitch, pc)));
    let bestScore = -Infinity;
    let best: number[] = movers.map((m) => m.pitch);
    const choice = new Array<number>(movers.length).fill(0);
    const total = target.length ** movers.length;
    for (let code = 0; code < total; code++) {
      let c = code;
      for (let i = movers.length - 1; i >= 0; i--) {
        choice[i] = c % target.length;
        c = Math.floor(c / target.length);
      }
      const pitches = choice.map((k, i) => options[i][k]);
      if (pitches.some((p) => p < 0)) continue;
      const sounding = new Set([...melodyPcs, ...pitches.map(pitchClassOf)]);
      let coverage = 0;
      target.forEach((pc, i) => {
        if (sounding.has(pc)) coverage += [8, 4, 2][i] ?? 1;
      });
      const lowest = minOf(pitches);
      let pairs = 0;
      for (let i = 0; i < pitches.length; i++) for (let j = i + 1; j < pitches.length; j++) if (pitches[i] === pitches[j]) pairs++;
      let movement = 0;
      let lift = 0;
      pitches.forEach((p, i) => {
        movement += Math.abs(p - movers[i].pitch);
        if (p !== movers[i].pitch) lift += (127 - movers[i].pitch) / 10000;
      });
      const score = 1000 * coverage + 100 * (pitchClassOf(lowest) === target[0] ? 1 : 0) - 50 * pairs - movement - lift;
      if (score > bestScore) {
        bestScore = score;
        best = pitches;
      }
    }
    newPitches = best;
  } else {
    const nearestTone = (old: number) => {
      let best = old;
      let dist = Infinity;
      for (const pc of target) {
        const p = nearestPitch(old, pc);
        if (p < 0) continue;
        const d = Math.abs(p - old);
        if (d < dist || (d === dist && p < best)) {
          best = p;
          dist = d;
        }
      }
      return best;
    };
    let bass = 0;
    movers.forEach((m, i) => {
      if (m.pitch < movers[bass].pitch) bass = i;
    });
    newPitches = movers.map((m, i) => {
      if (i === bass) {
        const p = nearestPitch(m.pitch, target[0]);
        return p < 0 ? m.pitch : p;
      }
      return target.includes(pitchClassOf(m.pitch)) ? m.pitch : nearestTone(m.pitch);
    });
    for (const pc of target.slice(0, 3)) {
      const present = new Set([...melodyPcs, ...newPitches.map(pitchClassOf)]);
      if (present.has(pc)) continue;
      let pick = -1;
      let pickMove = Infinity;
      newPitches.forEach((p, i) => {
        if (i === bass) return;
        const doubled = newPitches.filter((q) => pitchClassOf(q) === pitchClassOf(p)).length > 1;
        if (!doubled) return;
        const np = nearestPitch(p, pc);
        if (np < 0 || newPitches.some((q, j) => j !== i && q === np)) return;
        const move = Math.abs(np - p);
        if (move < pickMove) {
          pick = i;
          pickMove = move;
        }
      });
      if (pick >= 0) newPitches[pick] = nearestPitch(newPitches[pick], pc);
    }
  }
  const chord = { rootPitchClass: target[0], pitchClasses: target, quality: qualityOfSet(target) };
  const next = tracks.map((t) => ({ ...t, notes: [...t.notes] }));
  movers.forEach((m, i) => {
    const track = next[m.trackIndex];
    track.notes[m.noteIndex] = { ...track.notes[m.noteIndex], pitch: newPitches[i] };
    track.chordTimeline = splitSegments(track.chordTimeline, beat, m.start, m.end, chord);
  });
  return next as T[];
}

export function applyStoredVoicing<T extends NamingTrack>(
  tracks: T[],
  beat: number,
  stack: StackNote[],
  segment: { rootPitchClass: number; pitchClasses: number[]; quality: string } | null,
): T[] {
  return tracks.map((track) => {
    const stored = stack.filter((s) => s.trackId === track.id);
    if (!stored.length) return track;
    let last: NamingNote | null = null;
    const notes = track.notes.map((n) => {
      const match = stored.find((s) => Math.abs(s.start - n.start) < EPS && Math.abs(s.duration - n.duration) < EPS);
      if (!match) return n;
      last = n;
      return { ...n, pitch: match.pitch };
    });
    if (!last) return track;
    const span = last as NamingNote;
    const chordTimeline = segment ? splitSegments(track.chordTimeline, beat, span.start, span.start + span.duration, segment) : track.chordTimeline;
    return { ...track, notes, chordTimeline };
  });
}

export function soundingNotesByVoice(tracks: NamingTrack[], beat: number): { pitch: number; voice: number }[] {
  const out: { pitch: number; voice: number }[] = [];
  tracks.forEach((track, voice) => {
    if (track.muted) return;
    for (const n of track.notes) if (n.start - EPS <= beat && beat < n.start + n.duration + EPS) out.push({ pitch: n.pitch, voice });
  });
  return out;
}

const memory = new Map<string, ChordMenuEntry>();

export function chordMenuKey(latestAttack: number, stackEnd: number): string {
  return `v1|${latestAttack.toFixed(6)}|${stackEnd.toFixed(6)}`;
}

export const chordMenuMemory = {
  get: (key: string) => memory.get(key),
  put: (entry: ChordMenuEntry) => void memory.set(entry.key, entry),
  list: () => [...memory.values()],
};

export function clearChordMenuMemory(): void {
  memory.clear();
}

function findStored(entry: ChordMenuEntry, tracks: NamingTrack[]) {
  return entry.originalStack.map((s) => {
    const track = tracks.find((t) => t.id === s.trackId);
    return track?.notes.find((n) => Math.abs(n.start - s.start) < EPS && Math.abs(n.duration - s.duration) < EPS);
  });
}

export function isChordMenuEntryValid(entry: ChordMenuEntry, tracks: NamingTrack[]): boolean {
  return findStored(entry, tracks).every((n) => n !== undefined);
}

export function isChordMenuEntryEdited(entry: ChordMenuEntry, tracks: NamingTrack[]): boolean {
  return findStored(entry, tracks).some((n, i) => n !== undefined && n.pitch !== entry.originalStack[i].pitch);
}

export function countEditedChords(tracks: NamingTrack[]): number {
  return chordMenuMemory.list().filter((e) => isChordMenuEntryEdited(e, tracks)).length;
}

export function chordMenuEntryMidBeat(entry: ChordMenuEntry): number {
  const starts = entry.originalStack.map((n) => n.start);
  const ends = entry.originalStack.map((n) => n.start + n.duration);
  return (minOf(starts) + maxOf(ends)) / 2;
}

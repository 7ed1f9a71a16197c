// Repair of a project that comes from a file, the session backup or the autosave: damaged notes
// (a pitch that is not a whole number 0..127, a start or an end that is not finite or lies past
// the last beat a melody reaches) are removed and counted, velocities held to 0..1, notes sorted.
// Values a project cannot keep are mended and named: a tempo outside the tempo field's range is
// brought into it (120 where it is no number), chord segments that end before they start or lie
// out of reach are dropped and their pitch classes reduced to 0..11, a bad loop range removed.
// A note that simply has no velocity is kept at the importer's 0.8 and counted apart, so the
// caller can say so instead of losing it. A track keeps its first MAX_NOTES_PER_TRACK notes, and a
// project without a melody track gets an empty one, as Clear All leaves it: the workspace edits
// and generates from the melody track.
import { TEMPO_MAX, TEMPO_MIN } from "../settings-dialog/tempoField";
import { MAX_NOTE_END_BEATS, MAX_NOTES_PER_TRACK, noteWithinReach } from "./limits";
import { NAMED_IN_A_NOTICE, counted, listed } from "./noticeLists";
import { nameInText } from "../text/characters";
import type { Note, Project, Track } from "./types";

export const DEFAULT_REPAIR_VELOCITY = 0.8;

export interface SanitizeResult {
  project: Project;
  droppedNoteCount: number;
  defaultedVelocityCount: number;
  // The members that were brought into range or dropped, by path.
  mended: string[];
  // The tracks that held more notes than a track keeps, with how many of their last notes went.
  cutTracks: CutTrack[];
  // Whether the project had no melody track and was given an empty one.
  addedMelody: boolean;
}

export interface CutTrack {
  name: string;
  leftOut: number;
}

const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
const isObject = (v: unknown): v is Record<string, unknown> => !!v && typeof v === "object" && !Array.isArray(v);

export function compareNotes(a: Note, b: Note): number {
  return a.start - b.start || a.pitch - b.pitch || a.duration - b.duration || (a.velocity ?? 0) - (b.velocity ?? 0);
}

// A whole number as its pitch class; anything else is none.
function pitchClassOf(v: unknown): number | undefined {
  return Number.isInteger(v) ? (((v as number) % 12) + 12) % 12 : undefined;
}

// The segments a track can play: within reach, ending after they start, with a root and at least
// one pitch class, all in 0..11. Answers undefined when nothing had to change.
function mendTimeline(timeline: unknown[]): unknown[] | undefined {
  let changed = false;
  const out: unknown[] = [];
  for (const s of timeline) {
    const root = isObject(s) ? pitchClassOf(s.rootPitchClass) : undefined;
    const classes = isObject(s) && Array.isArray(s.pitchClasses) ? s.pitchClasses.map(pitchClassOf) : [];
    const kept = classes.filter((pc): pc is number => pc !== undefined);
    if (
      !isObject(s) || root === undefined || kept.length === 0 ||
      !finite(s.startBeat) || !finite(s.endBeat) || s.startBeat < 0 || s.endBeat <= s.startBeat || s.endBeat > MAX_NOTE_END_BEATS
    ) {
      changed = true;
      continue;
    }
    const same = root === s.rootPitchClass && kept.length === classes.length && kept.every((pc, i) => pc === (s.pitchClasses as unknown[])[i]);
    if (same) out.push(s);
    else {
      changed = true;
      out.push({ ...s, rootPitchClass: root, pitchClasses: kept });
    }
  }
  return changed ? out : undefined;
}

// The melody track a project without one opens with: empty, as Clear All leaves it.
export function emptyMelodyTrack(instrument: string, takenIds: Iterable<string> = []): Track {
  const taken = new Set(takenIds);
  let id = "melody";
  for (let n = 2; taken.has(id); n++) id = `melody-${n}`;
  return { id, type: "melody", name: "Melody", notes: [], muted: false, solo: false, visible: true, instrument };
}

// `instrument` is the sound of the melody track added to a project that lacks one.
export function sanitizeProject(input: Project, instrument = "piano"): SanitizeResult {
  let dropped = 0;
  let defaulted = 0;
  const mended: string[] = [];
  const cutTracks: CutTrack[] = [];
  const tracks = (Array.isArray(input.tracks) ? input.tracks : []).map((track, index): Track => {
    const notes: Note[] = [];
    for (const raw of Array.isArray(track?.notes) ? track.notes : []) {
      const n = raw as Partial<Note> | null;
      if (!n || typeof n !== "object") {
        dropped++;
        continue;
      }
      const missingVelocity = n.velocity === undefined || n.velocity === null;
      const velocity = missingVelocity ? DEFAULT_REPAIR_VELOCITY : n.velocity;
      if (!finite(n.pitch) || !Number.isInteger(n.pitch) || n.pitch < 0 || n.pitch > 127 || !finite(velocity) ||
          !noteWithinReach(n.start as number, n.duration as number)) {
        dropped++;
        continue;
      }
      if (missingVelocity) defaulted++;
      notes.push({ ...(n as Note), velocity: Math.min(1, Math.max(0, velocity)) });
    }
    notes.sort(compareNotes);
    if (notes.length > MAX_NOTES_PER_TRACK) {
      cutTracks.push({ name: typeof track.name === "string" ? track.name : "", leftOut: notes.length - MAX_NOTES_PER_TRACK });
      notes.length = MAX_NOTES_PER_TRACK;
    }
    const out: Track = { ...track, notes };
    if (track?.chordTimeline !== undefined) {
      const timeline = Array.isArray(track.chordTimeline) ? mendTimeline(track.chordTimeline) : [];
      if (timeline) {
        out.chordTimeline = timeline;
        mended.push(`project.tracks[${index}].chordTimeline`);
      }
    }
    return out;
  });
  const addedMelody = !tracks.some((t) => t?.type === "melody");
  if (addedMelody) tracks.unshift(emptyMelodyTrack(instrument, tracks.map((t) => t?.id)));
  const project: Project = { ...input, tracks };
  const tempo = input.tempo as unknown;
  if (!finite(tempo) || tempo < TEMPO_MIN || tempo > TEMPO_MAX) {
    project.tempo = finite(tempo) ? Math.min(TEMPO_MAX, Math.max(TEMPO_MIN, tempo)) : 120;
    mended.unshift("project.tempo");
  }
  const loop = input.loopRangeBeats as unknown as { start?: unknown; end?: unknown } | undefined | null;
  if (!(loop && typeof loop === "object" && finite(loop.start) && finite(loop.end) && loop.start >= 0 && loop.end - loop.start >= 0.25 && loop.end <= MAX_NOTE_END_BEATS)) {
    if (loop !== undefined && loop !== null) mended.push("project.loopRangeBeats");
    delete project.loopRangeBeats;
  }
  return { project, droppedNoteCount: dropped, defaultedVelocityCount: defaulted, mended, cutTracks, addedMelody };
}

// The notice of a load that left out the last notes of long tracks; past a few tracks the rest
// are counted together.
export function cutTracksWarning(cut: CutTrack[]): string {
  const named = cut.slice(0, NAMED_IN_A_NOTICE);
  const parts = named.map((c, i) => `${i === 0 ? "the last " : ""}${counted(c.leftOut)} ${i === 0 ? (c.leftOut === 1 ? "note " : "notes ") : ""}of ${c.name ? `“${nameInText(c.name)}”` : "a track without a name"}`);
  if (cut.length > named.length) {
    let rest = 0;
    for (const c of cut.slice(named.length)) rest += c.leftOut;
    const more = cut.length - named.length;
    parts.push(`${counted(rest)} of ${counted(more)} more ${more === 1 ? "track" : "tracks"}`);
  }
  return `A track keeps at most ${counted(MAX_NOTES_PER_TRACK)} notes: ${listed(parts, "and")} ${cut.length === 1 && cut[0].leftOut === 1 ? "was" : "were"} left out.`;
}

export function defaultedVelocityWarning(n: number): string {
  return n === 1
    ? "1 note had no velocity and was given the default of 0.8."
    : `${n} notes had no velocity and were given the default of 0.8.`;
}

// Key and scale logic of the key section: the shift between two keys, its words, moving the whole
// song, the mode family of a scale, and the texts that describe a detection.
import { projectState } from "../project/projectStore";
import type { Track } from "../project/types";
import { melodyFingerprint, type KeyCandidate } from "../theory/keyDetection";
import { parsePitchName, sharpName, scaleTypes } from "../theory/scales";
import { clearChordMenuMemory } from "../music/alternatives";

export const CIRCLE_MAJOR = ["C", "G", "D", "A", "E", "B", "F#", "C#", "G#", "D#", "A#", "F"];
export const CIRCLE_MINOR = ["A", "E", "B", "F#", "C#", "G#", "D#", "A#", "F", "C", "G", "D"];
const FLAT_OF: Record<string, string> = { "C#": "Db", "D#": "Eb", "F#": "Gb", "G#": "Ab", "A#": "Bb" };

export function circleLabel(name: string, useFlats: boolean, minor: boolean): string {
  const shown = useFlats ? FLAT_OF[name] ?? name : name;
  return minor ? shown.toLowerCase() : shown;
}

export function modeFamily(scale: string | null | undefined): "major" | "minor" {
  return scale && ["minor", "dorian", "minor-pentatonic", "blues"].includes(scale) ? "minor" : "major";
}

export function scaleDisplayName(scale: string | null | undefined): string {
  return scaleTypes.find((s) => s.id === scale)?.name ?? "Major";
}

export function keyShiftBetween(fromKey: string, toKey: string): { up: number; down: number; nearer: number } | undefined {
  const from = parsePitchName(fromKey);
  const to = parsePitchName(toKey);
  if (from < 0 || to < 0) return undefined;
  const up = (((to - from) % 12) + 12) % 12;
  const down = up === 0 ? 0 : up - 12;
  return { up, down, nearer: up < 6 ? up : down };
}

export function shiftWords(n: number): string {
  const dir = n > 0 ? "higher" : "lower";
  const size = Math.abs(n);
  const words = size <= 3 ? `a little ${dir}` : size <= 8 ? dir : `much ${dir}`;
  return words[0].toUpperCase() + words.slice(1);
}

export function shiftFits(tracks: Track[], n: number): boolean {
  return n !== 0 && tracks.every((t) => t.notes.every((note) => note.pitch + n >= 0 && note.pitch + n <= 127));
}

// The direction a move takes: the user's choice when possible, else nearer, up, down.
export function chooseShift(
  shift: { up: number; down: number; nearer: number },
  choice: "up" | "down" | null,
  fits: (n: number) => boolean,
): number | null {
  if (choice && fits(shift[choice])) return shift[choice];
  for (const n of [shift.nearer, shift.up, shift.down]) if (fits(n)) return n;
  return null;
}

function shiftKeyName(key: string, n: number): string {
  const pc = parsePitchName(key);
  return pc < 0 ? key : sharpName(pc + n);
}

// Moves every note and chord label by n semitones and renames the key; the scale stays.
export function transposeSong(n: number): boolean {
  const s = projectState();
  const { project } = s;
  if (!shiftFits(project.tracks, n)) return false;
  const melody = project.tracks.find((t) => t.type === "melody");
  const stillAuto = s.keySource === "auto" && s.lastDetectedFingerprint === melodyFingerprint(melody?.notes ?? []);
  const pc = (x: number) => (((x + n) % 12) + 12) % 12;
  const tracks = project.tracks.map((t) => {
    const moved: Track = { ...t, notes: t.notes.map((note) => ({ ...note, pitch: note.pitch + n })) };
    if (t.chordTimeline)
      moved.chordTimeline = (t.chordTimeline as { rootPitchClass: number; pitchClasses: number[] }[]).map((seg) => ({
        ...seg,
        rootPitchClass: pc(seg.rootPitchClass),
        pitchClasses: seg.pitchClasses.map(pc),
      }));
    return moved;
  });
  clearChordMenuMemory();
  s.setProject({ ...project, tracks, key: project.key ? shiftKeyName(project.key, n) : project.key });
  if (stillAuto) s.setLastDetectedFingerprint(melodyFingerprint(tracks.find((t) => t.type === "melody")?.notes ?? []));
  return true;
}

export function candidateHint(candidate: KeyCandidate, first: boolean): string {
  if (!first) return candidate.isRelativeOfPrimary ? (candidate.scale === "minor" ? "the minor version" : "the major version") : "a nearby key";
  const { first: starts, last: ends, topDuration: rests } = candidate.anchors;
  if (starts && ends) return "your melody starts and ends here";
  if (ends) return "your melody ends here";
  if (starts && rests) return "your melody starts and rests here";
  if (starts) return "your melody starts here";
  if (rests) return "your melody rests here most";
  return "the closest fit to your melody";
}

export function keyStatus(args: { keySource: "auto" | "manual"; confidence: number | null | undefined; candidates: KeyCandidate[] }): string {
  if (args.keySource === "manual") return "Manual";
  const c = args.confidence;
  if (c == null || c >= 0.5) return "Auto-detected";
  const [first, ...rest] = args.candidates;
  if (!first) return "Loose fit";
  const close = rest.find((x) => x.isRelativeOfPrimary) ?? rest.find((x) => Math.abs(x.fitWeight - first.fitWeight) <= 0.05);
  if (close) return `Could also be ${close.key} ${scaleDisplayName(close.scale)}`;
  if (first.fitNotes.total < 8 && rest.length) return "Short melodies fit several keys";
  if (!first.anchors.first && !first.anchors.last && !first.anchors.topDuration) return "Closest fit";
  return "Loose fit";
}

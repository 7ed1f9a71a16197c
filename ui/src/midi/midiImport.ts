// A melody from a Standard MIDI File or a JSON melody description: every track's notes in beats,
// reduced to one line, with the key detected and a plain-words report of what had to change.
import { Midi } from "@tonejs/midi";
import { parseMidi } from "midi-file";
import { detectKey } from "../theory/keyDetection";
import { hasExportMarker } from "./midiExport";
import { instrumentForProgram } from "../playback/instruments";
import { TEMPO_MAX, TEMPO_MIN } from "../settings-dialog/tempoField";
import type { Note, Project, Track } from "../project/types";

export const MAX_IMPORT_BYTES = 20 * 1024 * 1024;
export type PairKeep = "highest" | "loudest" | "first";

export interface ParsedMidiMelody {
  project: Project;
  droppedNoteCount: number;
  // Notes whose end shares their start's tick: nothing sounds, and no editor or engine takes them.
  zeroLengthNoteCount: number;
  fromLumivox: boolean;
  trimmedOverlapCount: number;
  mergedDuplicateCount: number;
  removedPairNoteCount: number;
  // The song's name the file carries (its first track's name), and whether it sets a tempo.
  title?: string;
  tempoGiven: boolean;
}

export interface Reduction {
  notes: Note[];
  trimmedOverlapCount: number;
  mergedDuplicateCount: number;
  removedPairNoteCount: number;
}

export function validateMidiFile(file: { name: string; size: number }): { valid: true } | { valid: false; error: string } {
  if (file.size > MAX_IMPORT_BYTES) {
    return { valid: false, error: `File too large (${(file.size / 1024 / 1024).toFixed(1)}MB). Maximum size is 20MB.` };
  }
  if (!/\.(mid|midi|json)$/i.test(file.name)) {
    const dot = file.name.lastIndexOf(".");
    const ext = dot >= 0 ? file.name.slice(dot + 1).toLowerCase() : "";
    return { valid: false, error: `Invalid file type (.${ext}). Please use a MIDI file (.mid or .midi).` };
  }
  return { valid: true };
}

const POLYPHONIC = "The file is not a monophonic melody: notes start together like a chord.";

function keepOfPair(a: Note, b: Note, rule: string): Note {
  if (rule === "highest") return b.pitch > a.pitch ? b : a;
  if (rule === "first") {
    if (a.start !== b.start) return a.start < b.start ? a : b;
    return b.pitch > a.pitch ? b : a;
  }
  const va = a.velocity ?? 0;
  const vb = b.velocity ?? 0;
  if (va !== vb) return va > vb ? a : b;
  return b.pitch > a.pitch ? b : a;
}

export function reduceToMelody(input: Note[], tempo: number, _trackCount: number, pairKeep: string): Reduction {
  const window = (0.03 * (tempo > 0 ? tempo : 120)) / 60;
  const sorted = [...input].sort((a, b) => a.start - b.start || a.pitch - b.pitch);
  const groups: Note[][] = [];
  for (const n of sorted) {
    const g = groups[groups.length - 1];
    if (g && n.start <= g[0].start + window) g.push(n);
    else groups.push([n]);
  }
  let merged = 0;
  let removed = 0;
  let pairs = 0;
  const kept: Note[] = [];
  for (const g of groups) {
    const byPitch: Note[] = [];
    for (const n of g) {
      const first = byPitch.find((m) => m.pitch === n.pitch);
      if (first) {
        const end = Math.max(first.start + first.duration, n.start + n.duration);
        first.duration = end - first.start;
        first.velocity = Math.max(first.velocity ?? 0, n.velocity ?? 0);
        merged++;
      } else {
        byPitch.push({ ...n });
      }
    }
    if (byPitch.length >= 3) throw new Error(POLYPHONIC);
    if (byPitch.length === 2) {
      pairs++;
      removed++;
      kept.push(keepOfPair(byPitch[0], byPitch[1], pairKeep));
    } else {
      kept.push(byPitch[0]);
    }
  }
  if (groups.length > 0 && (pairs === groups.length || (pairs >= 3 && pairs / groups.length > 0.1))) throw new Error(POLYPHONIC);
  let trimmed = 0;
  for (let i = 1; i < kept.length; i++) {
    const prev = kept[i - 1];
    if (kept[i].start < prev.start + prev.duration - 0.000001) {
      prev.duration = kept[i].start - prev.start;
      trimmed++;
    }
  }
  return { notes: kept, trimmedOverlapCount: trimmed, mergedDuplicateCount: merged, removedPairNoteCount: removed };
}

export function snapTempo(bpm: number): number {
  const whole = Math.round(bpm);
  if (Math.abs(bpm - whole) <= 0.02) return whole;
  const half = Math.round(bpm * 2) / 2;
  if (Math.abs(bpm - half) <= 0.02) return half;
  return whole;
}

const isPowerOfTwo = (n: number) => n > 0 && (n & (n - 1)) === 0;

function describeReadFailure(bytes: Uint8Array, error: unknown): Error {
  if (bytes.length === 0) return new Error("The MIDI file is empty.");
  const head = String.fromCharCode(...bytes.subarray(0, 4));
  if (head === "RIFF") return new Error("The file has a RIFF header instead of a MIDI header.");
  if (head !== "MThd") return new Error("Bad header: the file does not start with a MIDI header.");
  return new Error(`The reader stopped inside damaged or truncated data (${String((error as Error)?.message ?? error)}).`);
}

// The raw events: how many note-ons they hold, and whether the reader ran out of data inside an
// event (a value it needed was missing).
function rawScan(bytes: Uint8Array): { count?: number; damaged: boolean } {
  try {
    const raw = parseMidi(bytes);
    let count = 0;
    let damaged = false;
    for (const t of raw.tracks) {
      for (const e of t as unknown as Record<string, unknown>[]) {
        if ((e.type === "noteOn" || e.type === "noteOff") && (typeof e.noteNumber !== "number" || typeof e.velocity !== "number")) damaged = true;
        else if (e.type === "noteOn" && (e.velocity as number) > 0) count++;
      }
    }
    return { count, damaged };
  } catch {
    return { damaged: false };
  }
}

export function parseMidiMelody(bytes: Uint8Array, { pairKeep = "loudest" as string } = {}, fileName = ""): ParsedMidiMelody {
  let midi: Midi;
  try {
    midi = new Midi(bytes);
  } catch (error) {
    throw describeReadFailure(bytes, error);
  }
  const scan = rawScan(bytes);
  if (scan.damaged) throw describeReadFailure(bytes, new Error("a value was missing"));
  const rawCount = scan.count;
  const tracks = midi.tracks.filter((t) => t.notes.length > 0);
  if (tracks.length === 0) {
    if (rawCount && rawCount > 0) throw new Error("The file ended before any of its notes finished.");
    throw new Error("The file has no note data.");
  }
  const q = midi.header.ppq || 480;
  const read: Note[] = tracks
    .flatMap((t) => t.notes)
    .map((n) => ({
      pitch: n.midi,
      start: Math.max(0, n.ticks / q),
      duration: Math.max(0, n.durationTicks / q),
      velocity: typeof n.velocity === "number" && !Number.isNaN(n.velocity) ? Math.min(1, Math.max(0, n.velocity)) : 0.8,
    }))
    .sort((a, b) => a.start - b.start);
  const notes = read.filter((n) => n.duration > 0);
  if (notes.length === 0) throw new Error("The file has no note data: every note ends where it starts.");
  const total = tracks.reduce((s, t) => s + t.notes.length, 0);
  const dropped = rawCount !== undefined ? Math.max(0, rawCount - total) : 0;
  for (const n of notes) {
    if (!(Number.isFinite(n.pitch) && n.pitch >= 0 && n.pitch <= 127)) throw new Error("A note has a damaged pitch.");
  }
  const bpm = midi.header.tempos[0]?.bpm;
  const tempo = snapTempo(typeof bpm === "number" && bpm > 0 ? bpm : 120);
  const reduced = reduceToMelody(notes, tempo, tracks.length, pairKeep);
  const ts = midi.header.timeSignatures[0]?.timeSignature;
  const meter: [number, number] =
    ts && Number.isInteger(ts[0]) && Number.isInteger(ts[1]) && ts[0] >= 1 && ts[0] <= 64 && ts[1] >= 1 && ts[1] <= 64 && isPowerOfTwo(ts[1])
      ? [ts[0], ts[1]]
      : [4, 4];
  const key = detectKey({ notes: reduced.notes, tempo, meter, ppq: q });
  const track: Track = {
    id: "melody-1",
    type: "melody",
    name: tracks[0].name || fileName || "Melody",
    notes: reduced.notes,
    muted: false,
    solo: false,
    visible: true,
    instrument: tracks[0].instrument.percussion ? "piano" : instrumentForProgram(tracks[0].instrument.number),
  };
  const title = midi.header.name.trim();
  return {
    project: { tempo, timeSignature: meter, key: key.key, scale: key.scale, tracks: [track] },
    droppedNoteCount: dropped,
    zeroLengthNoteCount: read.length - notes.length,
    fromLumivox: hasExportMarker(midi),
    trimmedOverlapCount: reduced.trimmedOverlapCount,
    mergedDuplicateCount: reduced.mergedDuplicateCount,
    removedPairNoteCount: reduced.removedPairNoteCount,
    ...(title ? { title } : {}),
    tempoGiven: midi.header.tempos.some((t) => typeof t.bpm === "number" && t.bpm > 0),
  };
}

const SIGNATURE_KEYS = ["Cb", "Gb", "Db", "Ab", "Eb", "Bb", "F", "C", "G", "D", "A", "E", "B", "F#", "C#"];

export interface JsonMelody {
  tempo: number;
  timeSignature: [number, number];
  notes: { pitch: number; start: number; duration: number; velocity?: number }[];
  key?: string;
  scale?: string;
}

const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
// As far as a melody may reach for the engine.
const MAX_MELODY_END_BEATS = 100000;

export function checkJsonMelody(data: unknown): JsonMelody {
  const d = data as Partial<JsonMelody>;
  if (!d || !finite(d.tempo) || d.tempo <= 0) throw new Error("The melody's tempo must be a number greater than zero.");
  // Beats become seconds at this tempo on the way to MIDI ticks: a tempo near 0 gives endless ones.
  if (d.tempo < TEMPO_MIN || d.tempo > TEMPO_MAX) throw new Error(`The melody's tempo must be from ${TEMPO_MIN} to ${TEMPO_MAX} beats per minute.`);
  if (!Array.isArray(d.notes)) throw new Error("The melody's notes must be a list.");
  d.notes.forEach((n, i) => {
    const at = `Note ${i + 1}`;
    if (!n || typeof n !== "object") throw new Error(`${at} is not an object.`);
    // MIDI holds whole pitches 0..127; anything else would be rounded or wrapped on the way.
    if (!Number.isInteger(n.pitch) || n.pitch < 0 || n.pitch > 127) throw new Error(`${at} has no valid pitch.`);
    if (!finite(n.start) || n.start < 0) throw new Error(`${at} has no valid start.`);
    if (!finite(n.duration) || n.duration <= 0) throw new Error(`${at} has no valid duration.`);
    if (n.start + n.duration > MAX_MELODY_END_BEATS) throw new Error(`${at} ends after beat ${MAX_MELODY_END_BEATS}.`);
    if (n.velocity !== undefined && !finite(n.velocity)) throw new Error(`${at} has no valid velocity.`);
  });
  return d as JsonMelody;
}

export function jsonMelodyToMidi(m: JsonMelody): Uint8Array {
  const midi = new Midi();
  midi.header.setTempo(m.tempo);
  const ts = Array.isArray(m.timeSignature) ? m.timeSignature : [4, 4];
  midi.header.timeSignatures.push({ ticks: 0, timeSignature: [ts[0], ts[1]] });
  if (m.key !== undefined) {
    const bare = m.key.replace(/m$/, "");
    const key = SIGNATURE_KEYS.includes(bare) ? bare : "C";
    const scale = (m.scale ?? (m.key.endsWith("m") ? "minor" : "major")).toLowerCase();
    midi.header.keySignatures.push({ key, scale, ticks: 0 });
  }
  midi.header.update();
  const track = midi.addTrack();
  for (const n of m.notes) {
    track.addNote({
      midi: n.pitch,
      time: (n.start * 60) / m.tempo,
      duration: (n.duration * 60) / m.tempo,
      velocity: Math.min(1, Math.max(0, n.velocity ?? 0.9)),
    });
  }
  return midi.toArray();
}

export function importSummary(
  r: Pick<ParsedMidiMelody, "trimmedOverlapCount" | "mergedDuplicateCount" | "removedPairNoteCount" | "droppedNoteCount"> & { zeroLengthNoteCount?: number },
): string | undefined {
  const noun = (n: number) => (n === 1 ? "note" : "notes");
  const clauses: string[] = [];
  if (r.trimmedOverlapCount) clauses.push(`shortened ${r.trimmedOverlapCount} overlapping ${noun(r.trimmedOverlapCount)}`);
  if (r.mergedDuplicateCount) clauses.push(`merged ${r.mergedDuplicateCount} doubled ${noun(r.mergedDuplicateCount)}`);
  if (r.removedPairNoteCount) clauses.push(`removed ${r.removedPairNoteCount} ${noun(r.removedPairNoteCount)} where two started together`);
  const sentences: string[] = [];
  if (clauses.length) {
    const joined = clauses.length === 1 ? clauses[0] : `${clauses.slice(0, -1).join(", ")} and ${clauses[clauses.length - 1]}`;
    sentences.push(`To make one melody line, Lumivox ${joined}.`);
  }
  if (r.droppedNoteCount) {
    sentences.push(`Skipped ${r.droppedNoteCount} ${noun(r.droppedNoteCount)} the file never ended. If a note is missing, export it again from your DAW.`);
  }
  if (r.zeroLengthNoteCount) {
    sentences.push(`Skipped ${r.zeroLengthNoteCount} ${noun(r.zeroLengthNoteCount)} that ended where ${r.zeroLengthNoteCount === 1 ? "it" : "they"} started.`);
  }
  return sentences.length ? sentences.join(" ") : undefined;
}

export function importErrorText(message: string): string {
  const m = message.toLowerCase();
  if (m.includes("monophonic") || m.includes("single-track")) {
    return "Import failed: Lumivox harmonizes one melody line, and that file has notes that start at the same time, like a chord. Please export just the melody track from your DAW and try again.";
  }
  if (m.includes("no note data")) {
    return "Import failed: Lumivox could not find any notes in that file. It may be incomplete, or the export may not have included the melody track.";
  }
  if (m.includes("is empty")) return "Import failed: that file is empty. The export may have been interrupted — try exporting it again from your DAW.";
  if (m.includes("riff")) {
    return "Import failed: that looks like an RMID file. Lumivox reads standard MIDI files — re-export it from your DAW as a Standard MIDI File (.mid).";
  }
  if (m.includes("bad header")) {
    return "Import failed: that file isn't a MIDI file Lumivox can read. Make sure it ends in .mid or .midi and was exported from your DAW as a Standard MIDI File.";
  }
  if (m.includes("damaged or truncated")) return "Import failed: that MIDI file is incomplete or damaged. Try exporting it again from your DAW.";
  if (m.includes("json")) return "Import failed: that file could not be read. If you meant to open a project, use Open rather than Import.";
  return "Import failed: that file could not be read as MIDI. Try exporting it again from your DAW.";
}

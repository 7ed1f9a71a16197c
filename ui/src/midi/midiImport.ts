// A melody from a Standard MIDI File or a JSON melody description: every track's notes in beats,
// reduced to one line, with the key detected and a plain-words report of what had to change.
import { Midi } from "@tonejs/midi";
import { parseMidi } from "midi-file";
import { detectKey } from "../theory/keyDetection";
import { onsetWindow } from "../theory/onsets";
import { countEvents } from "./eventCount";
import { cutLongTexts } from "./longTexts";
import { hasExportMarker } from "./midiExport";
import { MAX_NOTE_END_BEATS, MAX_NOTES_PER_TRACK, noteWithinReach } from "../project/limits";
import { instrumentForProgram } from "../playback/instruments";
import { TEMPO_MAX, TEMPO_MIN } from "../settings-dialog/tempoField";
import type { Note, Project, Track } from "../project/types";
import { charCodesText } from "../music/lists";
import { errorText } from "../app/errorText";

export const MAX_IMPORT_BYTES = 20 * 1024 * 1024;
export type PairKeep = "highest" | "loudest" | "first";

export interface ParsedMidiMelody {
  project: Project;
  droppedNoteCount: number;
  // Notes whose end shares their start's tick: nothing sounds, and no editor or engine takes them.
  zeroLengthNoteCount: number;
  // Notes ending past the last beat a melody may reach.
  farNoteCount: number;
  fromLumivox: boolean;
  trimmedOverlapCount: number;
  mergedDuplicateCount: number;
  removedPairNoteCount: number;
  // The song's name the file carries (its first track's name), and whether it sets a tempo.
  title?: string;
  tempoGiven: boolean;
  // The file's tempo when it had to be brought into range (null: the event held no tempo).
  tempoFix?: TempoFix;
}

export interface TempoFix {
  fileBpm: number | null;
  tempo: number;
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
  const window = onsetWindow(tempo);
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

// A file with more note-ons (or note-offs) than this is refused before it is read: a melody line
// is far shorter (the engine takes 1,000 notes), and the MIDI package pairs notes in a time that
// grows with the square of their number.
export const MAX_IMPORT_NOTES = MAX_NOTES_PER_TRACK;
// Nor is a file of more events than this read, for each one takes the MIDI package its time.
export const MAX_IMPORT_EVENTS = 100000;

// The file's first tempo brought into the tempo field's range: a tempo event of 0 microseconds
// (infinitely fast) is no tempo at all and reads as 120 (the project keeps its own); others are
// held to 20..300.
export function readTempo(bpm: number | undefined): { tempo: number; given: boolean; fix?: TempoFix } {
  if (bpm === undefined) return { tempo: 120, given: false };
  if (!(Number.isFinite(bpm) && bpm > 0)) return { tempo: 120, given: false, fix: { fileBpm: null, tempo: 120 } };
  const snapped = snapTempo(bpm);
  const tempo = Math.min(TEMPO_MAX, Math.max(TEMPO_MIN, snapped));
  return tempo === snapped ? { tempo, given: true } : { tempo, given: true, fix: { fileBpm: snapped, tempo } };
}

function describeReadFailure(bytes: Uint8Array, why: unknown): Error {
  if (bytes.length === 0) return new Error("The MIDI file is empty.");
  const head = charCodesText(bytes.subarray(0, 4));
  if (head === "RIFF") return new Error("The file has a RIFF header instead of a MIDI header.");
  if (head !== "MThd") return new Error("Bad header: the file does not start with a MIDI header.");
  return new Error(`The reader stopped inside damaged or truncated data (${String((why as Error)?.message ?? why)}).`);
}

// The MIDI package drops the first track of a format 1 file when it lasts no time, and at a tempo
// of 0 microseconds a beat every track lasts none: read as format 0 it drops nothing, and the
// tracks without notes are left out here anyway.
function keepingEveryTrack(bytes: Uint8Array): Uint8Array {
  if (bytes.length < 14 || bytes[8] !== 0 || bytes[9] !== 1) return bytes;
  const copy = bytes.slice();
  copy[9] = 0;
  return copy;
}

interface PairedNote {
  pitch: number;
  ticks: number;
  durationTicks: number;
  velocity: number;
}

// The raw parser's count of note-ons, whether it ran out of data inside a note event (a value it
// needed was missing), and the notes paired in file order: a note-off ends the earliest sounding
// note of its channel and pitch, and one with no such note sounding is ignored (a DAW writes one
// at tick 0, before the first note-on of the same pitch, that would otherwise end that note where
// it starts). No count when it cannot parse the file.
function rawScan(bytes: Uint8Array): { count?: number; damaged: boolean; notes?: PairedNote[] } {
  try {
    const raw = parseMidi(bytes);
    let count = 0;
    let damaged = false;
    const notes: PairedNote[] = [];
    for (const t of raw.tracks) {
      const sounding = new Map<number, { ticks: number; velocity: number }[]>();
      let ticks = 0;
      for (const e of t as unknown as Record<string, unknown>[]) {
        ticks += typeof e.deltaTime === "number" ? e.deltaTime : 0;
        if (e.type !== "noteOn" && e.type !== "noteOff") continue;
        if (typeof e.noteNumber !== "number" || typeof e.velocity !== "number") {
          damaged = true;
          continue;
        }
        const key = ((e.channel as number) ?? 0) * 128 + e.noteNumber;
        const started = sounding.get(key);
        if (e.type === "noteOn" && e.velocity > 0) {
          count++;
          if (started) started.push({ ticks, velocity: e.velocity });
          else sounding.set(key, [{ ticks, velocity: e.velocity }]);
        } else if (started && started.length > 0) {
          const on = started.shift()!;
          notes.push({ pitch: e.noteNumber, ticks: on.ticks, durationTicks: ticks - on.ticks, velocity: on.velocity / 127 });
        }
      }
    }
    return { count, damaged, notes };
  } catch {
    return { damaged: false };
  }
}

// A name a text event holds, as the raw parser reads it (one character a byte): UTF-8 where its
// bytes are valid UTF-8, as DAWs write names, else Latin-1; without control characters, which
// no title shows.
export function textEventName(text: string): string {
  let decoded = text;
  if (/[\u0080-\u00ff]/.test(text) && !/[^\u0000-\u00ff]/.test(text)) {
    try {
      decoded = new TextDecoder("utf-8", { fatal: true }).decode(Uint8Array.from(text, (c) => c.charCodeAt(0)));
    } catch {
      decoded = text;
    }
  }
  return decoded.replace(/[\u0000-\u001f\u007f-\u009f]+/g, " ").replace(/\s+/g, " ").trim();
}

export function parseMidiMelody(bytes: Uint8Array, { pairKeep = "loudest" as string } = {}, fileName = ""): ParsedMidiMelody {
  const steps = melodySteps(bytes, pairKeep, fileName);
  for (;;) {
    const step = steps.next();
    if (step.done) return step.value;
  }
}

// The same reading, handing the page back between its steps so that it keeps answering while a
// large file is read.
export async function readMidiMelody(bytes: Uint8Array, { pairKeep = "loudest" as string } = {}, fileName = ""): Promise<ParsedMidiMelody> {
  const steps = melodySteps(bytes, pairKeep, fileName);
  for (;;) {
    const step = steps.next();
    if (step.done) return step.value;
    await pageTurn();
  }
}

// Resolves once the page has handled what waited meanwhile (a message is not held back like a
// timer in a hidden tab).
function pageTurn(): Promise<void> {
  if (typeof MessageChannel === "undefined") return new Promise((resolve) => setTimeout(resolve, 0));
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}

// The reading of a melody in steps: the count, the file, the raw count, the line, the key.
function* melodySteps(bytes: Uint8Array, pairKeep: string, fileName: string): Generator<void, ParsedMidiMelody> {
  const counted = countEvents(bytes, { notes: MAX_IMPORT_NOTES, events: MAX_IMPORT_EVENTS });
  if (counted.end === "backwards") throw describeReadFailure(bytes, new Error("a length runs back into the file"));
  if (counted.noteOns > MAX_IMPORT_NOTES || counted.noteOffs > MAX_IMPORT_NOTES) throw new Error(`The file has too many notes: more than ${MAX_IMPORT_NOTES}.`);
  if (counted.events > MAX_IMPORT_EVENTS) throw new Error(`The file has too many events: more than ${MAX_IMPORT_EVENTS}.`);
  const readable = cutLongTexts(bytes);
  let midi: Midi;
  try {
    midi = new Midi(keepingEveryTrack(readable));
  } catch (error) {
    throw describeReadFailure(bytes, error);
  }
  yield;
  const scan = rawScan(readable);
  if (scan.damaged) throw describeReadFailure(bytes, new Error("a value was missing"));
  const tracks = midi.tracks.filter((t) => t.notes.length > 0);
  if (tracks.length === 0) {
    if (scan.count) throw new Error("The file ended before any of its notes finished.");
    throw new Error("The file has no note data.");
  }
  const q = midi.header.ppq || 480;
  // The notes as the raw parser pairs them, or as the MIDI package does when that could not read.
  const paired: PairedNote[] = scan.notes ?? tracks.flatMap((t) => t.notes.map((n) => ({ pitch: n.midi, ticks: n.ticks, durationTicks: n.durationTicks, velocity: n.velocity })));
  const read: Note[] = paired
    .map((n) => ({
      pitch: n.pitch,
      start: Math.max(0, n.ticks / q),
      duration: Math.max(0, n.durationTicks / q),
      velocity: typeof n.velocity === "number" && !Number.isNaN(n.velocity) ? Math.min(1, Math.max(0, n.velocity)) : 0.8,
    }))
    .sort((a, b) => a.start - b.start);
  const sounding = read.filter((n) => n.duration > 0);
  if (sounding.length === 0) throw new Error("The file has no note data: every note ends where it starts.");
  const notes = sounding.filter((n) => noteWithinReach(n.start, n.duration));
  if (notes.length === 0) throw new Error(`Every note of the file ends past beat ${MAX_NOTE_END_BEATS}.`);
  const dropped = scan.count !== undefined ? Math.max(0, scan.count - read.length) : 0;
  if (notes.some((n) => !(Number.isFinite(n.pitch) && n.pitch >= 0 && n.pitch <= 127))) throw new Error("A note has a damaged pitch.");
  const { tempo, given, fix } = readTempo(midi.header.tempos[0]?.bpm);
  const reduced = reduceToMelody(notes, tempo, tracks.length, pairKeep);
  yield;
  const ts = midi.header.timeSignatures[0]?.timeSignature;
  const meter: [number, number] =
    ts && Number.isInteger(ts[0]) && Number.isInteger(ts[1]) && ts[0] >= 1 && ts[0] <= 64 && ts[1] >= 1 && ts[1] <= 64 && isPowerOfTwo(ts[1])
      ? [ts[0], ts[1]]
      : [4, 4];
  const key = detectKey({ notes: reduced.notes, tempo, meter, ppq: q });
  // The caller puts the melody in place (and the editors draw it) in a task of its own.
  yield;
  const track: Track = {
    id: "melody-1",
    type: "melody",
    name: textEventName(tracks[0].name) || fileName || "Melody",
    notes: reduced.notes,
    muted: false,
    solo: false,
    visible: true,
    instrument: tracks[0].instrument.percussion ? "piano" : instrumentForProgram(tracks[0].instrument.number),
  };
  const title = textEventName(midi.header.name);
  return {
    project: { tempo, timeSignature: meter, key: key.key, scale: key.scale, tracks: [track] },
    droppedNoteCount: dropped,
    zeroLengthNoteCount: read.length - sounding.length,
    farNoteCount: sounding.length - notes.length,
    fromLumivox: hasExportMarker(midi),
    trimmedOverlapCount: reduced.trimmedOverlapCount,
    mergedDuplicateCount: reduced.mergedDuplicateCount,
    removedPairNoteCount: reduced.removedPairNoteCount,
    ...(title ? { title } : {}),
    tempoGiven: given,
    ...(fix ? { tempoFix: fix } : {}),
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

export function checkJsonMelody(data: unknown): JsonMelody {
  const d = data as Partial<JsonMelody>;
  if (!d || !finite(d.tempo) || d.tempo <= 0) throw new Error("The melody's tempo must be a number greater than zero.");
  if (d.timeSignature !== undefined && !(Array.isArray(d.timeSignature) && d.timeSignature.length === 2 && d.timeSignature.every((x) => Number.isInteger(x) && x > 0))) {
    throw new Error('The melody\'s "timeSignature" must be two whole numbers greater than zero, like [4, 4].');
  }
  if (d.key !== undefined && typeof d.key !== "string") throw new Error('The melody\'s "key" must be a key name in quotes, like "F#" or "Am".');
  if (d.scale !== undefined && typeof d.scale !== "string") throw new Error('The melody\'s "scale" must be a scale name in quotes, like "minor".');
  if (!Array.isArray(d.notes)) throw new Error("The melody's notes must be a list.");
  d.notes.forEach((n, i) => {
    const at = `Note ${i + 1}`;
    if (!n || typeof n !== "object") throw new Error(`${at} is not an object.`);
    // MIDI holds whole pitches 0..127; anything else would be rounded or wrapped on the way.
    if (!Number.isInteger(n.pitch) || n.pitch < 0 || n.pitch > 127) throw new Error(`${at} has no valid pitch.`);
    if (!finite(n.start) || n.start < 0) throw new Error(`${at} has no valid start.`);
    if (!finite(n.duration) || n.duration <= 0) throw new Error(`${at} has no valid duration.`);
    if (n.start + n.duration > MAX_NOTE_END_BEATS) throw new Error(`${at} ends after beat ${MAX_NOTE_END_BEATS}.`);
    if (n.velocity !== undefined && !finite(n.velocity)) throw new Error(`${at} has no valid velocity.`);
  });
  return d as JsonMelody;
}

// The tempo a JSON melody plays at: its own, held to a project's range as a MIDI file's is (the
// fix, when it had to be, for the import's notice).
export function jsonMelodyTempo(m: Pick<JsonMelody, "tempo">): { tempo: number; fix?: TempoFix } {
  const { tempo, fix } = readTempo(m.tempo);
  return fix ? { tempo, fix } : { tempo };
}

// Beats become seconds at the held tempo on the way to MIDI ticks and back, so the notes keep their
// beats (a tempo near 0 would give endless ticks).
export function jsonMelodyToMidi(m: JsonMelody): Uint8Array {
  const midi = new Midi();
  const { tempo } = jsonMelodyTempo(m);
  midi.header.setTempo(tempo);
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
      time: (n.start * 60) / tempo,
      duration: (n.duration * 60) / tempo,
      velocity: Math.min(1, Math.max(0, n.velocity ?? 0.9)),
    });
  }
  return midi.toArray();
}

export function importSummary(
  r: Pick<ParsedMidiMelody, "trimmedOverlapCount" | "mergedDuplicateCount" | "removedPairNoteCount" | "droppedNoteCount"> &
    Partial<Pick<ParsedMidiMelody, "zeroLengthNoteCount" | "farNoteCount" | "tempoFix">>,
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
  if (r.farNoteCount) {
    sentences.push(`Skipped ${r.farNoteCount} ${noun(r.farNoteCount)} ending after beat ${MAX_NOTE_END_BEATS.toLocaleString("en-US")}, further than a melody reaches.`);
  }
  if (r.tempoFix) sentences.push(tempoFixText(r.tempoFix));
  return sentences.length ? sentences.join(" ") : undefined;
}

export function tempoFixText(fix: TempoFix): string {
  if (fix.fileBpm === null) return `The file's tempo event holds no tempo (0 microseconds a beat), so the melody plays at ${fix.tempo} BPM.`;
  return `The file's tempo of ${fix.fileBpm.toLocaleString("en-US")} BPM lies outside the ${TEMPO_MIN} to ${TEMPO_MAX} BPM a project holds, so the melody plays at ${fix.tempo} BPM.`;
}

// A JSON melody that does not hold what a melody needs, in the words of its check.
export function jsonMelodyErrorText(error: unknown): string {
  return `Import failed: that JSON melody could not be read. ${errorText(error, "It does not hold a melody.")}`;
}

export function importErrorText(message: string): string {
  const m = message.toLowerCase();
  if (m.includes("monophonic") || m.includes("single-track")) {
    return "Import failed: Lumivox harmonizes one melody line, and that file has notes that start at the same time, like a chord. Please export just the melody track from your DAW and try again.";
  }
  if (m.includes("too many notes")) {
    return `Import failed: that file holds more than ${MAX_IMPORT_NOTES.toLocaleString("en-US")} notes, and Lumivox imports a single melody line. Please export just the melody track from your DAW and try again.`;
  }
  if (m.includes("too many events")) {
    return `Import failed: that file holds more than ${MAX_IMPORT_EVENTS.toLocaleString("en-US")} MIDI events, and Lumivox imports a single melody line. Please export just the melody track from your DAW and try again.`;
  }
  if (m.includes("ends past beat")) {
    return `Import failed: every note in that file ends after beat ${MAX_NOTE_END_BEATS.toLocaleString("en-US")}, further than a melody reaches. The file may be damaged — try exporting it again from your DAW.`;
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

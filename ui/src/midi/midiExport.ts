// The project as Standard MIDI Files: a track per part, everything on one track, one file per
// part, or a single part. Each file carries the export marker (so the importer knows its own
// files) and a key signature patched into its first track; harmony sits under the melody.
import { Midi } from "@tonejs/midi";
import { keyName, pc, parsePitchName } from "../theory/scales";
import type { Note, Project, Track } from "../project/types";
import { isStandardMeter } from "../playback/projectTypes";
import { CHARACTER_BYTES, firstCharacters, fromStart, graphemes, nameInText, utf8Length } from "../text/characters";

export const EXPORT_MARKER = "Exported from Lumivox";
export const PPQ = 480;

const PROGRAMS: Record<string, number> = {
  piano: 0, "bright-piano": 1, "upright-piano": 2, "electric-piano": 4, celesta: 8, vibraphone: 11,
  "drawbar-organ": 16, organ: 18, "pipe-organ": 19, "acoustic-guitar": 24, "electric-guitar": 27,
  "overdriven-guitar": 29, "distorted-guitar": 30, "electric-bass": 33, violin: 40, cello: 42, harp: 46,
  "synth-strings": 50, trumpet: 56, "french-horn": 60, saxophone: 65, clarinet: 71, flute: 73,
  "square-lead": 80, "saw-lead": 81,
};

export function programFor(instrument: string | undefined): number {
  return (instrument && PROGRAMS[instrument]) || 0;
}

const MAJOR_SIGNATURES: Record<string, number> = { Cb: -7, Gb: -6, Db: -5, Ab: -4, Eb: -3, Bb: -2, F: -1, C: 0, G: 1, D: 2, A: 3, E: 4, B: 5, "F#": 6, "C#": 7 };
const MINOR_SIGNATURES: Record<string, number> = { Ab: -7, Eb: -6, Bb: -5, F: -4, C: -3, G: -2, D: -1, A: 0, E: 1, B: 2, "F#": 3, "C#": 4, "G#": 5, "D#": 6, "A#": 7 };

// A mode is written with the signature of the major scale it is drawn from (D dorian: none).
const MODE_TO_PARENT_MAJOR: Record<string, number> = { dorian: 10, mixolydian: 5, lydian: 7 };
const MINOR_FAMILY = new Set(["minor", "minor-pentatonic", "blues"]);

export function keySignatureFor(key: string | null, scale: string | null): { count: number; minor: boolean } | undefined {
  if (!key) return undefined;
  let name = key;
  const marked = /[mM]$/.test(name);
  if (marked) name = name.slice(0, -1);
  if (scale && MODE_TO_PARENT_MAJOR[scale] !== undefined) {
    const tonic = parsePitchName(name);
    if (tonic >= 0) {
      const parent = keyName(pc(tonic + MODE_TO_PARENT_MAJOR[scale]), "major");
      return { count: MAJOR_SIGNATURES[parent] ?? 0, minor: false };
    }
  }
  const minor = scale === "major" ? false : scale && MINOR_FAMILY.has(scale) ? true : marked;
  const count = (minor ? MINOR_SIGNATURES : MAJOR_SIGNATURES)[name] ?? 0;
  return { count, minor };
}

// Inserts the key signature at the start of the first track's events; odd bytes stay unchanged.
export function insertKeySignature(bytes: Uint8Array, sig: { count: number; minor: boolean } | undefined): Uint8Array {
  if (!sig || bytes.length < 22) return bytes;
  const ascii = (at: number) => String.fromCharCode(bytes[at], bytes[at + 1], bytes[at + 2], bytes[at + 3]);
  const u32 = (at: number) => ((bytes[at] << 24) | (bytes[at + 1] << 16) | (bytes[at + 2] << 8) | bytes[at + 3]) >>> 0;
  if (ascii(0) !== "MThd") return bytes;
  const track = 8 + u32(4);
  if (track + 8 > bytes.length || ascii(track) !== "MTrk") return bytes;
  const length = u32(track + 4);
  if (track + 8 + length > bytes.length) return bytes;
  const event = [0x00, 0xff, 0x59, 0x02, sig.count & 0xff, sig.minor ? 1 : 0];
  const out = new Uint8Array(bytes.length + 6);
  out.set(bytes.subarray(0, track + 8), 0);
  out.set(event, track + 8);
  out.set(bytes.subarray(track + 8), track + 14);
  const newLength = length + 6;
  out[track + 4] = (newLength >>> 24) & 0xff;
  out[track + 5] = (newLength >>> 16) & 0xff;
  out[track + 6] = (newLength >>> 8) & 0xff;
  out[track + 7] = newLength & 0xff;
  return out;
}

export function hasExportMarker(midi: Midi): boolean {
  return midi.header.meta.some((m) => m.type === "text" && m.text === EXPORT_MARKER);
}

export function addExportMarker(midi: Midi): void {
  if (!hasExportMarker(midi)) midi.header.meta.push({ type: "text", text: EXPORT_MARKER, ticks: 0 });
}

export interface MelodyLeadFlags {
  coneEnabled: boolean;
  atten: number;
}

function pageSwitch(name: string): unknown {
  const g = globalThis as Record<string, unknown>;
  const v = g[`__${name}__`];
  if (v !== undefined) return v;
  const env = (import.meta as unknown as { env?: Record<string, unknown> }).env;
  return env?.[name];
}

export function melodyLeadFlags(): MelodyLeadFlags {
  const off = pageSwitch("CW_NO_MELODY_LEAD");
  const raw = Number(pageSwitch("CW_MELODY_LEAD_ATTEN"));
  const attenGiven = pageSwitch("CW_MELODY_LEAD_ATTEN") !== undefined && Number.isFinite(raw);
  return { coneEnabled: String(off) !== "1", atten: attenGiven ? Math.min(1, Math.max(0, raw)) : 0.85 };
}

const hold = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));
const TOLERANCE = 0.000001;

export function melodyLeadLevel(velocity: number | undefined, flags: MelodyLeadFlags): number {
  return hold(velocity ?? 0.7, 0, flags.coneEnabled ? 0.85 : 0.7);
}

export function harmonyVelocity(velocity: number | undefined, pitch: number, melody: { pitch: number; level: number } | undefined, flags: MelodyLeadFlags): number {
  let v = hold(velocity ?? 0.7, 0, 0.7);
  if (!flags.coneEnabled || !melody) return v;
  v = Math.min(v, melody.level * flags.atten);
  const above = pitch - melody.pitch;
  if (above > 0) v *= 1 - Math.min(0.12, 0.01 * above);
  return v;
}

// The velocity of every note by the melody-lead rule.
export function exportVelocity(project: Project, defaultVelocity: number, flags = melodyLeadFlags()): (type: string, note: Note) => number {
  const lead = project.tracks
    .filter((t) => t.type === "melody")
    .flatMap((t) => t.notes)
    .map((n) => ({ start: n.start, end: n.start + n.duration, pitch: n.pitch, level: melodyLeadLevel(n.velocity, { ...flags, coneEnabled: true }) }))
    .sort((a, b) => a.start - b.start);
  const soundingAt = (b: number) => {
    let found: (typeof lead)[number] | undefined;
    for (const m of lead) {
      if (m.start > b + TOLERANCE) break;
      if (m.end > b + TOLERANCE) found = m;
    }
    return found;
  };
  return (type, note) => {
    if (!flags.coneEnabled || type === "melody") return hold(note.velocity ?? defaultVelocity, 0, 1);
    return harmonyVelocity(note.velocity, note.pitch, soundingAt(note.start), flags);
  };
}

// A MIDI velocity of 1..127: a note-on of velocity 0 would read as a note-off.
export function midiVelocity(v: number): number {
  return hold(Math.round(v * 127), 1, 127);
}

function checkPitches(tracks: Track[]): void {
  for (const t of tracks) {
    for (const n of t.notes) {
      if (!(typeof n.pitch === "number" && Number.isFinite(n.pitch) && n.pitch >= 0 && n.pitch <= 127)) {
        throw new Error(
          `Cannot export: the track "${nameInText(t.name)}" contains a note with a pitch of ${n.pitch}, which is outside the MIDI range 0-127. Exporting it would produce a file other music software cannot read.`,
        );
      }
    }
  }
}

export function exportMeter(meter: unknown): [number, number] {
  return isStandardMeter(meter) ? [meter[0], meter[1]] : [4, 4];
}

// The song's name goes in as the name of the file's first track, where readers look for it.
function newFile(project: Project, title?: string): Midi {
  const midi = new Midi();
  if (title) midi.header.name = title;
  addExportMarker(midi);
  midi.header.setTempo(project.tempo > 0 ? project.tempo : 120);
  midi.header.timeSignatures.push({ ticks: 0, timeSignature: exportMeter(project.timeSignature) });
  midi.header.update();
  return midi;
}

function addNotes(target: ReturnType<Midi["addTrack"]>, notes: Note[], type: string, velocity: (type: string, note: Note) => number): void {
  for (const n of notes) {
    // The encoder stores the integer part of v × 127; aim at the middle of the wanted step.
    const v127 = Math.min(127, Math.max(1, Math.floor(velocity(type, n) * 127)));
    target.addNote({
      midi: n.pitch,
      ticks: Math.round(n.start * PPQ),
      durationTicks: Math.max(1, Math.round(n.duration * PPQ)),
      velocity: (v127 + 0.5) / 127,
      noteOffVelocity: 1,
    });
  }
}

export function channelForTrackIndex(i: number): number {
  return (i >= 9 ? i + 1 : i) % 16;
}

function encode(midi: Midi, project: Project): Uint8Array {
  return insertKeySignature(midi.toArray(), keySignatureFor(project.key, project.scale));
}

function multiTrack(project: Project, tracks: Track[], title?: string): Uint8Array {
  checkPitches(tracks);
  const midi = newFile(project, title);
  const velocity = exportVelocity(project, 0.9);
  tracks.forEach((t, i) => {
    const track = midi.addTrack();
    track.name = t.name;
    track.channel = channelForTrackIndex(i);
    track.instrument.number = programFor(t.instrument);
    addNotes(track, t.notes, t.type, velocity);
  });
  return encode(midi, project);
}

export function projectToMidi(project: Project, title?: string): Uint8Array {
  return multiTrack(project, project.tracks, title);
}

export function trackToMidi(project: Project, track: Track, title?: string): Uint8Array {
  return multiTrack(project, [track], title);
}

export function projectToSingleTrackMidi(project: Project, title?: string): { fileName: string; data: Uint8Array } {
  checkPitches(project.tracks);
  const midi = newFile(project, title);
  const velocity = exportVelocity(project, 0.9);
  const track = midi.addTrack();
  track.name = "Lumivox";
  track.channel = 0;
  for (const t of project.tracks) addNotes(track, t.notes, t.type, velocity);
  return { fileName: "Lumivox.mid", data: encode(midi, project) };
}

const LETTER_OR_DIGIT = /^[\p{L}\p{N}]/u;

// Bytes a base name keeps at most, so that "<base>-<part's base> 99.mid" stays within the 255
// bytes a file name may hold.
export const FILE_BASE_BYTES = 120;

// A file's base name: the trimmed text's letters and digits, of any script ("Müller-s-Reel",
// "春の歌"), each run of other characters made one "-" and none left at either end, also where the
// cut to `max` characters and FILE_BASE_BYTES bytes falls just after one, so that "<base>-<part>"
// never doubles a dash. A character is kept whole, accents and all, when it starts
// with a letter or a digit. The text is read no further than the cut: a name of a letter under
// 100,000 accents is read to its 32nd accent.
export function fileBaseName(text: string, fallback: string, max = 64): string {
  return fromStart(text.trim(), 4 * (max + 2), (start, whole) => {
    const kept: string[] = [];
    let bytes = 0;
    let gap = false;
    const parts = [...graphemes(start)];
    for (let i = 0; i < parts.length; i++) {
      const c = parts[i];
      const size = utf8Length(c);
      // The start's last character may go on past it, unless it is already longer than a cut keeps.
      if (!whole && i === parts.length - 1 && size <= CHARACTER_BYTES) return undefined;
      if (!LETTER_OR_DIGIT.test(c)) {
        gap = kept.length > 0;
        continue;
      }
      if (gap) {
        kept.push("-");
        bytes++;
      }
      kept.push(c);
      bytes += size;
      gap = false;
      if (kept.length > max || bytes > FILE_BASE_BYTES || size > CHARACTER_BYTES) break;
    }
    return firstCharacters(kept.join(""), max, FILE_BASE_BYTES).replace(/-+$/, "") || fallback;
  });
}

export function projectToMidiFiles(project: Project, title?: string): { fileName: string; data: Uint8Array }[] {
  const used = new Map<string, number>();
  return project.tracks.map((t) => {
    const base = fileBaseName(t.name || (t.type === "melody" ? "Melody" : "Harmony"), "Track");
    const seen = (used.get(base) ?? 0) + 1;
    used.set(base, seen);
    return { fileName: `${seen > 1 ? `${base}-${seen}` : base}.mid`, data: trackToMidi(project, t, title) };
  });
}

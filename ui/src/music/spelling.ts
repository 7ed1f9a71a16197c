// Note naming and spelling in a key: pitch classes to letter names on the line of fifths.
import { isScaleType, majorLikeScales, parsePitchName } from "../theory/scales";
import type { Mode, NotationKey, NoteNaming, SpelledPitch, SpellingRule, Spelling } from "./types";

export const SHARP_NAMES = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"];
export const FLAT_NAMES = ["C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B"];
const KEY_NAMES_MAJOR = ["C", "Db", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"];
const KEY_NAMES_MINOR = ["C", "C#", "D", "Eb", "E", "F", "F#", "G", "G#", "A", "Bb", "B"];
const FIFTHS_LETTERS = ["F", "C", "G", "D", "A", "E", "B"];
const LETTER_PC: Record<string, number> = { C: 0, D: 2, E: 4, F: 5, G: 7, A: 9, B: 11 };
const LETTER_FIFTHS: Record<string, number> = { F: -1, C: 0, G: 1, D: 2, A: 3, E: 4, B: 5 };
// Signature of the major key on each tonic pitch class.
const MAJOR_FIFTHS = [0, -5, 2, -3, 4, -1, 6, 1, -4, 3, -2, 5];
const AWKWARD = new Set(["Cb", "Fb", "E#", "B#"]);
// Fifths from a mode's tonic down to its parent major's tonic.
const SCALE_FIFTHS_OFFSET: Record<string, number> = {
  major: 0,
  "major-pentatonic": 0,
  minor: -3,
  "minor-pentatonic": -3,
  blues: -3,
  dorian: -2,
  mixolydian: -1,
  lydian: 1,
};
const mod = (n: number, m: number) => ((n % m) + m) % m;
export const pitchClassOf = (p: number) => mod(p, 12);

function cleanPc(pc: number): number {
  return Number.isFinite(pc) ? mod(Math.round(pc), 12) : 0;
}

// Pitch class of a key or note name ("Bb", "f#"), or -1.
export const parseKeyName = parsePitchName;

export function modeOfScale(scale?: string | null): Mode {
  return scale && isScaleType(scale) && !majorLikeScales.has(scale) ? "minor" : "major";
}

export function keySignatureFifths(tonicPc: number, mode: Mode): number {
  return MAJOR_FIFTHS[mod(cleanPc(tonicPc) + (mode === "minor" ? 3 : 0), 12)];
}

// Line-of-fifths position of a tonic name: F -1, C 0 ... B 5, plus 7 per sharp, minus 7 per flat.
export function fifthsOfTonicName(name: unknown): number | null {
  if (typeof name !== "string") return null;
  const m = /^([A-G])(#*|b*)$/.exec(name.trim());
  if (!m) return null;
  const signs = m[2].length * (m[2].startsWith("#") ? 7 : m[2].startsWith("b") ? -7 : 0);
  return LETTER_FIFTHS[m[1]] + signs;
}

// Keeps a signature within seven sharps or flats (A# major is written as Bb major).
export function foldFifths(fifths: number): number {
  let f = fifths;
  while (f > 7) f -= 12;
  while (f < -7) f += 12;
  return f;
}

interface Position {
  letter: string;
  alter: number;
}

function position(p: number): Position {
  return { letter: FIFTHS_LETTERS[mod(p + 1, 7)], alter: Math.floor((p + 1) / 7) };
}

function positionName(pos: Position): string {
  return pos.letter + (pos.alter > 0 ? "#".repeat(pos.alter) : "b".repeat(-pos.alter));
}

const pcOfPosition = (p: number) => mod(7 * p, 12);

function plainPosition(pc: number, r: number): Position {
  const name = (r < 0 ? FLAT_NAMES : SHARP_NAMES)[pc];
  return { letter: name[0], alter: name.length > 1 ? (name[1] === "#" ? 1 : -1) : 0 };
}

// Spells a pitch class with the diatonic window centred on line-of-fifths position r.
function spellInWindow(pcIn: number, r: number, tonicPc: number, mode: Mode): Position {
  const pc = cleanPc(pcIn);
  for (let p = r - 1; p <= r + 5; p++) if (pcOfPosition(p) === pc) return position(p);
  let s = r + 6;
  while (pcOfPosition(s) !== pc) s++;
  const sharp = position(s);
  const flat = position(s - 12);
  const d = mod(pc - cleanPc(tonicPc), 12);
  const preferFlat = mode === "minor" ? d === 1 : d === 3 || d === 8 || d === 10;
  const [preferred, other] = preferFlat ? [flat, sharp] : [sharp, flat];
  const exempt = mode === "minor" && (d === 9 || d === 11);
  const awkward = (pos: Position) => AWKWARD.has(positionName(pos));
  const refused = Math.abs(preferred.alter) >= 2 || (!exempt && awkward(preferred));
  if (!refused) return preferred;
  if (Math.abs(other.alter) < 2 && !awkward(other) && Math.abs(other.alter) < Math.abs(preferred.alter)) return other;
  return plainPosition(pc, r);
}

export function spellPitchClass(pc: number, key: { tonicPc: number; mode: Mode }): string {
  return positionName(spellInWindow(pc, keySignatureFifths(key.tonicPc, key.mode), key.tonicPc, key.mode));
}

// The signature of a notation key: from its tonic name when that parses, from the scale's parent
// major, folded to at most seven accidentals. Spelling uses the same position, so notes and
// signature agree.
export function notationKeyFifths(key: NotationKey): number {
  const named = fifthsOfTonicName(key.tonicName);
  const modeOffset = key.mode === "minor" ? -3 : 0;
  const scaleOffset = key.scale !== undefined && key.scale in SCALE_FIFTHS_OFFSET ? SCALE_FIFTHS_OFFSET[key.scale] : modeOffset;
  if (named !== null) return foldFifths(named + scaleOffset);
  if (key.scale === undefined) return keySignatureFifths(key.tonicPc, key.mode);
  return MAJOR_FIFTHS[mod(cleanPc(key.tonicPc) + 7 * scaleOffset, 12)];
}

function spelled(pitchIn: number, pos: Position): SpelledPitch {
  const pitch = Number.isFinite(pitchIn) ? Math.round(pitchIn) : 0;
  const accidental = pos.alter > 0 ? "#".repeat(pos.alter) : "b".repeat(-pos.alter);
  const octave = (pitch - LETTER_PC[pos.letter] - pos.alter) / 12 - 1;
  return {
    letter: pos.letter,
    accidental,
    alter: pos.alter,
    octave,
    name: `${pos.letter}${accidental}${octave}`,
    isDoubleAccidental: Math.abs(pos.alter) >= 2,
  };
}

export function spellPitch(pitchIn: number, key: { tonicPc: number; mode: Mode; tonicName?: string; scale?: string }): SpelledPitch {
  const pitch = Number.isFinite(pitchIn) ? Math.round(pitchIn) : 0;
  const r = notationKeyFifths({ tonicPc: key.tonicPc, mode: key.mode, tonicName: key.tonicName ?? "", scale: key.scale });
  return spelled(pitch, spellInWindow(pitchClassOf(pitch), r, key.tonicPc, key.mode));
}

export function noteNameOf(pc: number, useFlats: boolean): string {
  return (useFlats ? FLAT_NAMES : SHARP_NAMES)[cleanPc(pc)];
}

export function noteNameWithOctave(pitch: number, useFlats: boolean): string {
  return noteNameOf(pitch, useFlats) + String(Math.floor(pitch / 12) - 1);
}

export function isBlackKey(pitch: number): boolean {
  return SHARP_NAMES[cleanPc(pitch)].length > 1;
}

export function nameNote(pc: number, mode: Mode, options?: { spelling?: Spelling; tonicPitchClass?: number | null }): string {
  const spelling = options?.spelling ?? "key";
  if (spelling === "sharps") return SHARP_NAMES[cleanPc(pc)];
  if (spelling === "flats") return FLAT_NAMES[cleanPc(pc)];
  const tonic = options?.tonicPitchClass;
  if (tonic !== null && tonic !== undefined) return spellPitchClass(pc, { tonicPc: tonic, mode });
  return (mode === "minor" ? KEY_NAMES_MINOR : KEY_NAMES_MAJOR)[cleanPc(pc)];
}

export function resolveSpellingRule(
  noteNaming: NoteNaming,
  override: boolean | null,
  keyName: string | null | undefined,
  scale: string | null | undefined,
): SpellingRule {
  if (override !== null && override !== undefined) return { rule: override ? "flats" : "sharps" };
  if (noteNaming === "sharps" || noteNaming === "flats") return { rule: noteNaming };
  const tonicPc = parseKeyName(keyName);
  if (tonicPc >= 0) return { rule: "key", tonicPc, mode: modeOfScale(scale) };
  return { rule: "sharps" };
}

export function nameNoteForRule(pitch: number, rule: SpellingRule): string {
  if (rule.rule === "key") return spellPitch(pitch, { tonicPc: rule.tonicPc, mode: rule.mode }).name;
  return noteNameWithOctave(pitch, rule.rule === "flats");
}

const MINOR_FLAT_KEYS = new Set(["D", "G", "C", "F", "Bb", "A#", "Eb", "D#"]);
const MAJOR_FLAT_KEYS = new Set(["F", "Bb", "A#", "Eb", "D#", "Ab", "G#", "Db", "C#"]);

export function prefersFlats(noteNaming: NoteNaming, keyName: string | null | undefined, scale: string | null | undefined): boolean {
  if (noteNaming === "sharps") return false;
  if (noteNaming === "flats") return true;
  if (!keyName) return false;
  if ((scale ?? "").toLowerCase().includes("minor")) return MINOR_FLAT_KEYS.has(keyName);
  return MAJOR_FLAT_KEYS.has(keyName);
}

export function deriveNotationKey(keyName: string | null | undefined, scale: string | null | undefined): NotationKey | undefined {
  const position = fifthsOfTonicName(keyName);
  if (position === null || !keyName) return undefined;
  return {
    tonicPc: mod(mod(7 * position, 12) + 12, 12),
    mode: scale === "minor" ? "minor" : "major",
    tonicName: keyName,
    ...(scale ? { scale } : {}),
  };
}

// Display text with the musical sharp and flat signs.
export function toMusicalAccidentals(text: string): string {
  const sign = (s: string) => s.replace(/#/g, "♯").replace(/b/g, "♭");
  return text
    .replace(/(^|[^A-Za-z])([A-G])(#+|b+)/g, (_m, pre: string, letter: string, signs: string) => pre + letter + sign(signs))
    .replace(/(#|b)(?=\d)/g, (s) => sign(s))
    .replace(/(^|[ (/])(#+|b+)(?=[IViv])/g, (_m, pre: string, signs: string) => pre + sign(signs));
}

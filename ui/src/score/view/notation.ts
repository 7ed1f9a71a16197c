// The notation view's pure logic: note references, reading order, diatonic steps in the key,
// pointer mapping through the bar layout, and the texts read to assistive technology.
import { notationKeyFifths, type NotationKey, type SpelledPitch } from "../../music";
import type { BarLayout, ScoreNote } from "../types";
import { appendAll } from "../../music/lists";
import { isolated } from "../../text/characters";
import { barsText, cutShortBars } from "../warnings";

export interface ViewNote extends ScoreNote {
  ref: string;
  trackId: string;
  index: number;
  trackName: string;
}

export function noteRef(trackId: string, index: number): string {
  return `${trackId} ${index}`;
}

export function parseNoteRef(ref: string): { trackId: string; index: number } | null {
  const at = ref.lastIndexOf(" ");
  if (at < 0) return null;
  const index = Number(ref.slice(at + 1));
  return Number.isInteger(index) && index >= 0 ? { trackId: ref.slice(0, at), index } : null;
}

export function readingOrder<T extends { start: number; pitch: number; ref: string }>(notes: T[]): T[] {
  const sorted = [...notes].sort((a, b) => a.start - b.start);
  const columns: T[][] = [];
  for (const n of sorted) {
    const column = columns[columns.length - 1];
    if (column && n.start - column[0].start <= 0.05) column.push(n);
    else columns.push([n]);
  }
  return columns.flatMap((c) => c.sort((a, b) => b.pitch - a.pitch || (a.ref < b.ref ? -1 : a.ref > b.ref ? 1 : 0)));
}

const LETTERS = ["C", "D", "E", "F", "G", "A", "B"];
const NATURAL = [0, 2, 4, 5, 7, 9, 11];
const SHARP_ORDER = ["F", "C", "G", "D", "A", "E", "B"];
const FLAT_ORDER = ["B", "E", "A", "D", "G", "C", "F"];

// The alteration the key signature gives each letter, C to B.
export function keyAlterations(key: NotationKey | undefined): number[] {
  const fifths = key ? notationKeyFifths(key) : 0;
  const altered = fifths >= 0 ? SHARP_ORDER.slice(0, fifths) : FLAT_ORDER.slice(0, -fifths);
  return LETTERS.map((l) => (altered.includes(l) ? (fifths >= 0 ? 1 : -1) : 0));
}

export function stepOfPitch(pitch: number, key: NotationKey | undefined): number {
  const alter = keyAlterations(key);
  const pc = ((pitch % 12) + 12) % 12;
  for (let l = 0; l < 7; l++) {
    const keyed = NATURAL[l] + alter[l];
    if (((keyed % 12) + 12) % 12 === pc) return Math.floor((pitch - keyed) / 12) * 7 + l;
  }
  let letter = 0;
  for (let l = 0; l < 7; l++) if (NATURAL[l] <= pc) letter = l;
  return Math.floor(pitch / 12) * 7 + letter;
}

export function pitchOfStep(step: number, key: NotationKey | undefined): number {
  const alter = keyAlterations(key);
  const octave = Math.floor(step / 7);
  const letter = ((step % 7) + 7) % 7;
  return Math.min(108, Math.max(21, octave * 12 + NATURAL[letter] + alter[letter]));
}

export function movePitchBySteps(pitch: number, steps: number, key: NotationKey | undefined): number {
  return pitchOfStep(stepOfPitch(pitch, key) + steps, key);
}

// Pitch from a click height: the top treble line is F5, the bottom bass line G2, 5 pixels a step.
export function pitchFromY(y: number, staffTop: number, staffBottom: number, key: NotationKey | undefined): number {
  const middle = (staffTop + 40 + (staffBottom - 40)) / 2;
  if (y <= middle) return pitchOfStep(stepOfPitch(77, undefined) + Math.round((staffTop - y) / 5), key);
  return pitchOfStep(stepOfPitch(43, undefined) + Math.round((staffBottom - y) / 5), key);
}

interface MapPoint {
  beat: number;
  x: number;
}

export function barMapPoints(bar: BarLayout, beatsPerBar: number, lastOnSystem: boolean): MapPoint[] {
  const points: MapPoint[] = [];
  if (!bar.anchors.some((a) => a.beat <= 1e-9)) points.push({ beat: 0, x: bar.noteStartX });
  appendAll(points, bar.anchors);
  const lastAnchor = bar.anchors.length ? bar.anchors[bar.anchors.length - 1].x : bar.noteStartX;
  const endX = !lastOnSystem && bar.mapEndX !== undefined ? bar.mapEndX : Math.max(bar.endX - 8, lastAnchor + 4);
  points.push({ beat: beatsPerBar, x: endX });
  for (let i = 1; i < points.length; i++) points[i].x = Math.max(points[i].x, points[i - 1].x);
  return points;
}

function interpolate(points: MapPoint[], value: number, from: "x" | "beat", to: "x" | "beat"): number {
  if (value <= points[0][from]) return points[0][to];
  for (let i = 1; i < points.length; i++) {
    const a = points[i - 1];
    const b = points[i];
    if (value <= b[from]) {
      const span = b[from] - a[from];
      return span <= 0 ? b[to] : a[to] + ((value - a[from]) / span) * (b[to] - a[to]);
    }
  }
  return points[points.length - 1][to];
}

export const beatFromX = (points: MapPoint[], x: number) => interpolate(points, x, "x", "beat");
export const xFromBeat = (points: MapPoint[], beat: number) => interpolate(points, beat, "beat", "x");

// A length stops at the next start in the note's own track.
export function limitLength(notes: { start: number }[], index: number, wanted: number): { duration: number; limited: boolean } {
  const start = notes[index].start;
  const next = notes.filter((n, i) => i !== index && n.start > start + 1e-9).reduce((m, n) => Math.min(m, n.start), Infinity);
  const room = next - start;
  return wanted > room ? { duration: room, limited: true } : { duration: wanted, limited: false };
}

const ACCIDENTAL_WORDS: Record<number, string> = { 1: " sharp", 2: " double sharp", [-1]: " flat", [-2]: " double flat" };

export function pitchText(spelling: Pick<SpelledPitch, "letter" | "alter" | "octave">): string {
  const words = ACCIDENTAL_WORDS[spelling.alter];
  return words ? `${spelling.letter}${words} ${spelling.octave}` : `${spelling.letter}${spelling.octave}`;
}

const VALUE_WORDS: Record<string, string> = {
  whole: "whole note",
  half: "half note",
  quarter: "quarter note",
  eighth: "eighth note",
  "16th": "sixteenth note",
  "32nd": "thirty-second note",
  "64th": "sixty-fourth note",
};
const EXACT: [number, string][] = [
  [4, "whole"],
  [2, "half"],
  [1, "quarter"],
  [0.5, "eighth"],
  [0.25, "16th"],
  [0.125, "32nd"],
  [0.0625, "64th"],
];

export function positionText(bar: number, beatInBar: number): string {
  return `bar ${bar + 1} beat ${Number((beatInBar + 1).toFixed(3))}`;
}

// The written value from a render fact such as "triplet dotted quarter".
export function valueText(factValue: string | undefined, duration: number, tiedOn: boolean): string {
  let text: string;
  if (factValue) {
    const words = factValue.split(" ");
    const name = words.pop() ?? "";
    text = [...words, VALUE_WORDS[name] ?? name].join(" ");
  } else {
    const exact = EXACT.find(([beats]) => Math.abs(beats - duration) < 1e-9);
    text = exact ? VALUE_WORDS[exact[1]] : `${Number(duration.toFixed(3))} beats`;
  }
  return tiedOn ? `${text}, tied` : text;
}

const DYNAMIC_WORDS: Record<string, string> = { pp: "pianissimo", p: "piano", mp: "mezzo piano", mf: "mezzo forte", f: "forte", ff: "fortissimo" };
export const dynamicWord = (d: string) => DYNAMIC_WORDS[d] ?? d;

export function noteText(
  note: ViewNote,
  spelling: Pick<SpelledPitch, "letter" | "alter" | "octave">,
  fact: { value?: string; bar: number; beat: number; tiedOn: boolean },
): string {
  const parts = [pitchText(spelling), valueText(fact.value, note.duration, fact.tiedOn), positionText(fact.bar, fact.beat), `voice ${isolated(note.trackName)}`];
  if (note.articulation) parts.push(note.articulation);
  if (note.slur) parts.push(note.slur === "start" ? "slur starts" : "slur ends");
  if (note.dynamic) parts.push(dynamicWord(note.dynamic));
  return parts.join(", ");
}

export function keyText(key: NotationKey | undefined): string {
  if (!key) return "no key signature";
  const name = key.tonicName.replace(/#$/, " sharp").replace(/b$/, " flat");
  return `${name} ${key.mode}`;
}

const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? "" : "s"}`;

export function summaryText(info: { bars: number; key: NotationKey | undefined; meter: [number, number]; tempo: number; notes: number; voices: number } | null): string {
  if (!info || info.bars === 0) return "No music yet.";
  return `${plural(info.bars, "bar")}, ${keyText(info.key)}, ${info.meter[0]} ${info.meter[1]} time, ${Math.round(info.tempo)} beats per minute. ${plural(info.notes, "note")} in ${plural(info.voices, "voice")}.`;
}

// Notes rounded are counted; held notes cut short to fit their lines are counted apart, with their bars.
export function warningsText(warnings: { bar: number; reason: string }[]): string {
  const cut = cutShortBars(warnings);
  const count = warnings.length - cut.length;
  const texts: string[] = [];
  if (count) texts.push(`${count} ${count === 1 ? "note" : "notes"} couldn't be written exactly. The score rounds them to the nearest value it can print.`);
  if (cut.length) {
    texts.push(`${plural(cut.length, "held note")} ${cut.length === 1 ? "is" : "are"} cut short in ${barsText(cut)}: a track is written in at most four lines a staff, and there it sounds more notes of different lengths at once.`);
  }
  return texts.join(" ");
}

export function inputLengthText(beats: number): string {
  const exact = EXACT.find(([b]) => Math.abs(b - beats) < 1e-9);
  if (exact) return exact[1] === "16th" || exact[1] === "32nd" ? exact[1] : `${exact[1]} note`;
  const dotted = EXACT.find(([b]) => Math.abs(b * 1.5 - beats) < 1e-9);
  if (dotted) return `dotted ${dotted[1]}`;
  return `${Number(beats.toFixed(3))} beats`;
}

export const KEY_HELP =
  "Alt with Left or Right moves to the previous or next note, Alt with Up or Down moves within a chord, and Alt with Home or End jumps to the first or last note. Hold Shift as well to add to the selection.";
export const KEY_HELP_EDITABLE =
  "Arrows move the selected notes: Up and Down change the pitch, Left and Right the position, and Shift makes that an octave or a whole beat. 1 to 7 set the written length, Shift dots it. N writes notes by clicking the staff. S slurs a selection; Shift with S, N or V adds staccato, tenuto or accent; Shift with P, M or F sets a dynamic. Delete removes the selection.";

export const DIGIT_LENGTHS = [0.0625, 0.125, 0.25, 0.5, 1, 2, 4];

// The phrase the plug-in captured from the host's MIDI while Record was armed (cwGetCapturedPhrase's
// `CapturedPhrase` text) as a take, by the rules the desktop recorder applies to one: a single
// line, a chord keeps its top note. The notes lie at the host's beats, beat 0 being bar 1.
import type { Note } from "../playback/projectTypes";
import { TakeBuilder } from "./takeBuilder";
import { maxOf, minOf } from "../music/lists";

interface PhraseNote {
  pitch: number;
  start: number;
  end: number;
  velocity: number;
}

function phraseNotes(text: unknown): { bpm: number; notes: PhraseNote[] } {
  let value: unknown;
  try {
    value = JSON.parse(String(text));
  } catch {
    return { bpm: 120, notes: [] };
  }
  const phrase = (value && typeof value === "object" ? value : {}) as { bpm?: unknown; originBeat?: unknown; notes?: unknown };
  const bpm = typeof phrase.bpm === "number" && phrase.bpm > 0 && Number.isFinite(phrase.bpm) ? phrase.bpm : 120;
  const origin = typeof phrase.originBeat === "number" && Number.isFinite(phrase.originBeat) ? phrase.originBeat : 0;
  const notes: PhraseNote[] = [];
  for (const n of Array.isArray(phrase.notes) ? phrase.notes : []) {
    const { pitch, startBeats, durationBeats, velocity } = (n ?? {}) as Record<string, unknown>;
    if (typeof pitch !== "number" || typeof startBeats !== "number" || typeof durationBeats !== "number") continue;
    const start = origin + startBeats;
    const end = start + Math.max(0, durationBeats);
    if (!Number.isFinite(start) || !Number.isFinite(end) || pitch < 0 || pitch > 127) continue;
    notes.push({ pitch: Math.round(pitch), start, end, velocity: typeof velocity === "number" ? Math.min(1, Math.max(0, velocity)) : 0.8 });
  }
  return { bpm, notes };
}

// The take's notes, in time order; none for a phrase without notes or a text that is none.
export function takeFromCapturedPhrase(text: unknown, useKeyVelocity: boolean): Note[] {
  const { bpm, notes } = phraseNotes(text);
  if (!notes.length) return [];
  // The builder counts in device microseconds; the chord window is the desktop's, in real time.
  const usPerBeat = (60 / bpm) * 1_000_000;
  const builder = new TakeBuilder({ ts0Us: 0, beat0: 0, tempoBpm: bpm, useKeyVelocity });
  const events = notes.flatMap((n) => [
    { at: n.start, on: true, n },
    { at: n.end, on: false, n },
  ]);
  // At one moment a key let go comes first, so a repeated key is two notes, not one cut short.
  events.sort((a, b) => a.at - b.at || Number(a.on) - Number(b.on));
  for (const e of events) {
    if (e.on) builder.noteOn(e.n.pitch, e.n.velocity * 127, e.at * usPerBeat);
    else builder.noteOff(e.n.pitch, e.at * usPerBeat);
  }
  return builder.finish();
}

// Notes that all start and end within this time, one after another and not as one chord, are
// not a player's: the phrase collapsed, its notes piled at one moment (a host whose beats stood
// still while it rolled puts each block's notes at the same beats).
const COLLAPSED_SECONDS = 0.1;

// Whether the phrase's notes (two or more) collapsed to one moment.
export function capturedPhraseCollapsed(text: unknown): boolean {
  const { bpm, notes } = phraseNotes(text);
  if (notes.length < 2) return false;
  const firstEnd = minOf(notes.map((n) => n.end));
  const lastStart = maxOf(notes.map((n) => n.start));
  const span = maxOf(notes.map((n) => n.end)) - minOf(notes.map((n) => n.start));
  return lastStart >= firstEnd && (span * 60) / bpm < COLLAPSED_SECONDS;
}

// Where the take begins: where the host started rolling for it, or its first note when that
// came earlier (or the host never rolled).
export function takeStartBeat(notes: Note[], rolledFrom: number | undefined): number {
  const first = notes.length ? minOf(notes.map((n) => n.start)) : 0;
  return rolledFrom === undefined ? first : Math.max(0, Math.min(rolledFrom, first));
}

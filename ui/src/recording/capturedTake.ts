// The phrase the plug-in captured from the host's MIDI while Record was armed (cwGetCapturedPhrase's
// `CapturedPhrase` text) as a take, by the rules the desktop recorder applies to one: a single
// line, a chord keeps its top note. The notes lie at the host's beats, beat 0 being bar 1. A take
// keeps as many notes as a track does; what it could not keep is counted for its notice.
import type { Note } from "../playback/projectTypes";
import { MAX_NOTES_PER_TRACK } from "../project/limits";
import { counted } from "../project/noticeLists";
import { TakeBuilder, type BeatRange } from "./takeBuilder";
import { minOf } from "../music/lists";

interface PhraseNote {
  pitch: number;
  start: number;
  end: number;
  velocity: number;
}

interface Phrase {
  bpm: number;
  notes: PhraseNote[];
  // Notes the plug-in held no more of, and notes its queue had no room for.
  leftOut: number;
  lost: number;
  // The stretches the host rolled over while the notes were played, one for each pass.
  passes: BeatRange[];
}

const count = (value: unknown) => (typeof value === "number" && Number.isInteger(value) && value > 0 ? value : 0);

function phraseNotes(text: unknown): Phrase {
  let value: unknown;
  try {
    value = JSON.parse(String(text));
  } catch {
    return { bpm: 120, notes: [], leftOut: 0, lost: 0, passes: [] };
  }
  const phrase = (value && typeof value === "object" ? value : {}) as Record<string, unknown>;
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
  const passes: BeatRange[] = [];
  for (const p of Array.isArray(phrase.passes) ? phrase.passes : []) {
    const { startBeats, endBeats } = (p ?? {}) as Record<string, unknown>;
    if (typeof startBeats !== "number" || typeof endBeats !== "number") continue;
    const startBeat = origin + startBeats;
    const endBeat = origin + endBeats;
    if (Number.isFinite(startBeat) && Number.isFinite(endBeat)) passes.push({ startBeat, endBeat: Math.max(startBeat, endBeat) });
  }
  return { bpm, notes, leftOut: count(phrase.leftOut), lost: count(phrase.lost), passes };
}

export interface CapturedTake {
  // In time order, the first MAX_NOTES_PER_TRACK.
  notes: Note[];
  // The later notes the take has no room for, those the plug-in held no more of among them.
  leftOut: number;
  // The notes that came faster than the plug-in's queue could take them.
  lost: number;
  // Where the take was played: the melody is replaced there only. Empty when the phrase says
  // nothing of it.
  ranges: BeatRange[];
}

// The take; no notes for a phrase without notes or a text that is none.
export function takeFromCapturedPhrase(text: unknown, useKeyVelocity: boolean): CapturedTake {
  const { bpm, notes, leftOut, lost, passes } = phraseNotes(text);
  if (!notes.length) return { notes: [], leftOut, lost, ranges: [] };
  // The builder counts in device microseconds; the chord window is the desktop's, in real time.
  const usPerBeat = (60 / bpm) * 1_000_000;
  const builder = new TakeBuilder({ ts0Us: 0, beat0: 0, tempoBpm: bpm, useKeyVelocity });
  // At one moment a key let go comes first, so a repeated key is two notes, not one cut short;
  // a note let go as it is struck (a pad's, a sequencer's) is let go after it is struck.
  const events = notes.flatMap((n) => [
    { at: n.start, order: 1, on: true, n },
    { at: n.end, order: n.end > n.start ? 0 : 2, on: false, n },
  ]);
  events.sort((a, b) => a.at - b.at || a.order - b.order);
  for (const e of events) {
    if (e.on) builder.noteOn(e.n.pitch, e.n.velocity * 127, e.at * usPerBeat);
    else builder.noteOff(e.n.pitch, e.at * usPerBeat);
  }
  const line = builder.finish();
  const past = Math.max(0, line.length - MAX_NOTES_PER_TRACK);
  return { notes: past ? line.slice(0, MAX_NOTES_PER_TRACK) : line, leftOut: leftOut + past, lost, ranges: passes };
}

// What the take's notice says of the notes it is without, or nothing when it has them all.
export function capturedTakeNotice(take: CapturedTake): string | null {
  const parts: string[] = [];
  if (take.leftOut > 0) {
    parts.push(
      `A take keeps at most ${counted(MAX_NOTES_PER_TRACK)} notes: the last ${counted(take.leftOut)} played ${take.leftOut === 1 ? "was" : "were"} left out.`,
    );
  }
  if (take.lost > 0) {
    const one = take.lost === 1;
    parts.push(
      `${counted(take.lost)} ${one ? "note" : "notes"} played in the host came faster than the plug-in could take ${one ? "it" : "them"}, so the take is without ${one ? "it" : "them"}.`,
    );
  }
  return parts.length ? parts.join(" ") : null;
}

// Where the take begins: where the host started rolling for it, or its first note when that
// came earlier (or the host never rolled).
export function takeStartBeat(notes: Note[], rolledFrom: number | undefined): number {
  const first = notes.length ? minOf(notes.map((n) => n.start)) : 0;
  return rolledFrom === undefined ? first : Math.max(0, Math.min(rolledFrom, first));
}

// The melody the harmony engine takes, bound as the engine's own request check bounds it (its
// refusal names request fields, for callers of the engine itself). Generate refuses a melody past
// them in the user's words before sending it, and an import says so as the melody comes in.
import { maxOf } from "../music/lists";
import type { Note } from "../project/types";

export const ENGINE_MAX_MELODY_NOTES = 1000;
export const ENGINE_MAX_MELODY_END_BEATS = 2000;
// The notes sounding at each note's start (begun with or before it, not yet ended), summed over
// the melody: 400 notes starting together give the most.
export const ENGINE_MAX_MELODY_OVERLAP = 160000;

export type MelodyPastBound =
  | { bound: "notes"; notes: number }
  | { bound: "end"; endBeat: number }
  | { bound: "overlap"; mostAtOnce: number };

type Timed = Pick<Note, "start" | "duration">;

// Index of the first value above `x` in the ascending list.
function above(sorted: number[], x: number): number {
  let lo = 0;
  let hi = sorted.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (sorted[mid] <= x) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

// For each note, how many notes sound at its start, itself included.
function soundingAtStarts(notes: Timed[]): number[] {
  const starts = notes.map((n) => n.start).sort((a, b) => a - b);
  const ends = notes.map((n) => n.start + n.duration).sort((a, b) => a - b);
  return notes.map((n) => above(starts, n.start) - above(ends, n.start));
}

// The first bound the melody goes past, in the order the engine checks them; undefined when the
// engine takes it.
export function melodyPastBound(notes: Timed[]): MelodyPastBound | undefined {
  if (notes.length > ENGINE_MAX_MELODY_NOTES) return { bound: "notes", notes: notes.length };
  const endBeat = maxOf(notes.map((n) => n.start + n.duration));
  if (endBeat > ENGINE_MAX_MELODY_END_BEATS) return { bound: "end", endBeat };
  const sounding = soundingAtStarts(notes);
  if (sounding.reduce((sum, k) => sum + k, 0) > ENGINE_MAX_MELODY_OVERLAP) return { bound: "overlap", mostAtOnce: maxOf(sounding) };
  return undefined;
}

const count = (n: number) => n.toLocaleString("en-US", { maximumFractionDigits: 2 });

// What is past the bound and what the engine takes, then what to do (`then`).
function pastBoundText(past: MelodyPastBound, then: (fix: string) => string): string {
  switch (past.bound) {
    case "notes":
      return `This melody has ${count(past.notes)} notes, and Lumivox writes harmony for melodies of at most ${count(ENGINE_MAX_MELODY_NOTES)} notes. ${then(`shorten it to ${count(ENGINE_MAX_MELODY_NOTES)} notes or fewer`)}`;
    case "end":
      return `This melody ends at beat ${count(past.endBeat)}, and Lumivox writes harmony for melodies that end by beat ${count(ENGINE_MAX_MELODY_END_BEATS)}. ${then(`remove or move the notes after beat ${count(ENGINE_MAX_MELODY_END_BEATS)}`)}`;
    case "overlap":
      return `Up to ${count(past.mostAtOnce)} of this melody's notes sound at once, too many for Lumivox to write harmony, which follows one melody line. ${then("remove the notes that lie on top of each other")}`;
  }
}

const capital = (t: string) => t[0].toUpperCase() + t.slice(1);

// Generate's refusal of a melody the engine cannot take, or undefined.
export function melodyRefusal(notes: Timed[]): string | undefined {
  const past = melodyPastBound(notes);
  return past && pastBoundText(past, (fix) => `${capital(fix)}, then press Generate again.`);
}

// What an import says of such a melody: it keeps every note, and harmony waits for a shorter one.
export function melodyLimitNotice(notes: Timed[]): string | undefined {
  const past = melodyPastBound(notes);
  return past && pastBoundText(past, (fix) => `Every note was kept; ${fix} before you press Generate.`);
}

// A melody's onsets as the harmony engine hears them. A note that starts a few milliseconds after another
// (a double stop dragged in with snap off, a two-key chord played in) is struck with it, so that the key
// and the phrases found for a request are those of the melody struck together, as the engine reads it.
import { compareNotes } from "../project/sanitize";
import type { Note } from "../project/types";

// The window, in seconds, in which notes starting one after the other start together: the MIDI import
// reads such notes as one onset, and the engine strikes them together.
export const ONSET_WINDOW_SECONDS = 0.03;

const TOLERANCE = 1e-6;

interface TimedNote {
  start: number;
  duration: number;
}

// The onset window in beats at `tempo` (beats per minute; 120 where it is not a positive number).
export function onsetWindow(tempo: number): number {
  return (ONSET_WINDOW_SECONDS * (tempo > 0 && Number.isFinite(tempo) ? tempo : 120)) / 60;
}

// The melody as its onsets are struck, in the notes' own order: a note that starts later than a millionth
// of a beat, but within the onset window, after the first note of an onset, while every note struck there
// still sounds, starts with that first note and keeps its length. Undefined where no note moves (every
// melody of one line). Reading it so again moves nothing; a note whose start is not a finite number stays.
export function melodyAsStruck<N extends TimedNote>(melody: readonly N[], tempo: number): N[] | undefined {
  const window = onsetWindow(tempo);
  const order = melody.flatMap((n, i) => (Number.isFinite(n.start) ? [i] : []));
  order.sort((a, b) => melody[a].start - melody[b].start || a - b);
  let struck: N[] | undefined;
  for (let g = 0; g < order.length; ) {
    const onset = melody[order[g]].start;
    // The shortest note struck at the onset: a later note must start while it sounds.
    let shortest = melody[order[g]].duration;
    let end = g + 1;
    for (; end < order.length; end++) {
      const n = melody[order[end]];
      const together = n.start - onset < TOLERANCE;
      if (!together && !(n.start <= onset + window && n.start < onset + shortest - TOLERANCE)) break;
      if (n.duration < shortest) shortest = n.duration;
      if (together) continue;
      struck ??= [...melody];
      struck[order[end]] = { ...n, start: onset };
    }
    g = end;
  }
  return struck;
}

// The melody as struck (melodyAsStruck) in the order a project keeps its notes (start, then pitch, duration
// and velocity), as key and phrase detection read it, with the index in `melody` of each note; undefined
// where no note moves.
export function struckInNoteOrder<N extends TimedNote & { pitch: number }>(
  melody: readonly N[],
  tempo: number,
): { notes: N[]; indices: number[] } | undefined {
  const struck = melodyAsStruck(melody, tempo);
  if (!struck) return undefined;
  const indices = struck.map((_, i) => i).sort((a, b) => compareNotes(struck[a] as unknown as Note, struck[b] as unknown as Note) || a - b);
  return { notes: indices.map((i) => struck[i]), indices };
}

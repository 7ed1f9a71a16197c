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

// The melody as one line, as the engine reads it (its theory/melody_line): at each onset (starts within a
// millionth of a beat are one) the highest note starting there (of equal pitches the longest, then the first
// given), lasting until the line's next onset at most. An onset whose notes all lie under the note the line
// holds, while that note still sounds, is beside the line, as a double stop's lower note is (a drone or a left
// hand coming in half-way through a held note); unless the held note rings on past the onset after that one (a
// part played with the sustain pedal, a string left ringing over the next notes): then the tune went on under
// it. At the last onset, where none follows, the held note rings where the line's note before it rang on into
// it. A melody of which no two notes sound together is its own line: the notes as given, in their order.
export interface MelodyLine<N> {
  notes: N[];
  // Per line note, the index in the melody of the note it is.
  indices: number[];
  // Per melody note, the line note sounding at its onset: the one struck there, or, for a note entering
  // beside the line, the one the line holds.
  lineNoteOf: number[];
  whole: boolean;
}

const soundsAt = (n: TimedNote, t: number) => n.start - TOLERANCE <= t && t < n.start + n.duration - TOLERANCE;

export function melodyLine<N extends TimedNote & { pitch: number }>(melody: readonly N[]): MelodyLine<N> {
  const order = melody.map((_, i) => i).sort((a, b) => melody[a].start - melody[b].start || a - b);
  let whole = true;
  let latestEnd = Number.NEGATIVE_INFINITY;
  for (const i of order) {
    if (melody[i].start < latestEnd - TOLERANCE) whole = false;
    latestEnd = Math.max(latestEnd, melody[i].start + melody[i].duration);
  }
  if (whole) return { notes: [...melody], indices: melody.map((_, i) => i), lineNoteOf: melody.map((_, i) => i), whole };

  // The onsets, each with the note it would give the line.
  const onsets: { from: number; to: number; top: number; start: number }[] = [];
  for (let g = 0; g < order.length; ) {
    const start = melody[order[g]].start;
    const o = { from: g, to: g, top: order[g], start };
    for (; o.to < order.length && melody[order[o.to]].start - start < TOLERANCE; o.to++) {
      const n = melody[order[o.to]];
      const k = melody[o.top];
      if (n.pitch > k.pitch || (n.pitch === k.pitch && n.duration > k.duration)) o.top = order[o.to];
    }
    onsets.push(o);
    g = o.to;
  }
  const notes: N[] = [];
  const indices: number[] = [];
  const lineNoteOf: number[] = melody.map(() => 0);
  let held: number | undefined;
  let before: number | undefined;
  onsets.forEach((o, k) => {
    const top = melody[o.top];
    if (held !== undefined && top.pitch < melody[held].pitch && soundsAt(melody[held], o.start)) {
      const h = melody[held];
      const rings = k + 1 < onsets.length ? soundsAt(h, onsets[k + 1].start) : before !== undefined && soundsAt(melody[before], h.start);
      if (!rings) {
        for (let i = o.from; i < o.to; i++) lineNoteOf[order[i]] = notes.length - 1;
        return;
      }
    }
    // The line's note gives way to the line's next onset; one let go there (within the tolerance) keeps its length.
    const last = notes.length - 1;
    if (last >= 0 && notes[last].start + notes[last].duration > o.start + TOLERANCE) notes[last] = { ...notes[last], duration: o.start - notes[last].start };
    for (let i = o.from; i < o.to; i++) lineNoteOf[order[i]] = notes.length;
    notes.push({ ...top });
    indices.push(o.top);
    before = held;
    held = o.top;
  });
  return { notes, indices, lineNoteOf, whole };
}

// The line the engine harmonises: the melody as its onsets are struck (melodyAsStruck), then its line. The
// key, the phrases and the chord names the page shows are read from it; `indices` name the notes as given.
export function heardLine<N extends TimedNote & { pitch: number }>(melody: readonly N[], tempo: number): MelodyLine<N> {
  return melodyLine(melodyAsStruck(melody, tempo) ?? melody);
}

// The rhythmic side of engraving: grid detection, quantising one voice into written values with
// triplets, ties and rests, and filling bars with rests.
import { spellPitch, type NotationKey } from "../music";
import type { EngraveWarning, NotatedValue, NoteValueName, QuantizeOptions, QuantizedVoice, ScoreEvent, ScoreNote } from "./types";
import { appendAll } from "../music/lists";
import { CUT_SHORT } from "./warnings";

export const ONSET_TOLERANCE = 0.06;
const EPS = 1e-6;
const C_MAJOR: NotationKey = { tonicPc: 0, mode: "major", tonicName: "C" };

const BASE_VALUES: [NoteValueName, number][] = [
  ["whole", 4],
  ["half", 2],
  ["quarter", 1],
  ["eighth", 0.5],
  ["16th", 0.25],
  ["32nd", 0.125],
  ["64th", 0.0625],
];

// All 21 values with up to two dots, longest first.
export const VALUE_TABLE: NotatedValue[] = BASE_VALUES.flatMap(([value, beats]) =>
  [0, 1, 2].map((dots) => ({ value, dots, beats: beats * (dots === 0 ? 1 : dots === 1 ? 1.5 : 1.75) })),
).sort((a, b) => b.beats - a.beats);

export const WARN = {
  notANumber: "note has a value that is not a number; not written",
  beforeFirstBar: "note starts before the first bar; not written",
  offGrid: "rhythm does not fit the grid; written to the nearest grid step",
  sameSlot: "two onsets landed on the same grid slot; earlier note not written",
  tooShort: "note shorter than the grid; written one grid unit long",
  cannotWrite: (beats: number) => `cannot write ${Number(beats.toFixed(4))} beats as tied note values`,
  cutShort: CUT_SHORT,
  tooDense: (bar: number) => `bar ${bar + 1} is too dense to engrave at this page width; it runs past the right margin`,
};

export function parseMeter(meter: string | undefined): [number, number] | null {
  const m = /^\s*(\d+)\s*\/\s*(\d+)\s*$/.exec(meter ?? "4/4");
  if (!m) return null;
  const n = Number(m[1]);
  const d = Number(m[2]);
  return n > 0 && d > 0 ? [n, d] : null;
}

export function beatsPerBarOfMeter(meter: string | undefined): number {
  const parsed = parseMeter(meter);
  return parsed ? (parsed[0] * 4) / parsed[1] : 4;
}

// The first index of an ascending list whose value is at least `value` (more than it, with
// `after`): where the score's passes start looking among notes and spans sorted by start.
export function sortedIndex(sorted: number[], value: number, after = false): number {
  let lo = 0;
  let hi = sorted.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (sorted[mid] < value || (after && sorted[mid] === value)) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

export function roundToGrid(beat: number, grid: number): number {
  return grid > 0 ? Math.round(beat / grid) * grid : beat;
}

export function detectGrid(voices: ScoreNote[][]): number {
  let grid = 0.25;
  const collides = (g: number) =>
    voices.some((voice) => {
      const onsets = voice.map((n) => n.start).filter(Number.isFinite).sort((a, b) => a - b);
      const kept: number[] = [];
      for (const o of onsets) if (!kept.length || o - kept[kept.length - 1] > 0.05) kept.push(o);
      const slots = new Set<number>();
      for (const o of kept) {
        const slot = Math.round(o / g);
        if (slots.has(slot)) return true;
        slots.add(slot);
      }
      return false;
    });
  while (grid > 0.0625 && collides(grid)) grid /= 2;
  return grid;
}

// Greedy split of a length into at most four values; null when that is not possible.
export function decompose(length: number): NotatedValue[] | null {
  const out: NotatedValue[] = [];
  let left = length;
  while (left > EPS && out.length < 4) {
    const value = VALUE_TABLE.find((v) => v.beats <= left + EPS);
    if (!value) return null;
    out.push(value);
    left -= value.beats;
  }
  return left > EPS ? null : out;
}

// The values a piece of a bar is written with, from its place in the bar (offset, in beats). A
// compound meter (6/8, 9/8, 12/8, 6/4) keeps each dotted beat in view: a piece is cut at the first
// and the last dotted beat inside it (and at the middle of a bar of four beats it does not start),
// and whole dotted beats are written as dotted values. A rest shows the beats of any meter: it runs
// on only from a strong place (the bar's start, the middle of a 4/4 bar, a compound beat), and
// elsewhere is cut at every beat of the signature; a rest of the whole bar stays one value.
export function writtenValues(offset: number, length: number, kind: "note" | "rest", meter: string | undefined): NotatedValue[] | null {
  const [numerator, denominator] = parseMeter(meter) ?? [4, 4];
  const unit = 4 / denominator;
  const bar = numerator * unit;
  const compound = numerator > 3 && numerator % 3 === 0;
  const beat = compound ? 3 * unit : unit;
  const beats = bar / beat;
  const middle = beats >= 4 && beats % 2 === 0 ? bar / 2 : null;
  const end = offset + length;
  const on = (x: number, step: number) => Math.abs(x / step - Math.round(x / step)) < 1e-6;
  const between = (from: number, to: number, step: number) => {
    const out: number[] = [];
    for (let k = Math.floor(from / step + EPS) + 1; k * step < to - EPS; k++) out.push(k * step);
    return out;
  };
  const inside = (x: number) => x > offset + EPS && x < end - EPS;
  const wholeBar = offset < EPS && Math.abs(length - bar) < EPS;
  const crossesMiddle = !wholeBar && middle !== null && offset < middle - EPS && end > middle + EPS;
  let points = [offset, end];
  if (compound) {
    const first = on(offset, beat) ? offset : (Math.floor(offset / beat + EPS) + 1) * beat;
    const last = on(end, beat) ? end : Math.floor(end / beat + EPS) * beat;
    const cuts = [first, ...(middle !== null && first > EPS && first < middle - EPS && last > middle + EPS ? [middle] : []), last];
    points = [offset, ...cuts.filter((x, i) => inside(x) && (i === 0 || Math.abs(x - cuts[i - 1]) > EPS)), end];
  } else if (kind === "rest" && crossesMiddle) points = [offset, middle!, end];
  const strong = (x: number) => (compound ? on(x, beat) : x < EPS || (middle !== null && Math.abs(x - middle) < EPS));
  // Whole dotted beats, the longest dotted value first: nine eighths are a dotted half and a dotted quarter.
  const dottedBeats = (count: number) => {
    const out: NotatedValue[] = [];
    let left = Math.round(count);
    for (const k of [4, 2, 1]) {
      const value = decompose(k * beat);
      if (value?.length !== 1) continue;
      for (; left >= k; left -= k) out.push(value[0]);
    }
    return left ? null : out;
  };
  const out: NotatedValue[] = [];
  for (let k = 0; k + 1 < points.length; k++) {
    const [from, to] = [points[k], points[k + 1]];
    if (compound && on(from, beat) && on(to, beat)) {
      const values = dottedBeats((to - from) / beat);
      if (!values) return null;
      appendAll(out, values);
      continue;
    }
    const pieces = kind === "rest" && !strong(from) ? [from, ...between(from, to, unit), to] : [from, to];
    for (let j = 0; j + 1 < pieces.length; j++) {
      const values = decompose(pieces[j + 1] - pieces[j]);
      if (!values) return null;
      appendAll(out, values);
    }
  }
  return out;
}

interface Span {
  start: number;
  end: number;
  unit: number;
  group: number;
}

function tripletValue(piece: number, span: Span): NotatedValue | null {
  const n = piece / span.unit;
  if (n < 1 - 0.001 || Math.abs(n - Math.round(n)) > 0.001) return null;
  if (Math.round(n) === 3) return VALUE_TABLE.find((v) => Math.abs(v.beats - piece) < 1e-4 && v.dots === 0) ?? null;
  const plain = VALUE_TABLE.find((v) => Math.abs(v.beats - piece * 1.5) < 1e-4);
  return plain ? { ...plain, beats: piece, tuplet: { actual: 3, normal: 2 } } : null;
}

export function quantizeVoice(notes: ScoreNote[], options: QuantizeOptions = {}): QuantizedVoice {
  const beatsPerBar = beatsPerBarOfMeter(options.meter);
  const grid = options.grid ?? 0.25;
  const restThreshold = options.restThreshold ?? 0.25;
  const key = options.key ?? C_MAJOR;
  const warnings: EngraveWarning[] = [];
  const barOf = (beat: number) => Math.max(0, Math.floor(beat / beatsPerBar + EPS));
  const warn = (startBeat: number, reason: string) => warnings.push({ bar: barOf(startBeat), startBeat, reason });

  const usable: ScoreNote[] = [];
  for (const n of notes) {
    if (![n.pitch, n.start, n.duration].every(Number.isFinite)) {
      warnings.push({ bar: 0, startBeat: Number.isFinite(n.start) ? n.start : 0, reason: WARN.notANumber });
      continue;
    }
    if (roundToGrid(n.start, grid) < -EPS) {
      warnings.push({ bar: 0, startBeat: n.start, reason: WARN.beforeFirstBar });
      continue;
    }
    usable.push(n);
  }
  usable.sort((a, b) => a.start - b.start);
  if (!usable.length) return { events: [], warnings, beatsPerBar, barCount: 0 };

  // Triplet spans: two-beat spans first, then one-beat spans.
  const spans: Span[] = [];
  const spanOf = new Map<number, Span>();
  const first = usable[0].start;
  const last = usable[usable.length - 1].start;
  // The notes are sorted by start, so a span's candidates are one run of them.
  const starts = usable.map((n) => n.start);
  const firstFrom = (beat: number) => sortedIndex(starts, beat);
  for (const length of [2, 1]) {
    const unit = length / 3;
    for (let s = Math.floor(first / length) * length; s <= last; s += length) {
      const members: number[] = [];
      for (let i = firstFrom(s - ONSET_TOLERANCE); i < usable.length && usable[i].start < s + length - ONSET_TOLERANCE; i++) {
        if (!spanOf.has(i)) members.push(i);
      }
      if (members.length < 2) continue;
      let tripletDistance = 0;
      let gridDistance = 0;
      let fits = true;
      for (const i of members) {
        const o = usable[i].start;
        const d = Math.abs(o - (s + Math.round((o - s) / unit) * unit));
        if (d > ONSET_TOLERANCE) fits = false;
        tripletDistance += d;
        gridDistance += Math.abs(o - roundToGrid(o, grid));
      }
      if (!fits || tripletDistance >= gridDistance - EPS) continue;
      const span = { start: s, end: s + length, unit, group: spans.length };
      spans.push(span);
      for (const i of members) spanOf.set(i, span);
    }
  }

  const offGridWarned = new Set<number>();
  const onsets = usable.map((n, i) => {
    const span = spanOf.get(i);
    if (span) return span.start + Math.round((n.start - span.start) / span.unit) * span.unit;
    const q = roundToGrid(n.start, grid);
    if (Math.abs(n.start - q) > ONSET_TOLERANCE && !offGridWarned.has(q)) {
      offGridWarned.add(q);
      warn(q, WARN.offGrid);
    }
    return q;
  });

  // Lengths: each note runs to the next onset unless the silence before it is long enough for rests.
  interface Piece {
    kind: "note" | "rest";
    start: number;
    length: number;
    note?: ScoreNote;
    onset?: number;
  }
  const pieces: Piece[] = [];
  for (let i = 0; i < usable.length; i++) {
    const n = usable[i];
    const q = onsets[i];
    const span = spanOf.get(i);
    const unit = span ? span.unit : grid;
    let room: number;
    if (i + 1 < usable.length) room = onsets[i + 1] - q;
    else room = grid > 0 ? Math.max(roundToGrid(n.start + n.duration, unit) - q, unit) : n.duration;
    if (room <= EPS) {
      warn(q, WARN.sameSlot);
      continue;
    }
    let length = unit > 0 ? Math.round(n.duration / unit) * unit : n.duration;
    if (length <= EPS) {
      warn(q, WARN.tooShort);
      length = unit;
    }
    length = Math.min(length, room);
    const silence = room - length;
    if (silence > restThreshold + EPS) {
      pieces.push({ kind: "note", start: q, length, note: n, onset: q });
      pieces.push({ kind: "rest", start: q + length, length: silence });
    } else {
      pieces.push({ kind: "note", start: q, length: room, note: n, onset: q });
    }
  }

  // The spans by start, so that each stretch of a note or rest looks only at those that reach it
  // (a span is at most two beats long); where two would hold it, the first found above wins.
  const spansByStart = [...spans].sort((a, b) => a.start - b.start || a.group - b.group);
  const spanStarts = spansByStart.map((span) => span.start);
  const spansNear = (from: number, to: number) => {
    const near: Span[] = [];
    for (let k = sortedIndex(spanStarts, from - 2 - 1); k < spansByStart.length && spansByStart[k].start <= to + 1; k++) near.push(spansByStart[k]);
    return near.sort((a, b) => a.group - b.group);
  };
  const events: ScoreEvent[] = [];
  for (const piece of pieces) {
    const cuts = new Set<number>([piece.start, piece.start + piece.length]);
    for (let b = Math.floor(piece.start / beatsPerBar + EPS) + 1; b * beatsPerBar < piece.start + piece.length - EPS; b++) cuts.add(b * beatsPerBar);
    const near = spansNear(piece.start, piece.start + piece.length);
    for (const span of near) {
      for (const edge of [span.start, span.end]) if (edge > piece.start + EPS && edge < piece.start + piece.length - EPS) cuts.add(edge);
    }
    const points = [...cuts].sort((a, b) => a - b);
    const written: ScoreEvent[] = [];
    for (let k = 0; k + 1 < points.length; k++) {
      const from = points[k];
      const length = points[k + 1] - from;
      if (length <= EPS) continue;
      const span = near.find((s) => from >= s.start - EPS && from + length <= s.end + EPS);
      let values: NotatedValue[] | null;
      if (span) {
        const v = tripletValue(length, span);
        values = v ? [v] : null;
      } else values = writtenValues(from - Math.floor(from / beatsPerBar + EPS) * beatsPerBar, length, piece.kind, options.meter);
      if (!values) {
        warn(from, WARN.cannotWrite(length));
        continue;
      }
      let at = from;
      for (const notated of values) {
        const event: ScoreEvent = {
          kind: piece.kind,
          startBeat: at,
          durationBeats: notated.beats,
          notated,
          bar: Math.floor(at / beatsPerBar + EPS),
        };
        if (span && notated.tuplet) event.tupletGroup = span.group;
        if (piece.kind === "note" && piece.note) {
          event.pitch = Math.round(piece.note.pitch);
          event.spelling = spellPitch(piece.note.pitch, key);
          event.onsetBeat = piece.onset;
          event.note = piece.note;
        }
        written.push(event);
        at += notated.beats;
      }
    }
    if (piece.kind === "note") {
      written.forEach((e, k) => {
        e.tiedFromPrevious = k > 0;
        e.tiedToNext = k < written.length - 1;
      });
    }
    appendAll(events, written);
  }
  const barCount = events.reduce((m, e) => Math.max(m, e.bar + 1), 0);
  return { events, warnings, beatsPerBar, barCount };
}

export function fillBarRests(events: ScoreEvent[], bar: number, beatsPerBar: number, meter?: string): ScoreEvent[] {
  const start = bar * beatsPerBar;
  const end = start + beatsPerBar;
  const sorted = events.filter((e) => e.bar === bar).sort((a, b) => a.startBeat - b.startBeat);
  const out: ScoreEvent[] = [];
  let at = start;
  const fill = (to: number) => {
    if (to - at <= EPS) return;
    const values = meter === undefined ? decompose(to - at) : writtenValues(at - start, to - at, "rest", meter);
    if (!values) return;
    let t = at;
    for (const notated of values) {
      out.push({ kind: "rest", startBeat: t, durationBeats: notated.beats, notated, bar });
      t += notated.beats;
    }
  };
  for (const e of sorted) {
    if (e.startBeat > at + EPS) fill(e.startBeat);
    out.push(e);
    at = Math.max(at, e.startBeat + e.durationBeats);
  }
  fill(end);
  return out;
}

export function isHiddenRest(event: ScoreEvent, hideList: ScoreEvent[] | undefined): boolean {
  if (event.kind !== "rest" || !hideList) return false;
  return hideList.some(
    (h) => h.kind === "rest" && Math.abs(h.startBeat - event.startBeat) < EPS && Math.abs(h.durationBeats - event.durationBeats) < EPS,
  );
}

// One note per grid-rounded onset, the highest pitch winning.
export function oneNotePerOnset(notes: ScoreNote[], grid: number): ScoreNote[] {
  const sorted = [...notes].sort((a, b) => a.start - b.start || b.pitch - a.pitch);
  const seen = new Set<number>();
  return sorted.filter((n) => {
    const slot = Math.round(roundToGrid(n.start, grid) * 1e6);
    if (seen.has(slot)) return false;
    seen.add(slot);
    return true;
  });
}

export function valueWords(v: NotatedValue): string {
  return (v.tuplet ? "triplet " : "") + "dotted ".repeat(v.dots) + (v.value === "16th" || v.value === "32nd" || v.value === "64th" ? v.value : v.value);
}

// Which staff each note goes to, and how the voices of one staff share each bar.
import { spellPitch, type NotationKey, type SpelledPitch } from "../music";
import { beatsPerBarOfMeter, fillBarRests, isHiddenRest, quantizeVoice, roundToGrid, sortedIndex, ONSET_TOLERANCE, WARN } from "./quantize";
import type { Bar, BarPart, ChordTone, EngraveWarning, ScoreEvent, ScoreNote } from "./types";
import { maxOf, minOf } from "../music/lists";

export type Clef = "treble" | "bass";

export interface ClefOptions {
  comfortableSpan?: number;
  maxSpan?: number;
  switchPenalty?: number;
  ledgerWeight?: number;
}

function rangeCost(pitch: number, clef: Clef): number {
  const [lo, hi] = clef === "treble" ? [60, 84] : [40, 60];
  const a = pitch < lo ? lo - pitch : pitch > hi ? pitch - hi : 0;
  return a + 10 * Math.max(0, a - 4);
}

const MAX_SEARCHED_VOICES = 8;

export function assignClefs(voices: ScoreNote[][], options: ClefOptions = {}) {
  const comfortable = options.comfortableSpan ?? 12;
  const maxSpan = options.maxSpan ?? 14;
  const switchPenalty = options.switchPenalty ?? 2;
  const ledgerWeight = options.ledgerWeight ?? 0.15;
  const assignment: Clef[][] = voices.map((v) => v.map(() => "treble"));
  const onsets = [...new Set(voices.flatMap((v) => v.map((n) => n.start)))].sort((a, b) => a - b);
  if (!onsets.length) return { assignment, overReachRate: 0, switchRate: 0 };

  // Each note sounds until the next distinct onset of its own voice, so at a time only the notes
  // of the voice's latest onset can sound; the first of them (in the voice's order) that still
  // does is the one counted.
  const sounding: (number | null)[][] = onsets.map(() => voices.map(() => null));
  voices.forEach((voice, v) => {
    const own = [...new Set(voice.map((n) => n.start).filter(Number.isFinite))].sort((a, b) => a - b);
    const startingAt = new Map<number, number[]>();
    voice.forEach((n, i) => {
      const list = startingAt.get(n.start);
      if (list) list.push(i);
      else startingAt.set(n.start, [i]);
    });
    onsets.forEach((t, k) => {
      // The last own onset at or before t.
      const j = sortedIndex(own, t, true) - 1;
      if (j < 0) return;
      const next = j + 1 < own.length ? own[j + 1] : Infinity;
      if (!(t < next)) return;
      const idx = startingAt.get(own[j])!.find((i) => t < Math.min(voice[i].start + voice[i].duration, next));
      if (idx !== undefined) sounding[k][v] = idx;
    });
  });

  // The staff search weighs every split of the voices between the staves; past this many voices it
  // would take too long, and each note takes the staff its pitch sits on best.
  if (voices.length > MAX_SEARCHED_VOICES) {
    voices.forEach((voice, v) => {
      voice.forEach((n, i) => {
        assignment[v][i] = rangeCost(n.pitch, "bass") < rangeCost(n.pitch, "treble") ? "bass" : "treble";
      });
    });
    return { assignment, overReachRate: 0, switchRate: 0 };
  }
  const states = 1 << voices.length;
  const clefOf = (state: number, v: number): Clef => ((state >> v) & 1 ? "bass" : "treble");
  const spanCost = (count: number, low: number, high: number) => {
    if (count < 2) return 0;
    const span = high - low;
    return span <= comfortable ? 0 : span <= maxSpan ? 20 : 100;
  };
  // The sounding pitches of an onset in voice order, and the voice of each.
  const soundingPitches = (k: number) => {
    const pitches: number[] = [];
    const owners: number[] = [];
    sounding[k].forEach((idx, v) => {
      if (idx === null) return;
      pitches.push(voices[v][idx].pitch);
      owners.push(v);
    });
    return { pitches, owners };
  };
  // Called for every state of every onset: it walks the sounding notes without making lists.
  const localCost = (at: { pitches: number[]; owners: number[] }, state: number) => {
    let cost = 0;
    let trebleCount = 0, trebleLow = Infinity, trebleHigh = -Infinity;
    let bassCount = 0, bassLow = Infinity, bassHigh = -Infinity;
    for (let i = 0; i < at.pitches.length; i++) {
      const pitch = at.pitches[i];
      const clef = clefOf(state, at.owners[i]);
      cost += ledgerWeight * rangeCost(pitch, clef);
      if (clef === "treble") {
        trebleCount++;
        trebleLow = Math.min(trebleLow, pitch);
        trebleHigh = Math.max(trebleHigh, pitch);
      } else {
        bassCount++;
        bassLow = Math.min(bassLow, pitch);
        bassHigh = Math.max(bassHigh, pitch);
      }
    }
    return cost + spanCost(trebleCount, trebleLow, trebleHigh) + spanCost(bassCount, bassLow, bassHigh);
  };

  let cost = new Float64Array(states);
  const back: Int32Array[] = [];
  const first = soundingPitches(0);
  for (let s = 0; s < states; s++) cost[s] = localCost(first, s);
  const best = new Float64Array(states);
  for (let k = 1; k < onsets.length; k++) {
    const from = new Int32Array(states);
    // The voices sounding at both onsets, whose staff changes cost a switch.
    let both = 0;
    sounding[k].forEach((idx, v) => {
      if (idx !== null && sounding[k - 1][v] !== null) both |= 1 << v;
    });
    // The cheapest way into each state: a switch costs the same whatever the other voices do, so
    // the previous states are relaxed one voice at a time (the earliest state wins a tie).
    for (let s = 0; s < states; s++) {
      best[s] = cost[s];
      from[s] = s;
    }
    for (let v = 0; v < voices.length; v++) {
      const bit = 1 << v;
      const step = both & bit ? switchPenalty : 0;
      for (let s = 0; s < states; s++) {
        if (s & bit) continue;
        const t = s | bit;
        const intoS = best[t] + step;
        const intoT = best[s] + step;
        const fromS = from[s];
        const fromT = from[t];
        if (intoS < best[s] || (intoS === best[s] && fromT < fromS)) {
          best[s] = intoS;
          from[s] = fromT;
        }
        if (intoT < best[t] || (intoT === best[t] && fromS < fromT)) {
          best[t] = intoT;
          from[t] = fromS;
        }
      }
    }
    const next = new Float64Array(states);
    const at = soundingPitches(k);
    for (let s = 0; s < states; s++) next[s] = best[s] + localCost(at, s);
    back.push(from);
    cost = next;
  }
  let state = 0;
  for (let s = 1; s < states; s++) if (cost[s] < cost[state]) state = s;
  const path = new Array<number>(onsets.length);
  for (let k = onsets.length - 1; k >= 0; k--) {
    path[k] = state;
    if (k > 0) state = back[k - 1][state];
  }

  let overReach = 0;
  onsets.forEach((_t, k) => {
    const staff: Record<Clef, number[]> = { treble: [], bass: [] };
    sounding[k].forEach((idx, v) => idx !== null && staff[clefOf(path[k], v)].push(voices[v][idx].pitch));
    if ([staff.treble, staff.bass].some((p) => p.length > 1 && maxOf(p) - minOf(p) > maxSpan)) overReach++;
  });
  const onsetIndex = new Map(onsets.map((t, k) => [t, k]));
  let pairs = 0;
  let switches = 0;
  voices.forEach((voice, v) => {
    const firstAt = new Set<number>();
    const order = voice.map((n, i) => i).sort((a, b) => voice[a].start - voice[b].start);
    for (const i of order) {
      const n = voice[i];
      const k = onsetIndex.get(n.start) ?? -1;
      // A second note starting with another in the same voice stays on the treble staff.
      if (firstAt.has(n.start)) assignment[v][i] = "treble";
      else assignment[v][i] = clefOf(path[k], v);
      firstAt.add(n.start);
    }
    for (let j = 1; j < order.length; j++) {
      pairs++;
      if (assignment[v][order[j]] !== assignment[v][order[j - 1]]) switches++;
    }
  });
  return { assignment, overReachRate: overReach / onsets.length, switchRate: pairs ? switches / pairs : 0 };
}

export interface StaffVoice {
  voice: number;
  notes: ScoreNote[];
}

interface GroupOptions {
  meter?: string;
  grid?: number;
  key?: NotationKey;
}

// A held note and a fresh one of the same length are different rhythms: sharing a chord, the
// fresh onset would cut the held one out of the bar.
const rhythmOf = (events: ScoreEvent[]) =>
  events
    .map((e) => `${e.kind}:${e.startBeat.toFixed(4)}:${e.durationBeats.toFixed(4)}${e.tiedFromPrevious ? ":held" : ""}`)
    .sort()
    .join("|");

// The events of each bar, in their order.
function byBar(events: ScoreEvent[]): Map<number, ScoreEvent[]> {
  const bars = new Map<number, ScoreEvent[]>();
  for (const e of events) {
    const list = bars.get(e.bar);
    if (list) list.push(e);
    else bars.set(e.bar, [e]);
  }
  return bars;
}

// One line of a voice on a staff: chords that follow one another, each struck together and held
// alike. The quantiser sees one note of each chord (`notes`); `chords` gives the whole chord of each.
// `cut` holds the notes written shorter than they sound, to fit the voice into its lines.
export interface VoiceLine {
  notes: ScoreNote[];
  chords: Map<ScoreNote, ScoreNote[]>;
  cut: ScoreNote[];
}

// The lines a voice is written in on one staff at most. A note that finds none of them free goes
// to the one that frees first, and what that line holds is cut where the note starts.
export const MAX_LINES_PER_VOICE = 4;

// A track may sound two notes at once: a note held under a moving line, a note lengthened onto the
// next one's time, a double stop whose notes end apart. Each note goes to the first line that is
// free when it starts, or joins the chord struck there with it when it ends with that chord; a
// line is free when its last chord has ended, or ends so near the note's start (within the onset
// tolerance, or on the same grid step) that the quantiser would cut it there anyway. So each line
// is written with its own values and ties, and a voice that sounds one chord at a time stays one line.
// With every line taken, a note never cuts a chord struck with it (that would cut it to nothing):
// it goes to the line that frees first of those whose last chord began before it, or, when every
// line's last chord is struck with it, joins the one that ends nearest its own end, the longer
// notes of that chord cut to the shorter's end.
export function splitIntoLines(notes: ScoreNote[], grid: number): VoiceLine[] {
  const slot = (beat: number) => roundToGrid(beat, grid);
  const end = (n: ScoreNote) => n.start + n.duration;
  const roundedEndAt = (start: number, until: number) => slot(start) + Math.max(grid, Math.round((until - start) / grid) * grid);
  const together = (a: ScoreNote, b: ScoreNote) => Math.abs(slot(a.start) - slot(b.start)) < 1e-6 || Math.abs(a.start - b.start) <= ONSET_TOLERANCE;
  const order = notes.map((_n, i) => i).filter((i) => [notes[i].pitch, notes[i].start, notes[i].duration].every(Number.isFinite));
  order.sort((a, b) => notes[a].start - notes[b].start || notes[b].pitch - notes[a].pitch || a - b);
  // Each line's chords, as indexes into the notes, with where a chord cut to fit ends.
  interface Chord {
    members: number[];
    until?: number;
  }
  const lines: Chord[][] = [];
  const cut = new Map<Chord[], Set<number>>();
  const last = (line: Chord[]) => line[line.length - 1];
  const first = (chord: Chord) => notes[chord.members[0]];
  // Where a chord's note is written to end.
  const endIn = (chord: Chord, k: number) => Math.min(end(notes[k]), chord.until ?? Infinity);
  const alike = (chord: Chord, x: ScoreNote) => {
    const ends = endIn(chord, chord.members[0]);
    return Math.abs(ends - end(x)) <= ONSET_TOLERANCE || (grid > 0 && Math.abs(roundedEndAt(first(chord).start, ends) - roundedEndAt(x.start, end(x))) < 1e-6);
  };
  const lasts = (chord: Chord, k: number, x: ScoreNote) => {
    const ends = endIn(chord, k);
    return ends - x.start > ONSET_TOLERANCE && (grid <= 0 || roundedEndAt(notes[k].start, ends) > slot(x.start) + 1e-6);
  };
  const noteCut = (line: Chord[], held: number[]) => {
    const list = cut.get(line) ?? new Set<number>();
    held.forEach((k) => list.add(k));
    cut.set(line, list);
  };
  for (const i of order) {
    const x = notes[i];
    let line = lines.find((l) => together(first(last(l)), x) && alike(last(l), x));
    if (line) {
      last(line).members.push(i);
      continue;
    }
    line = lines.find((l) => !together(first(last(l)), x) && !last(l).members.some((k) => lasts(last(l), k, x)));
    if (!line && lines.length >= MAX_LINES_PER_VOICE) {
      const freesAt = (l: Chord[]) => maxOf(last(l).members.map((k) => endIn(last(l), k)));
      const earlier = lines.filter((l) => !together(first(last(l)), x));
      if (earlier.length) {
        line = earlier.reduce((a, b) => (freesAt(b) < freesAt(a) ? b : a));
        const chord = last(line);
        // The quantiser cuts it where the note starts.
        noteCut(line, chord.members.filter((k) => lasts(chord, k, x)));
      } else {
        const apart = (l: Chord[]) => Math.abs(freesAt(l) - end(x));
        const joined = lines.reduce((a, b) => (apart(b) < apart(a) ? b : a));
        const chord = last(joined);
        const ends = freesAt(joined);
        if (end(x) < ends) noteCut(joined, chord.members.filter((k) => endIn(chord, k) - end(x) > ONSET_TOLERANCE));
        else noteCut(joined, [i]);
        chord.until = Math.min(chord.until ?? Infinity, ends, end(x));
        chord.members.push(i);
        continue;
      }
    }
    if (line) line.push({ members: [i] });
    else lines.push([{ members: [i] }]);
  }
  return lines.map((line) => {
    const chords = new Map<ScoreNote, ScoreNote[]>();
    const kept: ScoreNote[] = [];
    for (const chord of line) {
      // The quantiser keeps the last of the notes that start together, in order of start; a
      // chord cut to fit is written to its shorter end.
      const byStart = [...chord.members].sort((a, b) => notes[a].start - notes[b].start || a - b);
      const latest = notes[byStart[byStart.length - 1]];
      const note = chord.until !== undefined && chord.until < end(latest) ? { ...latest, duration: chord.until - latest.start } : latest;
      kept.push(note);
      chords.set(note, byStart.map((k) => notes[k]));
    }
    return { notes: kept, chords, cut: [...(cut.get(line) ?? [])].sort((a, b) => a - b).map((k) => notes[k]) };
  });
}

// The tones of a part's note event: at the event's place, what each of the part's lines sounds,
// with that line's own ties; a pitch two lines share is one tone, tied where either goes on.
function toneList(event: ScoreEvent, own: { line: VoiceLine; at: Map<string, ScoreEvent> }[]): ChordTone[] {
  const byPitch = new Map<number, ChordTone>();
  for (const { line, at } of own) {
    const e = at.get(event.startBeat.toFixed(6));
    if (!e || e.kind !== "note" || !e.note) continue;
    for (const note of line.chords.get(e.note) ?? [e.note]) {
      const pitch = Math.round(note.pitch);
      const held = byPitch.get(pitch);
      if (held) {
        held.tiedFromPrevious ||= !!e.tiedFromPrevious;
        held.tiedToNext ||= !!e.tiedToNext;
      } else byPitch.set(pitch, { note, tiedFromPrevious: !!e.tiedFromPrevious, tiedToNext: !!e.tiedToNext });
    }
  }
  return [...byPitch.values()].sort((a, b) => a.note.pitch - b.note.pitch);
}

export function groupVoicesIntoBars(voices: StaffVoice[], options: GroupOptions = {}) {
  const grid = options.grid ?? 0.25;
  const beatsPerBar = beatsPerBarOfMeter(options.meter);
  const meter = options.meter ?? "4/4";
  // Every voice's lines, each quantised on its own; the members of a part are lines.
  const lines = voices.flatMap((v) => splitIntoLines(v.notes, grid).map((line) => ({ voice: v.voice, line })));
  const warnings: EngraveWarning[] = lines
    .flatMap(({ line }) => line.cut)
    .map((n) => {
      const startBeat = roundToGrid(n.start, grid);
      return { bar: Math.max(0, Math.floor(startBeat / beatsPerBar + 1e-6)), startBeat, reason: WARN.cutShort };
    })
    .sort((a, b) => a.startBeat - b.startBeat);
  const quantised = lines.map(({ line }) => quantizeVoice(line.notes, { meter: options.meter, grid, key: options.key }));
  const barCount = quantised.reduce((m, q) => Math.max(m, q.barCount), 0);
  const bars: Bar[] = [];
  const all = lines.map((_l, i) => i);
  const ownBars = quantised.map((q) => byBar(q.events));
  for (let bar = 0; bar < barCount; bar++) {
    const active = all.filter((i) => (ownBars[i].get(bar) ?? []).some((e) => e.kind === "note"));
    if (!active.length) {
      bars.push({ bar, mode: "chord", parts: [] });
      continue;
    }
    const filled = new Map(active.map((i) => [i, fillBarRests(ownBars[i].get(bar) ?? [], bar, beatsPerBar, meter)]));
    const rhythms = new Map(active.map((i) => [i, rhythmOf(filled.get(i)!)]));
    // The lines of a part share their rhythm in the bar, so the first one's events are the
    // part's; each note event sounds what every line of the part sounds there.
    const part = (members: number[], voicesOf: number[], stem: BarPart["stem"]): BarPart => {
      const sounding = members.filter((m) => filled.has(m));
      const own = sounding.map((m) => ({ line: lines[m].line, at: new Map(filled.get(m)!.map((e) => [e.startBeat.toFixed(6), e])) }));
      const events = filled.get(sounding[0])!.map((e) => (e.kind === "note" ? { ...e, tones: toneList(e, own) } : e));
      return {
        voices: [...new Set(voicesOf.map((m) => lines[m].voice))],
        events,
        notes: events.flatMap((e) => (e.tones ?? []).map((t) => t.note)),
        stem,
      };
    };
    if (new Set(rhythms.values()).size === 1) {
      bars.push({ bar, mode: "chord", parts: [part(active, all, "auto")] });
      continue;
    }
    const mean = (i: number) => {
      const ps = filled.get(i)!.filter((e) => e.kind === "note").map((e) => e.pitch ?? 0);
      return ps.reduce((a, b) => a + b, 0) / ps.length;
    };
    const top = [...active].sort((a, b) => mean(b) - mean(a))[0];
    const upper = active.filter((i) => rhythms.get(i) === rhythms.get(top));
    const upperPart = part(upper, upper, "up");
    const upperRests = upperPart.events.filter((e) => e.kind === "rest");
    // Each remaining rhythm gets a part of its own, so a held note is never cut by a moving voice.
    const rest = active.filter((i) => !upper.includes(i)).sort((a, b) => mean(b) - mean(a));
    const groups: number[][] = [];
    for (const i of rest) {
      const g = groups.find((members) => rhythms.get(members[0]) === rhythms.get(i));
      if (g) g.push(i);
      else groups.push([i]);
    }
    const lower = groups.map((g) => ({ ...part(g, g, "down"), hideRestsMatching: upperRests }));
    bars.push({ bar, mode: "split", parts: [upperPart, ...lower] });
  }
  return { bars, barCount, beatsPerBar, warnings };
}

// A rest of a part sharing its staff whose voices all go on sounding on the other staff while
// the rest lasts, and whose staff the other parts fill with notes meanwhile, is drawn invisible:
// the line has not stopped, it is written on the other staff, and a rest here would say it rests.
export function hideRestsSoundingElsewhere(bars: Bar[], elsewhere: StaffVoice[], options: GroupOptions = {}): Bar[] {
  const grid = options.grid ?? 0.25;
  const spans = (events: ScoreEvent[]) =>
    events.filter((e) => e.kind === "note").map((e) => [e.startBeat, e.startBeat + e.durationBeats] as const).sort((a, b) => a[0] - b[0]);
  // What each voice sounds there, over all its lines.
  const away = new Map(
    elsewhere.map((v) => [v.voice, spans(splitIntoLines(v.notes, grid).flatMap((line) => quantizeVoice(line.notes, { meter: options.meter, grid, key: options.key }).events))]),
  );
  const covers = (list: (readonly [number, number])[], from: number, to: number) => {
    let at = from;
    for (const [start, end] of list) {
      if (start > at + 1e-6) break;
      at = Math.max(at, end);
    }
    return at >= to - 1e-6;
  };
  return bars.map((bar) => {
    if (bar.mode !== "split") return bar;
    const parts = bar.parts.map((part, index) => {
      const others = spans(bar.parts.filter((_p, k) => k !== index).flatMap((p) => p.events));
      const hidden = part.events.filter((e) => {
        // A rest inside a triplet stays: the bracket is drawn only over a group it can see whole.
        if (e.kind !== "rest" || e.notated.tuplet || isHiddenRest(e, part.hideRestsMatching)) return false;
        const [from, to] = [e.startBeat, e.startBeat + e.durationBeats];
        return covers(others, from, to) && part.voices.every((v) => covers(away.get(v) ?? [], from, to));
      });
      return hidden.length ? { ...part, hideRestsMatching: [...(part.hideRestsMatching ?? []), ...hidden] } : part;
    });
    return { ...bar, parts };
  });
}

// The notes a part sounds as one chord at an event, lowest first.
export function chordTones(event: ScoreEvent): ScoreNote[] {
  return event.kind === "note" ? (event.tones ?? []).map((t) => t.note) : [];
}

// Which chord tones of an event sound on past its end (a tie onward) and which began before it
// (a tie from the previous event): each tone ties as its own line does, so tones that end apart
// tie apart. A tone the event does not list (the event's own pitch, drawn alone) follows the event.
export function toneTies(event: ScoreEvent, tones: ScoreNote[]): { onward: boolean; from: boolean }[] {
  return tones.map((t) => {
    const tone = event.tones?.find((c) => c.note === t);
    return tone ? { onward: tone.tiedToNext, from: tone.tiedFromPrevious } : { onward: !!event.tiedToNext, from: !!event.tiedFromPrevious };
  });
}

// Splits the voices by staff, as the engraver and the MusicXML writer both need.
export function staffVoices(voices: ScoreNote[][]) {
  const clefs = assignClefs(voices);
  const treble: StaffVoice[] = [];
  const bass: StaffVoice[] = [];
  voices.forEach((notes, v) => {
    const t = notes.filter((_n, i) => clefs.assignment[v][i] === "treble");
    const b = notes.filter((_n, i) => clefs.assignment[v][i] === "bass");
    if (t.length) treble.push({ voice: v, notes: t });
    if (b.length) bass.push({ voice: v, notes: b });
  });
  return { treble, bass, clefs };
}

const C_MAJOR: NotationKey = { tonicPc: 0, mode: "major", tonicName: "C" };

// The spelling of one chord tone of an event: the event's own for its pitch, else spelled in the key.
export function toneSpelling(tone: ScoreNote | null, event: ScoreEvent, key: NotationKey | undefined): SpelledPitch {
  if (event.spelling && (!tone || Math.round(tone.pitch) === event.pitch)) return event.spelling;
  return spellPitch(tone?.pitch ?? event.pitch ?? 60, key ?? C_MAJOR);
}

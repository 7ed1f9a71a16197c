// Which staff each note goes to, and how the voices of one staff share each bar.
import { spellPitch, type NotationKey, type SpelledPitch } from "../music";
import { beatsPerBarOfMeter, fillBarRests, isHiddenRest, oneNotePerOnset, quantizeVoice, roundToGrid, sortedIndex, ONSET_TOLERANCE } from "./quantize";
import type { Bar, BarPart, ScoreEvent, ScoreNote } from "./types";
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

// The notes whose start lies near one of some onsets (within half a grid step and the onset
// tolerance), in the list's order: what a bar's chords can be made of, found without a pass over
// every note of the voice.
function notesByStart(notes: ScoreNote[]) {
  const order = notes.map((_n, i) => i).filter((i) => Number.isFinite(notes[i].start));
  order.sort((a, b) => notes[a].start - notes[b].start);
  const starts = order.map((i) => notes[i].start);
  return (onsets: number[], grid: number): ScoreNote[] => {
    const reach = Math.max(0, grid) / 2 + ONSET_TOLERANCE + 1e-3;
    const picked = new Set<number>();
    for (const onset of onsets) {
      for (let k = sortedIndex(starts, onset - reach); k < starts.length && starts[k] <= onset + reach; k++) picked.add(order[k]);
    }
    return [...picked].sort((a, b) => a - b).map((i) => notes[i]);
  };
}

export function groupVoicesIntoBars(voices: StaffVoice[], options: GroupOptions = {}) {
  const grid = options.grid ?? 0.25;
  const beatsPerBar = beatsPerBarOfMeter(options.meter);
  const quantised = voices.map((v) => quantizeVoice(v.notes, { meter: options.meter, grid, key: options.key }));
  const lines = new Map<string, ScoreEvent[]>();
  const lineOf = (members: number[]) => {
    const key = members.join(",");
    let events = lines.get(key);
    if (!events) {
      events =
        members.length === 1
          ? quantised[members[0]].events
          : quantizeVoice(oneNotePerOnset(members.flatMap((m) => voices[m].notes), grid), { meter: options.meter, grid, key: options.key }).events;
      lines.set(key, events);
    }
    return events;
  };
  const barCount = quantised.reduce((m, q) => Math.max(m, q.barCount), 0);
  const bars: Bar[] = [];
  const all = voices.map((_v, i) => i);
  const ownBars = quantised.map((q) => byBar(q.events));
  const lineBars = new Map<string, Map<number, ScoreEvent[]>>();
  const barOfLine = (members: number[], bar: number) => {
    const key = members.join(",");
    let list = lineBars.get(key);
    if (!list) lineBars.set(key, (list = byBar(lineOf(members))));
    return list.get(bar) ?? [];
  };
  const near = voices.map((v) => notesByStart(v.notes));
  for (let bar = 0; bar < barCount; bar++) {
    const active = all.filter((i) => (ownBars[i].get(bar) ?? []).some((e) => e.kind === "note"));
    if (!active.length) {
      bars.push({ bar, mode: "chord", parts: [] });
      continue;
    }
    const filled = new Map(active.map((i) => [i, fillBarRests(ownBars[i].get(bar) ?? [], bar, beatsPerBar, options.meter ?? "4/4")]));
    const rhythms = new Map(active.map((i) => [i, rhythmOf(filled.get(i)!)]));
    const part = (members: number[], stem: BarPart["stem"]): BarPart => {
      const events = fillBarRests(barOfLine(members, bar), bar, beatsPerBar, options.meter ?? "4/4");
      const onsets = events.filter((e) => e.kind === "note").map((e) => e.onsetBeat ?? e.startBeat);
      return {
        voices: members.map((m) => voices[m].voice),
        events,
        // Only the notes that can sound as a chord with the bar's events, in their voices' order.
        notes: members.flatMap((m) => near[m](onsets, grid)),
        stem,
      };
    };
    if (new Set(rhythms.values()).size === 1) {
      bars.push({ bar, mode: "chord", parts: [part(all, "auto")] });
      continue;
    }
    const mean = (i: number) => {
      const ps = filled.get(i)!.filter((e) => e.kind === "note").map((e) => e.pitch ?? 0);
      return ps.reduce((a, b) => a + b, 0) / ps.length;
    };
    const top = [...active].sort((a, b) => mean(b) - mean(a))[0];
    const upper = active.filter((i) => rhythms.get(i) === rhythms.get(top));
    const upperPart = part(upper, "up");
    const upperRests = upperPart.events.filter((e) => e.kind === "rest");
    // Each remaining rhythm gets a part of its own, so a held note is never cut by a moving voice.
    const rest = active.filter((i) => !upper.includes(i)).sort((a, b) => mean(b) - mean(a));
    const groups: number[][] = [];
    for (const i of rest) {
      const g = groups.find((members) => rhythms.get(members[0]) === rhythms.get(i));
      if (g) g.push(i);
      else groups.push([i]);
    }
    const lower = groups.map((g) => ({ ...part(g, "down"), hideRestsMatching: upperRests }));
    bars.push({ bar, mode: "split", parts: [upperPart, ...lower] });
  }
  return { bars, barCount, beatsPerBar };
}

// A rest of a part sharing its staff whose voices all go on sounding on the other staff while
// the rest lasts, and whose staff the other parts fill with notes meanwhile, is drawn invisible:
// the line has not stopped, it is written on the other staff, and a rest here would say it rests.
export function hideRestsSoundingElsewhere(bars: Bar[], elsewhere: StaffVoice[], options: GroupOptions = {}): Bar[] {
  const grid = options.grid ?? 0.25;
  const spans = (events: ScoreEvent[]) =>
    events.filter((e) => e.kind === "note").map((e) => [e.startBeat, e.startBeat + e.durationBeats] as const).sort((a, b) => a[0] - b[0]);
  const away = new Map(elsewhere.map((v) => [v.voice, spans(quantizeVoice(v.notes, { meter: options.meter, grid, key: options.key }).events)]));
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

// The notes of a part that sound as one chord with an event, lowest first.
export function chordTones(part: BarPart, event: ScoreEvent, grid: number): ScoreNote[] {
  if (event.kind !== "note") return [];
  const onset = event.onsetBeat ?? event.startBeat;
  const tones = part.notes.filter((n) => Math.abs(roundToGrid(n.start, grid) - onset) < 1e-6 || Math.abs(n.start - onset) <= ONSET_TOLERANCE);
  const seen = new Set<number>();
  return tones
    .sort((a, b) => a.pitch - b.pitch)
    .filter((n) => {
      const p = Math.round(n.pitch);
      if (seen.has(p)) return false;
      seen.add(p);
      return true;
    });
}

// Which chord tones of an event sound on past its end (a tie onward) and which began before it
// (a tie from the previous event). Only those notes carry ties, so chords of different sizes tie
// note by note. A lone tone is the line's own note and follows the event's ties.
export function toneTies(event: ScoreEvent, tones: ScoreNote[]): { onward: boolean; from: boolean }[] {
  const end = event.startBeat + event.durationBeats;
  const lone = tones.length === 1;
  return tones.map((t) => ({
    onward: (lone && !!event.tiedToNext) || t.start + t.duration > end + ONSET_TOLERANCE,
    from: (lone && !!event.tiedFromPrevious) || t.start < event.startBeat - ONSET_TOLERANCE,
  }));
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

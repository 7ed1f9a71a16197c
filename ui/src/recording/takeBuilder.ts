// Turns the key presses of a take into a single melody line: presses that start together and
// overlap mostly merge to their top note, and the highest sounding key wins each slice of time.
import type { Note } from "../playback/projectTypes";
import { appendAll, maxOf, minOf } from "../music/lists";

export const MIN_RECORDED_BEATS = 0.0625;

interface Press {
  pitch: number;
  on: number;
  off: number | null;
  velocity: number;
}

export interface TakeBuilderOptions {
  ts0Us: number;
  beat0: number;
  tempoBpm: number;
  useKeyVelocity: boolean;
}

// A binary heap of indices, the first by `before` on top; entries that no longer count are
// dropped as they surface.
class WinnerHeap {
  private items: number[] = [];

  constructor(private readonly before: (a: number, b: number) => boolean) {}

  push(i: number): void {
    const items = this.items;
    items.push(i);
    let at = items.length - 1;
    while (at > 0) {
      const up = (at - 1) >> 1;
      if (!this.before(items[at], items[up])) break;
      [items[at], items[up]] = [items[up], items[at]];
      at = up;
    }
  }

  // The first entry that still counts, or none.
  top(counts: (i: number) => boolean): number | undefined {
    const items = this.items;
    while (items.length && !counts(items[0])) {
      const last = items.pop()!;
      if (!items.length) break;
      items[0] = last;
      let at = 0;
      for (;;) {
        const l = 2 * at + 1;
        const r = l + 1;
        let best = at;
        if (l < items.length && this.before(items[l], items[best])) best = l;
        if (r < items.length && this.before(items[r], items[best])) best = r;
        if (best === at) break;
        [items[at], items[best]] = [items[best], items[at]];
        at = best;
      }
    }
    return items[0];
  }
}

export class TakeBuilder {
  private presses: Press[] = [];
  private held = new Map<number, Press>();
  lastBeat: number;
  sawChord = false;

  constructor(private readonly o: TakeBuilderOptions) {
    this.lastBeat = o.beat0;
  }

  beatOf(tsUs: number): number {
    return this.o.beat0 + ((tsUs - this.o.ts0Us) / 1_000_000) * (this.o.tempoBpm / 60);
  }

  // Answers whether another key was held when this one went down.
  noteOn(note: number, velocity: number, tsUs: number): boolean {
    const beat = this.beatOf(tsUs);
    const already = this.held.get(note);
    if (already) {
      already.off = beat;
      this.held.delete(note);
    }
    const overlap = this.held.size > 0;
    if (overlap) this.sawChord = true;
    const press: Press = { pitch: note, on: beat, off: null, velocity: this.o.useKeyVelocity ? velocity / 127 : 0.9 };
    this.presses.push(press);
    this.held.set(note, press);
    this.lastBeat = beat;
    return overlap;
  }

  noteOff(note: number, tsUs: number): void {
    const beat = this.beatOf(tsUs);
    const p = this.held.get(note);
    if (p) {
      p.off = beat;
      this.held.delete(note);
    }
    this.lastBeat = beat;
  }

  isHolding(): boolean {
    return this.held.size > 0;
  }

  // The take as notes with every open press ended at `endBeat`. Each step keeps to sorted
  // sweeps, so a take of thousands of notes is made as quickly as a short one.
  notesAt(endBeat: number): Note[] {
    const window = 0.12 * (this.o.tempoBpm / 60);
    const presses = this.presses.map((p) => ({ ...p, off: Math.max(p.on, p.off ?? endBeat) }));
    // Chord collapse with union-find over the pairs that start within the window of each other.
    const parent = presses.map((_, i) => i);
    const find = (i: number): number => {
      let r = i;
      while (parent[r] !== r) r = parent[r];
      while (parent[i] !== r) [parent[i], i] = [r, parent[i]];
      return r;
    };
    const byOn = presses.map((_, i) => i).sort((x, y) => presses[x].on - presses[y].on || x - y);
    for (let x = 0; x < byOn.length; x++) {
      const a = presses[byOn[x]];
      for (let y = x + 1; y < byOn.length && presses[byOn[y]].on - a.on <= window; y++) {
        const b = presses[byOn[y]];
        const overlap = Math.min(a.off, b.off) - Math.max(a.on, b.on);
        const shorter = Math.min(a.off - a.on, b.off - b.on);
        if ((shorter === 0 ? 1 : overlap / shorter) >= 0.6) parent[find(byOn[x])] = find(byOn[y]);
      }
    }
    const groups = new Map<number, (typeof presses)[number][]>();
    presses.forEach((p, i) => {
      const r = find(i);
      const group = groups.get(r);
      if (group) group.push(p);
      else groups.set(r, [p]);
    });
    const merged = [...groups.values()]
      .map((g) => {
        const top = g.reduce((best, p) => (p.pitch > best.pitch ? p : best), g[0]);
        return { pitch: top.pitch, velocity: top.velocity, on: minOf(g.map((p) => p.on)), off: maxOf(g.map((p) => p.off)) };
      })
      .sort((a, b) => a.on - b.on);
    // Skyline: the highest sounding press wins each slice between on and off beats (the first
    // of equal pitches). A press sounds through a slice from its on beat's cut to its off beat's.
    const cuts = [...new Set(merged.flatMap((p) => [p.on, p.off]))].sort((a, b) => a - b);
    const cutIndex = new Map(cuts.map((c, k) => [c, k]));
    const starting: number[][] = cuts.map(() => []);
    const ending: number[][] = cuts.map(() => []);
    merged.forEach((p, i) => {
      starting[cutIndex.get(p.on)!].push(i);
      ending[cutIndex.get(p.off)!].push(i);
    });
    const sounding = new Uint8Array(merged.length);
    const heap = new WinnerHeap((i, j) => merged[i].pitch > merged[j].pitch || (merged[i].pitch === merged[j].pitch && i < j));
    const out: { press: (typeof merged)[number]; on: number; off: number }[] = [];
    for (let k = 0; k + 1 < cuts.length; k++) {
      for (const i of starting[k]) {
        sounding[i] = 1;
        heap.push(i);
      }
      for (const i of ending[k]) sounding[i] = 0;
      const top = heap.top((i) => sounding[i] === 1);
      if (top === undefined) continue;
      const winner = merged[top];
      const a = cuts[k];
      const b = cuts[k + 1];
      const last = out[out.length - 1];
      if (last && last.press === winner && last.off === a) last.off = b;
      else out.push({ press: winner, on: a, off: b });
    }
    // Zero-length presses win no slice but still give a shortest note.
    for (const p of merged) if (p.off === p.on) out.push({ press: p, on: p.on, off: p.on });
    out.sort((x, y) => x.on - y.on);
    // A press shorter than the shortest note is lengthened, but never into the next one.
    const nextOn: (number | undefined)[] = new Array(out.length);
    for (let i = out.length - 2; i >= 0; i--) nextOn[i] = out[i + 1].on > out[i].on ? out[i + 1].on : nextOn[i + 1];
    return out.map((o, i) => {
      const next = nextOn[i];
      const room = next !== undefined ? next - o.on : MIN_RECORDED_BEATS;
      return {
        pitch: o.press.pitch,
        start: Math.max(0, o.on),
        duration: Math.max(o.off - o.on, Math.min(MIN_RECORDED_BEATS, room)),
        velocity: o.press.velocity,
      };
    });
  }

  snapshot(deviceBeat: number): Note[] {
    return this.notesAt(Math.max(this.lastBeat, deviceBeat));
  }

  finish(deviceBeat?: number): Note[] {
    return this.notesAt(deviceBeat ?? this.lastBeat);
  }
}

export interface BeatRange {
  startBeat: number;
  endBeat: number;
}

// What a take recorded from `startBeat` covers: from there to its last note's end.
export function takeSpan(take: Note[], startBeat: number): BeatRange {
  return { startBeat, endBeat: Math.max(startBeat, maxOf(take.map((n) => n.start + n.duration))) };
}

// Puts a take over the existing melody: notes before it are kept (cut at the start), notes it
// covers are replaced, notes after it are kept.
export function mergeTake(base: Note[], take: Note[], startBeat: number, cut?: Map<Note, Note>): Note[] {
  return mergeTakeOver(base, take, [takeSpan(take, startBeat)], cut);
}

// The same over the stretches a take was played in (a relocation leaves one before and one after
// it): the melody changes only there. Each stretch reaches at least to the end of the take's notes
// that start in it; a melody note sounding into one is cut at its start, or dropped when less than
// an eighth of a beat would remain. `cut`, when given, gets each cut note with the note it was.
export function mergeTakeOver(base: Note[], take: Note[], ranges: BeatRange[], cut?: Map<Note, Note>): Note[] {
  const sorted = ranges.map((r) => ({ ...r })).sort((a, b) => a.startBeat - b.startBeat);
  const byStart = [...take].sort((a, b) => a.start - b.start);
  // Stretches that overlap after they reach their notes' ends are one.
  const stretches: BeatRange[] = [];
  let next = 0;
  for (const r of sorted) {
    while (next < byStart.length && byStart[next].start < r.startBeat) next++;
    let end = r.endBeat;
    for (let i = next; i < byStart.length && byStart[i].start <= end; i++) end = Math.max(end, byStart[i].start + byStart[i].duration);
    const last = stretches[stretches.length - 1];
    if (last && r.startBeat <= last.endBeat) last.endBeat = Math.max(last.endBeat, end);
    else stretches.push({ startBeat: r.startBeat, endBeat: Math.max(r.startBeat, end) });
  }
  const out: Note[] = [];
  for (const n of base) {
    // The first stretch that ends after the note starts.
    let lo = 0;
    let hi = stretches.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (stretches[mid].endBeat <= n.start) lo = mid + 1;
      else hi = mid;
    }
    const s = stretches[lo];
    if (!s || n.start + n.duration <= s.startBeat) out.push(n);
    else if (n.start < s.startBeat) {
      const d = Math.max(MIN_RECORDED_BEATS, s.startBeat - n.start);
      if (s.startBeat - n.start >= 0.125) {
        const shorter = { ...n, duration: d };
        out.push(shorter);
        cut?.set(shorter, n);
      }
    }
  }
  appendAll(out, take);
  return out.sort((a, b) => a.start - b.start);
}

// The grid a recorded melody snaps to, in beats, from the default snap setting: "off" and "1/8"
// both snap to half beats.
export function takeSnapBeats(setting: string): number {
  return setting === "1/4" ? 1 : setting === "1/16" ? 0.25 : 0.5;
}

// Every note's start rounded to the grid; lengths and pitches stay.
export function snapTakeStarts(notes: Note[], grid: number): Note[] {
  return notes.map((n) => ({ ...n, start: Math.round(n.start / grid) * grid }));
}

export interface CountInBeat {
  beatInBar: number;
  strong: boolean;
  index: number;
  remaining: number;
}

type Clock = { now(): number; setTimeout(fn: () => void, ms: number): unknown; clearTimeout(id: unknown): void };
const realClock: Clock = {
  now: () => performance.now(),
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (id) => clearTimeout(id as ReturnType<typeof setTimeout>),
};

// Ticks every beat from its start time, so timer lateness does not add up.
export class BeatTimer {
  private timer: unknown = null;
  private running = false;
  private startAt = 0;
  private index = 0;

  constructor(
    private readonly bpm: number,
    private readonly onBeat: (index: number) => void,
    private readonly clock: Clock = realClock,
  ) {}

  get intervalMs(): number {
    return 60000 / Math.max(1, this.bpm);
  }

  start(): void {
    this.running = true;
    this.startAt = this.clock.now();
    this.index = 0;
    this.tick();
  }

  private tick(): void {
    this.onBeat(this.index);
    if (!this.running) return;
    this.index += 1;
    const due = this.startAt + this.index * this.intervalMs;
    this.timer = this.clock.setTimeout(() => this.tick(), Math.max(0, due - this.clock.now()));
  }

  stop(): void {
    this.running = false;
    if (this.timer !== null) this.clock.clearTimeout(this.timer);
    this.timer = null;
  }
}

// Counts `bars` bars at `bpm` meter beats a minute; completes on the downbeat after the last.
export function runCountIn(
  bars: number,
  beatsPerBar: number,
  bpm: number,
  onBeat: (beat: CountInBeat) => void,
  onComplete: () => void,
  clock: Clock = realClock,
): () => void {
  const perBar = Math.max(1, beatsPerBar);
  const total = Math.max(0, bars) * perBar;
  if (total === 0) {
    onComplete();
    return () => {};
  }
  const timer = new BeatTimer(
    bpm,
    (i) => {
      if (i >= total) {
        timer.stop();
        onComplete();
        return;
      }
      onBeat({ beatInBar: i % perBar, strong: i % perBar === 0, index: i, remaining: total - i });
    },
    clock,
  );
  timer.start();
  return () => timer.stop();
}

import { describe, expect, it } from "vitest";
import type { Note } from "../playback/projectTypes";
import { mergeTake, mergeTakeOver, runCountIn, snapTakeStarts, TakeBuilder, takeSnapBeats } from "./takeBuilder";

const at120 = (ms: number) => ms * 1000; // device microseconds
const builder = () => new TakeBuilder({ ts0Us: 0, beat0: 0, tempoBpm: 120, useKeyVelocity: false });
const simple = (notes: Note[]) => notes.map((n) => [n.pitch, +n.start.toFixed(3), +n.duration.toFixed(3)]);

describe("take builder", () => {
  it("C4 and E4 50 ms apart, released together, give one E4 spanning both", () => {
    const b = builder();
    b.noteOn(60, 100, at120(0));
    expect(b.noteOn(64, 100, at120(50))).toBe(true);
    b.noteOff(60, at120(500));
    b.noteOff(64, at120(500));
    expect(simple(b.finish())).toEqual([[64, 0, 1]]);
  });
  it("a held C4 under a short E4 comes back when the E4 ends", () => {
    const b = builder();
    b.noteOn(60, 100, at120(0));
    b.noteOn(64, 100, at120(250));
    b.noteOff(64, at120(500));
    b.noteOff(60, at120(1000));
    expect(simple(b.finish())).toEqual([
      [60, 0, 0.5],
      [64, 0.5, 0.5],
      [60, 1, 1],
    ]);
  });
  it("key velocity is used only when asked, and open presses end at the snapshot", () => {
    const b = new TakeBuilder({ ts0Us: 0, beat0: 4, tempoBpm: 120, useKeyVelocity: true });
    b.noteOn(67, 127, at120(0));
    const live = b.snapshot(b.beatOf(at120(250)));
    expect(live).toEqual([{ pitch: 67, start: 4, duration: 0.5, velocity: 1 }]);
    expect(b.finish()[0].duration).toBe(0.0625);
  });
  it("a press shorter than the shortest note is lengthened up to the next one, not into it", () => {
    const b = builder();
    b.noteOn(60, 100, at120(0));
    b.noteOff(60, at120(10)); // 0.02 beat
    b.noteOn(62, 100, at120(20)); // 0.04 beat
    b.noteOff(62, at120(30));
    b.noteOn(64, 100, at120(500));
    b.noteOff(64, at120(1000));
    expect(simple(b.finish())).toEqual([
      [60, 0, 0.04],
      [62, 0.04, 0.063],
      [64, 1, 1],
    ]);
  });
  it("a note played 60 ms before the downbeat starts 0.12 beat early, held at 0 from the song's start", () => {
    const early = new TakeBuilder({ ts0Us: at120(60), beat0: 8, tempoBpm: 120, useKeyVelocity: false });
    early.noteOn(60, 90, 0);
    early.noteOff(60, at120(560));
    expect(simple(early.finish())).toEqual([[60, 7.88, 1.12]]);
    const fromStart = new TakeBuilder({ ts0Us: at120(60), beat0: 0, tempoBpm: 120, useKeyVelocity: false });
    fromStart.noteOn(60, 90, 0);
    fromStart.noteOff(60, at120(560));
    expect(fromStart.finish()[0].start).toBe(0);
  });
});

describe("mergeTake", () => {
  const bar = (i: number, pitch = 60): Note => ({ pitch, start: i * 4, duration: 4, velocity: 0.8 });
  it("recording over bars 3 to 4 keeps bars 1-2 and 5-8", () => {
    const base = [0, 1, 2, 3, 4, 5, 6, 7].map((i) => bar(i));
    const take = [{ pitch: 72, start: 8, duration: 8, velocity: 0.9 }];
    expect(mergeTake(base, take, 8).map((n) => n.start)).toEqual([0, 4, 8, 16, 20, 24, 28]);
  });
  it("a take whose first note comes after its start replaces the melody from the start to its last note's end", () => {
    const base = [0, 1, 2, 3, 4, 5, 6, 7].map((i) => bar(i));
    const take = [{ pitch: 72, start: 8.5, duration: 7, velocity: 0.9 }];
    expect(mergeTake(base, take, 8).map((n) => [n.pitch, n.start])).toEqual([
      [60, 0],
      [60, 4],
      [72, 8.5],
      [60, 16],
      [60, 20],
      [60, 24],
      [60, 28],
    ]);
  });
  it("a melody note crossing into the take is cut there, or dropped when under an eighth would remain", () => {
    const take = [{ pitch: 72, start: 8, duration: 2, velocity: 0.9 }];
    expect(mergeTake([{ pitch: 60, start: 6, duration: 4, velocity: 0.8 }], take, 8)[0]).toMatchObject({ start: 6, duration: 2 });
    expect(mergeTake([{ pitch: 60, start: 7.9, duration: 1, velocity: 0.8 }], take, 8)).toEqual(take);
  });
  it("a take played in two stretches (a relocation forward) leaves the melody between them", () => {
    const base = [0, 1, 2, 3, 4, 5, 6, 7].map((i) => bar(i));
    // Played over beats 2-6 and, after the relocation, from 20; each stretch reaches its notes' ends.
    const take = [
      { pitch: 72, start: 2, duration: 4.5, velocity: 0.9 },
      { pitch: 74, start: 20, duration: 3, velocity: 0.9 },
    ];
    const merged = mergeTakeOver(base, take, [
      { startBeat: 20, endBeat: 22 },
      { startBeat: 2, endBeat: 6 },
    ]);
    expect(merged.map((n) => [n.pitch, n.start, n.duration])).toEqual([
      [60, 0, 2],
      [72, 2, 4.5],
      [60, 8, 4],
      [60, 12, 4],
      [60, 16, 4],
      [74, 20, 3],
      [60, 24, 4],
      [60, 28, 4],
    ]);
  });
});

describe("snap to grid after a take", () => {
  it.each([
    ["1/4", [0, 1, 2, 4]],
    ["1/16", [0.25, 1.25, 2.25, 3.75]],
    ["1/8", [0, 1.5, 2, 4]],
    ["off", [0, 1.5, 2, 4]],
  ])("the %s setting rounds starts to its grid", (setting, starts) => {
    const notes = [0.2, 1.3, 2.2, 3.8].map((start) => ({ pitch: 60, start, duration: 0.7, velocity: 0.8 }));
    const snapped = snapTakeStarts(notes, takeSnapBeats(setting));
    expect(snapped.map((n) => n.start)).toEqual(starts);
    expect(snapped.every((n) => n.duration === 0.7 && n.pitch === 60)).toBe(true);
  });
});

describe("count-in", () => {
  it("one bar of 6/8 at 120 gives six clicks 0.25 s apart, the first strong, and completes at 1.5 s", () => {
    let now = 0;
    const timers: { at: number; fn: () => void }[] = [];
    const clock = {
      now: () => now,
      setTimeout: (fn: () => void, ms: number) => timers.push({ at: now + ms, fn }),
      clearTimeout: () => {},
    };
    const beats: [number, boolean][] = [];
    let completedAt = -1;
    // 6/8 runs at tempo / quarters per beat = 120 / 0.5 = 240 meter beats a minute.
    runCountIn(1, 6, 240, (b) => beats.push([now, b.strong]), () => (completedAt = now), clock);
    while (timers.length) {
      const t = timers.shift()!;
      now = t.at;
      t.fn();
    }
    expect(beats).toEqual([
      [0, true],
      [250, false],
      [500, false],
      [750, false],
      [1000, false],
      [1250, false],
    ]);
    expect(completedAt).toBe(1500);
  });
});

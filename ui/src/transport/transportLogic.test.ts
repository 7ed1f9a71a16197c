import { describe, expect, it } from "vitest";
import type { Project } from "../playback/projectTypes";
import { frameDecision, loopActive, mediaTitle, positionReadout, runLimits, tapTempo, dragTempo, readoutDelayMs } from "./transportLogic";

const project = (end: number, extra: Partial<Project> = {}): Project => ({
  tempo: 120,
  timeSignature: [4, 4],
  key: null,
  scale: null,
  tracks: [{ id: "m", type: "melody", name: "Melody", muted: false, solo: false, instrument: "piano", notes: [{ pitch: 60, start: 0, duration: end, velocity: 0.8 }] }],
  ...extra,
});

describe("run limits and wrapping", () => {
  it("at 90 BPM a melody ending mid-bar runs to the bar end and ends there", () => {
    const p = project(6, { tempo: 90 });
    const limits = runLimits(p);
    expect(limits.songEnd).toBeCloseTo((8 * 60) / 90);
    expect(frameDecision(5.2, limits, false)).toEqual({ kind: "continue" });
    expect(frameDecision(5.34, limits, false)).toEqual({ kind: "end" });
  });
  it("at 90 BPM with loop on and no range the run wraps from the song end to 0", () => {
    const limits = runLimits(project(6, { tempo: 90 }));
    expect(frameDecision(5.34, limits, loopActive(true, project(6, { tempo: 90 }), 0))).toEqual({ kind: "wrap", to: 0 });
  });
  it.each([
    ["playing at beat 20 past a loop 8..16 plays to the end", 20, false],
    ["playing at beat 4 loops", 4, true],
  ])("%s", (_n, beat, looping) => {
    const p = project(30, { loopRangeBeats: { start: 8, end: 16 } });
    expect(loopActive(true, p, (beat * 60) / 120)).toBe(looping);
    const limits = runLimits(p);
    expect(frameDecision(8.01, limits, looping)).toEqual(looping ? { kind: "wrap", to: 4 } : { kind: "continue" });
  });
});

describe("tempo", () => {
  it("three taps 500 ms apart give 120; a tap 3 s later starts over", () => {
    let s = tapTempo([], 0);
    expect(s.status).toBe("Tap tempo: again…");
    s = tapTempo(s.taps, 500);
    expect(s.status).toBe("Tap tempo: once more…");
    s = tapTempo(s.taps, 1000);
    expect([s.bpm, s.status]).toEqual([120, "Tempo 120 BPM"]);
    s = tapTempo(s.taps, 4000);
    expect([s.bpm, s.status, s.taps]).toEqual([null, "Tap tempo: again…", [4000]]);
  });
  it("drag: 0.5 BPM a pixel, up is faster, held to 20..300", () => {
    expect([dragTempo(120, 100, 220), dragTempo(120, 100, 0), dragTempo(120, 0, 1000)]).toEqual([60, 170, 20]);
  });
});

describe("position readout", () => {
  it.each([
    ["100 BPM in 6/8, 3.25 beats in", (3.25 * 60) / 100, 100, [6, 8], "bars", true, "2.1.2"],
    ["4/4 beat 5.5 without sixteenths", 2.75, 120, [4, 4], "bars", false, "2.2"],
    ["clock time", 75.35, 120, [4, 4], "time", false, "1:15.2"],
    ["start", 0, 120, [4, 4], "bars", true, "1.1.1"],
  ] as const)("%s", (_n, secs, tempo, meter, mode, six, want) => {
    expect(positionReadout(secs, tempo, [...meter] as [number, number], mode, six)).toBe(want);
  });
  it("the readout waits for the next sixteenth, at least 8 ms", () => {
    expect(readoutDelayMs(0, 120)).toBeCloseTo(125);
    expect(readoutDelayMs(0.2485, 120)).toBe(8);
  });
});

describe("media title", () => {
  it.each([
    ["  My Song ", [{ name: "Melody" }], "My Song"],
    ["Untitled Project", [{ name: " Lead " }], "Lead"],
    ["", [], "Untitled"],
    // A title as short as the notices give names.
    ["N".repeat(1 << 20), [], "N".repeat(63) + "…"],
    ["Untitled Project", [{ name: "a" + "\u0301".repeat(400_000) }], "a" + "\u0301".repeat(31) + "…"],
  ])("%j", (name, tracks, want) => expect(mediaTitle(name, tracks)).toBe(want));
});

import { describe, expect, it } from "vitest";
import { PhraseDetector } from "./phraseDetection";

const steady = (count: number, pitch = 60) => Array.from({ length: count }, (_, i) => ({ pitch, start: i, duration: 1, velocity: 0.8 }));

describe("PhraseDetector", () => {
  it("a melody shorter than the minimum phrase gets nothing", async () => {
    expect(await PhraseDetector.detect(steady(3))).toEqual({ boundaries: [], boundaryProbabilities: [0, 0, 0], confidence: 1, method: "hybrid" });
    expect(PhraseDetector.isModelLoaded()).toBe(false);
  });

  it.each([
    { count: 16, indices: [], confidence: 1 },
    { count: 40, indices: [31], confidence: 0.5 },
    { count: 70, indices: [31, 63], confidence: 0.5 },
  ])("$count even notes split only at the maximum phrase length", async ({ count, indices, confidence }) => {
    const d = await PhraseDetector.detect(steady(count));
    expect(d.method).toBe("fallback");
    expect(d.boundaries.map((b) => b.noteIndex)).toEqual(indices);
    expect(d.boundaries.every((b) => b.type === "weak" && b.probability === 0)).toBe(true);
    expect(d.confidence).toBe(confidence);
  });

  it("a gap before a note makes it the one strong boundary", async () => {
    const notes = steady(16).map((n, i) => (i >= 10 ? { ...n, start: n.start + 4 } : n));
    const d = await PhraseDetector.detect(notes);
    expect(d.boundaries).toHaveLength(1);
    expect(d.boundaries[0]).toMatchObject({ noteIndex: 10, position: 14, probability: 1, type: "strong" });
    expect(d.boundaries[0].features.ioiScore).toBeCloseTo(20 / 3, 5);
    expect(d.boundaryProbabilities[9]).toBeCloseTo(1 / 6, 5);
    expect(d.boundaryProbabilities[11]).toBeCloseTo(1 / 6, 5);
    expect(d.confidence).toBe(1);
  });

  it("keeps candidates at least four notes apart", async () => {
    // Gaps before notes 5 and 7: the second is too close to the first.
    const notes = steady(16).map((n, i) => ({ ...n, start: n.start + (i >= 5 ? 4 : 0) + (i >= 7 ? 4 : 0) }));
    const d = await PhraseDetector.detect(notes);
    expect(d.boundaryProbabilities[7]).toBeGreaterThanOrEqual(0.5);
    expect(d.boundaries.map((b) => b.noteIndex)).toEqual([5]);
  });

  it("a held note between short ones adds 0.15", async () => {
    // Held past the next start, so the rests stay 0 and only the duration rule speaks.
    const notes = steady(8).map((n, i) => (i === 4 ? { ...n, duration: 2 } : n));
    const d = await PhraseDetector.detect(notes);
    expect(d.boundaryProbabilities[4]).toBeCloseTo(0.15, 10);
    expect(d.boundaryProbabilities.filter((p) => p > 0)).toHaveLength(1);
  });

  it.each([
    { meter: "abc", start: 2.05, metric: 0.5 },
    { meter: "abc", start: 1, metric: 0 },
    { meter: "4/4", start: 4, metric: 1.5 },
    { meter: "6/8", start: 3, metric: 0.5 },
  ])("metric score at $start in $meter is $metric", async ({ meter, start, metric }) => {
    const notes = [0, 0.5, 1, 1.5, 1.75].map((s) => ({ pitch: 60, start: s, duration: 0.25 }));
    notes.push({ pitch: 60, start, duration: 0.25 });
    notes.push({ pitch: 60, start: start + 0.25, duration: 0.25 });
    const d = await PhraseDetector.detect(notes, { meter, threshold: -1, minPhraseLength: 1 });
    expect(d.boundaries.find((b) => b.position === start)?.features.metricScore).toBe(metric);
  });
});

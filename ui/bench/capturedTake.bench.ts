// A long take from the plug-in made into a melody: the time should grow with the number of notes,
// not with its square (a take may hold 10,000 notes and more).
// Run: cd ui && npx vitest bench --run bench/capturedTake.bench.ts
import { bench, describe } from "vitest";
import { takeFromCapturedPhrase } from "../src/recording/capturedTake";

// `count` notes one after another, a sixteenth each at 120 a minute, over an octave.
function phrase(count: number): string {
  const notes = Array.from({ length: count }, (_, i) => ({ pitch: 60 + (i % 12), startBeats: i * 0.25, durationBeats: 0.2, velocity: 0.8 }));
  return JSON.stringify({ bpm: 120, timeSigNum: 4, timeSigDen: 4, originBeat: 0, notes });
}

describe("a captured take as a melody", () => {
  for (const count of [2500, 10000]) {
    const text = phrase(count);
    bench(`${count.toLocaleString("en-US")} notes`, () => {
      takeFromCapturedPhrase(text, false);
    }, { iterations: 3, warmupIterations: 1 });
  }
});

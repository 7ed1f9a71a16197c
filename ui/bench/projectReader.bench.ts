// The project reader on files whose tracks all share one id, every id but the first made anew:
// the time should grow with the number of tracks, not with its square.
// Run: cd ui && npx vitest bench --run bench/projectReader.bench.ts
import { bench, describe } from "vitest";
import { parseProjectFile } from "../src/project/projectFile";

function sameIdFile(count: number): Uint8Array {
  const track = (i: number) => ({
    id: "melody",
    type: i === 0 ? "melody" : "harmony",
    name: i === 0 ? "Melody" : `Harmony ${i}`,
    notes: [{ pitch: 48 + (i % 24), start: 0, duration: 1, velocity: 0.8 }],
    muted: false,
    solo: false,
    visible: true,
    instrument: "piano",
  });
  return new TextEncoder().encode(
    JSON.stringify({
      version: "1.0.0",
      fileType: "lumivox-project",
      name: "One id",
      createdAt: "2025-01-01T00:00:00.000Z",
      savedAt: "2025-01-01T00:00:00.000Z",
      project: { tempo: 120, timeSignature: [4, 4], key: null, scale: null, tracks: Array.from({ length: count }, (_, i) => track(i)) },
      harmonySettings: { preset: "simple-harmony-3rds", resultHandling: "replace", voices: 1, placement: "below" },
      generationConfig: {},
      appState: { scaleLockEnabled: false, keySource: "auto", lastDetectedFingerprint: "", keyConfidence: null, selectedInstrument: "piano" },
    }),
  );
}

describe("opening a file of tracks that share one id", () => {
  for (const count of [2000, 20000]) {
    const bytes = sameIdFile(count);
    bench(`${count.toLocaleString("en-US")} tracks`, () => {
      const r = parseProjectFile(bytes);
      if (!r.success || r.data.project.tracks.length !== count) throw new Error("the file did not open whole");
    }, { iterations: 5, warmupIterations: 1 });
  }
});

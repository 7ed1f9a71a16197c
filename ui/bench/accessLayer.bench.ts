// The screen-reader layer's look for the notes in view, one frame's worth, over a track of 1,000,
// 10,000 and (past what a track holds, to show the trend) 100,000 notes seen 30 beats at a time:
// the time should stay with the notes in view, not grow with the track.
// Run: cd ui && npx vitest bench --run bench/accessLayer.bench.ts
import { bench, describe } from "vitest";
import { cellsInView } from "../src/piano-roll/accessLayer";
import type { Note } from "../src/playback/projectTypes";

const g = { rowHeight: 20, pixelsPerBeat: 40 };

describe.each([1000, 10000, 100000])("a frame over %i notes", (count) => {
  const notes: Note[] = Array.from({ length: count }, (_, i) => ({ pitch: 48 + ((i * 7) % 36), start: i * 0.5, duration: 0.5, velocity: 0.8 }));
  // The view: 30 beats wide, the middle of the song, every row of the notes.
  const box = { x: (count / 4) * 40, y: (108 - 84) * 20, w: 30 * 40, h: 36 * 20 };
  const scene = { g, contentWidth: count * 20 + 400, box, tracks: [{ id: "m", notes, audible: true }], selected: new Set<string>(), playingBeat: null, playbackStartBeats: null, keep: null, nameNote: String };
  bench("the notes in view", () => {
    cellsInView(scene);
  });
});

import { describe, expect, it } from "vitest";
import type { Project, Track } from "../playback/projectTypes";
import { testNote, testProject, testTrack } from "../project/testProject";
import { hasHarmony, liveArrangementText, liveDigest } from "./liveArrangement";

const note = (pitch: number, start: number, duration: number) => testNote(pitch, start, duration, 0.8);
const track = testTrack;
const project = (tracks: Track[], tempo = 120): Project => testProject(tracks, { tempo });

interface LiveNote {
  startBeats: number;
  durationBeats: number;
  pitch: number;
  velocity: number;
  voice: number;
}
const live = (p: Project) => JSON.parse(liveArrangementText(p)!) as { perPartChannels: boolean; notes: LiveNote[] };
const heard = (p: Project) => live(p).notes.map((n) => [n.pitch, n.startBeats, n.durationBeats]);

const melody = () => track("m", "melody", [note(60, 0, 1), note(62, 1, 1)]);
const harmony = (extra: Partial<Track> = {}) => track("h", "harmony", [note(55, 0, 2)], extra);

describe("the live arrangement", () => {
  it.each([
    ["a melody alone has none", [melody()], false],
    ["an empty harmony track is none", [melody(), track("h", "harmony", [])], false],
    ["a generated harmony is one", [melody(), harmony()], true],
    ["a counter-melody is one", [melody(), track("c", "counter", [note(67, 0, 1)])], true],
  ] as const)("%s", (_name, tracks, want) => {
    const p = project([...tracks]);
    expect(hasHarmony(p)).toBe(want);
    expect(liveArrangementText(p) !== null).toBe(want);
  });

  it("every audible track goes out in beats from bar 1, the melody included, on one channel", () => {
    const out = live(project([melody(), harmony()], 90));
    expect(out.perPartChannels).toBe(false);
    expect(heard(project([melody(), harmony()], 90))).toEqual([
      [60, 0, 1],
      [55, 0, 2],
      [62, 1, 1],
    ]);
    expect(out.notes.every((n) => n.velocity > 0 && n.velocity <= 1)).toBe(true);
    expect(new Set(out.notes.map((n) => n.voice))).toEqual(new Set([0, 2]));
  });

  it.each([
    ["a muted melody stays out", [track("m", "melody", melody().notes, { muted: true }), harmony()], [55]],
    ["a soloed harmony plays alone", [melody(), harmony({ solo: true })], [55]],
    ["a muted harmony leaves the melody", [melody(), harmony({ muted: true })], [60, 62]],
  ] as const)("%s", (_name, tracks, pitches) => {
    expect(live(project([...tracks])).notes.map((n) => n.pitch)).toEqual(pitches);
  });

  it("a doubled guitar sounds each of its notes once", () => {
    const p = project([melody(), harmony({ instrument: "distorted-guitar" })]);
    expect(heard(p)).toEqual([
      [60, 0, 1],
      [55, 0, 2],
      [62, 1, 1],
    ]);
  });

  it("a repeated note ends exactly where the next one starts at a tempo whose seconds are inexact", () => {
    const notes = Array.from({ length: 40 }, (_, i) => note(64, i / 3, 1 / 3));
    for (const tempo of [97, 133, 61]) {
      const out = live(project([track("m", "melody", notes), harmony()], tempo)).notes.filter((n) => n.pitch === 64);
      for (let i = 0; i + 1 < out.length; i++) {
        // The plug-in sends a note-off at start + duration; it must not fall after the next note-on.
        expect(out[i].startBeats + out[i].durationBeats).toBe(out[i + 1].startBeats);
      }
      expect(out[39].startBeats).toBeCloseTo(13, 5);
    }
  });
});

describe("liveDigest", () => {
  // The plug-in computes the same fingerprint of the arrangement it holds (live_fingerprint), so
  // that a panel that opens can tell it from its own: these values are pinned on both sides.
  it.each([
    ['{"perPartChannels":false,"notes":[{"startBeats":0,"durationBeats":1,"pitch":60,"velocity":0.8,"voice":0}]}', "106-f7aa9e0f-3d5c65b0"],
    [null, "none"],
  ])("%s gives %s", (text, fingerprint) => {
    expect(liveDigest(text)).toBe(fingerprint);
  });
});

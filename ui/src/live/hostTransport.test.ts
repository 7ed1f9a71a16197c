import { describe, expect, it } from "vitest";
import { hostPlayheadSeconds, readHostTransport } from "./hostTransport";

describe("the host's transport", () => {
  it.each([
    ["a rolling host", { playing: true, beats: 6 }, { playing: true, beats: 6 }],
    ["a stopped host", { playing: false, beats: 0 }, { playing: false, beats: 0 }],
    ["beats that are no number", { playing: true, beats: "6" }, null],
    ["a position that is not finite", { playing: true, beats: Number.NaN }, null],
    ["no playing state", { beats: 1 }, null],
    ["nothing", null, null],
  ] as const)("%s", (_name, payload, want) => {
    expect(readHostTransport(payload)).toEqual(want);
  });

  it.each([
    ["beat 6 at 120 bpm is 3 s", 6, 120, 3],
    ["beat 6 at 90 bpm is 4 s", 6, 90, 4],
    ["a count-in before beat 0 holds the start", -2, 120, 0],
  ])("%s", (_name, beats, tempo, seconds) => {
    expect(hostPlayheadSeconds({ playing: true, beats }, tempo)).toBe(seconds);
  });
});

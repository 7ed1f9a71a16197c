import { describe, expect, it } from "vitest";
import { trackColorName, trackColorSet } from "./trackColors";
import type { Track } from "../playback/projectTypes";

const track = (id: string, type: Track["type"]): Track => ({ id, type, name: id, notes: [], muted: false, solo: false, visible: true, instrument: "piano" }) as Track;

describe("track colours", () => {
  it("give harmony tracks the four sets in turn by their place among the harmony tracks", () => {
    const tracks = [track("m", "melody"), ...Array.from({ length: 6 }, (_, i) => track(`h${i}`, "harmony")), track("c", "counter")];
    expect(tracks.map((t) => trackColorName(t, tracks))).toEqual(["melody", "harmony-1", "harmony-2", "harmony-3", "harmony-4", "harmony-1", "harmony-2", "counter"]);
    expect(trackColorSet(tracks[6], tracks).color).toBe("--track-color-harmony-2");
  });

  it("follow the tracks when the list changes", () => {
    const before = [track("m", "melody"), track("a", "harmony"), track("b", "harmony")];
    const after = [before[0], before[2]];
    expect([trackColorName(before[2], before), trackColorName(before[2], after)]).toEqual(["harmony-2", "harmony-1"]);
  });
});

import { describe, expect, it } from "vitest";
import type { ViewTrack } from "./NotationView";
import { editedTracks, inputTrack } from "./scoreModel";

const track = (id: string, type: string, pitches: number[]): ViewTrack => ({
  id,
  name: id,
  type,
  notes: pitches.map((pitch, i) => ({ pitch, start: i, duration: 1 })),
});

describe("the track changes an edit of some notes makes", () => {
  const tracks = [track("mel", "melody", [72, 74, 76]), track("alto voice", "harmony", [64, 65]), track("bass", "harmony", [48])];

  it("edits each track that holds a chosen note with its own indices, and only those tracks", () => {
    const seen: [string, number[]][] = [];
    const changes = editedTracks(tracks, ["alto voice 1", "mel 2", "alto voice 0", "bad"], (notes, indices, trackId) => {
      seen.push([trackId, indices]);
      return notes.filter((_n, i) => !indices.includes(i));
    });
    expect(seen).toEqual([
      ["alto voice", [1, 0]],
      ["mel", [2]],
    ]);
    expect(changes.map((c) => [c.trackId, c.notes.map((n) => n.pitch)])).toEqual([
      ["alto voice", []],
      ["mel", [72, 74]],
    ]);
  });
});

describe("the track new notes go to", () => {
  const shown = [track("h1", "harmony", [60]), track("mel", "melody", [72]), track("h2", "harmony", [55])];
  it.each([
    ["the selected track", "h2", "h2"],
    ["the melody when none is selected", null, "mel"],
    ["the melody when the selected one is not shown", "gone", "mel"],
  ])("%s", (_name, selected, expected) => {
    expect(inputTrack(shown, selected)?.id).toBe(expected);
  });
  it("the first shown track when there is no melody, none when nothing is shown", () => {
    expect(inputTrack([shown[0], shown[2]], undefined)?.id).toBe("h1");
    expect(inputTrack([], "h1")).toBeUndefined();
  });
});

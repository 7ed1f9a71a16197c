import { beforeEach, describe, expect, it } from "vitest";
import { clearAll } from "../generation/generateActions";
import { transposeSong } from "../key/keyMoves";
import { importFile } from "../midi/importFile";
import { jsonMelodyToMidi } from "../midi/midiImport";
import { chordMenuMemory, clearChordMenuMemory } from "../music/alternatives";
import type { Note, Track } from "../project/types";
import { projectState } from "../project/projectStore";
import { commitTakeIntoProject } from "../recording/commitTake";

const note = (pitch: number, start: number): Note => ({ pitch, start, duration: 1, velocity: 0.8 });
const track = (id: string, type: Track["type"], notes: Note[]): Track => ({ id, type, name: id, notes, muted: false, solo: false, visible: true, instrument: "piano" });
const melodyFile = (name: string) => {
  const bytes = jsonMelodyToMidi({ tempo: 90, timeSignature: [3, 4], notes: [60, 62, 64, 65].map((p, i) => note(p, i)) });
  return { name, size: bytes.byteLength, arrayBuffer: async () => new Uint8Array(bytes).slice().buffer } as unknown as File;
};

// A song with harmony whose chord at beat 0 was opened in the readout and changed.
function songWithAChangedChord() {
  clearChordMenuMemory();
  const s = projectState();
  s.setProject({
    ...s.project,
    tempo: 90,
    tracks: [track("melody", "melody", [note(72, 0), note(74, 1)]), track("harmony-1", "harmony", [note(64, 0), note(65, 1)])],
  });
  chordMenuMemory.put({
    key: "v1|0.000000|1.000000",
    originalLabel: "C",
    originalLabels: {},
    originalStack: [{ trackId: "harmony-1", start: 0, duration: 1, pitch: 67 }],
    originalSegment: { rootPitchClass: 0, pitchClasses: [0, 4, 7], quality: "major" },
    alternatives: [],
  } as never);
}

describe("the chord menus remembered page-wide", () => {
  beforeEach(songWithAChangedChord);

  it.each([
    { what: "clearing", replace: async () => clearAll() },
    { what: "transposing the song", replace: async () => void transposeSong(2) },
    { what: "importing", replace: async () => void (await importFile(melodyFile("reel.mid"))) },
    { what: "committing a recording", replace: async () => commitTakeIntoProject([note(72, 0)], [note(60, 1), note(62, 2)], [{ startBeat: 1, endBeat: 1 }]) },
  ])("are forgotten by $what, which replaces the song's notes wholesale", async ({ replace }) => {
    expect(chordMenuMemory.list()).toHaveLength(1);
    await replace();
    expect(chordMenuMemory.list()).toHaveLength(0);
  });

  it("stay when an import is cancelled at its question, as nothing changed", async () => {
    const r = await importFile(melodyFile("reel.mid"), { confirmReplace: () => false });
    expect(r).toEqual({ success: false, cancelled: true });
    expect(chordMenuMemory.list()).toHaveLength(1);
  });

  it("a committed take replaces the melody where it was played and takes the harmony away", () => {
    commitTakeIntoProject([note(72, 0), note(74, 1), note(76, 2)], [note(60, 1)], [{ startBeat: 1, endBeat: 1 }]);
    const tracks = projectState().project.tracks;
    expect(tracks.map((t) => t.type)).toEqual(["melody"]);
    expect(tracks[0].notes.map((n) => [n.pitch, n.start])).toEqual([[72, 0], [60, 1], [76, 2]]);
  });
});

// @vitest-environment node
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { melodyAsStruck, onsetWindow, struckInNoteOrder } from "./onsets";

type Triple = [number, number, number];
interface Case {
  name: string;
  tempo: number;
  melody: Triple[];
  struck: Triple[] | null;
}

// The engine's melody-line test reads the same cases.
const fixture = JSON.parse(readFileSync(join(__dirname, "../../../cantor-core/tests/fixtures/struck_onsets.json"), "utf8")) as { cases: Case[] };
const notes = (list: Triple[]) => list.map(([pitch, start, duration]) => ({ pitch, start, duration, velocity: 0.8 }));

describe("a melody's onsets as the engine strikes them", () => {
  it.each(fixture.cases)("$name", ({ melody, tempo, struck }) => {
    const given = notes(melody);
    const read = melodyAsStruck(given, tempo);
    expect(read).toEqual(struck === null ? undefined : notes(struck));
    expect(given).toEqual(notes(melody));
    if (read) expect(melodyAsStruck(read, tempo)).toBeUndefined();
  });

  it("holds the window to 0.03 s, at 120 BPM where the tempo is no positive number", () => {
    const windows = [120, 60, 90, 0, -5, Number.NaN, Number.POSITIVE_INFINITY].map(onsetWindow);
    [0.06, 0.03, 0.045, 0.06, 0.06, 0.06, 0.06].forEach((beats, i) => expect(windows[i]).toBeCloseTo(beats, 12));
  });

  it("orders the struck notes as a project does, each with its index in the melody", () => {
    const given = notes([[74, 0, 1], [66, 1 / 480, 1], [79, 1, 1], [62, 1 + 2 / 480, 1], [71, 1 + 1 / 480, 1]]);
    const read = struckInNoteOrder(given, 120);
    expect(read?.indices).toEqual([1, 0, 3, 4, 2]);
    expect(read?.notes.map((n) => [n.pitch, n.start])).toEqual([[66, 0], [74, 0], [62, 1], [71, 1], [79, 1]]);
    expect(struckInNoteOrder(notes([[62, 0, 1], [64, 1, 1]]), 120)).toBeUndefined();
  });
});

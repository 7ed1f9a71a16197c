// @vitest-environment node
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { heardLine, melodyAsStruck, melodyLine, onsetWindow, struckInNoteOrder } from "./onsets";

type Triple = [number, number, number];
interface Case {
  name: string;
  tempo: number;
  melody: Triple[];
  struck: Triple[] | null;
}

interface LineCase {
  name: string;
  melody: Triple[];
  line: Triple[];
  line_note_of: number[];
  entering: number[];
  whole: boolean;
}

// The engine's melody-line test reads the same cases.
const fixtures = join(__dirname, "../../../cantor-core/tests/fixtures");
const fixture = JSON.parse(readFileSync(join(fixtures, "struck_onsets.json"), "utf8")) as { cases: Case[] };
const lines = JSON.parse(readFileSync(join(fixtures, "melody_lines.json"), "utf8")) as { cases: LineCase[] };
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

describe("a melody's line as the engine reads it", () => {
  it.each(lines.cases)("$name", ({ melody, line, line_note_of, entering, whole }) => {
    const read = melodyLine(notes(melody));
    expect(read.whole).toBe(whole);
    expect(read.notes).toEqual(notes(line));
    expect(read.lineNoteOf).toEqual(line_note_of);
    // Each line note is the melody note struck there; the others enter beside the line or are struck under it.
    read.indices.forEach((i, k) => expect([melody[i][0], melody[i][1]]).toEqual([line[k][0], line[k][1]]));
    const besideOnsets = melody.flatMap(([, start], i) => (Math.abs(line[line_note_of[i]][1] - start) > 1e-6 ? [i] : []));
    expect(besideOnsets.sort((a, b) => melody[a][1] - melody[b][1] || a - b)).toEqual(entering);
  });

  it("strikes a rolled double stop first, as the engine does", () => {
    const rolled = notes([[74, 0, 1], [66, 1 / 480, 1 - 1 / 480], [76, 1, 1]]);
    const read = heardLine(rolled, 120);
    expect(read.notes).toEqual(notes([[74, 0, 1], [76, 1, 1]]));
    expect(read.indices).toEqual([0, 2]);
    expect(read.lineNoteOf).toEqual([0, 0, 1]);
  });
});

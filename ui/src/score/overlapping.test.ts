// A track may sound two notes at once: a note held under a moving line, a note lengthened onto the
// next one's time, a double stop whose notes end apart. The score written from it, drawn, in
// MusicXML and as MuseScore reads that file, holds exactly the track's notes: each pitch at its
// start for its whole length over its ties, and no note it does not hold.
import { beforeAll, describe, expect, it, vi } from "vitest";
import { drawnNotes, museScoreNotes, musicXmlNotes, noteDifferences, type DrawnHead } from "../../tests/support/score-notes.mjs";
import { schemaErrors } from "../../tests/support/score-tools.mjs";
import { engraveScore } from "./engrave";
import { writeMusicXml } from "./export/musicxml";
import { beatsPerBarOfMeter, WARN } from "./quantize";
import type { EngraveWarning, ScoreNote } from "./types";

beforeAll(() => {
  HTMLCanvasElement.prototype.getContext = (() => null) as never;
  vi.spyOn(console, "warn").mockImplementation(() => {});
});

type Row = [pitch: number, start: number, duration: number];
const track = (id: string, rows: Row[]): ScoreNote[] => rows.map(([pitch, start, duration], i) => ({ pitch, start, duration, ref: `${id} ${i}` }));

const cases: { name: string; meter: string; voices: ScoreNote[][] }[] = [
  {
    name: "a note held under a moving line, over the bar line",
    meter: "4/4",
    voices: [track("m", [[67, 0, 6], [72, 0, 1], [74, 1, 1], [76, 2, 1], [77, 3, 1], [79, 4, 1], [81, 5, 1], [72, 6, 2]])],
  },
  {
    name: "a note held on over the bar line where the line above it stops",
    meter: "4/4",
    voices: [track("m", [[60, 0, 8], [72, 0, 1], [74, 1, 1], [76, 2, 1], [77, 3, 1]])],
  },
  {
    name: "a note lengthened onto the next one's time, past the bar line",
    meter: "3/4",
    voices: [track("m", [[72, 0, 1], [74, 1, 2.5], [76, 2, 1], [77, 3, 1], [79, 4, 2], [77, 6, 3]])],
  },
  {
    name: "a pickup, then a double stop whose upper note is held over the bar line",
    meter: "6/8",
    voices: [track("m", [[69, 2.5, 0.5], [74, 3, 1.5], [73, 4.5, 1], [74, 5.5, 2], [66, 5.5, 0.5], [71, 6, 1], [69, 7.5, 1.5]])],
  },
  {
    name: "a pickup, then a note dragged onto the held one's time",
    meter: "4/4",
    voices: [track("m", [[67, 3, 1], [74, 7, 2], [71, 7.5, 1], [72, 8.5, 0.5], [74, 9, 3]])],
  },
  {
    name: "a double stop whose lower note is held, in 3/4",
    meter: "3/4",
    voices: [track("m", [[76, 0, 1], [72, 0, 3], [77, 1, 1], [79, 2, 1], [81, 3, 3]])],
  },
  {
    name: "a harmony track holding its bass under its own moving notes",
    meter: "4/4",
    voices: [track("m", [[72, 0, 2], [74, 2, 2], [76, 4, 4]]), track("h", [[48, 0, 8], [55, 1, 1], [52, 2, 1], [55, 3, 3]])],
  },
  {
    name: "a voice held over the bar line while the other falls silent",
    meter: "4/4",
    voices: [track("m", [[72, 0, 8]]), track("h", [[67, 2, 1], [65, 3, 1]])],
  },
  {
    name: "two voices held into the next bar from different onsets",
    meter: "4/4",
    voices: [track("m", [[76, 2, 6]]), track("h", [[72, 3, 5]])],
  },
];

// The facts the drawing marks on its noteheads.
const drawnHeads = (div: HTMLElement): DrawnHead[] =>
  [...div.querySelectorAll("[data-lv-ref]")].map((el) => ({
    ref: el.getAttribute("data-lv-ref")!,
    value: el.getAttribute("data-lv-value")!,
    bar: Number(el.getAttribute("data-lv-bar")),
    beat: Number(el.getAttribute("data-lv-beat")),
    tie: el.getAttribute("data-lv-tie"),
  }));

const sorted = (voices: ScoreNote[][]) =>
  voices.flat().map(({ pitch, start, duration }) => ({ pitch, start, duration })).sort((a, b) => a.start - b.start || a.pitch - b.pitch || a.duration - b.duration);

describe("a score of notes that sound together with different lengths", () => {
  it.each(cases)("$name: the MusicXML passes the schema and holds the track's notes", ({ meter, voices }) => {
    const xml = writeMusicXml(voices, { meter });
    expect(schemaErrors(xml)).toBeNull();
    const read = musicXmlNotes(xml);
    expect(read.problems).toEqual([]);
    expect(noteDifferences(sorted(voices), read.notes)).toEqual([]);
    expect(noteDifferences(sorted(voices), museScoreNotes(xml))).toEqual([]);
  });

  it.each(cases)("$name: the drawing holds the track's notes", ({ meter, voices }) => {
    const div = document.createElement("div");
    document.body.appendChild(div);
    try {
      engraveScore(div, voices, { meter });
      const heads = drawnHeads(div);
      const byRef = Object.fromEntries(voices.flat().map((n) => [n.ref!, n]));
      const drawn = drawnNotes(heads, byRef, beatsPerBarOfMeter(meter));
      expect(drawn.problems).toEqual([]);
      expect(noteDifferences(sorted(voices), drawn.notes)).toEqual([]);
    } finally {
      div.remove();
    }
  });
});

// A track sounding more notes of different lengths at once than its four lines on a staff: each
// note is written, at its start; a held note cut to fit is written to where its line goes on, and
// the warnings tell of it in its bar.
describe("more notes of different lengths at once than a staff's four lines", () => {
  it.each([
    {
      name: "five struck together, then a note where the first ends",
      meter: "4/4",
      voices: [track("m", [[72, 0, 1], [69, 0, 2], [67, 0, 3], [64, 0, 4], [60, 0, 6], [74, 1, 3]])],
      written: { "m 4": 4 },
      bars: [0],
    },
    {
      name: "five struck together after a pickup in 3/4, beside a melody",
      meter: "3/4",
      voices: [track("m", [[79, 2, 1], [81, 3, 3]]), track("h", [[76, 3, 1], [72, 3, 1.5], [69, 3, 2], [65, 3, 2.5], [62, 3, 3]])],
      written: { "h 4": 2.5 },
      bars: [1],
    },
  ])("$name", ({ meter, voices, written, bars }) => {
    const want = voices.flat().map(({ pitch, start, duration, ref }) => ({ pitch, start, duration: written[ref as keyof typeof written] ?? duration }));
    const byRef = Object.fromEntries(voices.flat().map((n) => [n.ref!, n]));
    const report = { warnings: [] as EngraveWarning[], noteCount: 0 };
    const xml = writeMusicXml(voices, { meter, report });
    expect(schemaErrors(xml)).toBeNull();
    const read = musicXmlNotes(xml);
    expect(read.problems).toEqual([]);
    expect(noteDifferences(sorted([want]), read.notes)).toEqual([]);
    const cutIn = (warnings: EngraveWarning[]) => warnings.filter((w) => w.reason === WARN.cutShort).map((w) => w.bar);
    expect(cutIn(report.warnings)).toEqual(bars);

    const div = document.createElement("div");
    document.body.appendChild(div);
    try {
      const result = engraveScore(div, voices, { meter });
      const heads = drawnHeads(div);
      const drawn = drawnNotes(heads, byRef, beatsPerBarOfMeter(meter));
      expect(drawn.problems).toEqual([]);
      expect(noteDifferences(sorted([want]), drawn.notes)).toEqual([]);
      expect(cutIn(result.warnings)).toEqual(bars);
    } finally {
      div.remove();
    }
  });
});

// @vitest-environment node
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { museScoreNoteCount, schemaErrors } from "../../../tests/support/score-tools.mjs";
import { deriveNotationKey } from "../../music";
import type { EngraveWarning, ScoreNote } from "../types";
import { stripControlCharacters, writeMusicXml, type MusicXmlOptions } from "./musicxml";

const n = (pitch: number, start: number, duration: number, extra: Partial<ScoreNote> = {}): ScoreNote => ({ pitch, start, duration, ...extra });
const goldenDir = fileURLToPath(new URL("./golden", import.meta.url));

const cases: [string, ScoreNote[][], MusicXmlOptions][] = [
  ["empty", [], { title: "Nothing yet" }],
  ["three-quarters-in-three-four", [[n(67, 0, 1), n(69, 1, 1), n(71, 2, 1)]], { meter: "3/4", tempo: 100 }],
  [
    "chord-with-marks",
    [[n(60, 0, 1, { articulation: "staccato", slur: "start" }), n(64, 0, 1), n(67, 0, 1), n(62, 1, 1, { slur: "stop" }), n(65, 1, 1), n(69, 1, 1)]],
    {},
  ],
  ["tie-across-the-bar", [[n(72, 2, 5)]], {}],
  [
    "split-parts-dynamics-and-triplets",
    [
      [n(74, 0, 1, { dynamic: "mf" }), n(75, 1, 1), n(77, 2, 1 / 3), n(79, 2 + 1 / 3, 1 / 3), n(81, 2 + 2 / 3, 1 / 3), n(82, 3, 1, { articulation: "accent" })],
      [n(62, 0, 4)],
      [n(58, 0, 2), n(57, 2, 2)],
      [n(43, 0, 4), n(41, 4, 4, { dynamic: "p" })],
    ],
    { key: deriveNotationKey("A#", "major"), title: "Split & folded <key>" },
  ],
];

describe("MusicXML writer", () => {
  it.each(cases)("%s matches its golden file, passes the schema and imports into MuseScore", (name, voices, options) => {
    const report = { warnings: [] as EngraveWarning[], noteCount: -1 };
    const xml = writeMusicXml(voices, { ...options, report });
    const path = join(goldenDir, `${name}.musicxml`);
    if (process.env.LUMIVOX_UPDATE_GOLDEN || !existsSync(path)) {
      mkdirSync(goldenDir, { recursive: true });
      writeFileSync(path, xml);
    }
    expect(xml).toBe(readFileSync(path, "utf8"));
    expect(schemaErrors(xml)).toBeNull();
    expect(museScoreNoteCount(xml)).toBe(report.noteCount);
  });

  it("writes an empty score as one measure with a treble clef", () => {
    const xml = writeMusicXml([]);
    expect(xml.match(/<measure /g)).toHaveLength(1);
    expect(xml).toContain("<clef><sign>G</sign><line>2</line></clef>");
    expect(xml).toContain("<work-title>Lumivox arrangement</work-title>");
  });

  it("writes three quarters in 3/4 with the attributes on the first measure only", () => {
    const xml = writeMusicXml([[n(67, 0, 1), n(69, 1, 1), n(71, 2, 1), n(72, 3, 3)]], { meter: "3/4" });
    const measures = xml.split("<measure ").slice(1);
    expect(measures).toHaveLength(2);
    expect(measures[0].match(/<pitch>/g)).toHaveLength(3);
    expect(measures[0].match(/<duration>96<\/duration>/g)).toHaveLength(3);
    expect(measures[1]).not.toContain("<attributes>");
    expect(xml.match(/<divisions>96<\/divisions>/g)).toHaveLength(1);
  });

  it("puts chord before pitch and the marks on the first chord tone only", () => {
    const xml = writeMusicXml([[n(60, 0, 1, { articulation: "tenuto", slur: "start" }), n(64, 0, 1), n(67, 0, 1)]]);
    const notes = xml.split("<note>").slice(1, 4);
    expect(notes[0]).not.toContain("<chord/>");
    expect(notes[1].indexOf("<chord/>")).toBeLessThan(notes[1].indexOf("<pitch>"));
    expect(notes[2].indexOf("<chord/>")).toBeLessThan(notes[2].indexOf("<pitch>"));
    expect(notes[0]).toContain("<tenuto/>");
    expect(notes[0]).toContain('<slur type="start" number="1"/>');
    expect(notes.slice(1).join("")).not.toMatch(/tenuto|slur/);
  });

  it("ties a note across the bar line", () => {
    const xml = writeMusicXml([[n(72, 2, 5)]]);
    const notes = xml.split("<note>").slice(1).filter((s) => s.includes("<pitch>"));
    expect(notes).toHaveLength(2);
    expect(notes[0]).toMatch(/<duration>192<\/duration>\s*<tie type="start"\/>/);
    expect(notes[0]).toContain('<tied type="start"/>');
    expect(notes[1]).toMatch(/<duration>288<\/duration>\s*<tie type="stop"\/>/);
    expect(notes[1]).toContain('<tied type="stop"/>');
  });

  it("writes a dynamic as a direction before its note, with the note's staff", () => {
    const xml = writeMusicXml([[n(72, 0, 4)], [n(40, 0, 4, { dynamic: "pp" })]]);
    const direction = xml.indexOf("<direction ");
    const bassNote = xml.indexOf("<octave>2</octave>");
    expect(direction).toBeGreaterThan(xml.indexOf("<backup>"));
    expect(direction).toBeLessThan(bassNote);
    expect(xml.slice(direction, xml.indexOf("</direction>"))).toContain("<staff>2</staff>");
  });

  it("writes a silent staff as a whole-bar rest with the bar's duration", () => {
    const xml = writeMusicXml([[n(72, 0, 3)]], { meter: "3/4" });
    expect(xml).toMatch(/<rest measure="yes"\/>\s*<duration>288<\/duration>/);
  });

  it("strips control characters and escapes the title", () => {
    expect(stripControlCharacters("A\u0000B\u0007\u001f\u007fC\uffff")).toBe("ABC");
    const xml = writeMusicXml([], { title: "Tom's \u0001<Song> & \"more\"" });
    expect(xml).toContain("<work-title>Tom&apos;s &lt;Song&gt; &amp; &quot;more&quot;</work-title>");
    expect(schemaErrors(xml)).toBeNull();
  });

  it("writes a note below the range an octave up and says so", () => {
    const report = { warnings: [] as EngraveWarning[], noteCount: 0 };
    const xml = writeMusicXml([[n(5, 0, 4)]], { report });
    expect(xml).toMatch(/<step>F<\/step>\s*<octave>0<\/octave>/);
    expect(report.warnings.map((w) => w.reason)).toContain("note below MusicXML's range; written an octave up");
    expect(report.noteCount).toBe(1);
  });

  it("writes the key signature folded from the scale's parent major", () => {
    expect(writeMusicXml([[n(70, 0, 1)]], { key: deriveNotationKey("A#", "major") })).toMatch(/<fifths>-2<\/fifths>[\s\S]*<step>B<\/step>\s*<alter>-1<\/alter>/);
    expect(writeMusicXml([[n(62, 0, 1)]], { key: deriveNotationKey("D", "dorian") })).toContain("<fifths>0</fifths>");
  });
});

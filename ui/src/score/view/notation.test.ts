import { describe, expect, it } from "vitest";
import { deriveNotationKey } from "../../music";
import { WARN } from "../quantize";
import {
  barMapPoints,
  beatFromX,
  inputLengthText,
  keyText,
  limitLength,
  movePitchBySteps,
  noteText,
  parseNoteRef,
  pitchFromY,
  readingOrder,
  summaryText,
  valueText,
  warningsText,
  xFromBeat,
} from "./notation";

const D = deriveNotationKey("D", "major");

describe("diatonic steps in the key", () => {
  it.each([
    [66, 1, D, 67],
    [73, -1, D, 71],
    [65, 1, D, 67],
    [60, 7, undefined, 72],
    [107, 3, undefined, 108],
    [70, 1, deriveNotationKey("F", "major"), 72],
  ])("pitch %i moved %i steps gives %i", (pitch, steps, key, out) => {
    expect(movePitchBySteps(pitch, steps, key)).toBe(out);
  });

  it("reads a click height from the staves", () => {
    // Treble staff top at 60, bass staff bottom at 195.
    expect(pitchFromY(60, 60, 195, undefined)).toBe(77);
    expect(pitchFromY(60, 60, 195, D)).toBe(78);
    expect(pitchFromY(65, 60, 195, undefined)).toBe(76);
    expect(pitchFromY(195, 60, 195, undefined)).toBe(43);
    expect(pitchFromY(-2000, 60, 195, undefined)).toBe(108);
  });
});

describe("references, order and mapping", () => {
  it("parses references by the last space", () => {
    expect(parseNoteRef("track one 12")).toEqual({ trackId: "track one", index: 12 });
    expect(parseNoteRef("nospace")).toBeNull();
  });

  it("reads columns left to right and high to low", () => {
    const notes = [
      { ref: "b 0", start: 0.02, pitch: 60 },
      { ref: "a 0", start: 0, pitch: 72 },
      { ref: "a 1", start: 1, pitch: 74 },
      { ref: "c 0", start: 0, pitch: 60 },
    ];
    expect(readingOrder(notes).map((n) => n.ref)).toEqual(["a 0", "b 0", "c 0", "a 1"]);
  });

  it("maps beats and x through a bar's anchors", () => {
    const bar = { bar: 0, x: 20, noteStartX: 40, endX: 240, staffTop: 60, staffBottom: 195, anchors: [{ beat: 1, x: 100 }, { beat: 2, x: 90 }], beatZeroX: 40, unitsPerBeat: 50, contentWidth: 200, mapEndX: 250 };
    const points = barMapPoints(bar, 4, true);
    expect(points).toEqual([{ beat: 0, x: 40 }, { beat: 1, x: 100 }, { beat: 2, x: 100 }, { beat: 4, x: 232 }]);
    expect(beatFromX(points, 70)).toBe(0.5);
    expect(beatFromX(points, 0)).toBe(0);
    expect(xFromBeat(points, 3)).toBe(166);
    expect(barMapPoints(bar, 4, false).at(-1)).toEqual({ beat: 4, x: 250 });
  });

  it("limits a length at the next start in the track", () => {
    const notes = [{ start: 0 }, { start: 2 }];
    expect(limitLength(notes, 0, 4)).toEqual({ duration: 2, limited: true });
    expect(limitLength(notes, 0, 2)).toEqual({ duration: 2, limited: false });
    expect(limitLength(notes, 1, 4)).toEqual({ duration: 4, limited: false });
  });
});

describe("texts", () => {
  it("reads a note", () => {
    const note = { ref: "m 0", trackId: "m", index: 0, trackName: "Melody", pitch: 66, start: 0, duration: 1.5, articulation: "staccato" as const, slur: "start" as const, dynamic: "mf" as const };
    expect(noteText(note, { letter: "F", alter: 1, octave: 4 }, { value: "dotted quarter", bar: 0, beat: 0, tiedOn: true })).toBe(
      "F sharp 4, dotted quarter note, tied, bar 1 beat 1, voice Melody, staccato, slur starts, mezzo forte",
    );
    expect(valueText(undefined, 0.5, false)).toBe("eighth note");
    expect(valueText(undefined, 0.3, false)).toBe("0.3 beats");
    expect(valueText("triplet eighth", 1 / 3, false)).toBe("triplet eighth note");
  });

  it("sums the score up", () => {
    expect(summaryText({ bars: 4, key: deriveNotationKey("Bb", "major"), meter: [3, 4], tempo: 96.4, notes: 12, voices: 2 })).toBe(
      "4 bars, B flat major, 3 4 time, 96 beats per minute. 12 notes in 2 voices.",
    );
    expect(summaryText(null)).toBe("No music yet.");
    expect(keyText(undefined)).toBe("no key signature");
    expect(keyText(deriveNotationKey("F#", "minor"))).toBe("F sharp minor");
  });

  it.each([
    [[WARN.offGrid], "1 note couldn't be written exactly. The score rounds them to the nearest value it can print."],
    [[WARN.cutShort], "1 held note is cut short in bar 1: a track is written in at most four lines a staff, and there it sounds more notes of different lengths at once."],
    [
      [WARN.tooShort, WARN.cutShort, WARN.sameSlot, WARN.cutShort],
      "2 notes couldn't be written exactly. The score rounds them to the nearest value it can print. 2 held notes are cut short in bars 2 and 4: a track is written in at most four lines a staff, and there it sounds more notes of different lengths at once.",
    ],
  ])("tells of notes rounded and of held notes cut short: %j", (reasons, text) => {
    expect(warningsText(reasons.map((reason, i) => ({ bar: i, reason })))).toBe(text);
  });

  it.each([
    [1, "quarter note"],
    [0.25, "16th"],
    [0.0625, "64th note"],
    [1.5, "dotted quarter"],
    [0.3, "0.3 beats"],
  ])("names the input length %d as %s", (beats, text) => expect(inputLengthText(beats)).toBe(text));
});

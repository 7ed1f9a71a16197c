import { describe, expect, it } from "vitest";
import { assignClefs, beatsPerBarOfMeter, detectGrid, fillBarRests, groupVoicesIntoBars, isHiddenRest, quantizeVoice, roundToGrid, WARN } from "./index";
import type { ScoreEvent, ScoreNote } from "./types";
import { prepareScore } from "./prepare";
import { writeMusicXml } from "./export/musicxml";
import { sortedIndex } from "./quantize";
import { splitIntoLines } from "./staves";

const n = (pitch: number, start: number, duration: number): ScoreNote => ({ pitch, start, duration });
const shape = (events: ScoreEvent[]) =>
  events.map((e) => `${e.kind} ${e.startBeat.toFixed(3)} ${e.notated.tuplet ? "t" : ""}${e.notated.value}${".".repeat(e.notated.dots)}${e.tiedToNext ? "~" : ""}`);

describe("quantising a voice", () => {
  it("finds triplets only where they fit better than the grid", () => {
    const triplet = quantizeVoice([n(60, 0, 1 / 3), n(62, 1 / 3, 1 / 3), n(64, 2 / 3, 1 / 3)]);
    expect(shape(triplet.events)).toEqual(["note 0.000 teighth", "note 0.333 teighth", "note 0.667 teighth"]);
    expect(new Set(triplet.events.map((e) => e.tupletGroup))).toEqual(new Set([0]));
    const straight = quantizeVoice([n(60, 0, 0.25), n(62, 0.25, 0.25), n(64, 0.5, 0.5)]);
    expect(straight.events.every((e) => e.tupletGroup === undefined && !e.notated.tuplet)).toBe(true);
  });

  it.each([
    ["a long last note is tied across the bar line", [n(60, 0, 2), n(62, 2, 5)], ["note 0.000 half", "note 2.000 half~", "note 4.000 half."]],
    ["a short silence stretches the note", [n(60, 0, 0.75), n(62, 1, 1)], ["note 0.000 quarter", "note 1.000 quarter"]],
    ["a longer silence becomes a rest", [n(60, 0, 0.5), n(62, 1, 1)], ["note 0.000 eighth", "rest 0.500 eighth", "note 1.000 quarter"]],
    ["a quarter and a quarter tied to a sixteenth", [n(60, 0, 1.25)], ["note 0.000 quarter~", "note 1.000 16th"]],
  ])("%s", (_what, notes, expected) => {
    expect(shape(quantizeVoice(notes).events)).toEqual(expected);
  });

  it("splits a five-beat note from beat 2 at the bar line into a half and a dotted half", () => {
    const { events, barCount } = quantizeVoice([n(60, 2, 5)]);
    expect(events.map((e) => [e.durationBeats, e.notated.value, e.notated.dots, e.bar, !!e.tiedToNext, !!e.tiedFromPrevious])).toEqual([
      [2, "half", 0, 0, true, false],
      [3, "half", 1, 1, false, true],
    ]);
    expect(barCount).toBe(2);
  });

  it("reports what it cannot write", () => {
    const result = quantizeVoice([n(60, 0, 1), n(61, 0.02, 1), n(Number.NaN, 1, 1), n(62, -1, 1), n(64, 2.1, 0.01)]);
    expect(result.warnings.map((w) => w.reason)).toEqual([WARN.notANumber, WARN.beforeFirstBar, WARN.offGrid, WARN.sameSlot, WARN.tooShort]);
    expect(result.events.filter((e) => e.kind === "note").map((e) => e.pitch)).toEqual([61, 64]);
  });

  it("spells notes in the key", () => {
    const key = { tonicPc: 3, mode: "major" as const, tonicName: "Eb" };
    const gb = { tonicPc: 6, mode: "major" as const, tonicName: "Gb" };
    expect(quantizeVoice([n(70, 0, 1)], { key }).events[0].spelling?.name).toBe("Bb4");
    expect(quantizeVoice([n(66, 0, 1)], { key: gb }).events[0].spelling?.name).toBe("Gb4");
    expect(quantizeVoice([n(66, 0, 1)]).events[0].spelling?.name).toBe("F#4");
  });
});

describe("meters, grids and rests", () => {
  it.each([
    ["4/4", 4],
    ["6/8", 3],
    [" 3 / 4 ", 3],
    ["7/0", 4],
    ["abc", 4],
  ])("%s has %d beats per bar", (meter, beats) => expect(beatsPerBarOfMeter(meter)).toBe(beats));

  it.each([
    [[[n(60, 0, 1), n(60, 1, 1)]], 0.25],
    [[[n(60, 0, 0.1), n(60, 0.1, 0.125)]], 0.125],
    [[[n(60, 0, 0.055), n(60, 0.055, 0.0625)]], 0.0625],
    [[[n(60, 0, 0.1), n(60, 0.03, 0.1)]], 0.25],
  ])("detects the grid of %j as %d", (voices, grid) => expect(detectGrid(voices)).toBe(grid));

  it("rounds to the grid", () => {
    expect(roundToGrid(0.3, 0.25)).toBe(0.25);
    expect(roundToGrid(0.3, 0)).toBe(0.3);
  });

  it("fills the gaps of a bar and leaves a gap it cannot write empty", () => {
    const note = quantizeVoice([n(60, 1, 1)]).events;
    expect(shape(fillBarRests(note, 0, 4))).toEqual(["rest 0.000 quarter", "note 1.000 quarter", "rest 2.000 half"]);
    const odd: ScoreEvent = { kind: "note", startBeat: 0.1, durationBeats: 3.9, notated: { value: "whole", dots: 0, beats: 3.9 }, bar: 0 };
    expect(fillBarRests([odd], 0, 4).map((e) => e.kind)).toEqual(["note"]);
    const rest = fillBarRests([], 0, 4)[0];
    expect(isHiddenRest(rest, [rest])).toBe(true);
    expect(isHiddenRest(rest, [])).toBe(false);
  });
});

describe("values written in the meter", () => {
  it.each([
    ["a quarter over the middle of a 6/8 bar is cut at the dotted beat", "6/8", [n(60, 0, 1), n(62, 1, 1), n(64, 2, 1)], ["note 0.000 quarter", "note 1.000 eighth~", "note 1.500 eighth", "note 2.000 quarter"]],
    ["four eighths held from a 6/8 bar's start show its second beat", "6/8", [n(60, 0, 2), n(62, 2, 1)], ["note 0.000 quarter.~", "note 1.500 eighth", "note 2.000 quarter"]],
    ["a full 6/8 bar stays one dotted half", "6/8", [n(60, 0, 3)], ["note 0.000 half."]],
    ["a dotted half from a 12/8 bar's second beat shows the middle of the bar", "12/8", [n(60, 0, 1.5), n(62, 1.5, 3), n(64, 4.5, 1.5)], ["note 0.000 quarter.", "note 1.500 quarter.~", "note 3.000 quarter.", "note 4.500 quarter."]],
    ["nine eighths held from a 12/8 bar's start are a dotted half and a dotted quarter", "12/8", [n(60, 0, 4.5), n(62, 4.5, 1.5)], ["note 0.000 half.~", "note 3.000 quarter.", "note 4.500 quarter."]],
    ["a full 9/8 bar is a dotted half and a dotted quarter", "9/8", [n(60, 0, 4.5)], ["note 0.000 half.~", "note 3.000 quarter."]],
    ["a full 12/8 bar stays one dotted whole", "12/8", [n(60, 0, 6)], ["note 0.000 whole."]],
    ["a rest of three dotted beats in 12/8 is a dotted half and a dotted quarter rest", "12/8", [n(60, 0, 1.5), n(62, 6, 6)], ["note 0.000 quarter.", "rest 1.500 quarter.", "rest 3.000 half.", "note 6.000 whole."]],
    ["a syncopation in 4/4 stays as it is", "4/4", [n(60, 0, 0.5), n(62, 0.5, 1), n(64, 1.5, 2.5)], ["note 0.000 eighth", "note 0.500 quarter", "note 1.500 half~", "note 3.500 eighth"]],
    ["a rest from beat 2 of 4/4 shows the middle of the bar", "4/4", [n(60, 0, 1), n(62, 4, 4)], ["note 0.000 quarter", "rest 1.000 quarter", "rest 2.000 half", "note 4.000 whole"]],
    ["a rest off the beat in 4/4 reaches the beat first", "4/4", [n(60, 0, 0.5), n(62, 2, 2)], ["note 0.000 eighth", "rest 0.500 eighth", "rest 1.000 quarter", "note 2.000 half"]],
    ["a rest over beats 2 and 3 of 3/4 is two quarters", "3/4", [n(60, 0, 1), n(62, 3, 3)], ["note 0.000 quarter", "rest 1.000 quarter", "rest 2.000 quarter", "note 3.000 half."]],
    ["a rest after the first eighth of 6/8 fills its beat, then the next", "6/8", [n(60, 0, 0.5), n(62, 3, 3)], ["note 0.000 eighth", "rest 0.500 eighth", "rest 1.000 eighth", "rest 1.500 quarter.", "note 3.000 half."]],
    ["a bar of silence in 4/4 is one whole rest", "4/4", [n(60, 0, 4), n(62, 8, 4)], ["note 0.000 whole", "rest 4.000 whole", "note 8.000 whole"]],
  ])("%s", (_what, meter, notes, expected) => {
    expect(shape(quantizeVoice(notes, { meter }).events)).toEqual(expected);
  });

  it.each([
    ["3/4", [n(60, 0, 1)], ["note 0.000 quarter", "rest 1.000 quarter", "rest 2.000 quarter"]],
    ["4/4", [n(60, 0, 1)], ["note 0.000 quarter", "rest 1.000 quarter", "rest 2.000 half"]],
    ["6/8", [n(60, 0, 0.5)], ["note 0.000 eighth", "rest 0.500 eighth", "rest 1.000 eighth", "rest 1.500 quarter."]],
  ])("fills the rest of a %s bar beat by beat", (meter, notes, expected) => {
    const beats = beatsPerBarOfMeter(meter);
    expect(shape(fillBarRests(quantizeVoice(notes, { meter }).events, 0, beats, meter))).toEqual(expected);
  });
});

describe("staves and parts", () => {
  it("puts high notes on the treble staff and low ones on the bass staff", () => {
    const melody = [n(72, 0, 1), n(74, 1, 1), n(76, 2, 1)];
    const bass = [n(43, 0, 1), n(45, 1, 1), n(47, 2, 1)];
    const { assignment, overReachRate } = assignClefs([melody, bass]);
    expect(assignment).toEqual([
      ["treble", "treble", "treble"],
      ["bass", "bass", "bass"],
    ]);
    expect(overReachRate).toBe(0);
    expect(assignClefs([]).assignment).toEqual([]);
  });

  it("keeps a voice on one staff rather than switching for a small gain", () => {
    const alto = [n(62, 0, 1), n(58, 1, 1), n(62, 2, 1)];
    expect(assignClefs([alto]).assignment[0]).toEqual(["treble", "treble", "treble"]);
  });

  it("places the notes of many voices at once, each on the staff its pitch sits on", () => {
    // The staff search weighs every split of the voices; with 32 voices it would never end.
    const voices = Array.from({ length: 32 }, (_, v) => [n(v % 2 ? 43 : 76, 0, 1), n(v % 2 ? 45 : 74, 1, 1)]);
    const { assignment } = assignClefs(voices);
    expect(assignment[0]).toEqual(["treble", "treble"]);
    expect(assignment[31]).toEqual(["bass", "bass"]);
  });

  it("shares a chord stream when rhythms agree and splits them when they differ", () => {
    const a = { voice: 0, notes: [n(72, 0, 2), n(74, 2, 2)] };
    const b = { voice: 1, notes: [n(64, 0, 2), n(65, 2, 2)] };
    const same = groupVoicesIntoBars([a, b]);
    expect(same.bars[0].mode).toBe("chord");
    expect(same.bars[0].parts).toHaveLength(1);
    expect(same.bars[0].parts[0].stem).toBe("auto");
    const c = { voice: 1, notes: [n(64, 0, 1), n(65, 1, 1), n(67, 2, 2)] };
    const split = groupVoicesIntoBars([a, c]);
    expect(split.bars[0].mode).toBe("split");
    expect(split.bars[0].parts.map((p) => [p.voices, p.stem])).toEqual([
      [[0], "up"],
      [[1], "down"],
    ]);
  });

  it("never shortens a held lower note because another lower voice moves", () => {
    const top = { voice: 0, notes: [n(76, 0, 1), n(77, 1, 1), n(79, 2, 1), n(77, 3, 1)] };
    const held = { voice: 1, notes: [n(60, 0, 4)] };
    const moving = { voice: 2, notes: [n(55, 0, 2), n(57, 2, 2)] };
    const { bars } = groupVoicesIntoBars([top, held, moving]);
    const lower = bars[0].parts.slice(1);
    expect(lower).toHaveLength(2);
    const heldPart = lower.find((p) => p.voices.includes(1))!;
    expect(heldPart.events.filter((e) => e.kind === "note").map((e) => e.durationBeats)).toEqual([4]);
  });
});

describe("the lines a voice is written in", () => {
  // Each line as its chords: the pitches struck together, "+" between them.
  const lines = (notes: ScoreNote[]) =>
    splitIntoLines(notes, detectGrid([notes])).map((line) => line.notes.map((kept) => line.chords.get(kept)!.map((c) => c.pitch).join("+")).join(" "));
  it.each([
    { name: "a line of one note at a time", notes: [n(60, 0, 1), n(62, 1, 1), n(64, 2, 2)], lines: ["60 62 64"] },
    { name: "a legato line whose notes overlap a little", notes: [n(60, 0, 1.05), n(62, 1, 1.02), n(64, 2, 1)], lines: ["60 62 64"] },
    { name: "triplet quarters, longer than the grid step they round to", notes: [n(60, 0, 2 / 3), n(62, 2 / 3, 2 / 3), n(64, 4 / 3, 2 / 3)], lines: ["60 62 64"] },
    { name: "a chord struck and let go together", notes: [n(60, 0, 1), n(64, 0, 1), n(67, 0, 1.02), n(62, 1, 1)], lines: ["60+64+67 62"] },
    { name: "a note held under a moving line", notes: [n(55, 0, 3), n(72, 0, 1), n(74, 1, 1), n(76, 2, 1), n(77, 3, 1)], lines: ["72 74 76 77", "55"] },
    { name: "a note lengthened onto the next one's time", notes: [n(72, 0, 2), n(74, 1, 1), n(76, 2, 1)], lines: ["72 76", "74"] },
    { name: "a double stop whose notes end apart, and one whose notes end together", notes: [n(74, 0, 2), n(67, 0, 1), n(69, 1, 1), n(72, 2, 1), n(65, 2, 1)], lines: ["74 72+65", "67 69"] },
    {
      name: "more notes held at once than lines: the last goes to the line that frees first",
      notes: [n(60, 0, 8), n(62, 1, 4), n(64, 2, 6), n(65, 3, 5), n(67, 4, 1)],
      lines: ["60", "62 67", "64", "65"],
    },
  ])("$name", ({ notes, lines: want }) => {
    expect(lines(notes)).toEqual(want);
  });

  // With every line taken, no note is cut to nothing: each keeps a chord of its own, or joins the
  // chord struck with it that ends nearest its end; the notes written shorter are named.
  const cutShort = (notes: ScoreNote[]) => splitIntoLines(notes, detectGrid([notes])).flatMap((line) => line.cut.map((c) => `${c.pitch}@${c.start}`));
  // Each line's chords with where each is written: to its end, or to the line's next chord.
  const written = (notes: ScoreNote[]) =>
    splitIntoLines(notes, detectGrid([notes])).map((line) =>
      line.notes.map((kept, k) => `${line.chords.get(kept)!.map((c) => c.pitch).join("+")}:${kept.start}-${Math.min(kept.start + kept.duration, line.notes[k + 1]?.start ?? Infinity)}`).join(" "),
    );
  it.each([
    {
      name: "five notes of different lengths struck together, then a note on the first line to free",
      notes: [n(72, 0, 1), n(69, 0, 2), n(67, 0, 3), n(64, 0, 4), n(60, 0, 6), n(74, 1, 3)],
      written: ["72:0-1 74:1-4", "69:0-2", "67:0-3", "64+60:0-4"],
      cut: ["60@0"],
    },
    {
      name: "five struck together, the last the shortest",
      notes: [n(72, 0, 4), n(69, 0, 3), n(67, 0, 2), n(64, 0, 1.5), n(60, 0, 1)],
      written: ["72:0-4", "69:0-3", "67:0-2", "64+60:0-1"],
      cut: ["64@0"],
    },
    {
      name: "six struck together with six lengths",
      notes: [n(76, 0, 1), n(72, 0, 2), n(69, 0, 3), n(67, 0, 4), n(64, 0, 5), n(60, 0, 6)],
      written: ["76:0-1", "72:0-2", "69:0-3", "67+64+60:0-4"],
      cut: ["64@0", "60@0"],
    },
    {
      name: "a fifth held note entering later cuts the line that frees first where it starts",
      notes: [n(60, 0, 8), n(62, 1, 4), n(64, 2, 6), n(65, 3, 5), n(67, 4, 1)],
      written: ["60:0-8", "62:1-4 67:4-5", "64:2-8", "65:3-8"],
      cut: ["62@1"],
    },
    {
      name: "a note struck with four held ones goes to a line whose chord began before it",
      notes: [n(60, 0, 8), n(64, 1, 7), n(67, 2, 2), n(71, 2, 6), n(74, 2, 1)],
      written: ["60:0-2 67:2-4", "64:1-8", "74:2-3", "71:2-8"],
      cut: ["60@0"],
    },
    { name: "four lines are enough", notes: [n(72, 0, 1), n(69, 0, 2), n(67, 0, 3), n(64, 0, 4), n(74, 1, 1)], written: ["72:0-1 74:1-2", "69:0-2", "67:0-3", "64:0-4"], cut: [] },
  ])("$name", ({ notes, written: want, cut }) => {
    expect(written(notes)).toEqual(want);
    expect(cutShort(notes)).toEqual(cut);
  });
});

describe("rests of a line that goes on on the other staff", () => {
  const v = (list: [number, number, number][]) => list.map(([pitch, start, duration]) => n(pitch, start, duration));
  // Every rest of the prepared score as staff, voices of its part, start, and whether it shows.
  const rests = (voices: ScoreNote[][]) =>
    prepareScore(voices, { meter: "4/4" }).staves.flatMap((staff, s) =>
      staff.flatMap((bar) => bar.parts.flatMap((part) => part.events.filter((e) => e.kind === "rest").map((e) => `${s ? "bass" : "treble"} ${part.voices} ${+e.startBeat.toFixed(3)} ${isHiddenRest(e, part.hideRestsMatching) ? "hidden" : "shown"}`))),
    );
  it.each([
    {
      name: "a tenor crossing to the treble in mid-bar rests on neither staff",
      voices: [
        v([[77, 0, 1.5], [72, 1.5, 0.5], [72, 2, 1], [76, 3, 1]]),
        v([[65, 0, 1.5], [65, 1.5, 0.5], [69, 2, 1], [72, 3, 1]]),
        v([[60, 0, 1.5], [57, 1.5, 0.5], [60, 2, 1], [67, 3, 1]]),
        v([[57, 0, 1.5], [53, 1.5, 0.5], [53, 2, 1], [55, 3, 1]]),
      ],
      rests: ["treble 2 0 hidden", "bass 2 2 hidden"],
    },
    {
      name: "a line alone on its staff still shows that the hand rests",
      voices: [v([[72, 0, 4]]), v([[48, 0, 2], [67, 2, 2]])],
      rests: ["treble 1 0 hidden", "bass 1 2 shown"],
    },
    {
      name: "a rest shows while the other part rests too",
      voices: [v([[72, 0, 1], [74, 2, 2]]), v([[48, 0, 2], [67, 2, 2]])],
      rests: ["treble 0 1 shown", "treble 1 0 shown", "bass 1 2 shown"],
    },
    {
      name: "a rest inside a triplet stays, so the triplet keeps its bracket",
      voices: [v([[76, 0, 1 / 3], [50, 1 / 3, 1 / 3], [77, 2 / 3, 1 / 3], [79, 1, 3]]), v([[72, 0, 4]])],
      rests: ["treble 0 0.333 shown", "bass 0 0 shown", "bass 0 0.75 shown", "bass 0 1 shown", "bass 0 2 shown"],
    },
  ])("$name", ({ voices, rests: expected }) => {
    expect(rests(voices)).toEqual(expected);
  });

  it("writes the hidden rests into MusicXML as rests that do not print", () => {
    const voices = [v([[72, 0, 4]]), v([[48, 0, 2], [67, 2, 2]])];
    const xml = writeMusicXml(voices, { meter: "4/4" });
    expect(xml.match(/<note print-object="no">/g)).toHaveLength(1);
  });
});

describe("sortedIndex", () => {
  it.each([
    { name: "a value between two", values: [0, 1, 1, 2], value: 1.5, after: false, index: 3 },
    { name: "a value present, at least", values: [0, 1, 1, 2], value: 1, after: false, index: 1 },
    { name: "a value present, after it", values: [0, 1, 1, 2], value: 1, after: true, index: 3 },
    { name: "below every value", values: [0, 1], value: -1, after: true, index: 0 },
    { name: "past every value", values: [0, 1], value: 5, after: false, index: 2 },
    { name: "an empty list", values: [], value: 5, after: false, index: 0 },
  ])("$name", ({ values, value, after, index }) => expect(sortedIndex(values, value, after)).toBe(index));
});

import { describe, expect, it } from "vitest";
import {
  chordLabelAt,
  chordLabelSize,
  chordLabelWhilePlaying,
  deriveNotationKey,
  identifyChord,
  intervalLabelAt,
  labelPitchClassSet,
  labelPitches,
  nameNote,
  nameNoteForRule,
  notationKeyFifths,
  prefersFlats,
  resolveSpellingRule,
  spellPitch,
  spellPitchClass,
  toMusicalAccidentals,
  type ChordLabelOptions,
  type NamingTrack,
} from "./index";

const names: ChordLabelOptions = { style: "names", tonicPitchClass: null, showBassNote: false, spelling: "sharps" };
const inKey = (tonic: number, style: ChordLabelOptions["style"] = "names"): ChordLabelOptions => ({
  style,
  tonicPitchClass: tonic,
  showBassNote: false,
});

describe("chord identification", () => {
  it.each([
    [[48, 52, 55, 57], "C6"],
    [[60, 62, 64, 67], "C(add9)"],
    [[60, 62, 67], "Csus2"],
    [[60, 62, 65, 67], "G7sus4"],
    [[60, 64], "C(no5)"],
    [[60, 67], "C5"],
    [[60, 64, 67, 70], "C7"],
    [[57, 60, 64, 67], "Am7"],
    [[60, 61, 62], null],
    [[60, 72], null],
  ])("%j reads %s", (pitches, symbol) => {
    expect(identifyChord(pitches)?.symbol ?? null).toBe(symbol);
  });

  it("shows the bass note when asked", () => {
    expect(labelPitches([60, 62, 65, 67], "major", { ...names, showBassNote: true })).toBe("G7sus4/C");
  });

  it("lists the notes when no template fits", () => {
    expect(labelPitches([60, 61, 62], "major", names)).toBe("C·C#·D");
    expect(labelPitches([], "major", names)).toBeNull();
    expect(labelPitches([61], "major", { ...names, spelling: "flats" })).toBe("Db");
  });
});

describe("labels in a key", () => {
  it.each([
    ["G#dim7 in A minor", [56, 59, 62, 65], "minor", 9, "names", "G#dim7"],
    ["vii°7 in A minor", [56, 59, 62, 65], "minor", 9, "numerals", "vii°7"],
    ["Eb in C major", [63, 67, 70], "major", 0, "names", "Eb"],
    ["bIII in C major", [63, 67, 70], "major", 0, "numerals", "bIII"],
    ["bII in C major", [61, 65, 68], "major", 0, "numerals", "bII"],
    ["vi7", [57, 60, 64, 67], "major", 0, "numerals", "vi7"],
    ["iMaj7 in C minor", [60, 63, 67, 71], "minor", 0, "numerals", "iMaj7"],
    ["V7", [55, 59, 62, 65], "major", 0, "numerals", "V7"],
    ["augmented", [60, 64, 68], "major", 0, "numerals", "I+"],
  ] as const)("%s", (_what, pitches, scale, tonic, style, label) => {
    expect(labelPitches([...pitches], scale, inKey(tonic, style))).toBe(label);
  });

  it("labels a pitch-class set in its short form", () => {
    expect(labelPitchClassSet([2, 5, 9], "major", inKey(0, "numerals"))).toBe("ii");
    expect(labelPitchClassSet([11, 2, 5], "major", inKey(0, "numerals"))).toBe("vii°");
    expect(labelPitchClassSet([0, 4, 7, 9], "major", inKey(0, "names"))).toBe("Am7");
    expect(labelPitchClassSet([0, 2, 4, 7], "major", inKey(0, "names"))).toBe("C(add9)");
    expect(labelPitchClassSet([], "major", inKey(0))).toBeNull();
  });

  it.each([
    ["C(add9)", "normal"],
    ["Cmaj9(no5)", "compact"],
    ["G7sus4/C (V)", "tiny"],
  ] as const)("sizes %s as %s", (label, size) => expect(chordLabelSize(label)).toBe(size));

  it.each([
    ["Bb7b5", "B♭7♭5"],
    ["bVII", "♭VII"],
    ["F#m (#iv)", "F♯m (♯iv)"],
    ["Cdim", "Cdim"],
  ])("writes %s with signs as %s", (text, shown) => expect(toMusicalAccidentals(text)).toBe(shown));
});

describe("labels at a beat", () => {
  const melody = (notes: [number, number, number][]): NamingTrack => ({
    id: "m",
    type: "melody",
    notes: notes.map(([pitch, start, duration]) => ({ pitch, start, duration })),
  });
  const line = (notes: [number, number, number][], generatedBy = "counterpoint"): NamingTrack => ({
    id: "h",
    type: "harmony",
    generatedBy,
    notes: notes.map(([pitch, start, duration]) => ({ pitch, start, duration })),
  });

  it.each([
    [72, 53, "5th"],
    [72, 48, "Octave"],
    [60, 60, "Unison"],
    [66, 60, "Tritone"],
  ])("a melody note %i over a counterpoint note %i reads %s", (a, b, label) => {
    const tracks = [melody([[a, 0, 1]]), line([[b, 0, 1]])];
    expect(chordLabelAt(tracks, 0.5, "major", names)).toBe(label);
  });

  it("names the single sounding note of an interval texture", () => {
    expect(intervalLabelAt([melody([[62, 0, 1]]), line([[50, 2, 1]])], 0.5, "major", names)).toBe("D");
  });

  it("keeps the previous chord over a short rest while playing", () => {
    const chord = (start: number): NamingTrack => ({
      id: `c${start}`,
      type: "harmony",
      notes: [60, 64, 67].map((pitch) => ({ pitch, start, duration: 1 })),
    });
    const shortRest = [chord(0), chord(1.5)];
    expect(chordLabelWhilePlaying(shortRest, 1.2, "major", 1, names)).toBe("C");
    const longRest = [chord(0), chord(2)];
    expect(chordLabelWhilePlaying(longRest, 1.2, "major", 1, names)).toBeNull();
  });

  it("hears only the soloed tracks", () => {
    const tracks: NamingTrack[] = [
      { ...melody([[72, 0, 1]]), solo: true },
      { id: "x", type: "harmony", notes: [{ pitch: 64, start: 0, duration: 1 }, { pitch: 67, start: 0, duration: 1 }] },
    ];
    expect(chordLabelAt(tracks, 0.5, "major", names)).toBe("C");
  });
});

describe("spelling in a key", () => {
  it.each([
    [10, 5, "major", "Bb"],
    [6, 5, "major", "F#"],
    [8, 5, "major", "Ab"],
    [0, 4, "major", "C"],
    [0, 1, "minor", "B#"],
    [8, 9, "minor", "G#"],
    [3, 0, "major", "Eb"],
    [1, 0, "minor", "Db"],
    [6, 0, "major", "F#"],
    [11, 6, "major", "B"],
    [5, 6, "major", "E#"],
    [4.4, 0, "major", "E"],
  ] as const)("pitch class %d with tonic %d %s reads %s", (pc, tonicPc, mode, name) => {
    expect(spellPitchClass(pc, { tonicPc, mode })).toBe(name);
  });

  it.each([
    [60, { tonicPc: 1, mode: "minor" as const }, "B#3"],
    [59, { tonicPc: 6, mode: "major" as const, tonicName: "Gb" }, "Cb4"],
    [66, { tonicPc: 6, mode: "major" as const, tonicName: "Gb" }, "Gb4"],
    [66, { tonicPc: 6, mode: "major" as const, tonicName: "F#" }, "F#4"],
    [70, { tonicPc: 10, mode: "major" as const, tonicName: "A#" }, "Bb4"],
    [Number.NaN, { tonicPc: 0, mode: "major" as const }, "C-1"],
  ])("MIDI %d spells %s", (pitch, key, name) => {
    expect(spellPitch(pitch, key).name).toBe(name);
  });

  it.each([
    ["A#", "major", -2],
    ["Gb", "major", -6],
    ["F#", "major", 6],
    ["C#", "major", 7],
    ["A#", "minor", 7],
    ["D", "dorian", 0],
    ["G", "mixolydian", 0],
    ["F", "lydian", 0],
    ["A", "minor-pentatonic", 0],
    ["E", "blues", 1],
    ["G#", "major", -4],
  ])("%s %s has %d fifths in its signature", (keyName, scale, fifths) => {
    expect(notationKeyFifths(deriveNotationKey(keyName, scale)!)).toBe(fifths);
  });

  it("spells the notes of a folded key to agree with its signature", () => {
    const key = deriveNotationKey("A#", "major")!;
    const names = [70, 72, 74, 75, 77, 79, 81].map((p) => spellPitch(p, key).name);
    expect(names).toEqual(["Bb4", "C5", "D5", "Eb5", "F5", "G5", "A5"]);
    const dorian = deriveNotationKey("D", "dorian")!;
    expect([62, 64, 65, 67, 69, 71, 72].map((p) => spellPitch(p, dorian).accidental).join("")).toBe("");
  });

  it("has no notation key for an unparsable name", () => {
    expect(deriveNotationKey("H", "major")).toBeUndefined();
    expect(deriveNotationKey(undefined, "major")).toBeUndefined();
    expect(deriveNotationKey("Eb", "dorian")?.mode).toBe("major");
  });
});

describe("naming rules", () => {
  it.each([
    ["follow-key", null, null, "major", 61, "C#4"],
    ["follow-key", null, "F", "major", 70, "Bb4"],
    ["follow-key", true, "E", "major", 68, "Ab4"],
    ["flats", null, "E", "major", 68, "Ab4"],
    ["sharps", null, "F", "major", 70, "A#4"],
  ] as const)("%s (override %s) in %s %s names %d %s", (naming, override, key, scale, pitch, name) => {
    expect(nameNoteForRule(pitch, resolveSpellingRule(naming, override, key, scale))).toBe(name);
  });

  it.each([
    ["follow-key", "D", "minor", true],
    ["follow-key", "D", "major", false],
    ["follow-key", "Db", "major", true],
    ["follow-key", null, "major", false],
    ["flats", null, "major", true],
  ] as const)("%s in %s %s prefers flats: %s", (naming, key, scale, flats) => {
    expect(prefersFlats(naming, key, scale)).toBe(flats);
  });

  it("names without a tonic by the conventional key names", () => {
    expect(labelPitches([61, 65, 68], "major", { style: "names", tonicPitchClass: null, showBassNote: false })).toBe("Db");
    expect(nameNote(1, "major")).toBe("Db");
    expect(nameNote(1, "minor")).toBe("C#");
  });
});

import { beforeEach, describe, expect, it } from "vitest";
import {
  appearDelayMs,
  appearWindowEnd,
  applyStoredVoicing,
  buildChordTimeline,
  chordMenuKey,
  chordMenuMemory,
  chordSegmentAt,
  clearChordMenuMemory,
  countEditedChords,
  inspectChordAt,
  newNoteKeys,
  revoiceToAlternative,
  segmentAt,
  soundingNotesByVoice,
  suggestChordAlternatives,
  type ChordLabelOptions,
  type NamingTrack,
} from "./index";

const notes = (list: [number, number, number][]) => list.map(([pitch, start, duration]) => ({ pitch, start, duration }));
const options: ChordLabelOptions = { style: "names", tonicPitchClass: 0, showBassNote: false };

describe("chord timeline", () => {
  it("joins equal neighbouring chords and fills missing pitch classes from the quality", () => {
    const timeline = buildChordTimeline({
      melodyNotes: notes([[60, 0, 1], [62, 1, 1], [64, 2, 1], [65, 3, 2]]),
      chordRoots: [0, 0, 7, 5],
      chordQualities: ["major", "major", "major", "minor"],
    });
    expect(timeline).toEqual([
      { startBeat: 0, endBeat: 2, rootPitchClass: 0, quality: "major", pitchClasses: [0, 4, 7] },
      { startBeat: 2, endBeat: 3, rootPitchClass: 7, quality: "major", pitchClasses: [7, 11, 2] },
      { startBeat: 3, endBeat: 5, rootPitchClass: 5, quality: "minor", pitchClasses: [5, 8, 0] },
    ]);
    expect(segmentAt(timeline, 4.9)?.rootPitchClass).toBe(5);
    expect(segmentAt(timeline, 5)).toBeUndefined();
  });

  it("reuses the last chord for extra positions and takes given pitch classes", () => {
    const timeline = buildChordTimeline({
      melodyNotes: notes([[60, 0, 1], [60, 0, 1], [62, 1, 1]]),
      chordRoots: [2],
      chordQualities: ["minor7"],
      chordPitchClassesByPosition: [[2, 5, 9, 0]],
    });
    expect(timeline).toEqual([{ startBeat: 0, endBeat: 2, rootPitchClass: 2, quality: "minor7", pitchClasses: [2, 5, 9, 0] }]);
    expect(buildChordTimeline({ melodyNotes: [], chordRoots: [0] })).toBeUndefined();
    expect(buildChordTimeline({ melodyNotes: notes([[60, 0, 1]]), chordRoots: [] })).toBeUndefined();
  });

  it("reads the chord of each melody note where two of them sound together", () => {
    // A double stop D4 + A4, then B4 and a note dragged onto the time of the A4 after it.
    const timeline = buildChordTimeline({
      melodyNotes: notes([[62, 0, 1], [69, 0, 1], [71, 1, 1], [67, 2, 1], [69, 2, 1]]),
      chordRoots: [2, 2, 7, 9, 9],
      chordQualities: ["major", "major", "major", "major", "major"],
    });
    expect(timeline?.map((s) => [s.startBeat, s.endBeat, s.rootPitchClass])).toEqual([
      [0, 1, 2],
      [1, 2, 7],
      [2, 3, 9],
    ]);
  });
});

function project(): NamingTrack[] {
  return [
    { id: "mel", type: "melody", notes: notes([[72, 0, 2]]) },
    {
      id: "h1",
      type: "harmony",
      notes: notes([[64, 0, 2], [60, 2, 2]]),
      chordTimeline: [{ startBeat: 0, endBeat: 4, rootPitchClass: 0, quality: "major", pitchClasses: [0, 4, 7] }],
    },
    {
      id: "h2",
      type: "harmony",
      notes: notes([[55, 0, 2], [55, 2, 2]]),
      chordTimeline: [{ startBeat: 0, endBeat: 4, rootPitchClass: 0, quality: "major", pitchClasses: [0, 4, 7] }],
    },
  ];
}

describe("chord alternatives", () => {
  it("ranks the table by clashes, support and common tones, without the current chord", () => {
    const alts = suggestChordAlternatives({
      segment: { startBeat: 0, endBeat: 2, rootPitchClass: 0, pitchClasses: [0, 4, 7] },
      tonicPitchClass: 0,
      isMinor: false,
      melodyNotes: notes([[72, 0, 2]]),
      maxSuggestions: 4,
    });
    expect(alts.map((a) => a.chordSymbol)).toEqual(["vi", "i", "IV", "iv"]);
    expect(alts[0]).toMatchObject({ absoluteName: "Am", overlapWithCurrentCount: 2, melodySupport: 1, melodyClashes: 0 });
  });

  it("inspects the stack at a beat and offers only what the harmony can voice", () => {
    const tracks = project();
    const inspection = inspectChordAt({ tracks, beat: 1, scale: "major", tonicPitchClass: 0, segment: tracks[1].chordTimeline![0], labelOptions: options });
    expect(inspection).toMatchObject({ latestAttack: 0, stackStart: 0, stackEnd: 2, currentPcs: [4, 7], originalLabel: "C" });
    expect(inspection!.originalLabels.numerals).toBe("I");
    // Two harmony notes beside a C in the melody: a seventh chord needing three more tones is refused.
    expect(inspection!.alternatives.every((a) => a.pitchClasses.filter((pc) => pc !== 0).length <= 2)).toBe(true);
    expect(inspectChordAt({ tracks, beat: 5, scale: "major", tonicPitchClass: 0, labelOptions: options })).toBeNull();
    expect(inspectChordAt({ tracks, beat: 1, scale: "major", tonicPitchClass: null, labelOptions: { ...options, tonicPitchClass: null } })!.alternatives).toEqual([]);
  });

  it.each([
    ["under a melody on a chord tone, a single voice implies each chord", 72, ["Am", "Cm", "F", "Fm"]],
    ["under a silent melody, a single voice offers nothing it cannot imply", null, []],
  ])("%s", (_name, melodyPitch, names) => {
    const segment = { startBeat: 0, endBeat: 2, rootPitchClass: 0, quality: "major", pitchClasses: [0, 4, 7] };
    const tracks: NamingTrack[] = [
      { id: "m", type: "melody", notes: melodyPitch === null ? notes([[72, 2, 2]]) : notes([[melodyPitch, 0, 2]]) },
      { id: "h1", type: "harmony", notes: notes([[64, 0, 2]]), chordTimeline: [segment] },
    ];
    const inspection = inspectChordAt({ tracks, beat: 1, scale: "major", tonicPitchClass: 0, segment, labelOptions: options })!;
    expect(inspection.alternatives.map((a) => a.absoluteName)).toEqual(names);
    // Each offered chord moves the voice to a tone that, with the melody, belongs to it.
    for (const alt of inspection.alternatives) {
      const moved = revoiceToAlternative(tracks, 1, alt)[1].notes[0].pitch;
      expect(alt.pitchClasses).toContain(moved % 12);
    }
  });

  it("re-voices the sounding harmony to the nearest tones and splits the timeline", () => {
    const tracks = project();
    const next = revoiceToAlternative(tracks, 1, { pitchClasses: [9, 0, 4] });
    expect(next[1].notes[0].pitch).toBe(64);
    expect(next[2].notes[0].pitch).toBe(57);
    expect(next[1].chordTimeline).toEqual([
      { startBeat: 0, endBeat: 2, rootPitchClass: 9, quality: "minor", pitchClasses: [9, 0, 4] },
      { startBeat: 2, endBeat: 4, rootPitchClass: 0, quality: "major", pitchClasses: [0, 4, 7] },
    ]);
    expect(tracks[2].notes[0].pitch).toBe(55);
    expect(newNoteKeys(tracks, next)).toEqual(["h2|57|0|2"]);
  });

  it("leaves the tracks alone without a target or a chord segment", () => {
    const tracks = project();
    expect(revoiceToAlternative(tracks, 1, { pitchClasses: [] })).toBe(tracks);
    const bare = tracks.map((t) => ({ ...t, chordTimeline: undefined }));
    expect(revoiceToAlternative(bare, 1, { pitchClasses: [9, 0, 4] })).toBe(bare);
  });

  it("re-voices more than six notes by moving the bass to the root and filling missing tones", () => {
    const seg = [{ startBeat: 0, endBeat: 1, rootPitchClass: 0, quality: "major", pitchClasses: [0, 4, 7] }];
    const pitches = [48, 55, 60, 64, 67, 72, 76];
    const tracks: NamingTrack[] = pitches.map((pitch, i) => ({ id: `v${i}`, type: "harmony", notes: notes([[pitch, 0, 1]]), chordTimeline: seg }));
    const next = revoiceToAlternative(tracks, 0.5, { pitchClasses: [5, 9, 0] });
    const out = next.map((t) => t.notes[0].pitch);
    expect(out[0]).toBe(53);
    expect(new Set(out.map((p) => p % 12))).toEqual(new Set([5, 9, 0]));
  });

  it("puts the stored voicing back and remembers menus by their stack", () => {
    clearChordMenuMemory();
    const tracks = project();
    const inspection = inspectChordAt({ tracks, beat: 1, scale: "major", tonicPitchClass: 0, labelOptions: options })!;
    const key = chordMenuKey(inspection.latestAttack, inspection.stackEnd);
    expect(key).toBe("v1|0.000000|2.000000");
    chordMenuMemory.put({
      key,
      originalLabel: inspection.originalLabel,
      originalLabels: inspection.originalLabels,
      originalStack: inspection.stack,
      originalSegment: { rootPitchClass: 0, pitchClasses: [0, 4, 7], quality: "major" },
      alternatives: inspection.alternatives,
    });
    const changed = revoiceToAlternative(tracks, 1, { pitchClasses: [9, 0, 4] });
    expect(countEditedChords(changed)).toBe(1);
    const entry = chordMenuMemory.get(key)!;
    const back = applyStoredVoicing(changed, 1, entry.originalStack, entry.originalSegment);
    expect(back.map((t) => t.notes.map((n) => n.pitch))).toEqual(tracks.map((t) => t.notes.map((n) => n.pitch)));
    expect(back[2].chordTimeline![0]).toMatchObject({ startBeat: 0, endBeat: 2, rootPitchClass: 0 });
    expect(countEditedChords(back)).toBe(0);
  });
});

describe("note identity and appearance", () => {
  beforeEach(() => clearChordMenuMemory());

  it("staggers fresh notes over the visible window", () => {
    expect(appearWindowEnd(0, 32, 8)).toBe(8);
    expect(appearWindowEnd(4, 4.5, 0)).toBe(4.5);
    expect(appearDelayMs(4, 0, 8)).toBe(200);
    expect(appearDelayMs(20, 0, 8)).toBe(400);
    expect(appearDelayMs(3, 3, 3)).toBe(0);
  });

  it("finds the sounding notes per voice and the first audible chord segment", () => {
    const tracks = project();
    expect(soundingNotesByVoice(tracks, 3)).toEqual([{ pitch: 60, voice: 1 }, { pitch: 55, voice: 2 }]);
    tracks[1].muted = true;
    expect(chordSegmentAt(tracks, 1)?.trackId).toBe("h2");
    expect(chordSegmentAt(tracks, 9)).toBeNull();
  });
});

import { Midi } from "@tonejs/midi";
import { parseMidi } from "midi-file";
import {
  channelForTrackIndex,
  exportVelocity,
  hasExportMarker,
  insertKeySignature,
  keySignatureFor,
  midiVelocity,
  projectToMidi,
  projectToMidiFiles,
  projectToSingleTrackMidi,
  trackToMidi,
} from "./midiExport";
import { importErrorText, importSummary, jsonMelodyToMidi, MAX_IMPORT_EVENTS, MAX_IMPORT_NOTES, parseMidiMelody, reduceToMelody, snapTempo, validateMidiFile, checkJsonMelody } from "./midiImport";
import { endOfTrack, line, nameEvent, noteOff, noteOn, programChange, sixteenths, smf, tempoEvent, vlq } from "../../tests/support/smf.mjs";
import type { Note, Project, Track } from "../project/types";

const note = (pitch: number, start: number, duration = 1, velocity = 0.8): Note => ({ pitch, start, duration, velocity });
const track = (id: string, type: Track["type"], notes: Note[], extra: Partial<Track> = {}): Track => ({ id, type, name: id, notes, muted: false, solo: false, visible: true, instrument: "piano", ...extra });
const project = (tracks: Track[], extra: Partial<Project> = {}): Project => ({ tempo: 100, timeSignature: [3, 4], key: "G", scale: "major", tracks, ...extra });
const flags = { coneEnabled: true, atten: 0.85 };

describe("MIDI export", () => {
  it.each([
    ["Am", null, { count: 0, minor: true }],
    ["F#", "dorian", { count: 4, minor: false }],
    ["D", "dorian", { count: 0, minor: false }],
    ["G", "mixolydian", { count: 0, minor: false }],
    ["F", "lydian", { count: 0, minor: false }],
    ["Bb", "minor", { count: -5, minor: true }],
    ["A", "minor-pentatonic", { count: 0, minor: true }],
    ["Eb", "major", { count: -3, minor: false }],
    ["H", null, { count: 0, minor: false }],
  ])("key %s %s gets its signature", (key, scale, sig) => expect(keySignatureFor(key, scale)).toEqual(sig));

  it("patches the key signature into the first track and leaves odd bytes alone", () => {
    const bytes = projectToMidi(project([track("m", "melody", [note(67, 0)])], { key: "Bb", scale: "minor" }));
    const raw = parseMidi(bytes);
    expect(raw.tracks[0][0]).toMatchObject({ type: "keySignature", key: -5, scale: 1 });
    const odd = new Uint8Array([1, 2, 3]);
    expect(insertKeySignature(odd, { count: 1, minor: false })).toBe(odd);
  });

  it("never writes a note-on of velocity 0 and holds velocities to 1..127", () => {
    const bytes = projectToMidi(project([track("m", "melody", [note(60, 0, 1, 0), note(62, 1, 1, 1), note(64, 2, 0.001, 0.5)])]));
    const ons = parseMidi(bytes).tracks[1].filter((e) => e.type === "noteOn") as { velocity: number }[];
    expect(ons.map((e) => e.velocity)).toEqual([1, 127, 63]);
    const parsed = new Midi(bytes);
    expect(parsed.tracks[0].notes[2].durationTicks).toBe(1);
    expect([midiVelocity(0), midiVelocity(0.5), midiVelocity(2)]).toEqual([1, 64, 127]);
  });

  it("skips the percussion channel and wraps the sixteenth track", () => {
    expect([0, 8, 9, 10, 14, 15].map(channelForTrackIndex)).toEqual([0, 8, 10, 11, 15, 0]);
    const tracks = Array.from({ length: 16 }, (_, i) => track(`t${i}`, i ? "harmony" : "melody", [note(60 + i, 0)]));
    const midi = new Midi(projectToMidi(project(tracks)));
    expect(midi.tracks.map((t) => t.channel)).toEqual([0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15, 0]);
  });

  it("keeps harmony under the melody", () => {
    const p = project([track("m", "melody", [note(60, 0, 4, 1)]), track("h", "harmony", [note(55, 0, 1, 0.9), note(72, 1, 1, 0.9), note(50, 5, 1, 0.9)])]);
    const v = exportVelocity(p, 0.9, flags);
    const h = p.tracks[1].notes;
    expect(v("harmony", h[0])).toBeCloseTo(0.7);
    expect(v("harmony", h[1])).toBeCloseTo(0.616);
    expect(v("harmony", h[2])).toBeCloseTo(0.7);
    expect(exportVelocity(p, 0.9, { coneEnabled: false, atten: 0.85 })("harmony", { pitch: 1, start: 0, duration: 1 } as Note)).toBe(0.9);
  });

  it("checks the meter of the single-track file like the other", () => {
    const bad = project([track("m", "melody", [note(60, 0)])], { timeSignature: [7, 6] });
    expect(new Midi(projectToSingleTrackMidi(bad).data).header.timeSignatures[0].timeSignature).toEqual([4, 4]);
    expect(new Midi(projectToMidi(bad)).header.timeSignatures[0].timeSignature).toEqual([4, 4]);
  });

  it("names files per part, numbering repeats", () => {
    const p = project([track("a", "harmony", [], { name: "Alto" }), track("b", "harmony", [], { name: "Alto" }), track("c", "harmony", [], { name: "!!!" }), track("d", "melody", [], { name: "" })]);
    expect(projectToMidiFiles(p).map((f) => f.fileName)).toEqual(["Alto.mid", "Alto-2.mid", "Track.mid", "Melody.mid"]);
  });

  it("refuses a pitch outside 0..127 naming its track", () => {
    expect(() => trackToMidi(project([]), track("x", "melody", [note(130, 0)], { name: "Lead" }))).toThrow(
      'Cannot export: the track "Lead" contains a note with a pitch of 130, which is outside the MIDI range 0-127. Exporting it would produce a file other music software cannot read.',
    );
  });

  it("reads its own file back with the same notes and knows it", () => {
    const melody = [note(67, 0, 1), note(69, 1, 0.5), note(71, 1.5, 0.5), note(72, 2, 2)];
    const bytes = projectToMidi(project([track("m", "melody", melody)]));
    const parsed = parseMidiMelody(bytes);
    expect(parsed.fromLumivox).toBe(true);
    expect(parsed.project.tracks[0].notes.map((n) => [n.pitch, n.start, n.duration])).toEqual(melody.map((n) => [n.pitch, n.start, n.duration]));
    expect(parsed.project.tempo).toBe(100);
    expect(parsed.project.timeSignature).toEqual([3, 4]);
    expect(hasExportMarker(new Midi(bytes))).toBe(true);
  });
});

describe("MIDI import", () => {
  it.each([
    [{ name: "song.MID", size: 10 }, { valid: true }],
    [{ name: "song.kar", size: 10 }, { valid: false, error: "Invalid file type (.kar). Please use a MIDI file (.mid or .midi)." }],
    [{ name: "big.mid", size: 21 * 1024 * 1024 }, { valid: false, error: "File too large (21.0MB). Maximum size is 20MB." }],
  ])("validates %j", (file, result) => expect(validateMidiFile(file)).toEqual(result));

  const line = (starts: number[], pitch = 60) => starts.map((s, i) => note(pitch + (i % 3), s, 1));

  it("keeps one note of a starting pair and reports it", () => {
    const r = reduceToMelody([note(60, 0, 1, 0.5), note(64, 0, 1, 0.9), ...line([1, 2, 3, 4, 5, 6, 7, 8, 9])], 120, 1, "loudest");
    expect(r.notes[0].pitch).toBe(64);
    expect(r.removedPairNoteCount).toBe(1);
    expect(importSummary({ ...r, droppedNoteCount: 0 })).toBe("To make one melody line, Lumivox removed 1 note where two started together.");
  });

  it.each([
    ["highest", [note(60, 0, 1, 0.9), note(64, 0.01, 1, 0.1)], 64],
    ["first", [note(64, 0, 1, 0.1), note(60, 0.01, 1, 0.9)], 64],
    ["first", [note(60, 0, 1), note(64, 0, 1)], 64],
    ["loudest", [note(60, 0, 1, 0.9), note(64, 0, 1, 0.1)], 60],
  ])("the pair rule %s", (rule, pair, kept) => {
    expect(reduceToMelody([...pair, ...line([1, 2, 3, 4, 5, 6, 7, 8, 9, 10])], 120, 1, rule).notes[0].pitch).toBe(kept);
  });

  it("refuses chords: all pairs, more than 10 % pairs with at least three, or three notes together", () => {
    const pairsOnly = [note(60, 0), note(64, 0), note(62, 1), note(65, 1)];
    expect(() => reduceToMelody(pairsOnly, 120, 1, "loudest")).toThrow(/monophonic/);
    const groups = (pairs: number) => [...Array.from({ length: pairs }, (_, i) => [note(60, i * 2), note(64, i * 2)]).flat(), ...line(Array.from({ length: 20 - pairs }, (_, i) => 100 + i))];
    expect(() => reduceToMelody(groups(3), 120, 1, "loudest")).toThrow(/monophonic/);
    expect(() => reduceToMelody(groups(2), 120, 1, "loudest")).not.toThrow();
    expect(() => reduceToMelody([note(60, 0), note(64, 0), note(67, 0), ...line([1, 2, 3, 4, 5, 6, 7, 8])], 120, 1, "loudest")).toThrow(/monophonic/);
  });

  it("groups notes 20 ms apart at 120 BPM but not 40 ms", () => {
    const near = reduceToMelody([note(60, 0), note(64, 0.04), ...line(Array.from({ length: 20 }, (_, i) => i + 2))], 120, 1, "highest");
    expect(near.removedPairNoteCount).toBe(1);
    const far = reduceToMelody([note(60, 0, 0.08), note(64, 0.08), ...line(Array.from({ length: 20 }, (_, i) => i + 2))], 120, 1, "highest");
    expect(far.removedPairNoteCount).toBe(0);
  });

  it("merges doubled notes and shortens overlaps", () => {
    const r = reduceToMelody([note(60, 0, 1, 0.5), note(60, 0, 1.5, 0.9), note(62, 1, 1), note(64, 1.5, 1)], 120, 1, "loudest");
    expect(r.mergedDuplicateCount).toBe(1);
    expect(r.notes.map((n) => [n.pitch, n.start, n.duration, n.velocity])).toEqual([[60, 0, 1, 0.9], [62, 1, 0.5, 0.8], [64, 1.5, 1, 0.8]]);
    expect(r.trimmedOverlapCount).toBe(2);
    expect(importSummary({ ...r, droppedNoteCount: 2 })).toBe(
      "To make one melody line, Lumivox shortened 2 overlapping notes and merged 1 doubled note. Skipped 2 notes the file never ended. If a note is missing, export it again from your DAW.",
    );
  });

  it.each([[119.98, 120], [90.51, 90.5], [90.3, 90]])("tempo %f reads as %f", (bpm, snapped) => expect(snapTempo(bpm)).toBe(snapped));

  it("reads a JSON melody through the same path, with a 65/4 meter as 4/4", () => {
    const bytes = jsonMelodyToMidi(checkJsonMelody({ tempo: 90, timeSignature: [65, 4], notes: [{ pitch: 60, start: 0, duration: 1 }, { pitch: 62, start: 1, duration: 1 }, { pitch: 64, start: 2, duration: 2 }] }));
    const r = parseMidiMelody(bytes);
    expect(r.project.timeSignature).toEqual([4, 4]);
    expect(r.project.tracks[0].notes.map((n) => n.start)).toEqual([0, 1, 2]);
    expect(r.fromLumivox).toBe(false);
    expect(() => checkJsonMelody({ tempo: 90, notes: [{ pitch: 60, start: -1, duration: 1 }] })).toThrow("Note 1 has no valid start.");
  });

  // Raw ticks at 480 per beat, written as they stand (on and off may share a tick).
  const rawFile = (notes: [pitch: number, ticks: number, durationTicks: number][]) => {
    const midi = new Midi();
    const t = midi.addTrack();
    for (const [pitch, ticks, durationTicks] of notes) t.addNote({ midi: pitch, ticks, durationTicks, velocity: 0.8 });
    return midi.toArray();
  };

  it("skips notes that end where they start, says so, and refuses a file of nothing else", () => {
    const r = parseMidiMelody(rawFile([[60, 0, 0], [62, 480, 480], [64, 960, 0], [65, 960, 480]]));
    expect(r.project.tracks[0].notes.map((n) => [n.pitch, n.start, n.duration])).toEqual([[62, 1, 1], [65, 2, 1]]);
    expect(r.zeroLengthNoteCount).toBe(2);
    expect(importSummary(r)).toBe("Skipped 2 notes that ended where they started.");
    expect(importSummary({ ...r, zeroLengthNoteCount: 1 })).toBe("Skipped 1 note that ended where it started.");
    let message = "";
    try {
      parseMidiMelody(rawFile([[60, 0, 0], [62, 480, 0]]));
    } catch (e) {
      message = (e as Error).message;
    }
    expect(importErrorText(message)).toBe(
      "Import failed: Lumivox could not find any notes in that file. It may be incomplete, or the export may not have included the melody track.",
    );
  });

  it.each([
    [{ pitch: 60.5, start: 0, duration: 1 }, "Note 1 has no valid pitch."],
    [{ pitch: 128, start: 0, duration: 1 }, "Note 1 has no valid pitch."],
    [{ pitch: -1, start: 0, duration: 1 }, "Note 1 has no valid pitch."],
    [{ pitch: 60, start: 1e308, duration: 1 }, "Note 1 ends after beat 100000."],
    [{ pitch: 60, start: 99999, duration: 2 }, "Note 1 ends after beat 100000."],
  ])("a JSON melody note %j is refused, not rounded or wrapped", (n, error) => {
    expect(() => checkJsonMelody({ tempo: 90, timeSignature: [4, 4], notes: [n] })).toThrow(error);
  });

  it.each([
    [90, 90],
    [5e-324, 20],
    [19, 20],
    [301, 300],
    [1e300, 300],
  ])("a JSON melody at tempo %f is read at %f BPM, its notes on their beats", (tempo, held) => {
    const r = parseMidiMelody(jsonMelodyToMidi(checkJsonMelody({ tempo, timeSignature: [4, 4], notes: [{ pitch: 60, start: 1, duration: 1.5 }, { pitch: 62, start: 2.5, duration: 0.5 }] })));
    expect(r.project.tempo).toBe(held);
    expect(r.project.tracks[0].notes.map((n) => [n.start, n.duration])).toEqual([[1, 1.5], [2.5, 0.5]]);
  });

  it.each([
    [new Uint8Array(0), "Import failed: that file is empty. The export may have been interrupted — try exporting it again from your DAW."],
    [new TextEncoder().encode("RIFF....RMID"), "Import failed: that looks like an RMID file. Lumivox reads standard MIDI files — re-export it from your DAW as a Standard MIDI File (.mid)."],
    [new TextEncoder().encode("hello world, not midi"), "Import failed: that file isn't a MIDI file Lumivox can read. Make sure it ends in .mid or .midi and was exported from your DAW as a Standard MIDI File."],
  ])("a broken file gives its sentence", (bytes, text) => {
    let message = "";
    try {
      parseMidiMelody(bytes);
    } catch (e) {
      message = (e as Error).message;
    }
    expect(importErrorText(message)).toBe(text);
  });

  it("a truncated file reads as damaged and a file without notes as empty of notes", () => {
    const full = projectToMidi(project([track("m", "melody", [note(60, 0), note(62, 1), note(64, 2)])]));
    const errorOf = (b: Uint8Array) => {
      try {
        parseMidiMelody(b);
        return "";
      } catch (e) {
        return importErrorText((e as Error).message);
      }
    };
    expect(errorOf(full.subarray(0, full.length - 15))).toBe("Import failed: that MIDI file is incomplete or damaged. Try exporting it again from your DAW.");
    expect(errorOf(projectToMidi(project([track("m", "melody", [])])))).toBe(
      "Import failed: Lumivox could not find any notes in that file. It may be incomplete, or the export may not have included the melody track.",
    );
    expect(importErrorText("Unexpected token } in JSON at position 3")).toBe("Import failed: that file could not be read. If you meant to open a project, use Open rather than Import.");
  });
});

describe("files no melody can keep as they are", () => {
  // A single line of eight notes, a beat each, after the given events.
  const tune = (...head: number[][]) => smf([[...head, ...line([60, 62, 64, 65, 67, 65, 64, 62].map((p, i) => [p, i * 480, 480])), endOfTrack()]]);
  const outcome = (bytes: Uint8Array) => {
    try {
      const r = parseMidiMelody(bytes);
      return { notes: r.project.tracks[0].notes.length, tempo: r.project.tempo, name: r.project.tracks[0].name, summary: importSummary(r) };
    } catch (e) {
      return { error: importErrorText((e as Error).message) };
    }
  };
  const far = 2 ** 28 - 1;

  it.each([
    {
      name: "a tempo of 0 microseconds is no tempo: the line imports at 120 with a notice",
      bytes: tune(tempoEvent(0)),
      want: { notes: 8, tempo: 120, name: "Melody", summary: "The file's tempo event holds no tempo (0 microseconds a beat), so the melody plays at 120 BPM." },
    },
    {
      name: "a tempo of 1 microsecond is held to 300",
      bytes: tune(tempoEvent(1)),
      want: { notes: 8, tempo: 300, name: "Melody", summary: "The file's tempo of 60,000,000 BPM lies outside the 20 to 300 BPM a project holds, so the melody plays at 300 BPM." },
    },
    {
      name: "the slowest tempo a file holds is raised to 20",
      bytes: tune(tempoEvent(0xffffff)),
      want: { notes: 8, tempo: 20, name: "Melody", summary: "The file's tempo of 4 BPM lies outside the 20 to 300 BPM a project holds, so the melody plays at 20 BPM." },
    },
    {
      name: "a tempo in range says nothing",
      bytes: tune(tempoEvent(625000)),
      want: { notes: 8, tempo: 96, name: "Melody", summary: undefined },
    },
    {
      name: "a lone note at tick 2^28-1 of a file of 1 tick a beat is refused",
      bytes: smf([[noteOn(60, far), noteOff(60, 1), endOfTrack()]], { division: 1 }),
      want: { error: "Import failed: every note in that file ends after beat 100,000, further than a melody reaches. The file may be damaged — try exporting it again from your DAW." },
    },
    {
      name: "a far note beside a line is skipped with a notice",
      bytes: smf([[...line([[60, 0, 480], [62, 480, 480], [64, 960, 480]]), noteOn(67, far), noteOff(67, 480), endOfTrack()]]),
      want: { notes: 3, tempo: 120, name: "Melody", summary: "Skipped 1 note ending after beat 100,000, further than a melody reaches." },
    },
    {
      name: "a note the file never ends, beside a line, is counted by the raw parser and named",
      bytes: smf([[...line([[60, 0, 480], [62, 480, 480], [64, 960, 480]]), noteOn(67), endOfTrack()]]),
      want: { notes: 3, tempo: 120, name: "Melody", summary: "Skipped 1 note the file never ended. If a note is missing, export it again from your DAW." },
    },
    {
      name: "a track name of a megabyte is read, cut",
      bytes: tune(nameEvent("Lead ".repeat(1 << 18))),
      want: { notes: 8, tempo: 120, name: "Lead ".repeat(26).slice(0, 128), summary: undefined },
    },
  ])("$name", ({ bytes, want }) => {
    expect(outcome(bytes)).toEqual(want);
  });

  // `count` copies of an event.
  const times = (count: number, event: number[]) => Array.from({ length: count }, () => event);
  const notesText = "Import failed: that file holds more than 10,000 notes, and Lumivox imports a single melody line. Please export just the melody track from your DAW and try again.";

  it.each([
    { name: "a note-on more than the bound", bytes: () => smf([[...times(MAX_IMPORT_NOTES + 1, [0, 0x90, 60, 100]), noteOff(60, 1)]]), want: notesText },
    { name: "200,000 notes", bytes: () => sixteenths(200000), want: notesText },
    { name: "2.4 million notes in 19.2 MB", bytes: () => sixteenths(2400000), want: notesText },
    // The package searches every note-off of a track for each note-on.
    { name: "a note-off more than the bound before one note", bytes: () => smf([[...times(MAX_IMPORT_NOTES + 1, noteOff(61)), noteOn(60), noteOff(60, 1)]]), want: notesText },
    {
      name: "an event more than the bound besides one note",
      bytes: () => smf([[noteOn(60), [0, 0xb0, 1, 0], ...times(MAX_IMPORT_EVENTS - 2, [1, 1, 64]), noteOff(60, 1)]]),
      want: "Import failed: that file holds more than 100,000 MIDI events, and Lumivox imports a single melody line. Please export just the melody track from your DAW and try again.",
    },
    // The raw parser would read the 37 bytes again and again until the page runs out of memory.
    {
      name: "a text whose length wraps below zero",
      bytes: () => smf([[noteOn(60), noteOff(60, 10), [0, 0xff, 0x01, 0x88, 0x80, 0x80, 0x80, 0x00], endOfTrack()]]),
      want: "Import failed: that MIDI file is incomplete or damaged. Try exporting it again from your DAW.",
    },
  ])("refuses $name before reading it, naming why", ({ bytes, want }) => {
    expect(outcome(bytes())).toEqual({ error: want });
  });

  it("reads a line of as many notes as the bound", () => {
    expect(outcome(sixteenths(MAX_IMPORT_NOTES))).toMatchObject({ notes: MAX_IMPORT_NOTES, tempo: 120 });
  });

  it("reads what the MIDI package reads: the song's and the track's names, the instrument, running status, a pitch held twice", () => {
    const r = parseMidiMelody(
      smf([
        [nameEvent("Song"), tempoEvent(500000), endOfTrack()],
        [nameEvent("Flute"), programChange(73), [0, 0x90, 72, 100], [...vlq(240), 72, 100], [...vlq(240), 0x80, 72, 0], [...vlq(240), 72, 0], [0, 0x90, 74, 0x40], [...vlq(480), 74, 0], endOfTrack()],
      ]),
    );
    expect([r.title, r.project.tracks[0].name, r.project.tracks[0].instrument]).toEqual(["Song", "Flute", "flute"]);
    // Each note-on ends at the first note-off of its pitch at or after it; the overlap is then cut.
    expect(r.project.tracks[0].notes.map((n) => [n.pitch, n.start, n.duration])).toEqual([[72, 0, 0.5], [72, 0.5, 1], [74, 1.5, 1]]);
    expect(r.trimmedOverlapCount).toBe(1);
  });
});

describe("MIDI import: stray note-offs and names", () => {
  const sixteen = Array.from({ length: 16 }, (_, i) => [60 + (i % 5), i * 240, 240] as [number, number, number]);
  const body = (events: number[][]) => parseMidiMelody(smf([[...events, endOfTrack()]]));

  it.each([
    ["a note-off at tick 0 just before the first note-on of its pitch", [noteOff(60), ...line(sixteen)], 16],
    ["a note-off of a pitch that never sounds", [noteOff(90), ...line(sixteen)], 16],
    ["a second note-off after a note has ended", [...line(sixteen.slice(0, 1)), noteOff(60), ...line(sixteen.slice(1).map(([p, s, d]) => [p, s - 240, d]))], 16],
    ["a note-off on another channel than the note", [noteOn(60), noteOff(60, 120, 1), noteOff(60, 120), ...line(sixteen.slice(1).map(([p, s, d]) => [p, s - 240, d]))], 16],
  ])("ignores %s", (_name, events, count) => {
    const notes = body(events).project.tracks[0].notes;
    expect(notes).toHaveLength(count);
    expect(notes[0]).toMatchObject({ pitch: 60, start: 0, duration: 0.5 });
  });

  const named = (bytes: number[]) => [0, 0xff, 0x03, ...vlq(bytes.length), ...bytes];
  const utf8 = (text: string) => Array.from(new TextEncoder().encode(text));
  it.each([
    ["UTF-8, as DAWs write names", utf8("Mélodie ♪ 1"), "Mélodie ♪ 1"],
    ["Latin-1 that is no UTF-8", [0x43, 0x61, 0x66, 0xe9], "Café"],
    ["plain ASCII", utf8("Lead"), "Lead"],
    ["control characters, left out", [...utf8("Lead"), 0x07, 0x0a, 0x09, ...utf8("Vox"), 0x00], "Lead Vox"],
    ["only control characters, which leave the file's name", [0x01, 0x02], "tune.mid"],
  ])("reads a name in %s", (_name, bytes, expected) => {
    const r = parseMidiMelody(smf([[named(bytes), endOfTrack()], [named(bytes), ...line(sixteen), endOfTrack()]]), {}, "tune.mid");
    expect(r.project.tracks[0].name).toBe(expected);
    if (expected !== "tune.mid") expect(r.title).toBe(expected);
    else expect(r.title).toBeUndefined();
  });
});

describe("a MIDI round trip", () => {
  // A file as a notation program or a DAW writes it: the song's name on the first track, a tempo,
  // and the melody on a track of its own with its name and instrument.
  function dawFile({ title, bpm, program, trackName }: { title?: string; bpm?: number; program: number; trackName?: string }): Uint8Array {
    const midi = new Midi();
    if (title) midi.header.name = title;
    if (bpm) midi.header.setTempo(bpm);
    const t = midi.addTrack();
    if (trackName) t.name = trackName;
    t.instrument.number = program;
    [64, 64, 71, 71, 69].forEach((pitch, i) => t.addNote({ midi: pitch, ticks: (3 + i) * midi.header.ppq, durationTicks: midi.header.ppq, velocity: 0.8 }));
    return midi.toArray();
  }
  const asFile = (bytes: Uint8Array, name: string) => ({ name, size: bytes.length, arrayBuffer: async () => bytes.slice().buffer }) as unknown as File;

  it.each([
    {
      name: "keeps the file's tempo, instrument, track name and song name",
      file: { title: "God Rest Ye Merry, Gentlemen", bpm: 100, program: 73, trackName: "Flute" },
      want: { projectName: "God Rest Ye Merry, Gentlemen", tempo: 100, track: "Flute", instrument: "flute" },
    },
    {
      name: "takes the file's name, keeps the project's tempo and plays the piano when the file says nothing",
      file: { program: 0 },
      want: { projectName: "carol", tempo: 96, track: "Melody", instrument: "piano" },
    },
  ])("$name", async ({ file, want }) => {
    const { importFile } = await import("./importFile");
    const { projectState } = await import("../project/projectStore");
    const { songTitle } = await import("../app/actions");
    projectState().setProject({ ...projectState().project, tempo: 96, tracks: [] });
    const read = async (bytes: Uint8Array) => {
      const r = await importFile(asFile(bytes, "carol.mid"));
      expect(r.success).toBe(true);
      const s = projectState();
      const melody = s.project.tracks[0];
      return { projectName: s.projectName, tempo: s.project.tempo, track: melody.name, instrument: melody.instrument };
    };
    expect(await read(dawFile(file))).toEqual(want);
    // Exported again and read back, nothing changes.
    expect(await read(projectToMidi(projectState().project, songTitle()))).toEqual(want);
  });

  it("an import whose tempo is no tempo keeps the project's and says so, and the project saves and opens again", async () => {
    const { importFile } = await import("./importFile");
    const { projectState } = await import("../project/projectStore");
    const { buildProjectFile, parseProjectFile, projectFileBytes } = await import("../project/projectFile");
    const { projectFileInput } = await import("../app/actions");
    projectState().setProject({ ...projectState().project, tempo: 96, tracks: [] });
    const bytes = smf([[tempoEvent(0), ...line([60, 64, 67, 72].map((p, i) => [p, i * 480, 480])), endOfTrack()]]);
    const r = await importFile(asFile(bytes, "zero.mid"));
    expect(r).toMatchObject({ success: true, tempo: 96, warning: "The file's tempo event holds no tempo (0 microseconds a beat), so the melody plays at 96 BPM.", warningLosesNotes: false });
    const reopened = parseProjectFile(projectFileBytes(buildProjectFile(projectFileInput())));
    expect(reopened.success && [reopened.data.project.tempo, reopened.data.project.tracks[0].notes.length, reopened.warnings]).toEqual([96, 4, undefined]);
  });

  it.each([
    [90, 90, undefined],
    [400, 300, "The file's tempo of 400 BPM lies outside the 20 to 300 BPM a project holds, so the melody plays at 300 BPM."],
  ])("a JSON melody at %d BPM leaves the project at %d BPM, as a MIDI file's tempo does", async (tempo, held, warning) => {
    const { importFile } = await import("./importFile");
    const { projectState } = await import("../project/projectStore");
    projectState().setProject({ ...projectState().project, tempo: 120, tracks: [] });
    const text = JSON.stringify({ tempo, timeSignature: [6, 8], notes: [71, 74, 72].map((pitch, i) => ({ pitch, start: i * 1.5, duration: 1.5 })) });
    const bytes = new TextEncoder().encode(text);
    const r = await importFile(asFile(bytes, "jig.json"));
    expect(r.success && [r.tempo, r.meter, r.warning]).toEqual([held, [6, 8], warning]);
    expect([projectState().project.tempo, projectState().project.tracks[0].notes.map((n) => n.start)]).toEqual([held, [0, 1.5, 3]]);
  });

  it.each([
    ["a key that is a number", { key: 5 }, 'The melody\'s "key" must be a key name in quotes, like "F#" or "Am".'],
    ["a scale that is a number", { key: "D", scale: 2 }, 'The melody\'s "scale" must be a scale name in quotes, like "minor".'],
    ["a meter of words", { timeSignature: ["three", 4] }, 'The melody\'s "timeSignature" must be two whole numbers greater than zero, like [4, 4].'],
    ["no tempo", { tempo: undefined }, "The melody's tempo must be a number greater than zero."],
    ["a pitch past the keyboard", { notes: [{ pitch: 128, start: 0, duration: 1 }] }, "Note 1 has no valid pitch."],
  ])("a JSON melody with %s is refused in the words of its check, the project left as it was", async (_name, change, words) => {
    const { importFile } = await import("./importFile");
    const { projectState } = await import("../project/projectStore");
    const before = [{ pitch: 50, start: 0, duration: 1, velocity: 0.8 }];
    projectState().setProject({ ...projectState().project, key: "C", tracks: [{ ...projectState().project.tracks[0], notes: before }] });
    const text = JSON.stringify({ tempo: 100, timeSignature: [3, 4], notes: [67, 69, 71].map((pitch, i) => ({ pitch, start: i, duration: 1 })), ...change });
    const r = await importFile(asFile(new TextEncoder().encode(text), "waltz.json"));
    expect(r).toEqual({ success: false, error: `Import failed: that JSON melody could not be read. ${words}` });
    expect([projectState().project.key, projectState().project.tracks[0].notes]).toEqual(["C", before]);
  });

  it.each([
    [1000, undefined],
    [1104, "This melody has 1,104 notes, and Lumivox writes harmony for melodies of at most 1,000 notes. Every note was kept; shorten it to 1,000 notes or fewer before you press Generate."],
  ])("an import of %d notes keeps every one and says at once when harmony needs fewer", async (count, warning) => {
    const { importFile } = await import("./importFile");
    const { projectState } = await import("../project/projectStore");
    const bytes = smf([[tempoEvent(500000), ...line(Array.from({ length: count }, (_, i) => [60 + (i % 12), i * 240, 240])), endOfTrack()]]);
    const r = await importFile(asFile(bytes, "reel.mid"));
    expect(r.success && [r.warning, r.warningLosesNotes, projectState().project.tracks[0].notes.length]).toEqual([warning, warning ? false : undefined, count]);
  });

  it.each([
    [73, "flute"],
    [72, "flute"],
    [0, "piano"],
    [41, "violin"],
    [9, "celesta"],
    [120, "piano"],
  ])("program %d plays as %s", async (program, id) => {
    const { instrumentForProgram } = await import("../playback/instruments");
    expect(instrumentForProgram(program)).toBe(id);
  });
});

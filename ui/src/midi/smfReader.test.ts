import { Midi } from "@tonejs/midi";
import { MAX_NAME_CHARS, readSmf, TooManyNotesError } from "./smfReader";
import { endOfTrack, line, nameEvent, noteOff, noteOn, programChange, smf, tempoEvent, vlq } from "../../tests/support/smf.mjs";

const pairs = (bytes: Uint8Array) => readSmf(bytes).parts.map((p) => p.notes.map((n) => [n.pitch, n.ticks, n.durationTicks]));

describe("reading a Standard MIDI File", () => {
  it.each([
    {
      name: "two held notes of one pitch end in the order they began",
      events: [noteOn(60), noteOn(60, 10), noteOff(60, 10), noteOff(60, 10), endOfTrack()],
      want: [[[60, 0, 20], [60, 10, 20]]],
    },
    {
      name: "a note-off before any note-on is left over",
      events: [noteOff(62), noteOn(62, 5), noteOff(62, 5), endOfTrack()],
      want: [[[62, 5, 5]]],
    },
    {
      name: "a note-on of velocity 0 ends the note",
      events: [noteOn(64), noteOn(64, 480, 0), endOfTrack()],
      want: [[[64, 0, 480]]],
    },
    {
      name: "a note never ended is no note",
      events: [noteOn(65), noteOn(67, 10), noteOff(67, 10), endOfTrack()],
      want: [[[67, 10, 10]]],
    },
    {
      name: "running status carries the last status on",
      events: [[0, 0x90, 60, 100], [...vlq(480), 60, 0], [0, 62, 100], [...vlq(480), 62, 0], endOfTrack()],
      want: [[[60, 0, 480], [62, 480, 480]]],
    },
    {
      name: "each program and channel is a part of its own, the first sharing the chunk's name",
      events: [nameEvent("Lead"), noteOn(60), noteOff(60, 10), programChange(40, 0, 1), noteOn(72, 0, 100, 1), noteOff(72, 10, 1), endOfTrack()],
      want: [[[60, 0, 10]], [[72, 10, 10]]],
    },
  ])("$name", ({ events, want }) => {
    expect(pairs(smf([events]))).toEqual(want);
  });

  it("gives each part its name, program and channel, and the file the first chunk's name and texts", () => {
    const file = readSmf(
      smf([
        [nameEvent("Song"), [0, 0xff, 0x01, 4, ...Array.from("note", (c) => c.charCodeAt(0))], tempoEvent(500000), endOfTrack()],
        [nameEvent("Flute"), programChange(73), noteOn(72), noteOff(72, 480), endOfTrack()],
        [programChange(0, 0, 9), noteOn(36, 0, 100, 9), noteOff(36, 240, 9), endOfTrack()],
      ]),
    );
    expect(file.name).toBe("Song");
    expect(file.texts).toEqual(["note"]);
    expect(file.tempos).toEqual([{ ticks: 0, microsecondsPerBeat: 500000 }]);
    expect(file.parts.map((p) => [p.name, p.program, p.channel, p.notes.length])).toEqual([["Song", 0, 0, 0], ["Flute", 73, 0, 1], ["", 0, 9, 1]]);
  });

  it("reads notes as the MIDI package it replaces reads its own files", () => {
    const midi = new Midi();
    midi.header.setTempo(90);
    const t = midi.addTrack();
    t.name = "Alto";
    [[60, 0, 480], [60, 240, 480], [64, 480, 1], [67, 960, 960]].forEach(([pitch, ticks, durationTicks]) => t.addNote({ midi: pitch, ticks, durationTicks, velocity: 0.5 }));
    const bytes = midi.toArray();
    const theirs = new Midi(bytes).tracks.map((tr) => tr.notes.map((n) => [n.midi, n.ticks, n.durationTicks, n.velocity]));
    const ours = readSmf(bytes).parts.filter((p) => p.notes.length).map((p) => p.notes.map((n) => [n.pitch, n.ticks, n.durationTicks, n.velocity]));
    expect(ours).toEqual(theirs);
  });

  it("cuts a long name and reads on past it", () => {
    const file = readSmf(smf([[nameEvent("x".repeat(1 << 20)), ...line([[60, 0, 480]]), endOfTrack()]]));
    expect(file.name).toBe("x".repeat(MAX_NAME_CHARS));
    expect(file.parts[0].notes).toHaveLength(1);
  });

  it("stops at the first note-on over the bound", () => {
    const bytes = smf([[...line([[60, 0, 1], [62, 1, 1], [64, 2, 1]]), endOfTrack()]]);
    expect(readSmf(bytes, 3).noteOnCount).toBe(3);
    expect(() => readSmf(bytes, 2)).toThrow(TooManyNotesError);
  });

  it.each([
    ["an empty file", new Uint8Array(0), "is empty"],
    ["a RIFF wrapper", new TextEncoder().encode("RIFF0000RMID"), "RIFF header"],
    ["another header", new TextEncoder().encode("MTrk and more"), "Bad header"],
    ["a note cut short", smf([[[0, 0x90, 60]]]), "damaged or truncated"],
    ["a chunk that is no track", new Uint8Array([...smf([[endOfTrack()]]).subarray(0, 14), ...new TextEncoder().encode("XXXX"), 0, 0, 0, 0]), "damaged or truncated"],
  ])("refuses %s with the words its sentence is chosen by", (_name, bytes, words) => {
    expect(() => readSmf(bytes)).toThrow(words);
  });
});

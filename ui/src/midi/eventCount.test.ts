import { parseMidi } from "midi-file";
import { countEvents } from "./eventCount";
import { endOfTrack, line, nameEvent, noteOff, noteOn, programChange, smf, tempoEvent, vlq } from "../../tests/support/smf.mjs";

const unbounded = { notes: Infinity, events: Infinity };
const count = (bytes: Uint8Array, bounds = unbounded) => {
  const { noteOns, noteOffs, events, end } = countEvents(bytes, bounds);
  return { noteOns, noteOffs, events, end };
};

// The header and one track chunk around the given bytes, the chunk's length as stated.
const chunk = (body: number[], { tracks = 1, length = body.length } = {}) =>
  new Uint8Array([...smf([[]]).subarray(0, 10), 0, tracks, 1, 0xe0, 0x4d, 0x54, 0x72, 0x6b, (length >>> 24) & 255, (length >>> 16) & 255, (length >>> 8) & 255, length & 255, ...body]);

const sysex = (data: number[]) => [0, 0xf0, ...vlq(data.length), ...data];

describe("counting a file's note events before the MIDI packages read it", () => {
  it.each([
    {
      name: "a line of three notes",
      bytes: smf([[...line([[60, 0, 480], [62, 480, 480], [64, 960, 480]]), endOfTrack()]]),
      want: { noteOns: 3, noteOffs: 3, events: 7, end: "end" },
    },
    {
      name: "running status carries the note-on on, and velocity 0 ends a note",
      bytes: smf([[[0, 0x90, 60, 100], [...vlq(480), 60, 0], [0, 62, 100], [...vlq(480), 62, 0], endOfTrack()]]),
      want: { noteOns: 2, noteOffs: 2, events: 5, end: "end" },
    },
    {
      name: "note bytes inside a sysex, a name and a tempo are skipped by their lengths",
      bytes: smf([[sysex([0x90, 60, 100, 0x90, 61, 100]), nameEvent("\u0090<d"), tempoEvent(0x903c64), noteOn(60), noteOff(60, 10), endOfTrack()]]),
      want: { noteOns: 1, noteOffs: 1, events: 6, end: "end" },
    },
    {
      name: "one-byte events take one data byte",
      bytes: smf([[programChange(40), [0, 0xd0, 5], noteOn(60), noteOff(60, 10), endOfTrack()]]),
      want: { noteOns: 1, noteOffs: 1, events: 5, end: "end" },
    },
    {
      name: "every chunk the header counts, and none past them",
      bytes: new Uint8Array([...smf([[noteOn(60), noteOff(60, 1)], [noteOn(62), noteOff(62, 1)], [noteOn(64), noteOff(64, 1)]]).map((b, i) => (i === 11 ? 2 : b))]),
      want: { noteOns: 2, noteOffs: 2, events: 4, end: "end" },
    },
    {
      name: "a file cut short inside a note ends the count with it",
      bytes: chunk([0, 0x90, 60, 100, 0, 0x90, 62], { length: 20 }),
      want: { noteOns: 1, noteOffs: 0, events: 2, end: "end" },
    },
    {
      name: "an event kind no MIDI file holds ends the count: the packages refuse the file",
      bytes: chunk([0, 0x90, 60, 100, 0, 0xf4, 0, 0x90, 62, 100]),
      want: { noteOns: 1, noteOffs: 0, events: 1, end: "refused" },
    },
    {
      name: "a length that wraps below zero would send the packages back for ever",
      bytes: chunk([...noteOn(60), ...noteOff(60, 10), 0, 0xff, 0x01, 0x88, 0x80, 0x80, 0x80, 0x00, ...endOfTrack()]),
      want: { noteOns: 1, noteOffs: 1, events: 2, end: "backwards" },
    },
    {
      name: "so does a chunk of 2^31 bytes or more",
      bytes: new Uint8Array([...chunk([...noteOn(60), ...noteOff(60, 10)], { tracks: 2 }), 0x4d, 0x54, 0x72, 0x6b, 0x80, 0, 0, 0]),
      want: { noteOns: 1, noteOffs: 1, events: 2, end: "backwards" },
    },
    {
      name: "a file that is no MIDI file is left to the packages",
      bytes: new TextEncoder().encode("RIFF0000RMID"),
      want: { noteOns: 0, noteOffs: 0, events: 0, end: "refused" },
    },
  ])("$name", ({ bytes, want }) => {
    expect(count(bytes)).toEqual(want);
  });

  it("counts as the raw parser reads wherever the packages read the whole file", () => {
    const files = [
      smf([[tempoEvent(500000), nameEvent("Lead"), ...line([[60, 0, 480], [64, 240, 480], [67, 480, 1]]), endOfTrack()], [programChange(73, 0, 1), noteOn(72, 0, 90, 1), [0, 74, 0], noteOff(72, 5, 1), endOfTrack()]]),
      chunk([0, 0x90, 60, 100, 0, 62, 100, 0x83, 0x60, 0x80, 60, 0, 0, 62, 0, ...sysex([1, 2, 3]), 0, 0x90, 64], { length: 40 }),
      smf([[[0, 0xb0, 7, 100], [1, 7, 90], [0, 0xe0, 0, 64], noteOn(60), [0, 0xa0, 60, 20], noteOff(60, 1)]]),
    ];
    for (const bytes of files) {
      const events = parseMidi(bytes).tracks.flat() as unknown as { type: string; velocity?: number }[];
      const { noteOns, noteOffs, events: all } = count(bytes);
      expect({ noteOns, noteOffs, events: all }).toEqual({
        noteOns: events.filter((e) => e.type === "noteOn" && (e.velocity ?? 0) > 0).length,
        noteOffs: events.filter((e) => e.type === "noteOff").length,
        events: events.length,
      });
    }
  });

  it.each([
    { name: "note-ons", bytes: smf([[...line([[60, 0, 1], [62, 1, 1], [64, 2, 1], [65, 3, 1]])]]), bounds: { notes: 2, events: 100 }, want: { noteOns: 3, noteOffs: 2, events: 5 } },
    { name: "note-offs", bytes: smf([[noteOff(60), noteOff(61), noteOff(62), noteOn(60)]]), bounds: { notes: 2, events: 100 }, want: { noteOns: 0, noteOffs: 3, events: 3 } },
    { name: "events", bytes: smf([[[0, 0xb0, 7, 1], [0, 7, 2], [0, 7, 3], [0, 7, 4], noteOn(60)]]), bounds: { notes: 10, events: 2 }, want: { noteOns: 0, noteOffs: 0, events: 3 } },
  ])("stops at the first of the $name past its bound", ({ bytes, bounds, want }) => {
    expect(count(bytes, bounds)).toEqual({ ...want, end: "stopped" });
  });
});

import { parseMidi } from "midi-file";
import { cutLongTexts, MAX_TEXT_CHARS } from "./longTexts";
import { endOfTrack, line, nameEvent, noteOff, noteOn, smf, tempoEvent } from "../../tests/support/smf.mjs";

// A meta text event of the given type; a track is a list of events and texts.
const meta = (type: number, text: string) => [0, 0xff, type, ...nameEvent(text).slice(3)];
type Item = number[] | { type: number; text: string };
const file = (tracks: Item[][], textsUpTo = Infinity) => smf(tracks.map((t) => t.map((e) => (Array.isArray(e) ? e : meta(e.type, e.text.slice(0, textsUpTo))))));
// What the raw parser makes of a file.
const parsed = (bytes: Uint8Array) => parseMidi(bytes).tracks;

describe("cutting long texts before the MIDI packages read a file", () => {
  it("cuts each long text in every chunk and leaves everything else as the parser reads it", () => {
    const song: Item[][] = [
      [{ type: 0x03, text: "Lead ".repeat(1 << 18) }, tempoEvent(600000), { type: 0x05, text: "la ".repeat(100) }, ...line([[60, 0, 480], [62, 480, 480]]), endOfTrack()],
      [{ type: 0x01, text: "Exported from Lumivox" }, { type: 0x03, text: "x".repeat(MAX_TEXT_CHARS + 1) }, noteOn(64), noteOff(64, 480), endOfTrack()],
      [noteOn(67), noteOff(67, 480), endOfTrack()],
    ];
    expect(parsed(cutLongTexts(file(song)))).toEqual(parsed(file(song, MAX_TEXT_CHARS)));
  });

  it("gives the same file back when no text is long, and leaves a text the file's end cuts short", () => {
    const plain = file([[{ type: 0x03, text: "x".repeat(MAX_TEXT_CHARS) }, noteOn(60), noteOff(60, 1), endOfTrack()]]);
    expect(cutLongTexts(plain)).toBe(plain);
    const cutShort = file([[noteOn(60), noteOff(60, 1), { type: 0x03, text: "x".repeat(300) }]]).subarray(0, 100);
    expect(cutLongTexts(cutShort)).toBe(cutShort);
  });
});

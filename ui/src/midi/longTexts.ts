// Text events (names, lyrics, markers) cut to a length the MIDI packages can read: midi-file
// makes each text in one call with a byte per argument, which a text of some hundred thousand
// bytes overflows ("Maximum call stack size exceeded"), so a file with a long track name could
// not be read at all. Only the texts are shortened; the chunk lengths follow.
import { walkSmfEvents } from "./smfEvents";

// A name or text longer than this is cut to it (the export marker is far shorter).
export const MAX_TEXT_CHARS = 128;

const isText = (metaType: number) => metaType >= 0x01 && metaType <= 0x07;

function vlq(n: number): number[] {
  const out = [n & 0x7f];
  for (n >>>= 7; n > 0; n >>>= 7) out.unshift((n & 0x7f) | 0x80);
  return out;
}

interface Cut {
  chunkAt: number;
  lengthAt: number;
  dataAt: number;
  length: number;
}

// The file with each text event longer than `maxChars` bytes cut to that many; the same array
// when none is. A text that runs past the end of its chunk (a file cut short) is left as it is.
export function cutLongTexts(bytes: Uint8Array, maxChars = MAX_TEXT_CHARS): Uint8Array {
  const cuts: Cut[] = [];
  const end = walkSmfEvents(bytes, (e) => {
    if (e.status === 0xff && isText(e.metaType) && e.length > maxChars && e.dataAt + e.length <= e.chunkEnd) {
      cuts.push({ chunkAt: e.chunkAt, lengthAt: e.lengthAt, dataAt: e.dataAt, length: e.length });
    }
  });
  if (cuts.length === 0 || end === "backwards") return bytes;

  const shortLength = vlq(maxChars);
  const removedBy = (c: Cut) => c.dataAt - c.lengthAt + c.length - (shortLength.length + maxChars);
  const out = new Uint8Array(bytes.length - cuts.reduce((sum, c) => sum + removedBy(c), 0));
  const lengths = new DataView(out.buffer);
  const given = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  let from = 0;
  let to = 0;
  const copy = (until: number) => {
    out.set(bytes.subarray(from, until), to);
    to += until - from;
    from = until;
  };
  // Each chunk's header lies before its cuts: its length, less what they removed, is written
  // where it landed in the copy.
  let chunkAt = -1;
  let chunkOut = 0;
  let chunkRemoved = 0;
  const closeChunk = () => chunkAt >= 0 && lengths.setUint32(chunkOut + 4, given.getUint32(chunkAt + 4) - chunkRemoved);
  for (const c of cuts) {
    if (c.chunkAt !== chunkAt) {
      closeChunk();
      chunkAt = c.chunkAt;
      chunkOut = c.chunkAt - (from - to);
      chunkRemoved = 0;
    }
    chunkRemoved += removedBy(c);
    copy(c.lengthAt);
    out.set(shortLength, to);
    to += shortLength.length;
    from = c.dataAt;
    copy(c.dataAt + maxChars);
    from = c.dataAt + c.length;
  }
  copy(bytes.length);
  closeChunk();
  return out;
}

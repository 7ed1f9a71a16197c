// The events of a Standard MIDI File walked as the MIDI packages read them (midi-file, which
// @tonejs/midi reads through), without making anything of them: the chunks the header counts,
// each delta time skipped, running status followed, meta and system-exclusive data skipped by
// their stated lengths, and a value cut short by the end of its chunk read as nothing, where
// the packages read it so. Walked before the packages are given a file, since their reading
// grows too fast for some files and never ends for others.

export interface SmfEvent {
  // Where the event's chunk header ("MTrk" and its length) starts in the file, and where the
  // chunk's data ends (at the file's end when the file is cut short).
  chunkAt: number;
  chunkEnd: number;
  // The status byte, running status resolved: 0x80..0xef, or 0xff (meta), 0xf0 and 0xf7.
  status: number;
  // Channel events: the data bytes, undefined where the chunk ended before them (the second
  // also for the one-byte program change and channel pressure).
  data1: number | undefined;
  data2: number | undefined;
  // Meta events: their type.
  metaType: number;
  // Meta and system-exclusive events: where the length starts, where the data starts, and the
  // length the file states (the data may run past the chunk's end).
  lengthAt: number;
  dataAt: number;
  length: number;
}

// How a walk ended: at the end of what the packages read; because the visitor asked; at an
// event the packages refuse with an error of their own; or at a length that would send their
// reading backwards, from where it never ends (or reads the same data again and again).
export type WalkEnd = "end" | "stopped" | "refused" | "backwards";

const ascii4 = (bytes: Uint8Array, at: number) =>
  String.fromCharCode(bytes[at] ?? 0, bytes[at + 1] ?? 0, bytes[at + 2] ?? 0, bytes[at + 3] ?? 0);

// A chunk's length as midi-file reads it: 32 bits with a sign, so a length of 2^31 or more is
// negative and moves its reading back.
const chunkLength = (bytes: Uint8Array, at: number) => (bytes[at] << 24) + (bytes[at + 1] << 16) + (bytes[at + 2] << 8) + bytes[at + 3];

// Calls `visit` with each event in file order; a visit answering false ends the walk. The same
// event object is filled again for each event.
export function walkSmfEvents(bytes: Uint8Array, visit: (event: SmfEvent) => boolean | void): WalkEnd {
  if (ascii4(bytes, 0) !== "MThd" || bytes.length < 8) return "refused";
  const headerLength = chunkLength(bytes, 4);
  if (headerLength < 0) return "backwards";
  const headerEnd = Math.min(bytes.length, 8 + headerLength);
  // Fewer than four header bytes give the packages no track count, so no tracks.
  const trackCount = headerEnd >= 12 ? bytes[10] * 256 + bytes[11] : 0;
  const e: SmfEvent = { chunkAt: 0, chunkEnd: 0, status: 0, data1: undefined, data2: undefined, metaType: 0, lengthAt: 0, dataAt: 0, length: 0 };

  let pos = 8 + headerLength;
  for (let track = 0; pos < bytes.length && track < trackCount; track++) {
    // A chunk header cut short holds no events, and nothing is read after it.
    if (ascii4(bytes, pos) !== "MTrk" || pos + 8 > bytes.length) return "refused";
    const length = chunkLength(bytes, pos + 4);
    if (length < 0) return "backwards";
    e.chunkAt = pos;
    const start = pos + 8;
    const end = Math.min(bytes.length, start + length);
    e.chunkEnd = end;
    pos = start + length;

    let at = start;
    let running = -1;
    const varint = (): number => {
      let result = 0;
      while (at < end) {
        const b = bytes[at++];
        if (b & 0x80) {
          result += b & 0x7f;
          result <<= 7;
        } else {
          return result + b;
        }
      }
      return result;
    };
    const next = (): number | undefined => (at < end ? bytes[at++] : (at++, undefined));

    while (at < end) {
      varint();
      let status = next() ?? 0;
      if ((status & 0xf0) === 0xf0) {
        if (status !== 0xff && status !== 0xf0 && status !== 0xf7) return "refused";
        e.status = status;
        e.metaType = status === 0xff ? (next() ?? 0) : 0;
        e.lengthAt = at;
        e.length = varint();
        if (e.length < 0) return "backwards";
        e.dataAt = at;
        e.data1 = e.data2 = undefined;
        at += e.length;
      } else {
        let data1: number | undefined;
        if ((status & 0x80) === 0) {
          if (running < 0) return "refused";
          data1 = at - 1 < end ? status : undefined;
          status = running;
        } else {
          data1 = next();
          running = status;
        }
        const kind = status >> 4;
        e.status = status;
        e.data1 = data1;
        e.data2 = kind === 0xc || kind === 0xd ? undefined : next();
      }
      if (visit(e) === false) return "stopped";
    }
  }
  return "end";
}

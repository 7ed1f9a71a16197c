// A Standard MIDI File read in one pass over its bytes, for the importer: the notes of each part
// (a chunk split by program and channel), its name and program, the tempo and time-signature
// events and the text events of the first part. Note-ons pair with the first free note-off of
// the same pitch at or after them, one queue per pitch, so the work grows with the file, and the
// reading stops as soon as the file holds more note-ons than `maxNoteOns`.
// Errors carry the words the importer's sentences are chosen by ("is empty", "riff",
// "bad header", "damaged or truncated", "too many notes").

export interface SmfNote {
  pitch: number;
  ticks: number;
  durationTicks: number;
  velocity: number; // 0..1
}

export interface SmfPart {
  name: string;
  program: number;
  // The channel of its last note-on; 9 is the percussion channel.
  channel: number;
  notes: SmfNote[];
}

export interface SmfFile {
  ticksPerBeat?: number;
  parts: SmfPart[];
  // By tick, in file order where ticks are equal.
  tempos: { ticks: number; microsecondsPerBeat: number }[];
  timeSignatures: { ticks: number; numerator: number; denominator: number }[];
  // The first part's last track name, and its text events.
  name: string;
  texts: string[];
  noteOnCount: number;
}

// A name longer than this is cut; the rest of the event is skipped unread.
export const MAX_NAME_CHARS = 128;
// Text events are kept only up to this length (the export marker is far shorter).
const MAX_TEXT_CHARS = 256;

export class TooManyNotesError extends Error {
  constructor(readonly limit: number) {
    super(`The file has too many notes: more than ${limit} note-ons.`);
  }
}

const damaged = (why: string) => new Error(`The reader stopped inside damaged or truncated data (${why}).`);

function latin1(bytes: Uint8Array, start: number, length: number, limit: number): string {
  let out = "";
  const end = start + Math.min(length, limit);
  for (let i = start; i < end; i++) out += String.fromCharCode(bytes[i]);
  return out;
}

interface PartBuilder {
  name: string | undefined;
  program: number | undefined;
  channel: number;
  onTicks: number[];
  onPitch: number[];
  onVelocity: number[];
  // Per pitch: the note-off ticks in file order.
  offs: Map<number, number[]>;
}

const newPart = (): PartBuilder => ({ name: undefined, program: undefined, channel: 0, onTicks: [], onPitch: [], onVelocity: [], offs: new Map() });

export function readSmf(bytes: Uint8Array, maxNoteOns = Infinity): SmfFile {
  if (bytes.length === 0) throw new Error("The MIDI file is empty.");
  const head = latin1(bytes, 0, 4, 4);
  if (head === "RIFF") throw new Error("The file has a RIFF header instead of a MIDI header.");
  if (head !== "MThd") throw new Error("Bad header: the file does not start with a MIDI header.");
  const u32 = (at: number) => bytes[at] * 0x1000000 + bytes[at + 1] * 0x10000 + bytes[at + 2] * 0x100 + bytes[at + 3];
  if (bytes.length < 14) throw damaged("the header is cut short");
  const headerLength = u32(4);
  if (headerLength < 6) throw damaged("the header is cut short");
  const trackCount = bytes[10] * 256 + bytes[11];
  const division = bytes[12] * 256 + bytes[13];
  const ticksPerBeat = division & 0x8000 ? undefined : division;

  const parts: PartBuilder[] = [];
  const tempos: SmfFile["tempos"] = [];
  const timeSignatures: SmfFile["timeSignatures"] = [];
  let firstPartName = "";
  const texts: string[] = [];
  let noteOns = 0;

  let pos = 8 + headerLength;
  for (let chunk = 0; chunk < trackCount && pos < bytes.length; chunk++) {
    if (pos + 8 > bytes.length || latin1(bytes, pos, 4, 4) !== "MTrk") throw damaged("a track chunk is missing");
    const start = pos + 8;
    const end = Math.min(bytes.length, start + u32(pos + 4));
    pos = start + u32(pos + 4);

    // Events without a channel go to the chunk's first part; each program and channel pair
    // opens a part of its own, the first of them sharing the first part.
    const first = parts.length;
    const partOf = new Map<number, number>();
    const program = new Array<number>(16).fill(0);
    const partAt = (index: number) => {
      if (!parts[index]) parts.push(newPart());
      return parts[index];
    };

    let at = start;
    let ticks = 0;
    let running = -1;
    const varint = (): number => {
      let value = 0;
      for (let n = 0; n < 4; n++) {
        if (at >= end) throw damaged("a length or time is cut short");
        const b = bytes[at++];
        value = value * 128 + (b & 0x7f);
        if ((b & 0x80) === 0) return value;
      }
      throw damaged("a length or time runs over four bytes");
    };

    while (at < end) {
      ticks += varint();
      if (at >= end) throw damaged("an event is cut short");
      let status = bytes[at];
      if (status >= 0xf0) {
        at++;
        if (status === 0xff) {
          if (at >= end) throw damaged("a meta event is cut short");
          const type = bytes[at++];
          const length = varint();
          const dataAt = at;
          // A meta event cut short by the end of the track ends the track; nothing of it is read.
          if (dataAt + length > end) break;
          at += length;
          const part = partAt(first);
          if (type === 0x03) {
            const name = latin1(bytes, dataAt, length, MAX_NAME_CHARS);
            part.name ??= name;
            if (first === 0) firstPartName = name;
          } else if (type === 0x01 && first === 0) {
            texts.push(latin1(bytes, dataAt, length, MAX_TEXT_CHARS));
          } else if (type === 0x51 && length === 3) {
            tempos.push({ ticks, microsecondsPerBeat: bytes[dataAt] * 0x10000 + bytes[dataAt + 1] * 0x100 + bytes[dataAt + 2] });
          } else if (type === 0x58 && length === 4) {
            timeSignatures.push({ ticks, numerator: bytes[dataAt], denominator: 2 ** bytes[dataAt + 1] });
          }
        } else if (status === 0xf0 || status === 0xf7) {
          const length = varint();
          if (at + length > end) break;
          at += length;
          partAt(first);
        } else {
          throw damaged(`an event of the unknown kind ${status}`);
        }
        continue;
      }
      if (status & 0x80) {
        at++;
        running = status;
      } else if (running < 0) {
        throw damaged("a running status before any status");
      } else {
        status = running;
      }
      const kind = status >> 4;
      const channel = status & 0x0f;
      const size = kind === 0xc || kind === 0xd ? 1 : 2;
      if (at + size > end) throw damaged("a channel event is cut short");
      const a = bytes[at];
      const b = bytes[at + 1];
      at += size;
      if (kind === 0xc) program[channel] = a;
      const key = program[channel] * 16 + channel;
      let index = partOf.get(key);
      if (index === undefined) {
        index = first + partOf.size;
        partOf.set(key, index);
      }
      const part = partAt(index);
      if (kind === 0xc) part.program ??= a;
      else if (kind === 0x9 && b > 0) {
        if (++noteOns > maxNoteOns) throw new TooManyNotesError(maxNoteOns);
        part.channel = channel;
        part.onTicks.push(ticks);
        part.onPitch.push(a);
        part.onVelocity.push(b / 127);
      } else if (kind === 0x8 || kind === 0x9) {
        let offs = part.offs.get(a);
        if (!offs) part.offs.set(a, (offs = []));
        offs.push(ticks);
      }
    }
  }

  const byTicks = <T extends { ticks: number }>(list: T[]) => list.map((e, i) => [e, i] as const).sort((x, y) => x[0].ticks - y[0].ticks || x[1] - y[1]).map(([e]) => e);
  return {
    ticksPerBeat,
    parts: parts.map(pairNotes),
    tempos: byTicks(tempos),
    timeSignatures: byTicks(timeSignatures),
    name: firstPartName,
    texts,
    noteOnCount: noteOns,
  };
}

// Each note-on takes the first note-off of its pitch at or after it that no earlier note-on took;
// an off before the note-on can serve no later one either, so each queue is walked once.
function pairNotes(p: PartBuilder): SmfPart {
  const next = new Map<number, number>();
  const notes: SmfNote[] = [];
  for (let i = 0; i < p.onTicks.length; i++) {
    const pitch = p.onPitch[i];
    const offs = p.offs.get(pitch);
    if (!offs) continue;
    let k = next.get(pitch) ?? 0;
    while (k < offs.length && offs[k] < p.onTicks[i]) k++;
    if (k < offs.length) {
      notes.push({ pitch, ticks: p.onTicks[i], durationTicks: offs[k] - p.onTicks[i], velocity: p.onVelocity[i] });
      k++;
    }
    next.set(pitch, k);
  }
  return { name: p.name ?? "", program: p.program ?? 0, channel: p.channel, notes };
}

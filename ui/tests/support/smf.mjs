// Standard MIDI Files written byte by byte, so a test can build exactly the file it reads: events
// are lists of bytes with their delta times, a file is the header and its track chunks.

// A variable-length quantity: seven bits a byte, the high bit set on all but the last.
export function vlq(n) {
  const bytes = [n % 128];
  for (n = Math.floor(n / 128); n > 0; n = Math.floor(n / 128)) bytes.unshift((n % 128) | 0x80);
  return bytes;
}

const u32 = (n) => [(n >>> 24) & 255, (n >>> 16) & 255, (n >>> 8) & 255, n & 255];
const ascii = (text) => Array.from(text, (c) => c.charCodeAt(0) & 255);

// One chunk per track (each a list of event byte lists), the division in ticks per beat.
export function smf(tracks, { division = 480, format = 1 } = {}) {
  const out = [...ascii("MThd"), ...u32(6), 0, format, (tracks.length >> 8) & 255, tracks.length & 255, (division >> 8) & 255, division & 255];
  for (const events of tracks) {
    const body = events.flat();
    out.push(...ascii("MTrk"), ...u32(body.length));
    for (const b of body) out.push(b);
  }
  return new Uint8Array(out);
}

export const tempoEvent = (microsecondsPerBeat, delta = 0) => [...vlq(delta), 0xff, 0x51, 3, (microsecondsPerBeat >> 16) & 255, (microsecondsPerBeat >> 8) & 255, microsecondsPerBeat & 255];
export const nameEvent = (text, delta = 0) => [...vlq(delta), 0xff, 0x03, ...vlq(text.length), ...ascii(text)];
export const noteOn = (pitch, delta = 0, velocity = 100, channel = 0) => [...vlq(delta), 0x90 | channel, pitch, velocity];
export const noteOff = (pitch, delta = 0, channel = 0) => [...vlq(delta), 0x80 | channel, pitch, 0];
export const programChange = (program, delta = 0, channel = 0) => [...vlq(delta), 0xc0 | channel, program];
export const endOfTrack = (delta = 0) => [...vlq(delta), 0xff, 0x2f, 0];

// A melody line: each [pitch, startTicks, durationTicks] on channel 0, in order of start.
export function line(notes) {
  const timeline = notes.flatMap(([pitch, start, length]) => [[start, noteOn(pitch, 0)], [start + length, noteOff(pitch, 0)]]);
  timeline.sort((a, b) => a[0] - b[0] || a[1][1] - b[1][1]);
  let now = 0;
  return timeline.map(([tick, bytes]) => {
    const event = [...vlq(tick - now), ...bytes.slice(1)];
    now = tick;
    return event;
  });
}

// `count` notes a sixteenth apart as one line, written straight into the bytes (eight a note) so
// that a file of millions of notes is quick to make: 2.4 million of them fill 19.2 MB.
export function sixteenths(count) {
  const body = new Uint8Array(count * 8 + 16);
  let at = 0;
  const put = (...b) => b.forEach((x) => (body[at++] = x));
  put(0, 0x90, 60, 100);
  for (let i = 0; i < count; i++) {
    const p = 60 + (i % 12);
    put(...(i ? [0, 0x90, p, 100] : []), 120, 0x80, p, 0);
  }
  put(0, 0xff, 0x2f, 0);
  return oneTrack(body.subarray(0, at));
}

// A file of one track chunk around events already written as bytes.
export function oneTrack(events) {
  const head = smf([[]]);
  const out = new Uint8Array(head.length + events.length);
  out.set(head);
  out.set(events, head.length);
  new DataView(out.buffer).setUint32(18, events.length);
  return out;
}

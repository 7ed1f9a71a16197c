// The live arrangement the plug-in sends to its MIDI output in step with the host: every audible
// note of the project (the melody too, as mute and solo say) in beats from bar 1, which is the
// host's beat 0, all on one channel. A pure function of the project.
import { buildArrangementPayload } from "../playback/arrangement";
import { tempoOf, type Project } from "../playback/projectTypes";

// Beats on a grid of 2^-20 beat, far finer than a sample at any tempo: sums and differences of
// such numbers are exact, so a note that ends where the next one of its pitch starts ends there
// to the bit, and its note-off goes out before the next note-on.
const GRID = 2 ** 20;
const onGrid = (beats: number) => Math.round(beats * GRID) / GRID;

// Whether the project holds a harmony to play with the host: a generated or counter track with notes.
export function hasHarmony(project: Project): boolean {
  return project.tracks.some((t) => t.type !== "melody" && t.notes.length > 0);
}

// The `LiveArrangement` JSON text of the project, or null when it has no harmony.
export function liveArrangementText(project: Project): string | null {
  if (!hasHarmony(project)) return null;
  // One channel: a doubled instrument's copy would sound each of its notes twice.
  const payload = buildArrangementPayload(project, { doubling: false });
  const beatsPerSecond = tempoOf(project) / 60;
  const notes = payload.notes.map((n) => {
    const start = onGrid(n.start_seconds * beatsPerSecond);
    const end = onGrid((n.start_seconds + n.duration_seconds) * beatsPerSecond);
    return { startBeats: start, durationBeats: end - start, pitch: n.key, velocity: n.velocity / 127, voice: n.channel };
  });
  return JSON.stringify({ perPartChannels: false, notes });
}

// A short fingerprint of an arrangement's text, kept with the host's session so that a panel
// opened later knows which arrangement the plug-in plays: the text's length and two 32-bit
// hashes of it, or "none" for no arrangement.
export function liveDigest(text: string | null): string {
  if (text === null) return "none";
  let a = 0x811c9dc5;
  let b = 0x9747b28c;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    a = Math.imul(a ^ c, 0x01000193);
    b = Math.imul(b ^ c, 0x5bd1e995);
    b ^= b >>> 15;
  }
  return `${text.length}-${(a >>> 0).toString(16)}-${(b >>> 0).toString(16)}`;
}

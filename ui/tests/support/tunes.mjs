// A few public-domain tunes as melody notes in beats, for the score and import checks: each has
// what a real tune brings to the score (a pickup, a note tied over the bar line, triplets, rests,
// long held notes), and the flows turn the same tables into MIDI files.
import tonejsMidi from "@tonejs/midi";

// [pitch, beats] pairs from a starting beat; a pitch of null is a rest.
function line(startBeat, pairs) {
  const notes = [];
  let at = startBeat;
  for (const [pitch, beats] of pairs) {
    if (pitch !== null) notes.push({ pitch, start: at, duration: beats, velocity: 0.8 });
    at += beats;
  }
  return notes;
}

const q = 1;
const h = 2;
const dh = 3;
const e = 0.5;
const dq = 1.5;
const t = 1 / 3;

// "God Rest Ye Merry, Gentlemen" in E minor: 4/4 with its pickup on beat 4.
export const carol = {
  id: "carol",
  title: "God Rest Ye Merry, Gentlemen",
  meter: [4, 4],
  tempo: 100,
  program: 73,
  key: { key: "E", scale: "minor" },
  notes: line(3, [
    [64, q],
    [64, q], [71, q], [71, q], [69, q],
    [67, q], [66, q], [64, q], [62, q],
    [64, q], [66, q], [67, q], [69, q],
    [71, dh], [64, q],
    [64, q], [71, q], [71, q], [69, q],
    [67, q], [66, q], [64, q], [62, q],
    [64, q], [66, q], [67, q], [69, q],
    [71, dh], [71, q],
    [72, q], [69, q], [71, q], [72, q],
    [74, q], [76, q], [71, q], [69, q],
    [67, q], [64, q], [66, q], [67, q],
    [69, h], [67, q], [69, q],
    [71, h], [72, q], [71, q],
    [69, q], [67, q], [66, q], [64, q],
    [67, h], [66, e], [64, e], [66, q],
    [67, q], [69, q], [71, q], [72, q],
    [71, q], [69, q], [67, q], [66, q],
    [64, dh],
  ]),
};

// "What Shall We Do with the Drunken Sailor" in D dorian, three octaves down: a bass line on a
// five-string bass's low strings (its lowest note C1), under which no chord tone fits.
export const sailorBass = {
  id: "sailor-bass",
  title: "What Shall We Do with the Drunken Sailor",
  meter: [4, 4],
  tempo: 120,
  program: 33,
  notes: line(0, [
    [33, q], [33, e], [33, e], [33, q], [33, e], [33, e],
    [33, q], [26, q], [29, q], [33, q],
    [31, q], [31, e], [31, e], [31, q], [31, e], [31, e],
    [31, q], [24, q], [28, q], [31, q],
    [33, q], [33, e], [33, e], [33, q], [33, e], [33, e],
    [33, q], [35, q], [36, q], [38, q],
    [36, q], [33, q], [31, q], [28, q],
    [26, h], [26, h],
    [33, h], [33, h],
    [33, q], [26, q], [29, q], [33, q],
    [31, h], [31, h],
    [31, q], [24, q], [28, q], [31, q],
    [33, h], [33, h],
    [33, q], [35, q], [36, q], [38, q],
    [36, q], [33, q], [31, q], [28, q],
    [26, h], [26, h],
  ]),
};

// "The Irish Washerwoman" in G: a 6/8 jig with a two-eighth pickup.
export const jig = {
  id: "jig",
  title: "The Irish Washerwoman",
  meter: [6, 8],
  tempo: 116,
  program: 40,
  key: { key: "G", scale: "major" },
  notes: line(2, [
    [74, e], [72, e],
    [71, e], [67, e], [67, e], [62, e], [67, e], [67, e],
    [71, e], [67, e], [71, e], [74, e], [72, e], [71, e],
    [72, e], [69, e], [69, e], [64, e], [69, e], [69, e],
    [72, e], [69, e], [72, e], [76, e], [74, e], [72, e],
    [71, e], [67, e], [67, e], [62, e], [67, e], [67, e],
    [71, e], [67, e], [71, e], [74, e], [72, e], [71, e],
    [72, e], [76, e], [74, e], [72, e], [71, e], [69, e],
    [67, dq], [67, e], [null, e],
  ]),
};

// A 3/4 waltz in D ("Oh My Darling, Clementine"): a pickup, notes held over the bar line, a held
// dotted half at each phrase end.
export const waltz = {
  id: "waltz",
  title: "Oh My Darling, Clementine",
  meter: [3, 4],
  tempo: 132,
  program: 0,
  key: { key: "D", scale: "major" },
  notes: line(2, [
    [69, e], [69, e],
    [69, q], [62, q], [66, e], [66, e],
    [66, q], [69, q], [69, e], [74, e],
    [74, q], [74, h],
    [null, q], [73, e], [71, e],
    [69, h], [69, h],
    [66, q], [64, dh],
    [null, q], [64, e], [66, e],
    [67, q], [67, q], [66, e], [64, e],
    [66, q], [62, q], [62, e], [66, e],
    [64, q], [57, h],
    [null, q], [61, e], [64, e],
    [62, dh],
  ]),
};

// A 4/4 tune in F with eighth-note triplets, rests inside the bar and a held whole note.
export const triplets = {
  id: "triplets",
  title: "Triplet Air",
  meter: [4, 4],
  tempo: 96,
  program: 0,
  key: { key: "F", scale: "major" },
  notes: line(0, [
    [65, q], [69, q], [72, t], [74, t], [72, t], [69, q],
    [null, q], [70, q], [67, h],
    [65, t], [67, t], [69, t], [70, t], [72, t], [74, t], [72, h],
    [65, 4],
    [null, e], [72, e], [70, e], [69, e], [67, q], [null, q],
    [69, t], [67, t], [65, t], [64, q], [65, h],
  ]),
};

// A slip jig in E minor, 9/8 (three dotted quarters to the bar): three eight-bar parts, each
// played twice, and a closing bar held whole, 49 bars; a rest inside the third part. Long enough
// that its score with three voices is taller than the score's pane.
const slipJigA = [
  [71, e], [64, e], [71, e], [71, q], [64, e], [71, e], [73, e], [74, e],
  [76, q], [74, e], [73, e], [71, e], [69, e], [67, e], [66, e], [64, e],
  [71, e], [64, e], [71, e], [71, q], [64, e], [67, e], [69, e], [71, e],
  [69, q], [67, e], [66, e], [64, e], [66, e], [64, dq],
  [71, e], [64, e], [71, e], [74, q], [71, e], [69, e], [71, e], [73, e],
  [74, q], [76, e], [78, e], [76, e], [74, e], [73, e], [71, e], [69, e],
  [67, e], [69, e], [71, e], [69, q], [67, e], [66, e], [67, e], [69, e],
  [71, q], [69, e], [67, e], [66, e], [64, e], [64, dq],
];
const slipJigB = [
  [76, e], [79, e], [76, e], [74, q], [71, e], [74, e], [76, e], [78, e],
  [79, q], [78, e], [76, e], [74, e], [71, e], [69, e], [67, e], [69, e],
  [71, e], [74, e], [76, e], [79, q], [76, e], [74, e], [71, e], [74, e],
  [76, q], [78, e], [79, e], [78, e], [76, e], [74, dq],
  [76, e], [79, e], [76, e], [74, q], [71, e], [69, e], [71, e], [73, e],
  [74, dq], [76, q], [74, e], [73, e], [71, e], [69, e],
  [71, e], [67, e], [71, e], [69, q], [66, e], [67, e], [66, e], [64, e],
  [66, q], [67, e], [69, e], [67, e], [66, e], [64, dq],
];
const slipJigC = [
  [64, q], [67, e], [71, q], [67, e], [74, q], [71, e],
  [69, q], [66, e], [62, q], [66, e], [69, e], [71, e], [73, e],
  [74, q], [73, e], [71, q], [69, e], [67, q], [66, e],
  [64, dq], [null, e], [67, e], [69, e], [71, e], [73, e], [74, e],
  [76, q], [74, e], [73, q], [71, e], [69, q], [67, e],
  [66, q], [67, e], [69, q], [71, e], [69, e], [67, e], [66, e],
  [64, q], [66, e], [67, q], [69, e], [71, e], [69, e], [66, e],
  [64, dq], [67, dq], [71, dq],
];
export const slipJig = {
  id: "slip-jig",
  title: "Slip Jig in E Minor",
  meter: [9, 8],
  tempo: 120,
  program: 73,
  key: { key: "E", scale: "minor" },
  notes: line(0, [...slipJigA, ...slipJigA, ...slipJigB, ...slipJigB, ...slipJigC, ...slipJigC, [64, 4.5]]),
};

export const TUNES = [carol, jig, waltz, triplets];

const INSTRUMENT_NAMES = { 73: "Flute", 40: "Violin", 0: "Piano" };
// The tune as a notation program writes it: the title on the first track, the tempo and meter,
// the melody on a named track with its General MIDI program. Answers the file's bytes.
export function tuneMidi(tune) {
  const midi = new tonejsMidi.Midi();
  midi.header.name = tune.title;
  midi.header.setTempo(tune.tempo);
  midi.header.timeSignatures.push({ ticks: 0, timeSignature: tune.meter });
  midi.header.update();
  const track = midi.addTrack();
  track.name = INSTRUMENT_NAMES[tune.program];
  track.instrument.number = tune.program;
  for (const n of tune.notes) track.addNote({ midi: n.pitch, ticks: Math.round(n.start * 480), durationTicks: Math.round(n.duration * 480), velocity: 0.8 });
  return midi.toArray();
}

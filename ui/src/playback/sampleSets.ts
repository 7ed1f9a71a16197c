// Which sampled notes each instrument has, and where their files are served.

const every = (from: string, to: string): string[] => {
  const names = ["C", "Cs", "D", "Ds", "E", "F", "Fs", "G", "Gs", "A", "As", "B"];
  const index = (n: string) => {
    const m = /^([A-G]s?)(\d)$/.exec(n)!;
    return Number(m[2]) * 12 + names.indexOf(m[1]);
  };
  const out: string[] = [];
  for (let i = index(from); i <= index(to); i++) out.push(`${names[i % 12]}${Math.floor(i / 12)}`);
  return out;
};
const list = (s: string) => s.split(" ");

const PIANO_MID = list("C2 A2 C3 A3 C4 A4 C5 A5 C6");
const ORGAN = list("C3 A3 C4 A4 C5 A5 C6");
const DRIVE = list("C3 A3 C4 A4 C5");

export const SAMPLE_SETS: Record<string, { folder: string; notes: string[] }> = {
  piano: { folder: "piano", notes: list("C1 A1 C2 A2 C3 A3 C4 A4 C5 A5 C6 A6 C7 A7 C8") },
  "bright-piano": { folder: "piano", notes: PIANO_MID },
  "upright-piano": { folder: "piano", notes: PIANO_MID },
  "electric-piano": { folder: "piano", notes: PIANO_MID },
  celesta: { folder: "piano", notes: list("C4 A4 C5 A5 C6 A6 C7") },
  vibraphone: { folder: "piano", notes: list("C3 A3 C4 A4 C5 A5 C6") },
  "drawbar-organ": { folder: "organ", notes: ORGAN },
  "pipe-organ": { folder: "organ", notes: ORGAN },
  organ: { folder: "organ", notes: ORGAN },
  "saw-lead": { folder: "organ", notes: ORGAN },
  "square-lead": { folder: "organ", notes: ORGAN },
  "synth-strings": { folder: "violin", notes: list("C4 A4 C5 A5 C6") },
  "overdriven-guitar": { folder: "guitar-electric", notes: DRIVE },
  "distorted-guitar": { folder: "guitar-electric", notes: DRIVE },
  "electric-guitar": { folder: "guitar-electric", notes: list("Cs2 E2 Fs2 A2 C3 Ds3 Fs3 A3 C4 Ds4 Fs4 A4 C5 Ds5 Fs5 A5 C6") },
  "acoustic-guitar": { folder: "guitar-acoustic", notes: list("F3 A3 C4 E4 A4 C5") },
  violin: { folder: "violin", notes: list("A3 C4 E4 G4 A4 C5 E5 G5 A5 C6 E6 G6 A6") },
  cello: { folder: "cello", notes: list("C2 A2 C3 A3 C4 A4") },
  trumpet: { folder: "trumpet", notes: list("C4 F4 G4") },
  "french-horn": { folder: "french-horn", notes: list("D3 F3 A3 C4") },
  flute: { folder: "flute", notes: list("A4 C5 E5 A5 C6 E6 A6") },
  clarinet: { folder: "clarinet", notes: list("D3 F3 D5 F5") },
  saxophone: { folder: "saxophone", notes: every("Cs3", "A5") },
  "electric-bass": { folder: "bass-electric", notes: list("Cs1 E1 G1 As2 Cs2 E2 G2 As3 Cs3 E3 G3 As4 Cs4 E4 G4") },
  harp: { folder: "harp", notes: list("B1 D2 E1 F2 G1 A2 B3 C3 E3 G3 A4 C5 D4 E5 F4 G5 A6 B5 B6 D6 D7 F6 F7") },
};

// The sampler's note-to-file map: "Cs2" is keyed C#2 and read from /assets/samples/<folder>/Cs2.mp3.
export function sampleUrls(id: string): Record<string, string> | null {
  const set = SAMPLE_SETS[id];
  if (!set) return null;
  const out: Record<string, string> = {};
  for (const n of set.notes) out[n.replace(/^([A-G])s(\d)/, "$1#$2")] = `/assets/samples/${set.folder}/${n}.mp3`;
  return out;
}

export function midiToName(pitch: number): string {
  const names = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"];
  const p = Math.round(pitch);
  return `${names[((p % 12) + 12) % 12]}${Math.floor(p / 12) - 1}`;
}

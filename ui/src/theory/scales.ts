// Scale types, note and key names.

export interface ScaleType {
  id: string;
  name: string;
  intervals: number[];
  category: "diatonic" | "pentatonic" | "modal";
  detectionPriority: number;
  description: string;
}

export const scaleTypes: ScaleType[] = [
  { id: "major", name: "Major", intervals: [0, 2, 4, 5, 7, 9, 11], category: "diatonic", detectionPriority: 0, description: "Bright, happy sound. The most common scale in Western music." },
  { id: "minor", name: "Minor", intervals: [0, 2, 3, 5, 7, 8, 10], category: "diatonic", detectionPriority: 1, description: "Natural minor scale. Melancholic, darker sound." },
  { id: "minor-pentatonic", name: "Minor Pentatonic", intervals: [0, 3, 5, 7, 10], category: "pentatonic", detectionPriority: 2, description: "5-note scale. Foundation of blues, rock, and many world musics." },
  { id: "major-pentatonic", name: "Major Pentatonic", intervals: [0, 2, 4, 7, 9], category: "pentatonic", detectionPriority: 2, description: "5-note scale. Bright, open sound. Common in pop and folk." },
  { id: "blues", name: "Blues", intervals: [0, 3, 5, 6, 7, 10], category: "pentatonic", detectionPriority: 2, description: "Minor pentatonic with added blue note (b5). Soulful, expressive." },
  { id: "dorian", name: "Dorian", intervals: [0, 2, 3, 5, 7, 9, 10], category: "modal", detectionPriority: 3, description: "Minor with raised 6th. Jazz, funk, Celtic music." },
  { id: "mixolydian", name: "Mixolydian", intervals: [0, 2, 4, 5, 7, 9, 10], category: "modal", detectionPriority: 4, description: "Major with lowered 7th. Blues, rock, folk." },
  { id: "lydian", name: "Lydian", intervals: [0, 2, 4, 6, 7, 9, 11], category: "modal", detectionPriority: 5, description: "Major with raised 4th. Dreamy, ethereal, cinematic." },
];

export const majorLikeScales = new Set(["major", "lydian", "mixolydian", "major-pentatonic"]);

const SHARP_NAMES = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"];
const MAJOR_KEY_NAMES = ["C", "Db", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"];
const MINOR_KEY_NAMES = ["C", "C#", "D", "Eb", "E", "F", "F#", "G", "G#", "A", "Bb", "B"];
const PITCH_NAMES: Record<string, number> = {
  c: 0, d: 2, e: 4, f: 5, g: 7, a: 9, b: 11,
  "c#": 1, "d#": 3, "e#": 5, "f#": 6, "g#": 8, "a#": 10, "b#": 0,
  cb: 11, db: 1, eb: 3, fb: 4, gb: 6, ab: 8, bb: 10,
};

export const pc = (n: number) => ((n % 12) + 12) % 12;

export function isScaleType(id: unknown): boolean {
  return scaleTypes.some((s) => s.id === id);
}

export function scaleIntervals(id: string): number[] {
  return (scaleTypes.find((s) => s.id === id) ?? scaleTypes[0]).intervals;
}

export function scalePitchClasses(tonicPc: number, scaleId: string): number[] {
  return scaleIntervals(scaleId).map((i) => pc(tonicPc + i));
}

export function sharpName(n: number): string {
  return SHARP_NAMES[pc(n)];
}

export function keyName(n: number, mode: "major" | "minor"): string {
  return (mode === "minor" ? MINOR_KEY_NAMES : MAJOR_KEY_NAMES)[pc(n)];
}

export function parsePitchName(text: unknown): number {
  if (typeof text !== "string" || !text.trim()) return -1;
  return PITCH_NAMES[text.trim().toLowerCase()] ?? -1;
}

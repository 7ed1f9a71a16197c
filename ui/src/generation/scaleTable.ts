// Scale intervals and note-name parsing the request needs (replaced by the shared theory module once merged).
const INTERVALS: Record<string, number[]> = {
  major: [0, 2, 4, 5, 7, 9, 11],
  minor: [0, 2, 3, 5, 7, 8, 10],
  "minor-pentatonic": [0, 3, 5, 7, 10],
  "major-pentatonic": [0, 2, 4, 7, 9],
  blues: [0, 3, 5, 6, 7, 10],
  dorian: [0, 2, 3, 5, 7, 9, 10],
  mixolydian: [0, 2, 4, 5, 7, 9, 10],
  lydian: [0, 2, 4, 6, 7, 9, 11],
};
const NAMES: Record<string, number> = {
  c: 0, d: 2, e: 4, f: 5, g: 7, a: 9, b: 11,
  "c#": 1, "d#": 3, "e#": 5, "f#": 6, "g#": 8, "a#": 10, "b#": 0,
  cb: 11, db: 1, eb: 3, fb: 4, gb: 6, ab: 8, bb: 10,
};
export const pc = (n: number) => ((n % 12) + 12) % 12;
export const isScaleType = (id: unknown) => typeof id === "string" && id in INTERVALS;
export const scalePitchClasses = (tonic: number, id: string) => (INTERVALS[id] ?? INTERVALS.major).map((i) => pc(tonic + i));
export function parsePitchName(text: unknown): number {
  if (typeof text !== "string" || !text.trim()) return -1;
  return NAMES[text.trim().toLowerCase()] ?? -1;
}

// Reads back the notes a written score holds, for tests.
export interface ReadNote {
  pitch: number;
  start: number;
  duration: number;
  staff?: number;
}
export interface DrawnHead {
  ref: string;
  value: string;
  bar: number;
  beat: number;
  tie?: string | null;
}
export const byTime: (a: ReadNote, b: ReadNote) => number;
export function musicXmlNotes(xml: string): { notes: ReadNote[]; problems: string[] };
export function museScoreNotes(xml: string): ReadNote[];
export function valueBeats(words: string): number;
export function drawnNotes(heads: DrawnHead[], notesByRef: Record<string, { pitch: number }>, beatsPerBar: number): { notes: ReadNote[]; problems: string[] };
export function noteDifferences(want: ReadNote[], got: ReadNote[]): string[];

export type TuneNote = {
  pitch: number;
  start: number;
  duration: number;
  velocity: number;
};
export interface Tune {
  id: string;
  title: string;
  meter: [number, number];
  tempo: number;
  program: number;
  key: { key: string; scale: string };
  notes: TuneNote[];
}
export const carol: Tune;
export const jig: Tune;
export const waltz: Tune;
export const triplets: Tune;
export const slipJig: Tune;
export const TUNES: Tune[];
export function tuneMidi(tune: Tune): Uint8Array;

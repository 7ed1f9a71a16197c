// The decisions the engraver and the MusicXML writer share: grid, staves, warnings and bars.
import type { NotationKey } from "../music";
import { beatsPerBarOfMeter, detectGrid, oneNotePerOnset, quantizeVoice } from "./quantize";
import { groupVoicesIntoBars, staffVoices } from "./staves";
import type { Bar, EngraveWarning, ScoreNote } from "./types";

export interface PrepareOptions {
  meter?: string;
  key?: NotationKey;
  grid?: number;
  includeVoices?: number[];
}

export interface PreparedScore {
  grid: number;
  beatsPerBar: number;
  barCount: number;
  staves: [Bar[], Bar[]];
  warnings: EngraveWarning[];
  overReachRate: number;
  empty: boolean;
}

export function prepareScore(voicesIn: ScoreNote[][], options: PrepareOptions = {}): PreparedScore {
  const voices = voicesIn.map((v, i) => (options.includeVoices && !options.includeVoices.includes(i) ? [] : v));
  const beatsPerBar = beatsPerBarOfMeter(options.meter);
  const grid = options.grid ?? detectGrid(voices);
  if (!voices.some((v) => v.length)) {
    return { grid, beatsPerBar, barCount: 0, staves: [[], []], warnings: [], overReachRate: 0, empty: true };
  }
  const { treble, bass, clefs } = staffVoices(voices);
  const line = (staff: typeof treble) =>
    quantizeVoice(oneNotePerOnset(staff.flatMap((s) => s.notes), grid), { meter: options.meter, grid, key: options.key });
  const trebleLine = line(treble);
  const bassLine = line(bass);
  const trebleBars = groupVoicesIntoBars(treble, { meter: options.meter, grid, key: options.key });
  const bassBars = groupVoicesIntoBars(bass, { meter: options.meter, grid, key: options.key });
  const barCount = Math.max(1, trebleLine.barCount, bassLine.barCount, trebleBars.barCount, bassBars.barCount);
  const pad = (bars: Bar[]) => Array.from({ length: barCount }, (_x, b) => bars[b] ?? { bar: b, mode: "chord" as const, parts: [] });
  return {
    grid,
    beatsPerBar,
    barCount,
    staves: [pad(trebleBars.bars), pad(bassBars.bars)],
    warnings: [...trebleLine.warnings, ...bassLine.warnings],
    overReachRate: clefs.overReachRate,
    empty: false,
  };
}

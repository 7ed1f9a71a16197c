// The decisions the engraver and the MusicXML writer share: grid, staves, warnings and bars.
import type { NotationKey } from "../music";
import { beatsPerBarOfMeter, detectGrid, oneNotePerOnset, quantizeVoice } from "./quantize";
import { groupVoicesIntoBars, hideRestsSoundingElsewhere, staffVoices } from "./staves";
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

// The most a score is drawn or written with. The engraver takes a few milliseconds a bar and a
// note, so past these it would hold the page for many seconds (a note at beat 1e9 needs millions
// of bars); the score says it could not be drawn instead.
export const MAX_SCORE_BARS = 500;
export const MAX_SCORE_NOTES = 3000;

export class ScoreOutOfReachError extends Error {
  constructor(readonly reason: string) {
    super(`The score is too long to write down. ${reason}`);
    this.name = "ScoreOutOfReachError";
  }
}

const counted = (n: number) => n.toLocaleString("en-US");

// Why the score of these voices cannot be drawn, or nothing: counted over the notes alone, before
// any bar is laid out.
export function scoreOutOfReach(voices: { start: number; duration: number }[][], meter?: string): string | undefined {
  let notes = 0;
  let end = 0;
  for (const voice of voices) {
    notes += voice.length;
    for (const n of voice) {
      const e = n.start + Math.max(0, n.duration);
      if (e > end) end = e;
    }
  }
  if (notes > MAX_SCORE_NOTES) return `It holds ${counted(notes)} notes, and a score shows at most ${counted(MAX_SCORE_NOTES)}.`;
  const bars = Math.ceil(end / beatsPerBarOfMeter(meter));
  if (bars > MAX_SCORE_BARS) {
    const to = bars < 1e12 ? `to bar ${counted(bars)}` : `far past bar ${counted(MAX_SCORE_BARS)}`;
    return `Its notes run ${to}, and a score shows at most ${counted(MAX_SCORE_BARS)} bars.`;
  }
  return undefined;
}

export function prepareScore(voicesIn: ScoreNote[][], options: PrepareOptions = {}): PreparedScore {
  const voices = voicesIn.map((v, i) => (options.includeVoices && !options.includeVoices.includes(i) ? [] : v));
  const beyond = scoreOutOfReach(voices, options.meter);
  if (beyond) throw new ScoreOutOfReachError(beyond);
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
  const group = { meter: options.meter, grid, key: options.key };
  const trebleBars = groupVoicesIntoBars(treble, group);
  const bassBars = groupVoicesIntoBars(bass, group);
  trebleBars.bars = hideRestsSoundingElsewhere(trebleBars.bars, bass, group);
  bassBars.bars = hideRestsSoundingElsewhere(bassBars.bars, treble, group);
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

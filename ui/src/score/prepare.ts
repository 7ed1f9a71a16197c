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

// The most a score is drawn or written with: past every arrangement Lumivox writes (a thousand
// melody notes with six voices, or eight layered, to beat 2,000 in any meter) and short of what
// would hold the page for minutes (a note at beat 1e9 needs millions of bars). Counted in beats,
// not bars, so that short bars (1/4, 3/8) are not refused sooner than long ones.
export const MAX_SCORE_BEATS = 4000;
export const MAX_SCORE_NOTES = 10000;
// Bars cost the engraver even when empty; this only binds the shortest meters (1/32, 1/64).
export const MAX_SCORE_BARS = 8000;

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
  if (end > MAX_SCORE_BEATS) {
    const to = end < 1e12 ? `to beat ${counted(Math.ceil(end))}` : `far past beat ${counted(MAX_SCORE_BEATS)}`;
    return `Its notes run ${to}, and a score shows at most ${counted(MAX_SCORE_BEATS)} beats.`;
  }
  const bars = Math.ceil(end / beatsPerBarOfMeter(meter));
  if (bars > MAX_SCORE_BARS) return `Its notes run to bar ${counted(bars)}, and a score shows at most ${counted(MAX_SCORE_BARS)} bars.`;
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
    warnings: [...trebleLine.warnings, ...bassLine.warnings, ...trebleBars.warnings, ...bassBars.warnings],
    overReachRate: clefs.overReachRate,
    empty: false,
  };
}

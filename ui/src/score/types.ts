import type { NotationKey, SpelledPitch } from "../music";

export type Articulation = "staccato" | "accent" | "tenuto";
export type Dynamic = "pp" | "p" | "mp" | "mf" | "f" | "ff";

export interface ScoreNote {
  pitch: number;
  start: number;
  duration: number;
  ref?: string;
  articulation?: Articulation;
  dynamic?: Dynamic;
  slur?: "start" | "stop";
}

export type NoteValueName = "whole" | "half" | "quarter" | "eighth" | "16th" | "32nd" | "64th";

export interface NotatedValue {
  value: NoteValueName;
  dots: number;
  beats: number;
  tuplet?: { actual: 3; normal: 2 };
}

export interface ScoreEvent {
  kind: "note" | "rest";
  startBeat: number;
  durationBeats: number;
  notated: NotatedValue;
  bar: number;
  tupletGroup?: number;
  pitch?: number;
  spelling?: SpelledPitch;
  tiedFromPrevious?: boolean;
  tiedToNext?: boolean;
  onsetBeat?: number;
  // The note the event writes (a piece of it, when it is tied).
  note?: ScoreNote;
  // The chord a part sounds at a note event: each tone with the ties of its own line, so tones
  // that end apart tie apart.
  tones?: ChordTone[];
}

export interface ChordTone {
  note: ScoreNote;
  tiedFromPrevious: boolean;
  tiedToNext: boolean;
}

export interface EngraveWarning {
  bar: number;
  startBeat: number;
  reason: string;
}

export interface QuantizeOptions {
  meter?: string;
  grid?: number;
  restThreshold?: number;
  key?: NotationKey;
}

export interface QuantizedVoice {
  events: ScoreEvent[];
  warnings: EngraveWarning[];
  beatsPerBar: number;
  barCount: number;
}

export type Stem = "auto" | "up" | "down";

export interface BarPart {
  voices: number[];
  events: ScoreEvent[];
  notes: ScoreNote[];
  stem: Stem;
  hideRestsMatching?: ScoreEvent[];
}

export interface Bar {
  bar: number;
  mode: "chord" | "split";
  parts: BarPart[];
}

export interface BarLayout {
  bar: number;
  x: number;
  noteStartX: number;
  endX: number;
  staffTop: number;
  staffBottom: number;
  anchors: { beat: number; x: number }[];
  beatZeroX: number;
  unitsPerBeat: number;
  contentWidth: number;
  mapEndX?: number;
}

export interface EngraveResult {
  svg: SVGSVGElement | null;
  width: number;
  height: number;
  noteCount: number;
  barCount: number;
  warnings: EngraveWarning[];
  overReachRate: number;
  drawnRefs: string[];
  layout: BarLayout[];
  beatsPerBar: number;
}

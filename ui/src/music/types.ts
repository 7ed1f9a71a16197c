// The shapes the naming module reads. They are structural so that the project store's own
// note and track records fit them without conversion.

export interface NamingNote {
  pitch: number;
  start: number;
  duration: number;
  velocity?: number;
}

export type TrackType = "melody" | "harmony" | "counter";

export interface ChordSegment {
  startBeat: number;
  endBeat: number;
  rootPitchClass: number;
  quality: string;
  pitchClasses: number[];
}

export interface NamingTrack<N extends NamingNote = NamingNote> {
  id: string;
  type: TrackType | string;
  notes: N[];
  muted?: boolean;
  solo?: boolean;
  generatedBy?: string;
  chordTimeline?: ChordSegment[];
}

export type Mode = "major" | "minor";
export type ChordLabelStyle = "names" | "numerals" | "both";
export type Spelling = "key" | "sharps" | "flats";
export type NoteNaming = "follow-key" | "sharps" | "flats";

export interface ChordLabelOptions {
  style: ChordLabelStyle;
  tonicPitchClass: number | null;
  showBassNote: boolean;
  spelling?: Spelling;
}

export interface IdentifiedChord {
  rootPitchClass: number;
  rootName: string;
  symbol: string;
  quality: string;
  pitchClasses: number[];
  bassPitchClass: number;
}

export interface ChordMatch {
  rootPitchClass: number;
  rootName: string;
  quality: string;
  symbol: string;
  pitchClasses: number[];
  matchedPitchClasses: number[];
  missingPitchClasses: number[];
  extraPitchClasses: number[];
  confidence: number;
}

export type SpellingRule = { rule: "sharps" } | { rule: "flats" } | { rule: "key"; tonicPc: number; mode: Mode };

export interface NotationKey {
  tonicPc: number;
  mode: Mode;
  tonicName: string;
  // The project's scale id; modes take the key signature of their parent major.
  scale?: string;
}

export interface SpelledPitch {
  letter: string;
  accidental: string;
  alter: number;
  octave: number;
  name: string;
  isDoubleAccidental: boolean;
}

export interface ChordAlternative {
  chordSymbol: string;
  absoluteName: string;
  pitchClasses: number[];
  overlapWithCurrentCount: number;
  overlapWithCurrentRatio: number;
  melodySupport: number;
  melodyClashes: number;
}

export interface StackNote {
  trackId: string;
  start: number;
  duration: number;
  pitch: number;
}

export interface ChordLabels {
  names: string;
  numerals: string;
  both: string;
}

export interface ChordInspection {
  stack: StackNote[];
  latestAttack: number;
  stackStart: number;
  stackEnd: number;
  currentPcs: number[];
  originalLabel: string;
  originalLabels: ChordLabels;
  alternatives: ChordAlternative[];
}

export interface ChordMenuEntry {
  key: string;
  originalLabel: string;
  originalLabels: ChordLabels;
  originalStack: StackNote[];
  originalSegment: { rootPitchClass: number; pitchClasses: number[]; quality: string } | null;
  alternatives: ChordAlternative[];
}

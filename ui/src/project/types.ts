// The records of the document being edited, as the project store, the project file, the autosave
// and the MIDI writers share them.

export interface Note {
  pitch: number;
  start: number;
  duration: number;
  velocity: number;
  articulation?: unknown;
  dynamic?: unknown;
  slur?: unknown;
}

export type TrackType = "melody" | "harmony" | "counter";

export interface Track {
  id: string;
  type: TrackType;
  name: string;
  notes: Note[];
  muted: boolean;
  solo: boolean;
  visible?: boolean;
  instrument: string;
  preSoloMute?: boolean;
  chordTimeline?: unknown[];
  generatedBy?: string;
}

export interface LoopRange {
  start: number;
  end: number;
}

export interface Project {
  tempo: number;
  timeSignature: [number, number];
  key: string | null;
  scale: string | null;
  tracks: Track[];
  loopRangeBeats?: LoopRange;
}

export type KeySource = "auto" | "manual";

export interface NoteRef {
  trackId: string;
  index: number;
}

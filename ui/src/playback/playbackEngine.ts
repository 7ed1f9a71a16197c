// The interface through which the transport bar plays, whichever engine makes the sound.
import type { LoopRange, Project } from "./projectTypes";

export interface PlayOptions {
  instrument?: string;
  loop?: boolean;
  loopRangeBeats?: LoopRange;
  playheadBeats?: number;
  metronome?: boolean;
  metronomeVolume?: number;
}

export interface LiveNote {
  pitch: number;
  start: number;
  duration: number;
  velocity?: number;
}

export interface PlaybackEngine {
  warmUp(instrument?: string): Promise<void>;
  soundsReady?(): Promise<void>;
  play(project: Project, options: PlayOptions): Promise<{ durationSeconds: number }>;
  pause(): Promise<void> | void;
  stop(): Promise<void> | void;
  getPositionSeconds(): number;
  previewNote(pitch: number, instrument?: string, durationSeconds?: number, velocity?: number): Promise<void>;
  releasePreviewNote(pitch: number): void;
  scheduleNoteLive(note: LiveNote): void;
  metronomeClick(strong: boolean, velocity?: number): void;
  setPlaybackClick(on: boolean): void;
  setMasterVolume(volume: number): void;
  setStoppedListener?(listener: ((reason: string) => void) | undefined): void;
  dispose(): void;
}

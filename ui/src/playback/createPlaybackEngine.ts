// Picks the engine: the desktop audio engine inside the desktop window, web audio elsewhere.
import { inDesktopShell } from "../bridge/shell";
import { NativePlaybackEngine } from "./nativeEngine";
import type { LiveNote, PlaybackEngine, PlayOptions } from "./playbackEngine";
import type { Project } from "./projectTypes";

type Tone = import("./toneEngine").ToneEngine;

// Forwards to a ToneEngine, loaded on first use so Tone.js stays out of the desktop page's start.
export class WebAudioPlaybackEngine implements PlaybackEngine {
  private engine: Tone | null = null;
  private loading: Promise<Tone> | null = null;
  private volume = 1;

  private load(): Promise<Tone> {
    if (this.engine) return Promise.resolve(this.engine);
    this.loading ??= import("./toneEngine").then((m) => {
      this.engine = new m.ToneEngine();
      this.engine.setMasterVolume(this.volume);
      return this.engine;
    });
    return this.loading;
  }
  async warmUp(instrument?: string) {
    await (await this.load()).warmUp(instrument);
  }
  async play(project: Project, options: PlayOptions) {
    return (await this.load()).play(project, options);
  }
  pause() {
    this.engine?.pause();
  }
  stop() {
    this.engine?.stop();
  }
  getPositionSeconds() {
    return this.engine?.getPositionSeconds() ?? 0;
  }
  async previewNote(pitch: number, instrument?: string, duration?: number, velocity?: number) {
    await (await this.load()).previewNote(pitch, instrument, duration, velocity);
  }
  releasePreviewNote(pitch: number) {
    this.engine?.releasePreviewNote(pitch);
  }
  scheduleNoteLive(note: LiveNote) {
    this.engine?.scheduleNoteLive(note);
  }
  metronomeClick(strong: boolean, velocity?: number) {
    void this.load().then((e) => e.metronomeClick(strong, velocity));
  }
  setPlaybackClick(on: boolean) {
    this.engine?.setPlaybackClick(on);
  }
  setMasterVolume(volume: number) {
    this.volume = volume;
    this.engine?.setMasterVolume(volume);
  }
  dispose() {
    this.engine?.dispose();
    this.engine = null;
    this.loading = null;
  }
}

export function createPlaybackEngine(): PlaybackEngine {
  return inDesktopShell() ? new NativePlaybackEngine() : new WebAudioPlaybackEngine();
}

// Picks the engine: the desktop audio engine inside the desktop window, web audio in a page
// without the back end, and in the browser the back end's engine with web audio to fall back on.
import { inDesktopShell, shellKind } from "../bridge/shell";
import { NativePlaybackEngine } from "./nativeEngine";
import type { LiveNote, PlaybackEngine, PlayOptions } from "./playbackEngine";
import type { Project } from "./projectTypes";

type Tone = import("./toneEngine").ToneEngine;

// Forwards to a ToneEngine, loaded on first use so Tone.js stays out of the desktop page's start.
export class WebAudioPlaybackEngine implements PlaybackEngine {
  private engine: Tone | null = null;
  private loading: Promise<Tone> | null = null;
  private volume = 1;

  constructor(private readonly withSamples = true) {}

  private load(): Promise<Tone> {
    if (this.engine) return Promise.resolve(this.engine);
    this.loading ??= import("./toneEngine").then((m) => {
      this.engine = new m.ToneEngine(this.withSamples);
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

// The back end may have no sound output of its own (a machine without a sound card, or one the
// browser only reaches over the network): when its engine cannot start, the page's web-audio
// engine plays for the rest of the page's life.
export class FallbackPlaybackEngine implements PlaybackEngine {
  private current: PlaybackEngine;
  private decided: Promise<PlaybackEngine> | null = null;
  private volume = 1;
  private stopped: ((reason: string) => void) | undefined;

  constructor(
    private readonly native: PlaybackEngine,
    private readonly makeFallback: () => PlaybackEngine,
  ) {
    this.current = native;
  }

  // The engine that plays, settled by the first start of the back end's engine.
  engine(): Promise<PlaybackEngine> {
    this.decided ??= (this.native.soundsReady?.() ?? Promise.resolve()).then(
      () => this.native,
      () => {
        const web = this.makeFallback();
        web.setMasterVolume(this.volume);
        web.setStoppedListener?.(this.stopped);
        this.current = web;
        return web;
      },
    );
    return this.decided;
  }
  async warmUp(instrument?: string) {
    await (await this.engine()).warmUp(instrument);
  }
  async soundsReady() {
    await (await this.engine()).soundsReady?.();
  }
  async play(project: Project, options: PlayOptions) {
    return (await this.engine()).play(project, options);
  }
  pause() {
    return this.current.pause();
  }
  stop() {
    return this.current.stop();
  }
  getPositionSeconds() {
    return this.current.getPositionSeconds();
  }
  async previewNote(pitch: number, instrument?: string, duration?: number, velocity?: number) {
    await (await this.engine()).previewNote(pitch, instrument, duration, velocity);
  }
  releasePreviewNote(pitch: number) {
    this.current.releasePreviewNote(pitch);
  }
  scheduleNoteLive(note: LiveNote) {
    this.current.scheduleNoteLive(note);
  }
  metronomeClick(strong: boolean, velocity?: number) {
    void this.engine().then((e) => e.metronomeClick(strong, velocity));
  }
  setPlaybackClick(on: boolean) {
    this.current.setPlaybackClick(on);
  }
  setMasterVolume(volume: number) {
    this.volume = volume;
    this.current.setMasterVolume(volume);
  }
  setStoppedListener(listener: ((reason: string) => void) | undefined) {
    this.stopped = listener;
    this.current.setStoppedListener?.(listener);
  }
  dispose() {
    this.current.dispose();
    if (this.current !== this.native) this.native.dispose();
  }
}

export function createPlaybackEngine(): PlaybackEngine {
  if (!inDesktopShell()) return new WebAudioPlaybackEngine();
  // The bridge serves no instrument samples, so the fallback plays its synthesiser.
  if (shellKind() === "http") return new FallbackPlaybackEngine(new NativePlaybackEngine(), () => new WebAudioPlaybackEngine(false));
  return new NativePlaybackEngine();
}

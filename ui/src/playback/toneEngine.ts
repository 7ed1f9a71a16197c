// Web-audio playback outside the desktop window: sampled instruments through Tone.js, a fallback
// synthesiser when samples cannot load, and a percussive click, all scheduled on Tone's transport.
import * as Tone from "./tone";
import type { LiveNote, PlaybackEngine, PlayOptions } from "./playbackEngine";
import { audibleTrackIds, isValidLoopRange, meterOf, tempoOf, type Project } from "./projectTypes";
import { midiToName, SAMPLE_SETS, sampleUrls } from "./sampleSets";

type Voice = Tone.Sampler | Tone.PolySynth;
type LoadState = "idle" | "loading" | "loaded" | "error";

const warnTagged = (tag: string, error: unknown) =>
  console.warn(`[${tag}]`, error instanceof Error ? error.message : String(error));

export class SampleLibrary {
  private static instance: SampleLibrary | null = null;
  static getInstance(): SampleLibrary {
    return (SampleLibrary.instance ??= new SampleLibrary());
  }
  static resetInstance(): void {
    SampleLibrary.instance = null;
  }

  samplerCache = new Map<string, Tone.Sampler>();
  loadStates = new Map<string, LoadState>(Object.keys(SAMPLE_SETS).map((id) => [id, "idle"]));
  loadPromises = new Map<string, Promise<Tone.Sampler>>();

  getLoadState(id: string): LoadState {
    return this.loadStates.get(id) ?? "idle";
  }

  loadInstrument(id: string): Promise<Tone.Sampler> {
    const cached = this.samplerCache.get(id);
    if (cached) return Promise.resolve(cached);
    const pending = this.loadPromises.get(id);
    if (pending) return pending;
    const urls = sampleUrls(id);
    if (!urls) {
      this.loadStates.set(id, "error");
      return Promise.reject(new Error(`Unknown instrument: ${id}`));
    }
    this.loadStates.set(id, "loading");
    const promise = new Promise<Tone.Sampler>((resolve, reject) => {
      const sampler = new Tone.Sampler({
        urls,
        release: 0.5,
        onload: () => {
          this.samplerCache.set(id, sampler);
          this.loadStates.set(id, "loaded");
          resolve(sampler);
        },
        onerror: (error) => {
          this.loadStates.set(id, "error");
          sampler.dispose();
          reject(new Error(`Failed to load instrument "${id}": ${error instanceof Error ? error.message : String(error)}`));
        },
      }).toDestination();
    }).finally(() => this.loadPromises.delete(id));
    this.loadPromises.set(id, promise);
    return promise;
  }

  preloadInstrument(id: string): void {
    this.loadInstrument(id).catch(() => {});
  }

  getCachedInstrument(id: string): Tone.Sampler | undefined {
    return this.samplerCache.get(id);
  }

  disposeInstrument(id: string): void {
    this.samplerCache.get(id)?.dispose();
    this.samplerCache.delete(id);
    this.loadStates.set(id, "idle");
  }

  disposeAll(): void {
    for (const s of this.samplerCache.values()) s.dispose();
    this.samplerCache.clear();
    for (const id of this.loadStates.keys()) this.loadStates.set(id, "idle");
  }
}

export class ToneEngine implements PlaybackEngine {
  static midiToName = midiToName;
  synth: Voice | null = null;
  metronome: Tone.MembraneSynth | null = null;
  clickOn = false;
  ready = false;
  contextResumed = false;
  currentInstrument = "piano";
  baseOffsetSeconds = 0;
  startNowSeconds = 0;
  isPlaying = false;
  currentTempo = 120;
  currentSecondsPerBeat = 0.5;
  private library = SampleLibrary.getInstance();

  // Without samples every instrument sounds through the synthesiser and no sample is requested.
  constructor(private readonly withSamples = true) {}

  private tuneContext(): void {
    const ctx = Tone.getContext() as Tone.BaseContext & { updateInterval: number };
    try {
      ctx.lookAhead = Math.min(0.02, Math.max(0.01, ctx.lookAhead));
      if (ctx.updateInterval > 0.01) ctx.updateInterval = 0.01;
    } catch {
      // Some contexts do not let these be written.
    }
  }

  async ensureReady(id = "piano"): Promise<void> {
    await Tone.start();
    if (!this.synth || id !== this.currentInstrument) {
      this.library.disposeInstrument(this.currentInstrument);
      const sampler = this.withSamples
        ? await this.library.loadInstrument(id).catch((error) => {
            console.warn(`Failed to load instrument "${id}", using fallback synth:`, error);
            return null;
          })
        : null;
      this.synth = sampler ?? new Tone.PolySynth(Tone.Synth).toDestination();
      this.synth.volume.value = -4;
      this.currentInstrument = id;
    }
    if (!this.metronome) {
      this.metronome = new Tone.MembraneSynth({
        octaves: 2,
        pitchDecay: 0.01,
        envelope: { attack: 0.001, decay: 0.08, sustain: 0, release: 0.05 },
      }).toDestination();
      this.metronome.volume.value = -8;
    }
  }

  async warmUp(id = "piano"): Promise<void> {
    if (Tone.getContext().state !== "running") await Tone.start().catch(() => {});
    if (this.ready && id === this.currentInstrument) return;
    await this.ensureReady(id);
    this.tuneContext();
    const ctx = Tone.getContext();
    if (ctx.state === "suspended") await ctx.resume();
    this.contextResumed = true;
    if (ctx.state === "running") {
      await Tone.loaded();
      this.synth?.triggerAttackRelease("A0", 0.001, undefined, 0);
    }
    this.ready = true;
  }

  async play(project: Project, options: PlayOptions): Promise<{ durationSeconds: number }> {
    await this.ensureReady(options.instrument ?? "piano");
    const ctx = Tone.getContext();
    if (ctx.state !== "running") {
      await ctx.resume();
      if (!this.contextResumed) {
        this.synth?.triggerAttackRelease("A0", 0.001, undefined, 0);
        this.contextResumed = true;
      }
    }
    this.tuneContext();
    const transport = Tone.getTransport();
    transport.stop();
    transport.cancel();

    const audible = audibleTrackIds(project.tracks);
    const tracks = project.tracks.filter((t) => audible.has(t.id));
    const voices = new Map<string, Voice>();
    await Promise.all(
      [...new Set(this.withSamples ? tracks.map((t) => t.instrument) : [])].map(async (id) => {
        try {
          voices.set(id, await this.library.loadInstrument(id));
        } catch (error) {
          warnTagged("ToneEngine.play.loadInstrument", error);
        }
      }),
    );

    const tempo = tempoOf(project);
    const { numerator, denominator } = meterOf(project.timeSignature);
    transport.bpm.value = tempo;
    transport.timeSignature = denominator === 4 ? numerator : [numerator, denominator];
    const s = 60 / tempo;
    this.currentTempo = tempo;
    this.currentSecondsPerBeat = s;

    let songEnd = -Infinity;
    for (const t of tracks) for (const n of t.notes) songEnd = Math.max(songEnd, n.start + n.duration);
    const S = songEnd === -Infinity ? numerator : songEnd;
    const range = options.loop && isValidLoopRange(options.loopRangeBeats) ? options.loopRangeBeats : undefined;
    let v = options.playheadBeats ?? 0;
    if (range && (v < range.start || v >= range.end)) v = range.start;
    const length = range ? range.end - v : Math.max(S, numerator) - v;
    const F = Math.max(length * s, s);
    transport.loop = !!options.loop;
    transport.loopStart = 0;
    transport.loopEnd = F;

    this.baseOffsetSeconds = v * s;
    this.startNowSeconds = Tone.now() + 0.015;
    this.isPlaying = true;

    for (const t of tracks) {
      const voice = voices.get(t.instrument) ?? this.synth;
      if (!voice) continue;
      for (const n of t.notes) {
        const end = n.start + n.duration;
        if (range && n.start >= range.end) continue;
        const velocity = n.velocity ?? 0.9;
        const name = midiToName(n.pitch);
        if (n.start < v - 1e-4) {
          // Already sounding where playback starts: heard from here for what remains.
          if (end <= v + 1e-4) continue;
          voice.triggerAttackRelease(name, Math.max(s / 8, (end - v) * s), this.startNowSeconds, velocity);
          continue;
        }
        const dur = Math.max(s / 8, n.duration * s);
        if (Math.abs(n.start - v) <= 1e-4) voice.triggerAttackRelease(name, dur, this.startNowSeconds, velocity);
        else transport.schedule((time) => voice.triggerAttackRelease(name, dur, time, velocity), (n.start - v) * s);
      }
    }

    this.clickOn = !!options.metronome;
    let count = 0;
    transport.scheduleRepeat((time) => {
      if (this.clickOn && this.metronome) this.metronome.triggerAttackRelease("C6", "16n", time, count % numerator === 0 ? 0.9 : 0.6);
      count++;
    }, s, 0);
    transport.start("+0.015");
    return { durationSeconds: F };
  }

  getPositionSeconds(): number {
    if (!this.isPlaying) return this.baseOffsetSeconds;
    return this.baseOffsetSeconds + Math.max(0, Tone.now() - this.startNowSeconds);
  }

  pause(): void {
    this.baseOffsetSeconds = this.getPositionSeconds();
    this.isPlaying = false;
    const transport = Tone.getTransport();
    transport.stop();
    transport.cancel();
  }

  stop(): void {
    this.baseOffsetSeconds = 0;
    this.startNowSeconds = 0;
    this.isPlaying = false;
    const transport = Tone.getTransport();
    try {
      transport.stop();
      transport.cancel();
    } catch (error) {
      warnTagged("ToneEngine.stop", error);
    }
    try {
      transport.seconds = 0;
      transport.position = "0";
    } catch (error) {
      warnTagged("ToneEngine.stop.resetPosition", error);
    }
  }

  async previewNote(pitch: number, id?: string, duration = 0.4, velocity = 0.8): Promise<void> {
    await this.ensureReady(id ?? this.currentInstrument);
    const ctx = Tone.getContext();
    if (ctx.state === "suspended") {
      try {
        await ctx.resume();
      } catch {
        return;
      }
    }
    try {
      this.synth?.triggerAttackRelease(midiToName(pitch), duration, undefined, velocity);
    } catch (error) {
      warnTagged("ToneEngine.previewNote", error);
    }
  }

  releasePreviewNote(pitch: number): void {
    try {
      this.synth?.triggerRelease(midiToName(pitch));
    } catch (error) {
      warnTagged("ToneEngine.releasePreviewNote", error);
    }
  }

  scheduleNoteLive(note: LiveNote): void {
    if (!this.isPlaying || !this.synth) return;
    const s = this.currentSecondsPerBeat;
    const b = this.getPositionSeconds() / s;
    const end = note.start + note.duration;
    if (end <= b) return;
    const velocity = note.velocity ?? 0.9;
    const name = midiToName(note.pitch);
    if (note.start <= b) {
      const rest = (end - b) * s;
      if (rest > 0.1) this.synth.triggerAttackRelease(name, rest, undefined, velocity);
      return;
    }
    const transport = Tone.getTransport();
    const synth = this.synth;
    transport.schedule((time) => synth.triggerAttackRelease(name, note.duration * s, time, velocity), transport.seconds + (note.start - b) * s);
  }

  metronomeClick(strong: boolean, velocity = 0.6): void {
    this.metronome?.triggerAttackRelease(strong ? "C6" : "G5", "16n", undefined, velocity);
  }

  setPlaybackClick(on: boolean): void {
    this.clickOn = on;
  }

  setMasterVolume(volume: number): void {
    const v = Math.min(1, Math.max(0, volume));
    try {
      const dest = Tone.getDestination();
      dest.mute = v === 0;
      if (v > 0) dest.volume.value = 20 * Math.log10(v * v);
    } catch {
      // The volume is a courtesy.
    }
  }

  dispose(): void {
    try {
      this.stop();
    } catch (error) {
      warnTagged("ToneEngine.dispose.stop", error);
    }
    try {
      this.library.disposeInstrument(this.currentInstrument);
      this.metronome?.dispose();
    } catch (error) {
      warnTagged("ToneEngine.dispose.synths", error);
    }
    this.synth = null;
    this.metronome = null;
  }
}

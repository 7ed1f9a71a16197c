// Plays through the desktop audio engine: arrangements go to "audio_play_arrangement", the
// position is kept by the page clock from the moment the back end confirmed the run.
import { invoke, listen, type CommandName, type Json } from "../bridge/shell";
import { buildArrangementPayload } from "./arrangement";
import { instrumentProgram, midiVelocity } from "./instruments";
import type { LiveNote, PlaybackEngine, PlayOptions } from "./playbackEngine";
import { tempoOf, type Project } from "./projectTypes";

export interface NativeBridge {
  invoke<T = Json>(command: CommandName, args?: Record<string, unknown>): Promise<T>;
  listen(event: string, handler: (payload: Json) => void): () => void;
}

const defaultBridge: NativeBridge = { invoke, listen };

interface PlayAnswer {
  duration_seconds: number;
  generation: number;
}

export class NativePlaybackEngine implements PlaybackEngine {
  initialized = false;
  initPromise: Promise<unknown> | undefined;
  playStartPerfNow = 0;
  playStartSeconds = 0;
  playDurationSeconds = 0;
  playing = false;
  loadedGeneration: number | undefined;
  playInFlight: Promise<PlayAnswer> | undefined;
  clickOn = false;
  stoppedListener: ((reason: string) => void) | undefined;
  currentInstrument = "piano";
  rebuildUnlisten: (() => void) | undefined;
  masterVolume = 1;
  // Channels the current arrangement uses, and the channel each held preview sounds on.
  private busyChannels = new Set<number>();
  private previewChannels = new Map<number, number>();

  constructor(
    private readonly bridge: NativeBridge = defaultBridge,
    private readonly now: () => number = () => performance.now(),
  ) {}

  async ensureInit(): Promise<void> {
    if (this.initialized) return;
    if (!this.initPromise) {
      // A failed start is forgotten, so the next call asks the back end again.
      this.initPromise = this.bridge.invoke("audio_init").then(
        () => {
          this.initialized = true;
          if (this.masterVolume !== 1) this.setMasterVolume(this.masterVolume);
          this.subscribeToEngineRebuilds();
        },
        (error) => {
          this.initPromise = undefined;
          throw error;
        },
      );
    }
    await this.initPromise;
  }

  private subscribeToEngineRebuilds(): void {
    if (this.rebuildUnlisten) return;
    try {
      this.rebuildUnlisten = this.bridge.listen("audio-engine-rebuilt", (p) => this.handleEngineRebuilt(p));
    } catch {
      // Without the event a rebuilt output simply goes unannounced.
    }
  }

  handleEngineRebuilt(payload: Json): void {
    if (!this.playing) return;
    this.playing = false;
    const reason = payload && typeof payload === "object" && !Array.isArray(payload) ? String(payload.reason ?? "") : "";
    this.stoppedListener?.(reason);
  }

  async warmUp(instrument = "piano"): Promise<void> {
    this.currentInstrument = instrument;
    await this.ensureInit();
  }

  soundsReady(): Promise<void> {
    return this.ensureInit();
  }

  async play(project: Project, options: PlayOptions): Promise<{ durationSeconds: number }> {
    const s = 60 / tempoOf(project);
    const p = (options.playheadBeats ?? 0) * s;
    if (options.instrument) this.currentInstrument = options.instrument;
    this.clickOn = options.metronome === true;
    const request = this.startArrangement(project, options);
    this.playInFlight = request;
    try {
      const answer = await request;
      this.playStartPerfNow = this.now();
      this.playStartSeconds = p;
      this.playDurationSeconds = answer.duration_seconds;
      this.loadedGeneration = answer.generation;
      this.playing = true;
      if (this.clickOn !== (options.metronome === true)) this.sendClickSwitch(this.clickOn);
      return { durationSeconds: answer.duration_seconds };
    } finally {
      if (this.playInFlight === request) this.playInFlight = undefined;
    }
  }

  private async startArrangement(project: Project, options: PlayOptions): Promise<PlayAnswer> {
    await this.ensureInit();
    const payload = buildArrangementPayload(project, {
      playheadBeats: options.playheadBeats,
      metronome: options.metronome,
      metronomeVolume: options.metronomeVolume,
      loopRangeBeats: options.loopRangeBeats,
      clickSwitchable: true,
    });
    this.busyChannels = new Set([9, ...payload.program_changes.map((c) => c.channel), ...payload.notes.map((n) => n.channel)]);
    return this.bridge.invoke<PlayAnswer>("audio_play_arrangement", { payload });
  }

  private sendClickSwitch(on: boolean): void {
    this.bridge.invoke("audio_set_playback_click", { enabled: on }).catch(() => {});
  }

  private sendStop(generation: number | undefined): void {
    const args = generation === undefined ? {} : { generation };
    this.bridge.invoke("audio_stop_arrangement", args).catch(() => {});
  }

  async stop(): Promise<void> {
    this.playing = false;
    const pending = this.playInFlight;
    if (pending) {
      try {
        const answer = await pending;
        this.sendStop(answer.generation);
      } catch {
        this.sendStop(undefined);
      }
      return;
    }
    this.sendStop(this.loadedGeneration);
  }

  pause(): Promise<void> {
    return this.stop();
  }

  // Wall-clock time since the back end confirmed the run. The transport bar decides where a run
  // ends (the song's bar end or the loop end), so the clock runs on until it stops the run.
  getPositionSeconds(): number {
    if (!this.playing) return this.playStartSeconds;
    return this.playStartSeconds + (this.now() - this.playStartPerfNow) / 1000;
  }

  // Channel 0 when nothing plays; during a run the highest channel the arrangement leaves free,
  // so a preview never changes the program of, or cuts, a note the arrangement is sounding.
  previewChannel(): number {
    if (!this.playing && !this.playInFlight) return 0;
    for (let ch = 15; ch >= 0; ch--) if (!this.busyChannels.has(ch)) return ch;
    return 15;
  }

  async previewNote(pitch: number, instrument?: string, durationSeconds = 0.4, velocity = 0.7): Promise<void> {
    await this.ensureInit();
    const key = Math.round(pitch);
    const channel = this.previewChannel();
    this.previewChannels.set(key, channel);
    await this.bridge.invoke("audio_preview_note", {
      channel,
      key,
      velocity: midiVelocity(velocity),
      durationMs: Math.max(1, Math.round(durationSeconds * 1000)),
      program: instrumentProgram(instrument ?? this.currentInstrument),
    });
  }

  releasePreviewNote(pitch: number): void {
    const key = Math.round(pitch);
    const channel = this.previewChannels.get(key) ?? 0;
    this.previewChannels.delete(key);
    this.bridge.invoke("audio_note_off_live", { channel, key }).catch(() => {});
  }

  // A note added while playing is heard because the transport resends the arrangement.
  scheduleNoteLive(_note: LiveNote): void {}

  metronomeClick(strong: boolean, velocity = 0.6): void {
    this.bridge.invoke("audio_metronome_click", { strong, velocity: midiVelocity(velocity) }).catch(() => {});
  }

  setPlaybackClick(on: boolean): void {
    if (this.clickOn === on) return;
    this.clickOn = on;
    if (this.playing || this.playInFlight) this.sendClickSwitch(on);
  }

  setMasterVolume(volume: number): void {
    const v = Math.min(1, Math.max(0, Number.isFinite(volume) ? volume : 0));
    this.masterVolume = v;
    this.bridge.invoke("audio_set_master_volume", { volume: v * v }).catch(() => {});
  }

  setStoppedListener(listener: ((reason: string) => void) | undefined): void {
    this.stoppedListener = listener;
  }

  dispose(): void {
    void this.stop();
    this.rebuildUnlisten?.();
    this.rebuildUnlisten = undefined;
  }
}

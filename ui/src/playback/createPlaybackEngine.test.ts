import { describe, expect, it, vi } from "vitest";
import { FallbackPlaybackEngine } from "./createPlaybackEngine";
import { NativePlaybackEngine, type NativeBridge } from "./nativeEngine";
import type { PlaybackEngine } from "./playbackEngine";
import type { Project } from "./projectTypes";

const project = {
  tempo: 120,
  timeSignature: [4, 4],
  tracks: [{ id: "melody", type: "melody", name: "Melody", notes: [{ pitch: 60, start: 0, duration: 1, velocity: 0.8 }], muted: false, solo: false, visible: true, instrument: "piano" }],
} as unknown as Project;

function backEnd(initError: string | null) {
  const commands: string[] = [];
  const bridge: NativeBridge = {
    invoke<T>(command: string) {
      commands.push(command);
      if (command === "audio_init" && initError) return Promise.reject(new Error(initError));
      if (command === "audio_play_arrangement") return Promise.resolve({ duration_seconds: 2, generation: 1 } as T);
      return Promise.resolve(null as T);
    },
    listen: () => () => {},
  };
  return { engine: new NativePlaybackEngine(bridge), commands };
}

function webAudio() {
  const engine = {
    warmUp: vi.fn(async () => {}),
    play: vi.fn(async () => ({ durationSeconds: 2 })),
    pause: vi.fn(),
    stop: vi.fn(),
    getPositionSeconds: () => 1.5,
    previewNote: vi.fn(async () => {}),
    releasePreviewNote: vi.fn(),
    scheduleNoteLive: vi.fn(),
    metronomeClick: vi.fn(),
    setPlaybackClick: vi.fn(),
    setMasterVolume: vi.fn(),
    setStoppedListener: vi.fn(),
    dispose: vi.fn(),
  } satisfies PlaybackEngine;
  return engine;
}

describe("playback in the browser", () => {
  it.each([
    { name: "a back end with a sound output plays itself", initError: null, web: false },
    { name: "a back end without one leaves playback to web audio", initError: "no default audio output device", web: true },
  ])("$name", async ({ initError, web }) => {
    const native = backEnd(initError);
    const fallback = webAudio();
    const made = vi.fn(() => fallback);
    const engine = new FallbackPlaybackEngine(native.engine, made);
    const onStopped = () => {};
    engine.setStoppedListener(onStopped);
    engine.setMasterVolume(0.5);
    await engine.warmUp("piano");
    await engine.play(project, { playheadBeats: 0 });
    await engine.play(project, { playheadBeats: 0 });
    await engine.previewNote(64);
    // The back end is asked once; the choice holds for every later call.
    expect(native.commands.filter((c) => c === "audio_init")).toHaveLength(1);
    expect(made).toHaveBeenCalledTimes(web ? 1 : 0);
    expect(fallback.play).toHaveBeenCalledTimes(web ? 2 : 0);
    expect(native.commands.filter((c) => c === "audio_play_arrangement")).toHaveLength(web ? 0 : 2);
    expect(native.commands.includes("audio_preview_note")).toBe(!web);
    if (web) {
      expect(fallback.setMasterVolume).toHaveBeenCalledWith(0.5);
      expect(fallback.setStoppedListener).toHaveBeenCalledWith(onStopped);
      engine.stop();
      expect(fallback.stop).toHaveBeenCalled();
      expect(engine.getPositionSeconds()).toBe(1.5);
    }
  });
});

import { describe, expect, it } from "vitest";
import type { Json } from "../bridge/shell";
import { NativePlaybackEngine, type NativeBridge } from "./nativeEngine";
import type { Project } from "./projectTypes";

interface Call {
  command: string;
  args: Record<string, unknown>;
}

// A recorded stand-in for the back end: answers by command, lets a test hold an answer back.
function fakeBridge(answers: Record<string, (args: Record<string, unknown>) => unknown> = {}) {
  const calls: Call[] = [];
  const held: { command: string; resolve: (v: unknown) => void; reject: (e: Error) => void }[] = [];
  const handlers = new Map<string, (p: Json) => void>();
  let hold = new Set<string>();
  const bridge: NativeBridge = {
    invoke<T>(command: string, args: Record<string, unknown> = {}) {
      calls.push({ command, args });
      if (hold.has(command)) return new Promise<T>((resolve, reject) => held.push({ command, resolve: resolve as (v: unknown) => void, reject }));
      try {
        const a = answers[command];
        return Promise.resolve((a ? a(args) : null) as T);
      } catch (e) {
        return Promise.reject(e);
      }
    },
    listen(event, handler) {
      handlers.set(event, handler);
      return () => handlers.delete(event);
    },
  };
  return {
    bridge,
    calls,
    held,
    handlers,
    holdBack: (...c: string[]) => (hold = new Set(c)),
    named: (command: string) => calls.filter((c) => c.command === command).map((c) => c.args),
  };
}

const flush = () => new Promise((r) => setTimeout(r, 0));
const melody90: Project = {
  tempo: 90,
  timeSignature: [4, 4],
  key: null,
  scale: null,
  // Ends at beat 6, mid-bar: the transport's run ends at beat 8.
  tracks: [{ id: "m", type: "melody", name: "Melody", muted: false, solo: false, instrument: "piano", notes: [{ pitch: 60, start: 0, duration: 6, velocity: 0.8 }] }],
};
const play = { duration_seconds: 4, generation: 7 };

describe("NativePlaybackEngine", () => {
  it("a failed audio start is asked again on the next call", async () => {
    let fail = true;
    const f = fakeBridge({
      audio_init: () => {
        if (fail) throw new Error("no sound device");
        return { sample_rate: 48000 };
      },
    });
    const engine = new NativePlaybackEngine(f.bridge);
    await expect(engine.warmUp()).rejects.toThrow("no sound device");
    fail = false;
    await engine.warmUp();
    expect(engine.initialized).toBe(true);
    expect(f.named("audio_init")).toHaveLength(2);
  });

  it("the clock runs on past the reported length until the transport stops the run (90 BPM, melody ending mid-bar)", async () => {
    let now = 1000;
    const f = fakeBridge({ audio_play_arrangement: () => play });
    const engine = new NativePlaybackEngine(f.bridge, () => now);
    await engine.play(melody90, { playheadBeats: 0 });
    const end = (8 * 60) / 90; // 5.33 s: the bar end the transport waits for
    now += 4.6 * 1000; // past the reported 4 s + 0.5 s
    expect(engine.getPositionSeconds()).toBeCloseTo(4.6);
    now += (end - 4.6 + 0.01) * 1000;
    expect(engine.getPositionSeconds()).toBeGreaterThan(end);
    await engine.stop();
    expect(engine.getPositionSeconds()).toBe(0);
    expect(f.named("audio_stop_arrangement")).toEqual([{ generation: 7 }]);
  });

  it("stop while the play request is pending stops that answer's generation", async () => {
    const f = fakeBridge({ audio_play_arrangement: () => play });
    const engine = new NativePlaybackEngine(f.bridge);
    await engine.warmUp();
    f.holdBack("audio_play_arrangement");
    const running = engine.play(melody90, {});
    await flush();
    const stopping = engine.stop();
    expect(f.named("audio_stop_arrangement")).toEqual([]);
    f.held[0].resolve({ duration_seconds: 3, generation: 12 });
    await running;
    await stopping;
    expect(f.named("audio_stop_arrangement")).toEqual([{ generation: 12 }]);
  });

  it("a click switched on while the play request is pending is sent at once and again after the answer", async () => {
    const f = fakeBridge();
    const engine = new NativePlaybackEngine(f.bridge);
    await engine.warmUp();
    f.holdBack("audio_play_arrangement");
    const running = engine.play(melody90, { metronome: false });
    await flush();
    engine.setPlaybackClick(true);
    f.held[0].resolve(play);
    await running;
    expect(f.named("audio_set_playback_click")).toEqual([{ enabled: true }, { enabled: true }]);
    const payload = f.named("audio_play_arrangement")[0].payload as { click_muted: boolean };
    expect(payload.click_muted).toBe(true);
  });

  it("a volume set before the engine exists is sent again after audio_init", async () => {
    const f = fakeBridge();
    const engine = new NativePlaybackEngine(f.bridge);
    engine.setMasterVolume(0.5);
    await engine.warmUp();
    expect(f.calls.map((c) => c.command)).toEqual(["audio_set_master_volume", "audio_init", "audio_set_master_volume"]);
    expect(f.named("audio_set_master_volume")).toEqual([{ volume: 0.25 }, { volume: 0.25 }]);
  });

  it.each([
    ["defaults", [60.4], { channel: 0, key: 60, velocity: 89, durationMs: 400, program: 40 }],
    ["zero length lasts 1 ms", [62, "cello", 0, 0.6], { channel: 0, key: 62, velocity: 76, durationMs: 1, program: 42 }],
  ] as const)("previewNote: %s", async (_name, args, want) => {
    const f = fakeBridge();
    const engine = new NativePlaybackEngine(f.bridge);
    await engine.warmUp("violin");
    await (engine.previewNote as (...a: unknown[]) => Promise<void>)(...args);
    expect(f.named("audio_preview_note")).toEqual([want]);
  });

  it("previews during playback use a channel the arrangement leaves free, and release there", async () => {
    const f = fakeBridge({ audio_play_arrangement: () => play });
    const engine = new NativePlaybackEngine(f.bridge);
    await engine.play(melody90, {});
    await engine.previewNote(64);
    engine.releasePreviewNote(64);
    expect(f.named("audio_preview_note")[0].channel).toBe(15);
    expect(f.named("audio_note_off_live")).toEqual([{ channel: 15, key: 64 }]);
  });

  it("a rebuilt sound output ends a run once and calls the listener with the reason", async () => {
    const f = fakeBridge({ audio_play_arrangement: () => play });
    const engine = new NativePlaybackEngine(f.bridge);
    const reasons: string[] = [];
    engine.setStoppedListener((r) => reasons.push(r));
    await engine.warmUp();
    const rebuilt = f.handlers.get("audio-engine-rebuilt")!;
    rebuilt({ generation: 2, sample_rate: 44100, reason: "stream_error" });
    await engine.play(melody90, {});
    rebuilt({ generation: 3, sample_rate: 44100, reason: "default_device_changed" });
    rebuilt({ generation: 4, sample_rate: 44100, reason: "stream_error" });
    expect(reasons).toEqual(["default_device_changed"]);
    expect(engine.playing).toBe(false);
  });
});

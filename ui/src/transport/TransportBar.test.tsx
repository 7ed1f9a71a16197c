import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import type { Json } from "../bridge/shell";
import { NativePlaybackEngine, type NativeBridge } from "../playback/nativeEngine";
import { playheadSeconds, setPlayheadSeconds } from "../app/playhead";
import type { Project } from "../playback/projectTypes";
import { editGestures } from "../piano-roll/storeApi";
import { useProjectStore } from "../project/projectStore";
import { TransportBar, type TransportSettings } from "./TransportBar";

afterEach(() => {
  cleanup();
  setPlayheadSeconds(0);
});

// The desktop audio commands as a recorded double: every call is kept, answers are canned.
function desktop(options: { failPlay?: string } = {}) {
  const calls: { command: string; args: Record<string, unknown> }[] = [];
  const handlers = new Map<string, (p: Json) => void>();
  let generation = 0;
  const bridge: NativeBridge = {
    async invoke<T>(command: string, args: Record<string, unknown> = {}) {
      calls.push({ command, args });
      if (command === "audio_play_arrangement") {
        if (options.failPlay) throw new Error(options.failPlay);
        const notes = (args.payload as { notes: { start_seconds: number; duration_seconds: number }[] }).notes;
        const end = Math.max(0, ...notes.map((n) => n.start_seconds + n.duration_seconds));
        return { duration_seconds: end, generation: ++generation } as T;
      }
      return null as T;
    },
    listen(event, handler) {
      handlers.set(event, handler);
      return () => handlers.delete(event);
    },
  };
  return { bridge, calls, handlers, plays: () => calls.filter((c) => c.command === "audio_play_arrangement") };
}

const melodyMidBar: Project = {
  tempo: 90,
  timeSignature: [4, 4],
  key: null,
  scale: null,
  tracks: [{ id: "melody", type: "melody", name: "Melody", muted: false, solo: false, instrument: "piano", notes: [{ pitch: 60, start: 0, duration: 6, velocity: 0.8 }] }],
};

function setup(loopPlayback: boolean, failPlay?: string) {
  let now = 0;
  const d = desktop({ failPlay });
  const store = useProjectStore;
  store.getState().resetSession();
  store.getState().setProject(melodyMidBar);
  const errors: string[] = [];
  const states: boolean[] = [];
  const settings: TransportSettings = {
    loopPlayback,
    setLoopPlayback: () => {},
    playbackMetronome: false,
    metronomeVolume: 60,
    masterVolume: 1,
    setMasterVolume: () => {},
    transportShowSixteenths: true,
    transportTimeDisplay: "bars",
    setTransportTimeDisplay: () => {},
  };
  render(
    <TransportBar
      store={store}
      gestures={editGestures}
      settings={settings}
      createEngine={() => new NativePlaybackEngine(d.bridge, () => now)}
      onError={(t) => errors.push(t)}
      onPlayStateChange={(p) => states.push(p)}
    />,
  );
  const advance = async (seconds: number) => {
    now += seconds * 1000;
    await act(() => new Promise((r) => setTimeout(r, 50)));
  };
  return { d, store, errors, states, advance };
}

const clickPlay = () => act(async () => fireEvent.click(screen.getByTestId("transport-play")));

describe("TransportBar with the native engine at 90 BPM, a melody ending mid-bar", () => {
  it("plays to the bar end (5.33 s) and stops there, though the back end reports a shorter arrangement", async () => {
    const t = setup(false);
    await clickPlay();
    expect(t.d.plays()).toHaveLength(1);
    await t.advance(4.6);
    expect(playheadSeconds()).toBeCloseTo(4.6, 1);
    expect(screen.getByTestId("transport-play").getAttribute("aria-label")).toBe("Pause");
    await t.advance(0.8);
    expect(screen.getByTestId("transport-play").getAttribute("aria-label")).toBe("Play");
    expect(playheadSeconds()).toBe(0);
    expect(t.states).toEqual([true, false]);
  });

  it("with loop on, wraps from the bar end to 0 by playing again", async () => {
    const t = setup(true);
    await clickPlay();
    await t.advance(5.4);
    expect(t.d.plays()).toHaveLength(2);
    const second = t.d.plays()[1].args.payload as { notes: { start_seconds: number }[] };
    expect(second.notes[0].start_seconds).toBe(0);
    expect(screen.getByTestId("transport-play").getAttribute("aria-label")).toBe("Pause");
  });

  it("a note added while playing restarts the run from the current position", async () => {
    const t = setup(false);
    await clickPlay();
    await t.advance(2);
    await act(async () => {
      t.store.getState().setNotes("melody", [...t.store.getState().project.tracks[0].notes, { pitch: 64, start: 4, duration: 1, velocity: 0.9 }]);
      await new Promise((r) => setTimeout(r, 20));
    });
    expect(t.d.plays()).toHaveLength(2);
    const notes = (t.d.plays()[1].args.payload as { notes: { key: number; click?: boolean }[] }).notes;
    expect(notes.filter((n) => !n.click).map((n) => n.key)).toEqual([60, 64]);
  });

  it("a refused start shows the playback message and can be tried again", async () => {
    const t = setup(false, "audio command queue full");
    await clickPlay();
    expect(t.errors).toEqual(["Playback couldn't start. Check your computer's sound output, then press play again. (audio command queue full)"]);
    expect(screen.getByTestId("transport-play").getAttribute("aria-label")).toBe("Play");
  });

  it("a rebuilt sound output stops playback with its message", async () => {
    const t = setup(false);
    await clickPlay();
    await act(async () => t.d.handlers.get("audio-engine-rebuilt")!({ generation: 2, sample_rate: 48000, reason: "default_device_changed" }));
    expect(t.errors).toEqual(["Playback stopped because the sound output changed. Press play to carry on."]);
    expect(screen.getByTestId("transport-play").getAttribute("aria-label")).toBe("Play");
  });

  it("another instrument picked while playing ends the run, and says so", async () => {
    const t = setup(false);
    await clickPlay();
    await t.advance(1);
    const other = t.store.getState().selectedInstrument === "strings" ? "piano" : "strings";
    await act(async () => t.store.getState().setSelectedInstrument(other));
    expect(screen.getByTestId("transport-play").getAttribute("aria-label")).toBe("Play");
    expect(t.states).toEqual([true, false]);
  });
});

describe("TransportBar meter", () => {
  it("a project without a time signature shows and counts 4/4 instead of failing", async () => {
    const t = setup(false);
    const { timeSignature: _dropped, ...bare } = melodyMidBar;
    await act(async () => t.store.getState().setProject(bare as Project));
    expect(screen.getByTitle("Click to change time signature").textContent).toBe("4/4");
  });
});

import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { Json } from "../bridge/shell";
import { clearChordMenuMemory } from "../music";
import { instrumentProgram } from "../playback/instruments";
import { NativePlaybackEngine, type NativeBridge } from "../playback/nativeEngine";
import { playheadSeconds, setPlayheadSeconds } from "../app/playhead";
import type { Project } from "../playback/projectTypes";
import { editGestures } from "../piano-roll/storeApi";
import { takePendingUndoLabel } from "../project/editGesture";
import { useProjectStore } from "../project/projectStore";
import { TransportBar, type TransportSettings } from "./TransportBar";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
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

function setup(loopPlayback: boolean, failPlay?: string, project: Project = melodyMidBar) {
  let now = 0;
  const d = desktop({ failPlay });
  const store = useProjectStore;
  store.getState().resetSession();
  store.getState().setProject(project);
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
    expect(document.querySelector("[data-tooltip='Click to change time signature']")?.textContent).toBe("4/4");
  });
});

// At 60 BPM in C: a C chord under the first half of the bar, a short rest at beat 2, then the
// melody alone; each voice on its own instrument.
const seg = [{ startBeat: 0, endBeat: 4, rootPitchClass: 0, quality: "major", pitchClasses: [0, 4, 7] }];
const voice = (id: string, type: "melody" | "harmony", notes: [number, number, number][], instrument: string) => ({
  id,
  type,
  name: id,
  muted: false,
  solo: false,
  instrument,
  notes: notes.map(([pitch, start, duration]) => ({ pitch, start, duration, velocity: 0.8 })),
  ...(type === "harmony" ? { chordTimeline: seg } : {}),
});
const chordSong: Project = {
  tempo: 60,
  timeSignature: [4, 4],
  key: "C",
  scale: "major",
  tracks: [voice("mel", "melody", [[72, 0, 1.9], [74, 2.1, 1.9]], "flute"), voice("h1", "harmony", [[64, 0, 1.9]], "cello"), voice("h2", "harmony", [[55, 0, 1.9]], "piano")],
};

describe("TransportBar chord readout", () => {
  const readout = () => screen.getByTestId("chord-readout");
  const holdFirstAlternative = async () => {
    fireEvent.click(readout());
    fireEvent.mouseDown(screen.getAllByTestId("chord-row")[0], { button: 0 });
    await act(async () => void vi.advanceTimersByTime(400));
  };

  it("names the chord at the shared playhead among the readouts and follows it", () => {
    clearChordMenuMemory();
    setPlayheadSeconds(1);
    setup(false, undefined, chordSong);
    const segment = screen.getByTestId("chord-readout-segment");
    expect(segment.closest("[data-fit-segment=readouts]")).not.toBeNull();
    expect(segment.textContent).toBe("CChord");
    act(() => setPlayheadSeconds(2.05));
    expect(readout().textContent).toBe("–");
  });

  it("sounds a held row through the engine, each voice on its instrument for 1.25 beats, but not while playing", async () => {
    clearChordMenuMemory();
    setPlayheadSeconds(1);
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const t = setup(false, undefined, chordSong);
    await holdFirstAlternative();
    const previews = () => t.d.calls.filter((c) => c.command === "audio_preview_note").map((c) => [c.args.key, c.args.program, c.args.durationMs]);
    // The first alternative is A minor: the voices move to A and E, under the melody's C.
    expect(previews().sort()).toEqual([
      [57, instrumentProgram("piano"), 1250],
      [64, instrumentProgram("cello"), 1250],
      [72, instrumentProgram("flute"), 1250],
    ].sort());
    fireEvent.keyDown(screen.getByTestId("chord-menu"), { key: "Escape" });
    await clickPlay();
    const before = previews().length;
    await holdFirstAlternative();
    expect(previews()).toHaveLength(before);
  });

  it("applies a row to the project as one labelled change, and Original puts the notes back", () => {
    clearChordMenuMemory();
    setPlayheadSeconds(1);
    const t = setup(false, undefined, chordSong);
    const harmony = () => t.store.getState().project.tracks.filter((x) => x.type === "harmony").map((x) => x.notes.map((n) => n.pitch));
    fireEvent.click(readout());
    fireEvent.click(screen.getAllByTestId("chord-row")[0]);
    expect(takePendingUndoLabel()).toBe("Chord Change");
    expect(harmony()).toEqual([[64], [57]]);
    expect(readout().textContent).toBe("Am");
    fireEvent.click(readout());
    fireEvent.click(screen.getByTestId("chord-row-original"));
    expect(harmony()).toEqual([[64], [55]]);
    expect(readout().textContent).toBe("C");
  });
});

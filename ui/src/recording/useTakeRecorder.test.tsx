import { act, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { MIDI_SERVICE_SILENT, type MidiInputEvent } from "../native/midiInput";
import type { Note } from "../playback/projectTypes";
import { useTakeRecorder, type TakeRecorderOptions } from "./useTakeRecorder";

afterEach(() => vi.useRealTimers());

function setup(extra: Partial<TakeRecorderOptions> = {}) {
  const calls: string[] = [];
  let handler: ((e: MidiInputEvent) => void) | null = null;
  const committed: Note[][] = [];
  const clicks: boolean[] = [];
  const client = {
    listMidiInputs: async () => [{ id: "Keys", name: "Keys" }],
    startMidiInput: async (_id: string, onEvent: (e: MidiInputEvent) => void, monitor?: boolean) => {
      calls.push(`start ${monitor}`);
      handler = onEvent;
    },
    setMidiMonitoring: async (on: boolean) => void calls.push(`monitor ${on}`),
    stopMidiInput: async () => void calls.push("stop"),
    onMidiDevicesChanged: () => () => {},
  };
  const hook = renderHook(() =>
    useTakeRecorder({
      deviceId: "Keys",
      tempoBpm: 120,
      beatsPerBar: 4,
      quartersPerBeat: 1,
      countInBars: 1,
      metronomeEnabled: true,
      metronomeVolume: 0.6,
      metronomeClick: (strong) => clicks.push(strong),
      recordVelocityFromKeyboard: false,
      getStartBeat: () => 0,
      onPlayheadBeats: () => {},
      onLiveNotes: () => {},
      onCommitTake: (notes) => committed.push(notes),
      onMonoOverlap: () => {},
      onDeviceLost: () => {},
      midiClient: client,
      ...extra,
    }),
  );
  return { hook, calls, committed, clicks, send: (e: MidiInputEvent) => handler?.(e) };
}

describe("useTakeRecorder", () => {
  it("stopping early in the count-in commits nothing and returns to idle", async () => {
    vi.useFakeTimers();
    const t = setup();
    await act(async () => t.hook.result.current.startRecording());
    expect(t.hook.result.current.phase).toBe("count-in");
    await act(async () => void vi.advanceTimersByTime(600));
    expect(t.clicks).toEqual([true, false]);
    await act(async () => t.hook.result.current.stopRecording());
    expect(t.hook.result.current.phase).toBe("idle");
    expect(t.committed).toEqual([]);
    expect(t.calls.filter((c) => c.startsWith("monitor"))).toEqual(["monitor true", "monitor false"]);
  });

  it("after the count-in a played note is committed from the start beat", async () => {
    vi.useFakeTimers();
    const t = setup({ countInBars: 0 });
    await act(async () => t.hook.result.current.startRecording());
    expect(t.hook.result.current.phase).toBe("recording");
    act(() => {
      t.send({ kind: "noteOn", note: 64, velocity: 100, deviceId: "Keys", tsUs: 5_000_000 });
      t.send({ kind: "noteOff", note: 64, velocity: 0, deviceId: "Keys", tsUs: 5_500_000 });
    });
    await act(async () => t.hook.result.current.stopRecording());
    expect(t.committed).toHaveLength(1);
    const [note] = t.committed[0];
    expect([t.committed[0].length, note.pitch, note.velocity]).toEqual([1, 64, 0.9]);
    expect(note.duration).toBeCloseTo(1, 9);
  });

  it("a chosen keyboard pulled out is missing, records nothing, and is there again when plugged back in", async () => {
    vi.useFakeTimers();
    let ports = [{ id: "Other", name: "Other" }];
    let changed = () => {};
    const lost: string[] = [];
    const t = setup({
      countInBars: 0,
      onDeviceLost: () => lost.push("lost"),
      midiClient: {
        listMidiInputs: async () => ports,
        startMidiInput: async () => {},
        setMidiMonitoring: async () => {},
        stopMidiInput: async () => {},
        onMidiDevicesChanged: (callback) => ((changed = callback), () => {}),
      },
    });
    await act(async () => {});
    expect(t.hook.result.current.deviceMissing).toBe(true);
    await act(async () => t.hook.result.current.startRecording());
    expect(t.hook.result.current.phase).toBe("idle");
    ports = [...ports, { id: "Keys", name: "Keys" }];
    await act(async () => (changed(), void vi.advanceTimersByTime(150)));
    expect(t.hook.result.current.deviceMissing).toBe(false);
    await act(async () => t.hook.result.current.startRecording());
    expect(t.hook.result.current.phase).toBe("recording");
    // Pulled out during the take: the take stops, and is told lost.
    ports = ports.slice(0, 1);
    await act(async () => (changed(), void vi.advanceTimersByTime(150)));
    expect([t.hook.result.current.phase, t.hook.result.current.deviceMissing, lost]).toEqual(["idle", true, ["lost"]]);
  });

  it("a keyboard whose JACK server does not answer records nothing until the server answers again", async () => {
    vi.useFakeTimers();
    let answering = false;
    let changed = () => {};
    const starts: string[] = [];
    const t = setup({
      countInBars: 0,
      midiClient: {
        listMidiInputs: async () => {
          if (!answering) throw new Error(MIDI_SERVICE_SILENT);
          return [{ id: "Keys", name: "Keys" }];
        },
        startMidiInput: async () => void starts.push("start"),
        setMidiMonitoring: async () => {},
        stopMidiInput: async () => {},
        onMidiDevicesChanged: (callback) => ((changed = callback), () => {}),
      },
    });
    await act(async () => {});
    expect([t.hook.result.current.serviceSilent, t.hook.result.current.deviceMissing]).toEqual([true, false]);
    await act(async () => t.hook.result.current.startRecording());
    expect(t.hook.result.current.phase).toBe("idle");
    // The server answers again and the back end tells the change: the keyboard is opened again.
    answering = true;
    await act(async () => (changed(), void vi.advanceTimersByTime(150)));
    expect([t.hook.result.current.serviceSilent, starts.length]).toEqual([false, 2]);
    await act(async () => t.hook.result.current.startRecording());
    expect(t.hook.result.current.phase).toBe("recording");
  });

  it("events arriving while idle are ignored", async () => {
    const t = setup();
    await act(async () => {});
    act(() => t.send({ kind: "noteOn", note: 60, velocity: 90, deviceId: "Keys", tsUs: 1 }));
    expect(t.hook.result.current.phase).toBe("idle");
    t.hook.unmount();
    expect(t.calls).toContain("stop");
  });
});

import { act, renderHook } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { MIDI_SERVICE_SILENT, type MidiPort } from "./midiInput";
import { useMidiPorts } from "./useMidiPorts";

// A back end whose listings answer when the test says, and whose change events the test fires.
function backEnd() {
  const pending: { resolve: (ports: MidiPort[]) => void; reject: (e: Error) => void }[] = [];
  const listeners = new Set<() => void>();
  return {
    pending,
    list: () => new Promise<MidiPort[]>((resolve, reject) => pending.push({ resolve, reject })),
    onChanged: (listener: () => void) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    change: (times: number) => {
      for (let i = 0; i < times; i++) listeners.forEach((l) => l());
    },
    listening: () => listeners.size,
  };
}

const port = (n: number): MidiPort => ({ id: `Keys ${n}`, name: `Keys ${n}` });

describe("the device lists' listing", () => {
  it("makes one list at a time however many changes are told, and settles on the last state", async () => {
    const b = backEnd();
    const { result } = renderHook(() => useMidiPorts(true, b.list, b.onChanged));
    expect(b.pending).toHaveLength(1);
    // 2,000 changes told while the first list runs: one more list after it, none before.
    b.change(2000);
    expect(b.pending).toHaveLength(1);
    await act(async () => b.pending[0].resolve([port(1)]));
    expect(result.current.ports).toEqual([port(1)]);
    expect(b.pending).toHaveLength(2);
    b.change(500);
    await act(async () => b.pending[1].resolve([port(1), port(2)]));
    expect(b.pending).toHaveLength(3);
    await act(async () => b.pending[2].resolve([port(2)]));
    expect(result.current.ports).toEqual([port(2)]);
    expect(b.pending).toHaveLength(3);
    // Quiet again: a single change makes a single list at once.
    b.change(1);
    expect(b.pending).toHaveLength(4);
  });

  it("counts a failed list as no ports, says when the JACK server does not answer, lists again after it, and stops when hidden", async () => {
    const b = backEnd();
    const { result, rerender } = renderHook(({ shown }) => useMidiPorts(shown, b.list, b.onChanged), { initialProps: { shown: true } });
    await act(async () => b.pending[0].resolve([port(1)]));
    b.change(3);
    await act(async () => b.pending[1].reject(new Error("command failed")));
    expect(result.current).toEqual({ ports: [], silent: false });
    expect(b.pending).toHaveLength(3);
    await act(async () => b.pending[2].reject(new Error(MIDI_SERVICE_SILENT)));
    expect(result.current).toEqual({ ports: [], silent: true });
    b.change(1);
    await act(async () => b.pending[3].resolve([port(3)]));
    expect(result.current).toEqual({ ports: [port(3)], silent: false });
    rerender({ shown: false });
    expect(b.listening()).toBe(0);
    b.change(5);
    expect(b.pending).toHaveLength(4);
  });
});

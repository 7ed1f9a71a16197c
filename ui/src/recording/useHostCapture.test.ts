import { act, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { Note } from "../playback/projectTypes";
import type { BeatRange } from "./useTakeRecorder";
import { HOST_STOP_MS, useHostCapture } from "./useHostCapture";

const captured = JSON.stringify({
  bpm: 120,
  timeSigNum: 4,
  timeSigDen: 4,
  originBeat: 4,
  notes: [
    { pitch: 60, startBeats: 0, durationBeats: 1, velocity: 0.8 },
    { pitch: 64, startBeats: 1, durationBeats: 1, velocity: 0.8 },
  ],
});

// The plug-in answers each call at once, with `phrase` for the captured phrase, unless `answer`
// (given the call) answers instead.
function setup(phrase = captured, answer?: (name: string, params: unknown[]) => Promise<unknown>) {
  const calls: string[] = [];
  const commits: { notes: Note[]; ranges: BeatRange[] }[] = [];
  const errors: string[] = [];
  const listeners = new Set<(p: unknown) => void>();
  const hook = renderHook(() =>
    useHostCapture({
      enabled: true,
      recordVelocityFromKeyboard: false,
      takeStart: () => ({ tempoBpm: 96, startBeat: 6 }),
      call: async (name, ...params) => {
        calls.push([name, ...params].join(" "));
        if (answer) return answer(name, params);
        return name === "cwGetCapturedPhrase" ? phrase : true;
      },
      listen: (_event, handler) => {
        listeners.add(handler);
        return () => listeners.delete(handler);
      },
      onCommitTake: (notes, ranges) => {
        commits.push({ notes, ranges });
        return null;
      },
      onError: (text) => errors.push(text),
    }),
  );
  const host = async (playing: boolean, beats: number) => {
    await act(async () => listeners.forEach((l) => l({ playing, beats })));
  };
  return { hook, calls, commits, errors, host };
}

describe("Record inside the plug-in", () => {
  afterEach(() => vi.useRealTimers());

  it("arms the capture; the host stopping after it rolled takes the phrase in as one take", async () => {
    vi.useFakeTimers();
    const s = setup();
    await act(() => s.hook.result.current.start());
    expect(s.hook.result.current.isRecording).toBe(true);
    expect(s.calls).toEqual(["cwSetArmed true 96 6"]);
    await s.host(false, 0); // the host has not rolled yet: recording goes on
    expect(s.hook.result.current.isRecording).toBe(true);
    await s.host(true, 2);
    await s.host(true, 5);
    await s.host(false, 7);
    await act(() => vi.advanceTimersByTimeAsync(HOST_STOP_MS));
    expect(s.hook.result.current.isRecording).toBe(false);
    expect(s.calls).toEqual(["cwSetArmed true 96 6", "cwSetArmed false", "cwGetCapturedPhrase"]);
    expect(s.commits).toHaveLength(1);
    expect(s.commits[0].ranges).toEqual([{ startBeat: 2, endBeat: 6 }]);
    expect(s.commits[0].notes.map((n) => [n.pitch, n.start])).toEqual([
      [60, 4],
      [64, 5],
    ]);
  });

  it("a host that stands for a moment while it relocates does not end the take", async () => {
    vi.useFakeTimers();
    const s = setup();
    await act(() => s.hook.result.current.start());
    await s.host(true, 0);
    await s.host(false, 3);
    await act(() => vi.advanceTimersByTimeAsync(HOST_STOP_MS / 4));
    await s.host(true, 1);
    await act(() => vi.advanceTimersByTimeAsync(HOST_STOP_MS * 2));
    expect(s.hook.result.current.isRecording).toBe(true);
    expect(s.commits).toHaveLength(0);
    await s.host(false, 6);
    await act(() => vi.advanceTimersByTimeAsync(HOST_STOP_MS));
    expect(s.commits).toHaveLength(1);
    expect(s.commits[0].ranges[0].startBeat).toBe(0);
  });

  it("Stop and Record pressed while the host's stop is pending: the new take records until it is stopped", async () => {
    vi.useFakeTimers();
    const s = setup();
    await act(() => s.hook.result.current.start());
    await s.host(true, 0);
    await s.host(false, 4);
    await act(() => vi.advanceTimersByTimeAsync(HOST_STOP_MS / 2));
    await act(() => s.hook.result.current.stop());
    await act(() => s.hook.result.current.start());
    await act(() => vi.advanceTimersByTimeAsync(HOST_STOP_MS * 3));
    expect(s.hook.result.current.isRecording).toBe(true);
    expect(s.commits).toHaveLength(1);
    await act(() => s.hook.result.current.stop());
    expect(s.commits).toHaveLength(2);
    expect(s.calls).toEqual([
      "cwSetArmed true 96 6", "cwSetArmed false", "cwGetCapturedPhrase",
      "cwSetArmed true 96 6", "cwSetArmed false", "cwGetCapturedPhrase",
    ]);
  });

  it("stopped by the user before the host rolled, the take starts at its first note", async () => {
    const s = setup();
    await act(() => s.hook.result.current.start());
    await act(() => s.hook.result.current.stop());
    expect(s.commits[0].ranges[0].startBeat).toBe(4);
    // A second stop, or the host stopping now, takes nothing more.
    await act(() => s.hook.result.current.stop());
    await s.host(true, 0);
    await s.host(false, 1);
    expect(s.commits).toHaveLength(1);
  });

  it("where the plug-in names the stretches the host rolled over, the take replaces the melody there only", async () => {
    const phrase = JSON.parse(captured);
    phrase.passes = [{ startBeats: -0.5, endBeats: 1 }, { startBeats: 52, endBeats: 53 }];
    const s = setup(JSON.stringify(phrase));
    await act(() => s.hook.result.current.start());
    await s.host(true, 3.5);
    await act(() => s.hook.result.current.stop());
    expect(s.commits[0].ranges).toEqual([
      { startBeat: 3.5, endBeat: 5 },
      { startBeat: 56, endBeat: 57 },
    ]);
  });

  it("a phrase without notes commits an empty take", async () => {
    const s = setup(JSON.stringify({ bpm: 120, originBeat: 0, notes: [] }));
    await act(() => s.hook.result.current.start());
    await act(() => s.hook.result.current.stop());
    expect(s.commits).toEqual([{ notes: [], ranges: [{ startBeat: 0, endBeat: 0 }] }]);
  });

  // Figures a player plays while the host rolls, at 120 a minute (a beat is half a second), and
  // at 60 for the flam: each is kept note for note.
  const seconds = (bpm: number, notes: [number, number, number][]) =>
    JSON.stringify({
      bpm,
      originBeat: 8,
      notes: notes.map(([pitch, at, held]) => ({ pitch, startBeats: (at * bpm) / 60, durationBeats: (held * bpm) / 60, velocity: 0.8 })),
    });
  it.each([
    ["a flam: two 35 ms notes 45 ms apart", seconds(60, [[62, 0, 0.035], [62, 0.045, 0.035]]), 2],
    ["a flam of two keys", seconds(120, [[60, 0, 0.035], [64, 0.045, 0.035]]), 2],
    ["a grace note into a held one", seconds(120, [[61, 0, 0.03], [62, 0.03, 0.4]]), 2],
    ["a trill of eight 60 ms notes", seconds(120, Array.from({ length: 8 }, (_, i) => [i % 2 ? 67 : 65, i * 0.06, 0.055] as [number, number, number])), 8],
  ] as const)("%s is kept whole", async (_name, phrase, count) => {
    const s = setup(phrase);
    await act(() => s.hook.result.current.start());
    await act(() => s.hook.result.current.stop());
    expect(s.errors).toEqual([]);
    expect(s.commits).toHaveLength(1);
    expect(s.commits[0].notes).toHaveLength(count);
    expect(s.commits[0].notes[0].start).toBe(8);
  });

  it("a take past a track's 10,000 notes keeps the first and says how many were left out", async () => {
    const notes = Array.from({ length: 10_250 }, (_, i) => ({ pitch: 60 + (i % 12), startBeats: i / 4, durationBeats: 0.2, velocity: 0.8 }));
    const s = setup(JSON.stringify({ bpm: 120, originBeat: 0, notes, leftOut: 40, lost: 0 }));
    await act(() => s.hook.result.current.start());
    await act(() => s.hook.result.current.stop());
    expect(s.commits[0].notes).toHaveLength(10_000);
    expect(s.commits[0].notes.at(-1)?.start).toBe(9_999 / 4);
    expect(s.commits[0].ranges).toEqual([{ startBeat: 0, endBeat: 9_999 / 4 + 0.2 }]);
    expect(s.errors).toEqual(["A take keeps at most 10,000 notes: the last 290 played were left out."]);
  });

  it("Record pressed again while the last take is on its way from the plug-in: that take keeps its notes, the new one starts after", async () => {
    vi.useFakeTimers();
    // The plug-in takes each call as it comes (arming empties its capture) and answers when the
    // test lets it.
    const plugin = { phrase: "", answers: [] as (() => void)[] };
    const s = setup(captured, (name, params) => {
      const value = name === "cwGetCapturedPhrase" ? plugin.phrase : params[0];
      if (name === "cwSetArmed" && params[0]) plugin.phrase = JSON.stringify({ bpm: 120, originBeat: 0, notes: [] });
      return new Promise((resolve) => plugin.answers.push(() => resolve(value)));
    });
    const answer = () => act(async () => plugin.answers.splice(0).forEach((a) => a()));
    act(() => void s.hook.result.current.start());
    await answer();
    plugin.phrase = captured;
    await s.host(true, 4);
    await s.host(false, 6);
    await act(() => vi.advanceTimersByTimeAsync(HOST_STOP_MS));
    expect(s.hook.result.current.isRecording).toBe(false);
    act(() => void s.hook.result.current.start());
    for (let i = 0; i < 4; i++) await answer();
    expect(s.calls).toEqual(["cwSetArmed true 96 6", "cwSetArmed false", "cwGetCapturedPhrase", "cwSetArmed true 96 6"]);
    expect(s.commits.map((c) => c.notes.map((n) => [n.pitch, n.start]))).toEqual([
      [
        [60, 4],
        [64, 5],
      ],
    ]);
    expect(s.hook.result.current.isRecording).toBe(true);
  });

  it("a panel that closes while armed switches the capture off", async () => {
    const s = setup();
    await act(() => s.hook.result.current.start());
    s.hook.unmount();
    await act(async () => {});
    expect(s.calls).toEqual(["cwSetArmed true 96 6", "cwSetArmed false"]);
  });
});

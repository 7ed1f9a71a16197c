import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setPlayheadSeconds } from "../app/playhead";
import { clearChordMenuMemory } from "../music";
import { projectState } from "../project/projectStore";
import type { Track } from "../project/types";
import { transportControls } from "../transport/TransportSlot";
import { ScorePanel } from "./ScorePanel";

vi.mock("./view/NotationView", () => ({ default: () => null }));

const seg = [{ startBeat: 0, endBeat: 4, rootPitchClass: 0, quality: "major", pitchClasses: [0, 4, 7] }];
const track = (id: string, type: Track["type"], notes: [number, number, number][], instrument: string): Track => ({
  id,
  type,
  name: id,
  notes: notes.map(([pitch, start, duration]) => ({ pitch, start, duration, velocity: 0.8 })),
  muted: false,
  solo: false,
  visible: true,
  instrument,
  ...(type === "harmony" ? { chordTimeline: seg } : {}),
});

beforeEach(() => {
  clearChordMenuMemory();
  vi.useFakeTimers();
  const s = projectState();
  // A C chord under the first half of the bar, a short rest at beat 2, then the melody alone.
  s.setProject({
    ...s.project,
    tempo: 60,
    key: "C",
    scale: "major",
    tracks: [track("mel", "melody", [[72, 0, 1.9], [74, 2.1, 1.9]], "flute"), track("h1", "harmony", [[64, 0, 1.9]], "cello"), track("h2", "harmony", [[55, 0, 1.9]], "piano")],
  });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  transportControls.current = null;
});

describe("the score panel's chord readout", () => {
  it("sounds a held chord row on each voice's instrument", () => {
    const previewNote = vi.fn();
    transportControls.current = { previewNote } as unknown as typeof transportControls.current;
    setPlayheadSeconds(1);
    render(<ScorePanel />);
    fireEvent.click(screen.getByTestId("chord-readout"));
    fireEvent.mouseDown(screen.getAllByTestId("chord-row")[0], { button: 0 });
    act(() => void vi.advanceTimersByTime(400));
    expect(previewNote.mock.calls.map(([pitch, instrument]) => [pitch, instrument]).sort()).toEqual([
      [57, "piano"],
      [64, "cello"],
      [72, "flute"],
    ]);
  });

  it("follows the transport's playhead as it moves", () => {
    setPlayheadSeconds(2.05);
    render(<ScorePanel />);
    expect(screen.getByTestId("chord-readout").textContent).toBe("–");
    act(() => setPlayheadSeconds(1));
    expect(screen.getByTestId("chord-readout").textContent).toBe("C");
  });

  it.each([
    [true, "C"],
    [false, "–"],
  ])("in the short rest at the bar's middle, playing %s shows %s", (isPlaying, label) => {
    setPlayheadSeconds(2.05);
    render(<ScorePanel isPlaying={isPlaying} />);
    expect(screen.getByTestId("chord-readout").textContent).toBe(label);
  });
});

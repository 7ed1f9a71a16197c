import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { clearChordMenuMemory, type NamingTrack } from "../music";
import { ChordReadout } from "./ChordReadout";

afterEach(cleanup);
beforeEach(() => clearChordMenuMemory());

const seg = [{ startBeat: 0, endBeat: 4, rootPitchClass: 0, quality: "major", pitchClasses: [0, 4, 7] }];
const song = (): NamingTrack[] => [
  { id: "mel", type: "melody", notes: [{ pitch: 72, start: 0, duration: 4 }] },
  { id: "h1", type: "harmony", notes: [{ pitch: 64, start: 0, duration: 4 }], chordTimeline: seg },
  { id: "h2", type: "harmony", notes: [{ pitch: 55, start: 0, duration: 4 }], chordTimeline: seg },
];

function Harness({ projectKey = "C", initial = song(), onChange = vi.fn(), playheadSeconds = 1, isPlaying = false }: { projectKey?: string | null; initial?: NamingTrack[]; onChange?: (t: NamingTrack[], label: string) => void; playheadSeconds?: number; isPlaying?: boolean }) {
  const [tracks, setTracks] = useState(initial);
  return (
    <ChordReadout
      tracks={tracks}
      tempo={60}
      scale="major"
      projectKey={projectKey}
      playheadSeconds={playheadSeconds}
      isPlaying={isPlaying}
      onTracksChange={(t, label) => {
        onChange(t, label);
        setTracks(t);
      }}
    />
  );
}

describe("chord readout", () => {
  it("names the chord at the playhead and swaps it, keeping the first Original", () => {
    const onChange = vi.fn();
    render(<Harness onChange={onChange} />);
    expect(screen.getByTestId("chord-readout").textContent).toBe("C");
    fireEvent.click(screen.getByTestId("chord-readout"));
    expect(screen.getByTestId("chord-row-original").textContent).toContain("as generated");
    const rows = screen.getAllByTestId("chord-row");
    expect(rows[0].textContent).toMatch(/^Am fits the melody · 2 shared tones/);
    fireEvent.click(rows[0]);
    expect(onChange).toHaveBeenCalledWith(expect.any(Array), "Chord Change");
    expect(screen.getByTestId("chord-readout").textContent).toBe("Am");
    fireEvent.click(screen.getByTestId("chord-readout"));
    const original = screen.getByTestId("chord-row-original");
    expect(original.textContent).toContain("C");
    expect(original.textContent).toContain("restores the original notes exactly");
    fireEvent.click(original);
    expect(screen.getByTestId("chord-readout").textContent).toBe("C");
  });

  it("counts changed chords and resets them in one step", () => {
    const onChange = vi.fn();
    render(<Harness onChange={onChange} />);
    fireEvent.click(screen.getByTestId("chord-readout"));
    fireEvent.click(screen.getAllByTestId("chord-row")[0]);
    fireEvent.contextMenu(screen.getByTestId("chord-readout"));
    expect(screen.getByTestId("chord-reset-all").textContent).toContain("1 chord changed · one undo step");
    fireEvent.click(screen.getByTestId("chord-reset-all"));
    expect(onChange).toHaveBeenLastCalledWith(expect.any(Array), "Reset Chords");
    expect(screen.getByTestId("chord-readout").textContent).toBe("C");
  });

  it("offers nothing without a key and ignores clicks in an interval texture", () => {
    render(<Harness projectKey={null} />);
    fireEvent.click(screen.getByTestId("chord-readout"));
    expect(screen.getByTestId("chord-menu").textContent).toContain("No alternatives here");
    expect(screen.getByTestId("chord-menu").textContent).not.toContain("Show as");
    cleanup();
    const line: NamingTrack[] = [song()[0], { ...song()[1], generatedBy: "counterpoint" }];
    render(<Harness initial={line} />);
    expect(screen.getByTestId("chord-readout-segment").textContent).toBe("6thInterval");
    fireEvent.click(screen.getByTestId("chord-readout"));
    expect(screen.queryByTestId("chord-menu")).toBeNull();
  });

  it("offers the label styles as three separate choices, each with its name and an example", () => {
    const onStyle = vi.fn();
    render(<ChordReadout tracks={song()} tempo={60} scale="major" projectKey="C" playheadSeconds={1} onTracksChange={vi.fn()} chordLabelStyle="numerals" onChordLabelStyleChange={onStyle} />);
    fireEvent.click(screen.getByTestId("chord-readout"));
    const choices = ["names", "numerals", "both"].map((v) => screen.getByTestId(`chord-show-${v}`));
    expect(choices.map((c) => [...c.children].map((part) => part.textContent))).toEqual([["C", "Names"], ["I", "Numerals"], ["C (I)", "Both"]]);
    expect(choices.map((c) => c.getAttribute("aria-pressed"))).toEqual(["false", "true", "false"]);
    fireEvent.click(choices[2]);
    expect(onStyle).toHaveBeenCalledWith("both");
  });

  it.each([
    [true, "C"],
    [false, "–"],
  ])("in a short rest after the chord, playing %s shows %s", (isPlaying, label) => {
    const [melody, ...harmony] = song();
    const rest: NamingTrack[] = [
      { ...melody, notes: [{ pitch: 72, start: 0, duration: 1.9 }, { pitch: 74, start: 2.1, duration: 1.9 }] },
      ...harmony.map((t) => ({ ...t, notes: t.notes.map((n) => ({ ...n, duration: 1.9 })) })),
    ];
    render(<Harness initial={rest} playheadSeconds={2.05} isPlaying={isPlaying} />);
    expect(screen.getByTestId("chord-readout").textContent).toBe(label);
  });

  it("opens on the selected row, walks the rows with the keys and gives the focus back on Escape", () => {
    // Three voices hold the whole chord, so a chosen alternative reads as the selected row.
    render(<Harness initial={[...song(), { id: "h3", type: "harmony", notes: [{ pitch: 60, start: 0, duration: 4 }], chordTimeline: seg }]} />);
    fireEvent.click(screen.getByTestId("chord-readout-segment"));
    const rows = screen.getAllByRole("option");
    expect(document.activeElement).toBe(rows[0]);
    fireEvent.keyDown(rows[0], { key: "ArrowUp" });
    expect(document.activeElement).toBe(rows.at(-1));
    fireEvent.keyDown(rows.at(-1)!, { key: "Home" });
    expect(document.activeElement).toBe(rows[0]);
    expect(screen.getByRole("listbox").hasAttribute("data-owns-space")).toBe(true);
    fireEvent.keyDown(rows[0], { key: "Escape" });
    expect(screen.queryByTestId("chord-menu")).toBeNull();
    expect(document.activeElement).toBe(screen.getByTestId("chord-readout"));
    // After a change the row of the chord now sounding is the one focused.
    fireEvent.click(screen.getByTestId("chord-readout"));
    fireEvent.click(screen.getAllByTestId("chord-row")[1]);
    fireEvent.click(screen.getByTestId("chord-readout"));
    const chosen = screen.getAllByTestId("chord-row")[1];
    expect(chosen.getAttribute("aria-selected")).toBe("true");
    expect(document.activeElement).toBe(chosen);
  });
});

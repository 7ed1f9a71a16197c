import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { setPlayheadSeconds } from "../../app/playhead";
import NotationView, { type ViewProject } from "./NotationView";

beforeAll(() => {
  // jsdom draws no text; VexFlow falls back to its own metrics.
  HTMLCanvasElement.prototype.getContext = (() => null) as never;
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(cleanup);

function Harness({ initial, editable = true }: { initial: ViewProject; editable?: boolean }) {
  const [project, setProject] = useState(initial);
  return (
    <NotationView
      project={project}
      editable={editable}
      onSetTrackNotes={(changes) =>
        setProject((p) => ({ ...p, tracks: p.tracks.map((t) => ({ ...t, notes: changes.find((c) => c.trackId === t.id)?.notes ?? t.notes })) }))
      }
    />
  );
}

const project = (notes: [number, number, number][], key: string | null = "D"): ViewProject => ({
  tempo: 96,
  timeSignature: [4, 4],
  key,
  scale: "major",
  tracks: [{ id: "mel", name: "Melody", type: "melody", notes: notes.map(([pitch, start, duration]) => ({ pitch, start, duration })) }],
});

// The drawing is finished in slices after the render; this waits for it.
async function drawn() {
  for (let i = 0; i < 2000 && (i === 0 || screen.queryByTestId("notation-working")); i++) await act(() => new Promise((r) => setTimeout(r, 0)));
}

const announced = () => screen.getByTestId("notation-announcer").textContent;
const press = (key: string, extra: Partial<KeyboardEventInit> = {}) => fireEvent.keyDown(screen.getByTestId("notation-paper"), { key, ...extra });
const selectFirst = () => fireEvent.click(document.querySelector("[data-lv-ref='mel 0'] rect[data-lv-hit]")!);

describe("notation view", () => {
  it("colours each voice by its track's colour when asked, with a legend of the shown voices, and not otherwise", async () => {
    const two: ViewProject = {
      ...project([[72, 0, 1]]),
      tracks: [
        project([[72, 0, 1]]).tracks[0],
        { id: "h0", name: "Empty", type: "harmony", notes: [] },
        { id: "h1", name: "Harmony 1", type: "harmony", notes: [{ pitch: 64, start: 0, duration: 1 }] },
        { id: "h2", name: "Hidden", type: "harmony", visible: false, notes: [{ pitch: 60, start: 0, duration: 1 }] },
      ],
    };
    const { rerender } = render(<NotationView project={two} colorByVoice />);
    await drawn();
    const melody = document.querySelector<SVGElement>("[data-lv-ref='mel 0']")!;
    const harmony = document.querySelector<SVGElement>("[data-lv-ref='h1 0']")!;
    expect(melody.classList.contains("nv-voiced")).toBe(true);
    expect(melody.style.getPropertyValue("--nv-voice")).toBe("var(--track-color-melody)");
    // The empty track before it still counts among the harmony tracks: the second colour.
    expect(harmony.style.getPropertyValue("--nv-voice")).toBe("var(--track-color-harmony-2)");
    const legend = [...screen.getByTestId("notation-legend").querySelectorAll("li")].map((li) => [li.textContent, li.querySelector<HTMLElement>(".nv-legend-dot")!.style.background]);
    expect(legend).toEqual([
      ["Melody", "var(--track-color-melody)"],
      ["Harmony 1", "var(--track-color-harmony-2)"],
    ]);
    rerender(<NotationView project={two} />);
    await drawn();
    expect(document.querySelector("[data-lv-ref='mel 0']")!.classList.contains("nv-voiced")).toBe(false);
    expect(screen.queryByTestId("notation-legend")).toBeNull();
  });

  it("sums up the score and shows the empty state when nothing is shown", async () => {
    render(<Harness initial={project([[66, 0, 1], [69, 1, 1]], "Bb")} />);
    await drawn();
    expect(screen.getByTestId("notation-summary").textContent).toBe("1 bar, B flat major, 4 4 time, 96 beats per minute. 2 notes in 1 voice.");
    cleanup();
    render(<Harness initial={{ ...project([[60, 0, 1]], null), tracks: [{ ...project([[60, 0, 1]]).tracks[0], visible: false }] }} />);
    await drawn();
    expect(screen.getByTestId("notation-empty").textContent).toContain("No music yet");
    expect(screen.getByTestId("notation-summary").textContent).toBe("No music yet.");
  });

  it("moves a note diatonically in the key and names it", async () => {
    render(<Harness initial={project([[66, 0, 1]])} />);
    await drawn();
    selectFirst();
    expect(announced()).toBe("Selected F sharp 4, quarter note, bar 1 beat 1, voice Melody");
    press("ArrowUp");
    expect(announced()).toBe("Changed to G4");
  });

  it("reads a note held over the bar line, beside a shorter one struck with it, where it starts and as tied", async () => {
    render(<Harness initial={project([[74, 3, 2], [67, 3, 1]])} />);
    await drawn();
    selectFirst();
    expect(announced()).toBe("Selected D5, quarter note, tied, bar 1 beat 4, voice Melody");
    fireEvent.click(document.querySelector("[data-lv-ref='mel 1'] rect[data-lv-hit]")!);
    expect(announced()).toBe("Selected G4, quarter note, bar 1 beat 4, voice Melody");
    expect([...document.querySelectorAll("[data-lv-ref='mel 0']")].map((h) => [h.getAttribute("data-lv-bar"), h.getAttribute("data-lv-tie")])).toEqual([
      ["0", "next"],
      ["1", "prev"],
    ]);
  });

  it("limits a length at the next note and says so", async () => {
    render(<Harness initial={project([[62, 0, 1], [64, 2, 1]])} />);
    await drawn();
    selectFirst();
    press("7", { code: "Digit7" });
    expect(screen.getByTestId("notation-notice").textContent).toBe("One note could not be made that long. A note is written up to where the next one starts.");
    press("6", { code: "Digit6" });
    expect(announced()).toBe("Changed to half note");
  });

  it("finds no note above the top of a chord", async () => {
    render(<Harness initial={project([[62, 0, 1], [66, 0, 1], [69, 0, 1]])} />);
    await drawn();
    fireEvent.click(document.querySelector("[data-lv-ref='mel 2'] rect[data-lv-hit]")!);
    act(() => void press("ArrowUp", { altKey: true }));
    expect(announced()).toBe("No note above");
    press("ArrowDown", { altKey: true });
    expect(announced()).toMatch(/^F sharp 4/);
  });

  it("copies the selection's references", async () => {
    const onCopy = vi.fn();
    render(<NotationView project={project([[62, 0, 1], [64, 1, 1]])} onCopyNotes={onCopy} />);
    await drawn();
    selectFirst();
    press("c", { ctrlKey: true });
    expect(onCopy).toHaveBeenCalledWith([{ trackId: "mel", index: 0 }]);
    expect(announced()).toBe("Copied D4");
  });

  it("marks articulations and slurs on the selection", async () => {
    render(<Harness initial={project([[62, 0, 1], [64, 1, 1]])} />);
    await drawn();
    selectFirst();
    press("S", { shiftKey: true });
    expect(announced()).toBe("Staccato on");
    press("S", { shiftKey: true });
    expect(announced()).toBe("Staccato off");
    press("s");
    expect(announced()).toBe("Select two notes to slur");
    press("a", { ctrlKey: true });
    expect(announced()).toBe("Selected all 2 notes");
    press("s");
    expect(announced()).toBe("Slur added");
  });
});

describe("the transport's playhead on the paper", () => {
  const playheadLeft = () => parseFloat(screen.getByTestId("notation-playhead").style.left);

  it("stands where the shared playhead is and moves with it, and a click on empty paper seeks there", async () => {
    const onSeek = vi.fn();
    act(() => setPlayheadSeconds(0));
    render(<NotationView project={project([[62, 0, 1], [64, 4, 1], [66, 8, 1]])} onSeek={onSeek} />);
    await drawn();
    const atStart = playheadLeft();
    // Bar 2 at 96 beats a minute starts 2.5 seconds in.
    act(() => setPlayheadSeconds(2.5));
    const inBar2 = playheadLeft();
    expect(inBar2).toBeGreaterThan(atStart);
    const head = document.querySelector("[data-lv-ref='mel 1'] rect[data-lv-hit]")!;
    fireEvent.click(screen.getByTestId("notation-paper"), { clientX: Number(head.getAttribute("x")) + 40, clientY: Number(head.getAttribute("y")) - 20 });
    expect(onSeek).toHaveBeenCalledTimes(1);
    const beat = (onSeek.mock.calls[0][0] * 96) / 60;
    expect(beat).toBeGreaterThan(4);
    expect(beat).toBeLessThan(8);
  });
});

describe("a score too long to draw", () => {
  const inMeter = (notes: [number, number, number][], meter: [number, number]): ViewProject => ({ ...project(notes), timeSignature: meter });
  it.each([
    { name: "a note at beat 268,435,455", initial: project([[60, 0, 1], [62, 268435455, 1]]), reason: "Its notes run to beat 268,435,456, and a score shows at most 4,000 beats." },
    { name: "a note at beat 1e300", initial: project([[60, 1e300, 1]]), reason: "Its notes run far past beat 4,000, and a score shows at most 4,000 beats." },
    { name: "10,001 notes", initial: project(Array.from({ length: 10001 }, (_, i) => [60 + (i % 5), i / 8, 0.125])), reason: "It holds 10,001 notes, and a score shows at most 10,000." },
    { name: "bars of 1/64 to beat 600", initial: inMeter([[60, 0, 1], [62, 599, 1]], [1, 64]), reason: "Its notes run to bar 9,600, and a score shows at most 8,000 bars." },
  ])("gives up on $name with its reason, drawing nothing", async ({ initial, reason }) => {
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    render(<Harness initial={initial} />);
    const failed = await screen.findByTestId("notation-failed");
    expect(failed.textContent).toBe(`This score could not be drawn${reason}Your notes are safe. Switch to the grid to keep working, or export the project as MIDI.`);
    expect(document.querySelector("[data-testid=notation-score] svg")).toBeNull();
    expect(logged).not.toHaveBeenCalled();
    logged.mockRestore();
  });

  it.each([
    { name: "to beat 4,000 in 4/4", initial: project([[60, 0, 1], [62, 3996, 4]]), summary: /^1000 bars,/ },
    { name: "to beat 2,000 in 1/4", initial: inMeter([[60, 0, 1], [62, 1999, 1]], [1, 4]), summary: /^2000 bars,/ },
  ])("draws the longest scores it takes: $name, in slices that say how far they came", async ({ initial, summary }) => {
    render(<Harness initial={initial} />);
    // Its first slice takes seconds on a busy machine.
    expect((await screen.findByTestId("notation-working", {}, { timeout: 30_000 })).textContent).toMatch(/^Drawing the score: bar [\d,]+ of [\d,]+…$/);
    await drawn();
    expect(screen.queryByTestId("notation-failed")).toBeNull();
    expect(screen.queryByTestId("notation-working")).toBeNull();
    expect(screen.getByTestId("notation-summary").textContent).toMatch(summary);
  }, 120_000);
});

describe("a drawing that fails", () => {
  it("leaves the page standing and says so in plain words", async () => {
    const engrave = await import("../engrave");
    const spy = vi.spyOn(engrave, "engraveScoreInSlices").mockImplementation(() => Promise.reject(new Error("[RuntimeError] BadArguments: something inside the engraver")));
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    render(<Harness initial={project([[62, 0, 1], [64, 1, 1]])} />);
    await drawn();
    const failed = await screen.findByTestId("notation-failed");
    expect(failed.textContent).toBe("This score could not be drawnYour notes are safe. Switch to the grid to keep working, or export the project as MIDI.");
    expect(document.body.textContent).not.toContain("BadArguments");
    expect(logged).toHaveBeenCalled();
    spy.mockRestore();
    logged.mockRestore();
  });
});

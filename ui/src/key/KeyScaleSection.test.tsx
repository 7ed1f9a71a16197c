import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { projectState } from "../project/projectStore";
import { KeyScaleSection } from "./KeyScaleSection";

const notes = (...pitches: number[]) => pitches.map((pitch, i) => ({ pitch, start: i, duration: 1, velocity: 0.8 }));

beforeEach(() => projectState().resetSession());
afterEach(cleanup);

describe("KeyScaleSection", () => {
  it("two notes and no key: the plain pill asks for notes", () => {
    act(() => projectState().setNotes("melody", notes(60, 64)));
    render(<KeyScaleSection tooltips={false} />);
    const pill = screen.getByTestId("key-display");
    expect(pill.tagName).toBe("DIV");
    expect(pill.textContent).toBe("No key yetAdd notes or import");
    expect((screen.getByTestId("scale-select") as HTMLButtonElement).disabled).toBe(true);
  });

  it("Detect stores the key, then Detected switches to free mode", () => {
    act(() => projectState().setNotes("melody", notes(60, 62, 64, 65, 67, 65, 64, 62, 60)));
    render(<KeyScaleSection tooltips={false} />);
    fireEvent.click(screen.getByTestId("key-detect"));
    expect(projectState().project.key).toBe("C");
    expect(projectState().keySource).toBe("auto");
    expect(screen.getByTestId("key-detect").textContent).toBe("Detected");
    fireEvent.click(screen.getByTestId("key-detect"));
    expect(projectState().keySource).toBe("manual");
    expect(projectState().project.key).toBe("C");
  });

  it("a dorian key selects no segment; move mode leaves only the minor band active", () => {
    act(() => {
      const s = projectState();
      s.setProject({ ...s.project, key: "A", scale: "dorian", tracks: [{ ...s.project.tracks[0], notes: notes(57, 59, 60, 62) }] });
      s.setKeySource("manual");
    });
    render(<KeyScaleSection tooltips={false} />);
    fireEvent.click(screen.getByTestId("change-key"));
    expect(screen.queryAllByRole("button", { name: /\(selected\)/ })).toHaveLength(0);
    fireEvent.click(screen.getByTestId("move-song"));
    expect(screen.getByTestId("cof-major-C").getAttribute("class")).toContain("cof-seg-dim");
    expect(screen.getByTestId("cof-minor-A").getAttribute("class")).toContain("cof-seg-current");
    fireEvent.click(screen.getByTestId("cof-minor-E"));
    const move = screen.getByTestId("move-confirm");
    expect(move.textContent).toBe("Move to E dorian");
    fireEvent.click(move);
    expect(projectState().project.key).toBe("E");
    expect(projectState().project.tracks[0].notes.map((n) => n.pitch)).toEqual([52, 54, 55, 57]);
  });

  it("choosing a circle key stores it as a manual major or minor key", () => {
    render(<KeyScaleSection tooltips={false} />);
    fireEvent.click(screen.getByTestId("change-key"));
    fireEvent.click(screen.getByTestId("cof-minor-F#"));
    expect([projectState().project.key, projectState().project.scale, projectState().keySource]).toEqual(["F#", "minor", "manual"]);
    expect(screen.getByRole("button", { name: "F# minor (selected)" })).toBeTruthy();
  });
});

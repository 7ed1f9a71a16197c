import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { projectState, useProjectStore } from "../project/projectStore";
import { GenerationPanel } from "./GenerationPanel";
import { useGenerateStore } from "./generateStore";
import { appState } from "../app/appStore";
import { updateBaseline, workIsUnsaved } from "../app/baseline";
import { redo, resetHistory, startHistory, undo } from "../app/history";

const high = [72, 74, 76, 79, 81, 84].map((pitch, i) => ({ pitch, start: i, duration: 1, velocity: 0.8 }));

function show() {
  return render(<GenerationPanel helpMode={false} contextualHelp={false} />);
}

beforeEach(() => {
  projectState().resetSession();
  useGenerateStore.setState({ placementNotice: null, engineNotice: null });
});
afterEach(cleanup);

describe("GenerationPanel", () => {
  it.each([
    { id: "basic-triads", voices: 2, placement: "both" },
    { id: "simple-harmony-octaves-fifths", voices: 1, placement: "below" },
  ])("choosing $id writes its voices and placement", ({ id, voices, placement }) => {
    show();
    fireEvent.click(screen.getByTestId("preset-button"));
    fireEvent.click(screen.getByTestId(`preset-${id}`));
    expect(projectState().harmonySettings).toMatchObject({ preset: id, voices, placement });
    expect(screen.queryByTestId("preset-picker")).toBeNull();
  });

  it("the picker lists launch styles only", () => {
    show();
    fireEvent.click(screen.getByTestId("preset-button"));
    expect(screen.queryByTestId("preset-add-richness")).toBeNull();
    expect(screen.getByTestId("preset-pedal-bass")).toBeTruthy();
  });

  it.each([
    { id: "counterpoint", buttons: [1] },
    { id: "pedal-bass", buttons: [] },
    { id: "open-harmony-3rds", buttons: [] },
    { id: "basic-triads", buttons: [1, 2, 3] },
  ])("$id shows voice buttons $buttons", ({ id, buttons }) => {
    act(() => projectState().setHarmonySettings({ preset: id }));
    show();
    expect([1, 2, 3].filter((n) => screen.queryByTestId(`voices-${n}`))).toEqual(buttons);
  });

  it("one voice hides Both, and a stored Both leaves no option active", () => {
    act(() => projectState().setHarmonySettings({ preset: "basic-triads", voices: 1, placement: "both" }));
    show();
    expect(screen.queryByTestId("placement-both")).toBeNull();
    expect(screen.getAllByRole("radio", { checked: true }).map((r) => r.getAttribute("data-testid"))).not.toContain("placement-above");
    expect(screen.getByTestId("placement-below").getAttribute("aria-checked")).toBe("false");
  });

  it("four-part with one distinct option offers only it, marks it, and stores it in place of the one asked for", () => {
    act(() => {
      projectState().setHarmonySettings({ preset: "four-part-satb", voices: 3, placement: "above" });
      projectState().setNotes("melody", high);
    });
    const before = useProjectStore.getState().harmonySettings;
    show();
    expect(screen.getByTestId("role-card").textContent).toContain("Soprano");
    expect(screen.queryByTestId("placement-above")).toBeNull();
    expect(screen.getByTestId("placement-below").getAttribute("aria-checked")).toBe("true");
    expect(screen.getByTestId("placement-below").textContent).toContain("For 3 voices, only Below creates a distinct SATB completion.");
    expect(useProjectStore.getState().harmonySettings).toEqual({ ...before, placement: "below" });
  });

  it("picking Four-Part over a soprano line stores Below in the same undo step", () => {
    act(() => projectState().setNotes("melody", high));
    resetHistory();
    const stop = startHistory();
    const first = projectState().harmonySettings;
    show();
    fireEvent.click(screen.getByTestId("preset-button"));
    fireEvent.click(screen.getByTestId("preset-four-part-satb"));
    expect(projectState().harmonySettings).toMatchObject({ preset: "four-part-satb", voices: 3, placement: "below" });
    act(() => undo());
    expect(projectState().harmonySettings).toEqual(first);
    expect(appState().history).toMatchObject({ canUndo: false, canRedo: true });
    act(() => redo());
    expect(projectState().harmonySettings).toMatchObject({ preset: "four-part-satb", voices: 3, placement: "below" });
    expect(appState().history).toMatchObject({ canUndo: true, canRedo: false });
    stop();
  });

  it("a document opened with a placement the panel resolves stays without unsaved work", () => {
    act(() => {
      projectState().setHarmonySettings({ preset: "four-part-satb", voices: 3, placement: "both" });
      projectState().setNotes("melody", high);
    });
    resetHistory();
    const stop = startHistory();
    updateBaseline("clean");
    show();
    expect(projectState().harmonySettings.placement).toBe("below");
    expect(workIsUnsaved()).toBe(false);
    expect(appState().history.canUndo).toBe(false);
    stop();
  });

  it("shows the engine's notice under the placement notice, or alone, in one live region", () => {
    const madeFor = { requestedPlacement: "below" as const, requestedVoices: 1, preset: "close-harmony" };
    const engineNotice = { ...madeFor, text: "Where the melody goes too low to leave a chord tone under it, the voice placed below sounds above it instead." };
    act(() => {
      projectState().setHarmonySettings({ preset: "close-harmony", voices: 1, placement: "below" });
      useGenerateStore.setState({ engineNotice });
    });
    show();
    const region = screen.getByRole("status");
    expect(region.getAttribute("aria-live")).toBe("polite");
    expect(region.textContent).toBe(engineNotice.text);
    const placementNotice = { ...madeFor, title: "Below placement was adjusted", body: "Not enough room to keep the harmony below, so it was placed above." };
    act(() => useGenerateStore.setState({ placementNotice }));
    expect(screen.getByRole("status").textContent).toBe(placementNotice.title + placementNotice.body + engineNotice.text);
    // Open Thirds shows no placement notice; the engine's stays.
    act(() => projectState().setHarmonySettings({ preset: "open-harmony-3rds" }));
    expect(screen.getByRole("status").textContent).toBe(engineNotice.text);
  });

  it("restore defaults is off on a new project and on after choosing Legato", () => {
    show();
    fireEvent.click(screen.getByTestId("advanced-shaping"));
    const restore = screen.getByTestId("restore-defaults") as HTMLButtonElement;
    expect(restore.disabled).toBe(true);
    fireEvent.click(screen.getByTestId("duration-legato"));
    expect(projectState().harmonySettings.durationMode).toBe("legato");
    expect(restore.disabled).toBe(false);
    fireEvent.click(restore);
    expect(projectState().harmonySettings.durationMode).toBe("normal");
  });

  // A style whose shaping has more to come says so; one that has all its controls does not.
  it.each([
    { id: "simple-harmony-octaves-fifths", note: null },
    { id: "open-harmony-3rds", note: null },
    { id: "counterpoint", note: "More preset-aware shaping options for Counter Melody are still being developed and will appear in future updates as they become available." },
    { id: "pedal-bass", note: "More preset-aware shaping options for Drone Bass are still being developed and will appear in future updates as they become available." },
  ])("planned-controls note for $id", ({ id, note }) => {
    act(() => projectState().setHarmonySettings({ preset: id }));
    show();
    fireEvent.click(screen.getByTestId("advanced-shaping"));
    expect(screen.queryByTestId("planned-controls-note")?.textContent ?? null).toBe(note);
    expect(screen.getByTestId("restore-defaults")).toBeTruthy();
  });
});

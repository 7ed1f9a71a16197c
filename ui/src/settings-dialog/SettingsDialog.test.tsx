import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { SettingsDialog, type DialogSettings } from "./SettingsDialog";
import { tempoOnBlur, tempoWhileTyping } from "./tempoField";

afterEach(cleanup);

const DEFAULTS: DialogSettings = {
  restoreSessionOnLaunch: false, confirmQuitWithUnsavedChanges: false, defaultTempo: 120, defaultTimeSignature: [4, 4], defaultSnapGrid: "1/4",
  defaultKey: null, defaultScale: "major", defaultPreset: "simple-harmony-3rds", defaultVoiceCount: 2, defaultPlacement: "both", defaultInstrument: "piano",
  randomizeIncludesAdvancedShaping: false, chordLabelStyle: "names", chordShowBassNote: false, transportTimeDisplay: "bars", playheadFollowMode: "continuous",
  lightKeysDuringPlayback: true, hearNotesWhileEditing: true, playbackMetronome: false, recordMetronome: true, metronomeVolume: 60, countInBars: 1,
  midiInputDeviceId: null, recordVelocityFromKeyboard: false, askBeforeReplacingNotes: true, pairNoteToKeep: "loudest", dragDropSeparateTracks: true,
  defaultExportLocation: null, autoSave: true, autoSaveInterval: 2, projectFilesLocation: null, theme: "dark", uiScale: 100, animations: true,
  noteNaming: "follow-key", noteLabels: "on", transportShowSixteenths: true,
};

describe("tempo field", () => {
  it.each([
    ["", null],
    ["0", null],
    ["3", null],
    ["30", 30],
    ["500", null],
    ["1e3", null],
    ["96.5", 96.5],
  ])("typing %j stores %s", (text, stored) => expect(tempoWhileTyping(text)).toBe(stored));

  it.each([
    ["500", 300],
    ["", 20],
    ["abc", 120],
    ["96.5", 97],
    ["7", 20],
  ])("leaving %j stores %d", (text, stored) => expect(tempoOnBlur(text)).toBe(stored));
});

function Harness({ onReset, record }: { onReset?: () => void; record: (k: string, v: unknown) => void }) {
  const [values, setValues] = useState(DEFAULTS);
  return (
    <SettingsDialog
      isOpen
      onClose={() => {}}
      settings={{
        values,
        set: (k, v) => {
          record(k, v);
          setValues((old) => ({ ...old, [k]: v }));
        },
        resetToDefaults: () => setValues(DEFAULTS),
      }}
      onResetAllPreferences={onReset}
      presets={[{ id: "simple-harmony-3rds", name: "Thirds" }]}
      instruments={[{ id: "piano", name: "Piano" }]}
      scales={[{ id: "major", name: "Major" }]}
    />
  );
}

describe("settings dialog", () => {
  it("never stores 0 while the tempo is typed, and holds it to range on leaving", () => {
    const record = vi.fn();
    render(<Harness record={record} />);
    fireEvent.click(screen.getByTestId("settings-category-new-projects"));
    const field = screen.getByTestId("default-tempo-input");
    fireEvent.change(field, { target: { value: "" } });
    fireEvent.change(field, { target: { value: "5" } });
    fireEvent.change(field, { target: { value: "50" } });
    fireEvent.change(field, { target: { value: "500" } });
    expect(record.mock.calls.filter(([k]) => k === "defaultTempo").map(([, v]) => v)).toEqual([50]);
    fireEvent.blur(field);
    expect(record).toHaveBeenLastCalledWith("defaultTempo", 300);
    fireEvent.change(field, { target: { value: "" } });
    fireEvent.blur(field);
    expect(record).toHaveBeenLastCalledWith("defaultTempo", 20);
  });

  it("moves placement off Both when one voice is chosen and hides Both", () => {
    const record = vi.fn();
    render(<Harness record={record} />);
    fireEvent.click(screen.getByTestId("settings-category-harmony"));
    fireEvent.click(screen.getByText("1", { selector: "[data-testid=default-voice-count] button" }));
    expect(record).toHaveBeenCalledWith("defaultPlacement", "below");
    expect(screen.getByTestId("default-placement").textContent).toBe("AboveBelow");
  });

  it("asks before resetting with the focus on Cancel, and Escape closes only the question, giving the focus back", () => {
    const onReset = vi.fn();
    render(<Harness record={() => {}} onReset={onReset} />);
    screen.getByTestId("settings-reset-defaults").focus();
    fireEvent.click(screen.getByTestId("settings-reset-defaults"));
    expect(screen.getByTestId("settings-reset-body").textContent).toMatch(/^Every setting goes back to its default/);
    expect(document.activeElement).toBe(screen.getByTestId("settings-reset-cancel"));
    act(() => void (document.activeElement ?? document.body).dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })));
    expect(screen.queryByTestId("settings-reset-dialog")).toBeNull();
    expect(screen.getByTestId("settings-dialog")).toBeTruthy();
    expect(document.activeElement).toBe(screen.getByTestId("settings-reset-defaults"));
    fireEvent.click(screen.getByTestId("settings-reset-defaults"));
    fireEvent.click(screen.getByTestId("settings-reset-confirm"));
    expect(onReset).toHaveBeenCalled();
  });
});

import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { useAppStore } from "../app/appStore";
import { HelpLayer } from "../help/HelpLayer";
import { INSTRUMENTS } from "../playback/instruments";
import { noteSpellingSettings } from "../music";
import { SETTINGS_KEY, useSettingsStore } from "../settings/settingsStore";

afterEach(() => {
  cleanup();
  act(() => {
    useSettingsStore.getState().resetToDefaults();
    useAppStore.setState({ settingsOpen: false, shortcutsOpen: false, helpArticle: null });
  });
});

vi.mock("../native/midiInput", () => ({
  listMidiInputs: () => Promise.resolve([{ id: "usb-1", name: "Studio Keys" }]),
  onMidiDevicesChanged: () => () => {},
}));

describe("settings dialog on the settings store", () => {
  it("opens from the frame's store and writes the stored setting", () => {
    render(<HelpLayer onStatus={() => {}} />);
    expect(screen.queryByTestId("settings-dialog")).toBeNull();
    act(() => useAppStore.setState({ settingsOpen: true }));
    fireEvent.click(screen.getByTestId("settings-category-new-projects"));
    const field = screen.getByTestId("default-tempo-input");
    fireEvent.change(field, { target: { value: "96" } });
    expect(useSettingsStore.getState().defaultTempo).toBe(96);
    expect(JSON.parse(localStorage.getItem(SETTINGS_KEY) ?? "{}").state.defaultTempo).toBe(96);
  });

  it("shows what the store holds and follows its changes", () => {
    act(() => useSettingsStore.setState({ defaultTempo: 140 }));
    render(<HelpLayer onStatus={() => {}} />);
    act(() => useAppStore.setState({ settingsOpen: true }));
    fireEvent.click(screen.getByTestId("settings-category-new-projects"));
    expect((screen.getByTestId("default-tempo-input") as HTMLInputElement).value).toBe("140");
  });

  it("offers every instrument of the catalogue and the keyboards the back end lists", async () => {
    render(<HelpLayer onStatus={() => {}} />);
    act(() => useAppStore.setState({ settingsOpen: true }));
    fireEvent.click(screen.getByTestId("settings-category-harmony"));
    const instruments = screen.getByTestId("default-instrument-select") as HTMLSelectElement;
    expect(Array.from(instruments.options).map((o) => o.value)).toEqual(INSTRUMENTS.map((i) => i.id));
    const last = INSTRUMENTS[INSTRUMENTS.length - 1].id;
    fireEvent.change(instruments, { target: { value: last } });
    expect(useSettingsStore.getState().defaultInstrument).toBe(last);

    fireEvent.click(screen.getByTestId("settings-category-playback"));
    expect(await screen.findByRole("option", { name: "Studio Keys" })).toBeTruthy();
  });

  it("note spelling reads the store's naming", () => {
    act(() => useSettingsStore.setState({ noteNaming: "flats" }));
    expect(noteSpellingSettings().noteNaming).toBe("flats");
  });

  it("the shortcuts dialog opens from the frame's store", () => {
    render(<HelpLayer onStatus={() => {}} />);
    act(() => useAppStore.setState({ shortcutsOpen: true }));
    expect(screen.getByRole("dialog")).toBeTruthy();
  });
});

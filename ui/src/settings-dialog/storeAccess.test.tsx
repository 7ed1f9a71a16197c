import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { useAppStore } from "../app/appStore";
import { HelpLayer } from "../help/HelpLayer";
import { noteSpellingSettings } from "../music";
import { SETTINGS_KEY, useSettingsStore } from "../settings/settingsStore";

afterEach(() => {
  cleanup();
  act(() => {
    useSettingsStore.getState().resetToDefaults();
    useAppStore.setState({ settingsOpen: false, shortcutsOpen: false, helpArticle: null });
  });
});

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

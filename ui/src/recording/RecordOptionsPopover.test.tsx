import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { useSettingsStore } from "../settings/settingsStore";
import { TransportSlot } from "../transport/TransportSlot";
import { MIDI_SERVICE_SILENT, MIDI_SILENT_NOTE } from "../native/midiInput";
import { HOST_RECORD_NOTE, RecordOptionsPopover } from "./RecordOptionsPopover";

vi.mock("../native/midiInput", async (actual) => ({
  ...(await actual<typeof import("../native/midiInput")>()),
  listMidiInputs: () => Promise.resolve([{ id: "keys-1", name: "Keys One" }]),
}));

// The plug-in's editor as the page sees it: native calls complete with nothing.
function inPlugin(on: boolean) {
  const w = window as unknown as { __JUCE__?: unknown };
  if (!on) return void delete w.__JUCE__;
  w.__JUCE__ = {
    backend: {
      addEventListener: () => 0,
      removeEventListener: () => {},
      emitEvent: () => {},
    },
  };
}

afterEach(() => {
  cleanup();
  inPlugin(false);
  useSettingsStore.getState().setMidiInputDeviceId(null);
});

describe("the record options", () => {
  it.each([
    { where: "in the desktop: count-in, metronome and the MIDI device", plugin: false, shown: ["Count-in", "Metronome", "MIDI input"], note: false },
    { where: "in the plug-in: only where the phrase comes from", plugin: true, shown: [], note: true },
  ])("$where", async ({ plugin, shown, note }) => {
    inPlugin(plugin);
    render(<TransportSlot helpModeEnabled={false} onRegisterControls={() => {}} onRegisterRecording={() => {}} onStatus={() => {}} onError={() => {}} />);
    fireEvent.click(screen.getByRole("button", { name: "Record options" }));
    await act(async () => {}); // the device list answers
    const options = screen.getByRole("dialog", { name: "Record options" });
    for (const label of ["Count-in", "Metronome", "MIDI input"]) {
      expect(options.textContent?.includes(label), label).toBe(shown.includes(label));
    }
    expect(options.textContent?.includes(HOST_RECORD_NOTE)).toBe(note);
  });

  it.each([
    { when: "no keyboard is plugged in", list: () => Promise.resolve([]), note: "MIDI keyboards appear here automatically when plugged in." },
    { when: "the JACK server does not answer", list: () => Promise.reject(new Error(MIDI_SERVICE_SILENT)), note: MIDI_SILENT_NOTE },
  ])("with no keyboard listed because $when, the note says so", async ({ list, note }) => {
    const none = () => {};
    render(<RecordOptionsPopover countInBars={0} setCountInBars={none} recordMetronome={false} setRecordMetronome={none} midiInputDeviceId={null} setMidiInputDeviceId={none} listInputs={list} />);
    await act(async () => {});
    expect(screen.getByRole("dialog", { name: "Record options" }).querySelector(".ts-record-note")?.textContent).toBe(note);
  });

  // The list is placed from the document body, outside the pop-over; a press on it is still one
  // inside the pop-over.
  it("a device chosen from the select's list is taken, and the options stay open", async () => {
    render(<TransportSlot helpModeEnabled={false} onRegisterControls={() => {}} onRegisterRecording={() => {}} onStatus={() => {}} onError={() => {}} />);
    fireEvent.click(screen.getByRole("button", { name: "Record options" }));
    await act(async () => {});
    fireEvent.click(screen.getByRole("combobox", { name: "MIDI input device" }));
    const keys = screen.getByRole("option", { name: "Keys One" });
    fireEvent.pointerDown(keys);
    fireEvent.click(keys);
    expect(useSettingsStore.getState().midiInputDeviceId).toBe("keys-1");
    expect(screen.queryByRole("listbox")).toBeNull();
    expect(screen.getByRole("dialog", { name: "Record options" })).toBeTruthy();
  });

  // A keyboard chosen and pulled out is not listed: the select shows the first entry, as for no
  // choice, never an empty box; the setting keeps it for when it comes back.
  it.each([
    ["a listed keyboard", "keys-1", "Keys One"],
    ["a keyboard pulled out", "keys-gone", "Select a device…"],
  ])("%s shows as %s", async (_name, chosen, shown) => {
    useSettingsStore.getState().setMidiInputDeviceId(chosen);
    render(<TransportSlot helpModeEnabled={false} onRegisterControls={() => {}} onRegisterRecording={() => {}} onStatus={() => {}} onError={() => {}} />);
    fireEvent.click(screen.getByRole("button", { name: "Record options" }));
    await act(async () => {});
    expect([screen.getByRole("combobox", { name: "MIDI input device" }).textContent, useSettingsStore.getState().midiInputDeviceId]).toEqual([`${shown}▾`, chosen]);
  });
});

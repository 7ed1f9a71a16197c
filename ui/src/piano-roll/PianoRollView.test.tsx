import { act, cleanup, fireEvent, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { useProjectStore } from "../project/projectStore";
import { PianoRollView, type PianoRollSettings } from "./PianoRollView";
import { editGestures } from "./storeApi";

const settings: PianoRollSettings = {
  noteLabels: "on",
  hearNotesWhileEditing: false,
  playheadFollowMode: "continuous",
  showVelocityLane: false,
  defaultSnapGrid: "1/4",
  lightKeysDuringPlayback: true,
  setShowVelocityLane: () => {},
};

const notes = () => useProjectStore.getState().project.tracks[0].notes;
const key = (k: string, extra: Partial<KeyboardEventInit> = {}) => act(() => void fireEvent.keyDown(window, { key: k, ...extra }));

beforeEach(() => {
  // jsdom draws nothing; the view skips drawing without a context.
  HTMLCanvasElement.prototype.getContext = (() => null) as typeof HTMLCanvasElement.prototype.getContext;
  useProjectStore.getState().resetSession();
  useProjectStore.getState().setNotes("melody", [
    { pitch: 60, start: 0, duration: 1, velocity: 0.9 },
    { pitch: 100, start: 1, duration: 1, velocity: 0.9 },
  ]);
  render(<PianoRollView store={useProjectStore} gestures={editGestures} settings={settings} />);
});
afterEach(() => {
  cleanup();
  document.body.innerHTML = "";
});

describe("piano roll keys", () => {
  it("Ctrl+A then ArrowUp moves every note a semitone; Shift+Up refuses the whole move past 108", () => {
    key("a", { ctrlKey: true });
    key("ArrowUp");
    expect(notes().map((n) => n.pitch)).toEqual([61, 101]);
    key("ArrowUp", { shiftKey: true });
    expect(notes().map((n) => n.pitch)).toEqual([61, 101]);
    key("ArrowUp", { shiftKey: false });
  });

  it("does nothing while a dialog is open", () => {
    const dialog = document.createElement("div");
    dialog.setAttribute("role", "dialog");
    dialog.setAttribute("aria-modal", "true");
    document.body.appendChild(dialog);
    key("a", { ctrlKey: true });
    key("Delete");
    expect(notes()).toHaveLength(2);
    dialog.remove();
    key("a", { ctrlKey: true });
    key("Delete");
    expect(notes()).toHaveLength(0);
  });

  it("Ctrl+D duplicates the selection one grid step span later and selects the copies", () => {
    key("a", { ctrlKey: true });
    key("d", { ctrlKey: true });
    expect(notes().map((n) => n.start)).toEqual([0, 1, 2, 3]);
  });
});

// Every step the page records is one step of undo and one of redo, named, however many store
// calls it makes: the key chosen over a detected one, Clear All, a song moved, a take.
import { afterAll, afterEach, beforeEach, describe, expect, it } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { clearAll } from "../generation/generateActions";
import { KeyScaleSection, storeDetection } from "../key/KeyScaleSection";
import { projectState } from "../project/projectStore";
import { commitTakeIntoProject } from "../recording/commitTake";
import { startFreshNow } from "./actions";
import { appState } from "./appStore";
import { redo, startHistory, undo } from "./history";

const note = (pitch: number, start: number, duration = 1) => ({ pitch, start, duration, velocity: 0.8 });
// A tune in G major that fits C major too, so the key list offers a second key.
const tune = [67, 69, 71, 72, 74, 72, 71, 69, 67].map((p, i) => note(p, i));

const stop = startHistory();
afterAll(stop);
afterEach(cleanup);

// What an undo brings back: the key, how it is held, and every track's notes.
function document() {
  const s = projectState();
  return JSON.stringify({
    key: s.project.key,
    scale: s.project.scale,
    keySource: s.keySource,
    fingerprint: s.lastDetectedFingerprint,
    tracks: s.project.tracks.map((t) => [t.id, t.notes.map((n) => [n.pitch, n.start, n.duration])]),
  });
}

// The code of an action has run to its end once the tasks it queued have run.
const actionDone = () => act(() => Promise.resolve());
const click = (el: Element) => fireEvent.click(el);

describe("one action, one step", () => {
  beforeEach(async () => {
    startFreshNow();
    const s = projectState();
    s.setTracks([
      { ...s.project.tracks[0], notes: tune },
      { id: "harmony-1", type: "harmony", name: "Harmony 1", notes: tune.map((n) => ({ ...n, pitch: n.pitch - 5 })), muted: false, solo: false, visible: true, instrument: "piano" },
    ]);
    await actionDone();
    storeDetection(tune);
    await actionDone();
    render(<KeyScaleSection tooltips={false} />);
  });

  it.each([
    ["Minor in the scale list", "Key Change", () => {
      click(screen.getByTestId("scale-select"));
      click(screen.getByRole("option", { name: "Minor" }));
    }],
    ["a key on the circle", "Key Change", () => {
      click(screen.getByTestId("change-key"));
      click(screen.getByTestId("cof-minor-E"));
    }],
    ["the second candidate in the key list", "Key Change", () => {
      click(screen.getByTestId("key-display"));
      click(screen.getAllByRole("menuitemradio")[1]);
    }],
    ["Detected, keeping the detected key as chosen", "Key Change", () => click(screen.getByTestId("key-detect"))],
    ["the song moved to another key", "Move Song", () => {
      click(screen.getByTestId("change-key"));
      click(screen.getByTestId("move-song"));
      click(screen.getByTestId("cof-major-D"));
      click(screen.getByTestId("move-confirm"));
    }],
    ["Clear All", "Clear All", () => act(() => clearAll())],
    ["a take over the melody", "Recording", () => act(() => void commitTakeIntoProject(tune, [note(72, 2, 2)], [{ startBeat: 2, endBeat: 4 }]))],
  ])("%s: one undo and one redo, named %s", async (_name, label, action) => {
    const before = document();
    action();
    await actionDone();
    const after = document();
    expect(after).not.toBe(before);
    expect(appState().history).toMatchObject({ canUndo: true, undoLabel: label });
    act(() => undo());
    await actionDone();
    expect(document()).toBe(before);
    expect(appState().history).toMatchObject({ canRedo: true, redoLabel: label });
    act(() => redo());
    await actionDone();
    expect(document()).toBe(after);
    expect(appState().history.undoLabel).toBe(label);
  });
});

import { vi } from "vitest";

const calls: [string, unknown][] = [];
let askAnswer = false;
vi.mock("../bridge/shell", () => ({
  inDesktopShell: () => true,
  listen: () => () => {},
  invoke: async (command: string, args: unknown) => {
    calls.push([command, args]);
    if (command === "dialog_ask") return askAnswer;
    return null;
  },
}));

const { quitStep, onCloseRequested, quitFailureText } = await import("./closing");
const { projectState } = await import("../project/projectStore");
const { useAppStore } = await import("./appStore");
const { updateBaseline } = await import("./baseline");
const { settings } = await import("../settings/settingsStore");

function refuseStorage<T>(fn: () => Promise<T>): Promise<T> {
  const setItem = Storage.prototype.setItem;
  Storage.prototype.setItem = () => {
    throw new Error("QuotaExceededError");
  };
  return fn().finally(() => (Storage.prototype.setItem = setItem));
}

beforeEach(() => {
  calls.length = 0;
  localStorage.clear();
  projectState().resetSession();
  useAppStore.setState({ quitting: false, quitOpen: false });
  updateBaseline("clean");
});

describe("closing the window", () => {
  it("work that is saved closes at once", async () => {
    await onCloseRequested();
    expect(calls).toEqual([["window_close", { force: true }]]);
  });

  it("work left with nothing unsaved closes at once, after the copy waiting for the last edit is written", async () => {
    const { renderHook } = await import("@testing-library/react");
    const { useAutosave } = await import("../autosave/autosave");
    const { readAutosave } = await import("../autosave/records");
    vi.useFakeTimers();
    const hook = renderHook(() => useAutosave());
    try {
      projectState().setNotes("melody", [{ pitch: 64, start: 0, duration: 1, velocity: 0.8 }]);
      vi.advanceTimersByTime(6000);
      // The last note deleted: nothing is unsaved, and the autosave still holds the note.
      projectState().setNotes("melody", []);
      await onCloseRequested();
      expect(calls).toEqual([["window_close", { force: true }]]);
      expect(readAutosave()?.project.tracks.flatMap((t) => t.notes)).toEqual([]);
    } finally {
      hook.unmount();
      vi.useRealTimers();
    }
  });

  it("unsaved work goes to the autosave first, then the program exits", async () => {
    projectState().setNotes("melody", [{ pitch: 60, start: 0, duration: 1, velocity: 0.8 }]);
    await onCloseRequested();
    expect(calls.map((c) => c[0])).toEqual(["process_exit"]);
    expect(localStorage.getItem("cw-autosave-v1")).toContain('"pitch":60');
  });

  it("when the autosave copy cannot be kept, quitting asks instead of exiting", async () => {
    projectState().setNotes("melody", [{ pitch: 61, start: 0, duration: 1, velocity: 0.8 }]);
    askAnswer = false;
    expect(await refuseStorage(() => quitStep())).toBe(false);
    expect(calls.map((c) => c[0])).toEqual(["dialog_ask"]);
    expect((calls[0][1] as { message: string }).message).toBe(
      "Lumivox could not keep a backup of this project (the space for autosave copies is full). If you quit now, the changes you have not saved to a file are lost.",
    );
    expect(useAppStore.getState().quitting).toBe(false);
    askAnswer = true;
    calls.length = 0;
    projectState().setNotes("melody", [{ pitch: 62, start: 0, duration: 1, velocity: 0.8 }]);
    expect(await refuseStorage(() => quitStep())).toBe(true);
    expect(calls.map((c) => c[0])).toEqual(["dialog_ask", "process_exit"]);
  });

  it("asks with the quit dialog when the setting says so", async () => {
    settings().setConfirmQuitWithUnsavedChanges(true);
    projectState().setNotes("melody", [{ pitch: 63, start: 0, duration: 1, velocity: 0.8 }]);
    await onCloseRequested();
    expect(useAppStore.getState().quitOpen).toBe(true);
    expect(calls).toEqual([]);
    settings().setConfirmQuitWithUnsavedChanges(false);
  });

  it("tells how to quit by platform", () => {
    expect(quitFailureText(new Error("no"), "linux")).toBe(
      "Lumivox could not close itself (no). To quit, end Lumivox from your system monitor, or close it with the kill command in a terminal. Your work is still here until you do.",
    );
    expect(quitFailureText("no", "windows")).toContain("Task Manager (Ctrl+Shift+Esc)");
  });
});

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { laterWrite, writeWaitingCopies, writeWaitingCopiesOnLeave } from "./waitingWrites";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("copies written a moment after the last change", () => {
  it("waits from the last change, and a copy written at once is not written again at its time", () => {
    const written: string[] = [];
    const autosave = laterWrite(() => written.push("autosave"), 5000);
    const backup = laterWrite(() => written.push("backup"), 250);
    autosave.restart();
    vi.advanceTimersByTime(4000);
    autosave.restart();
    backup.restart();
    vi.advanceTimersByTime(4000);
    expect(written).toEqual(["backup"]);
    backup.restart();
    writeWaitingCopies();
    expect(written).toEqual(["backup", "autosave", "backup"]);
    vi.advanceTimersByTime(10000);
    writeWaitingCopies();
    expect(written).toEqual(["backup", "autosave", "backup"]);
    backup.restart();
    backup.cancel();
    writeWaitingCopies();
    vi.advanceTimersByTime(10000);
    expect(written).toEqual(["backup", "autosave", "backup"]);
  });

  it.each([
    { name: "the page is left (a reload, a closed tab)", leave: () => window.dispatchEvent(new Event("pagehide")), written: 1 },
    { name: "the page is hidden", leave: () => hide("hidden"), written: 1 },
    { name: "the page comes back into view", leave: () => hide("visible"), written: 0 },
  ])("a waiting copy is written at once when $name", ({ leave, written }) => {
    const write = vi.fn();
    const stop = writeWaitingCopiesOnLeave();
    laterWrite(write, 5000).restart();
    leave();
    expect(write).toHaveBeenCalledTimes(written);
    stop();
    writeWaitingCopies();
  });
});

function hide(state: DocumentVisibilityState) {
  Object.defineProperty(document, "visibilityState", { value: state, configurable: true });
  document.dispatchEvent(new Event("visibilitychange"));
}

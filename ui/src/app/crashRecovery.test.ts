import { beforeEach, describe, expect, it, vi } from "vitest";
import { readSessionBackup, SESSION_KEY } from "../autosave/records";

beforeEach(() => {
  localStorage.clear();
  vi.resetModules();
});

describe("the reload from the error screen", () => {
  it("writes the session backup as it is now and asks the next start to restore it, once", async () => {
    const { reloadKeepingWork, restoreAfterReloadAsked, RESTORE_AFTER_RELOAD_KEY } = await import("./crashRecovery");
    const { projectState } = await import("../project/projectStore");
    projectState().setProjectName("God Rest Ye Merry");
    const reload = vi.fn();
    reloadKeepingWork(reload);
    expect(reload).toHaveBeenCalledTimes(1);
    expect(readSessionBackup()?.projectName).toBe("God Rest Ye Merry");
    expect(localStorage.getItem(RESTORE_AFTER_RELOAD_KEY)).toBe("1");
    // The next start reads the request once and clears it; the backup stays until it is replaced.
    expect(restoreAfterReloadAsked()).toBe(true);
    expect(localStorage.getItem(RESTORE_AFTER_RELOAD_KEY)).toBeNull();
    expect(restoreAfterReloadAsked()).toBe(true);
    expect(localStorage.getItem(SESSION_KEY)).not.toBeNull();
  });

  it("is not asked on an ordinary start", async () => {
    const { restoreAfterReloadAsked } = await import("./crashRecovery");
    expect(restoreAfterReloadAsked()).toBe(false);
  });
});

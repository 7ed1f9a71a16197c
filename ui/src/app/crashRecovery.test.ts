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

describe("the notice after the window loaded the page again", () => {
  // The cause comes first, then what came back; a name is set apart from the text around it.
  it.each([
    { reason: "memory", kept: { from: "session", changedAfter: false }, name: "Carol",
      body: "The page in this window ran out of memory and stopped, and Lumivox loaded it again. Your project “Carol” is back as it was just before." },
    { reason: "crashed", kept: { from: "session", changedAfter: true, timeAgo: "just now" }, name: "Carol",
      body: "The page in this window stopped unexpectedly, and Lumivox loaded it again. Your project “Carol” is back as its backup kept it just now; changes made after that were lost." },
    { reason: "ended", kept: { from: "autosave", changedAfter: true }, name: "\u202eCarol",
      body: "The page in this window was ended, and Lumivox loaded it again. Your project “\u2068\u202eCarol\u2069” is back as it was autosaved; changes made after that were lost." },
  ] as const)("for a page that $reason", async ({ reason, kept, name, body }) => {
    const { pageReloadReport } = await import("./crashRecovery");
    expect(pageReloadReport(reason, kept, name).body).toBe(body);
  });
});

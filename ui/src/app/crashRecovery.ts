// What the error screen does for the work on the page: a copy of the project to a file, and a
// reload that brings the session backup back whatever the launch setting says, so a crash and
// its recovery never lose the session. The desktop window's reload after the page's process
// ended brings it back the same way, and the page then says what happened and what was kept.
import { shellKind, type PageReload } from "../bridge/shell";
import { writeSessionBackup, type SessionBackup } from "../autosave/records";
import { documentIdentity } from "../autosave/autosave";
import { browserSaveOrDownload } from "../files/fileAccess";
import { saveProjectFile } from "../project/projectFileIo";
import { buildProjectFile, projectFileBytes, projectFileName, PROJECT_DESCRIPTION, PROJECT_EXTENSION, PROJECT_MIME } from "../project/projectFile";
import { projectState } from "../project/projectStore";
import { readKey, removeKey, writeKey } from "../settings/safeStorage";
import { settings } from "../settings/settingsStore";
import { projectFileInput } from "./actions";
import type { ImportReport } from "./appStore";
import { nameInText } from "../text/characters";

export const RESTORE_AFTER_RELOAD_KEY = "cw-restore-after-reload";

// The session backup of the project as it is now.
export function sessionBackupRecord(): SessionBackup {
  const s = projectState();
  return {
    schemaVersion: 1,
    savedAt: new Date().toISOString(),
    project: s.project,
    harmonySettings: s.harmonySettings,
    keySource: s.keySource,
    lastDetectedFingerprint: s.lastDetectedFingerprint,
    scaleLockEnabled: s.scaleLockEnabled,
    ...documentIdentity(),
  };
}

// Writes the backup now and asks the next start to restore it, then reloads.
export function reloadKeepingWork(reload: () => void = () => window.location.reload()): void {
  writeSessionBackup(sessionBackupRecord());
  writeKey(RESTORE_AFTER_RELOAD_KEY, "1");
  reload();
}

let askedAtStart: boolean | null = null;

// Whether this start follows a reload from the error screen; read once, so a second run of the
// start-up code sees the same answer after the request is cleared.
export function restoreAfterReloadAsked(): boolean {
  if (askedAtStart === null) {
    askedAtStart = readKey(RESTORE_AFTER_RELOAD_KEY) === "1";
    removeKey(RESTORE_AFTER_RELOAD_KEY);
  }
  return askedAtStart;
}

export type CopyResult = { saved: true; name: string } | { saved: false; cancelled: true } | { saved: false; error: string };

// A copy of the project in a file: the save dialog in the desktop window, else the browser's own
// save (the page's dialogs are gone with the page).
export async function saveWorkCopy(): Promise<CopyResult> {
  const input = projectFileInput();
  try {
    if (shellKind() === "webkit") {
      const r = await saveProjectFile({ ...input, currentPath: null, defaultDir: settings().projectFilesLocation });
      if (r.success) return { saved: true, name: r.fileName };
      return "cancelled" in r ? { saved: false, cancelled: true } : { saved: false, error: r.error };
    }
    const name = projectFileName(input.name);
    const r = await browserSaveOrDownload({
      fileName: name,
      data: projectFileBytes(buildProjectFile(input)),
      mimeType: PROJECT_MIME,
      description: PROJECT_DESCRIPTION,
      suggestedExtension: PROJECT_EXTENSION,
    });
    if (r.success) return { saved: true, name: r.fileName ?? name };
    if (r.error === "User cancelled") return { saved: false, cancelled: true };
    console.error("Saving a copy failed:", r.error);
    return { saved: false, error: "The browser did not save the file." };
  } catch (error) {
    console.error("Saving a copy failed:", error);
    return { saved: false, error: "The file could not be written." };
  }
}

// What came back after the window loaded the page again: the session backup or the autosave copy
// (kept `timeAgo`, and the work changed after it or not), or nothing.
export type KeptAfterReload = { from: "session" | "autosave"; timeAgo?: string; changedAfter: boolean } | { from: "nothing" };

const RELOAD_CAUSE: Record<PageReload, string> = {
  crashed: "The page in this window stopped unexpectedly, and Lumivox loaded it again.",
  memory: "The page in this window ran out of memory and stopped, and Lumivox loaded it again.",
  ended: "The page in this window was ended, and Lumivox loaded it again.",
};

// The notice after such a reload; it stays until dismissed when work may have been lost.
export function pageReloadReport(reason: PageReload, kept: KeptAfterReload, documentName: string): ImportReport {
  const project = `Your project “${nameInText(documentName)}”`;
  // A copy nothing was changed after holds the work as it was.
  const whole = kept.from !== "nothing" && !kept.changedAfter;
  const when = kept.from !== "nothing" && kept.timeAgo ? ` ${kept.timeAgo}` : "";
  const what = whole
    ? `${project} is back as it was just before.`
    : kept.from === "autosave"
      ? `${project} is back as it was autosaved${when}; changes made after that were lost.`
      : kept.from === "session"
        ? `${project} is back as its backup kept it${when}; changes made after that were lost.`
        : "No copy of the work was kept, so the project starts empty.";
  return { title: "Lumivox reloaded this window", body: `${RELOAD_CAUSE[reason]} ${what}`, lostNotes: !whole };
}

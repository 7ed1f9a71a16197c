// Closing the desktop window: work that is not unsaved closes at once; unsaved work is kept in
// the autosave copy first (or the user is asked when that copy cannot be kept), then the
// program ends. Quitting never loses work silently.
import { invoke } from "../bridge/shell";
import { saveNow, useAutosaveStatus } from "../autosave/autosave";
import { writeWaitingCopies } from "../autosave/waitingWrites";
import { settings } from "../settings/settingsStore";
import { appState, useAppStore } from "./appStore";
import { workIsUnsaved } from "./baseline";
import { errorText } from "./errorText";
import { isLinuxUserAgent, nativeMenuMode } from "./platform";

export function quitFailureText(error: unknown, platform: "mac" | "linux" | "windows" = nativeMenuMode() ? "mac" : isLinuxUserAgent() ? "linux" : "windows"): string {
  const middle =
    platform === "mac"
      ? "Use ⌘Q to quit."
      : platform === "linux"
        ? "To quit, end Lumivox from your system monitor, or close it with the kill command in a terminal."
        : "To quit, end Lumivox in Task Manager (Ctrl+Shift+Esc).";
  return `Lumivox could not close itself (${errorText(error)}). ${middle} Your work is still here until you do.`;
}

// Saves the autosave copy and ends the program; answers whether it went on to exit.
export async function quitStep(): Promise<boolean> {
  writeWaitingCopies();
  if (!saveNow()) {
    const reason = useAutosaveStatus.getState().lastSaveReason ?? "the autosave failed";
    let go = false;
    try {
      go =
        (await invoke<boolean>("dialog_ask", {
          title: "Quit without a backup?",
          message: `Lumivox could not keep a backup of this project (${reason}). If you quit now, the changes you have not saved to a file are lost.`,
          kind: "warning",
          okLabel: "Quit anyway",
          cancelLabel: "Cancel",
        })) === true;
    } catch {
      go = false;
    }
    if (!go) return false;
  }
  useAppStore.setState({ quitting: true });
  try {
    await invoke("process_exit", { code: 0 });
  } catch {
    try {
      await invoke("window_close", { force: true });
    } catch (error) {
      useAppStore.setState({ quitting: false });
      invoke("dialog_message", { message: quitFailureText(error), title: "Could not quit", kind: "error" }).catch(() => {});
      return false;
    }
  }
  return true;
}

export async function onCloseRequested(): Promise<void> {
  if (appState().quitting || !workIsUnsaved()) {
    // The page ends with the window: what was still to be kept of the last edit is written first
    // (the last notes deleted, say, which leaves nothing unsaved).
    writeWaitingCopies();
    invoke("window_close", { force: true }).catch(() => {});
    return;
  }
  if (!settings().confirmQuitWithUnsavedChanges) {
    await quitStep();
    return;
  }
  useAppStore.setState({ quitOpen: true });
}

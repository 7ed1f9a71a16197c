// Keeping others told about the document: the window title and edited flag, the session backup,
// a failed autosave, and the shell's menus that mirror the page.
import { useEffect, useRef, useState } from "react";
import { inDesktopShell, invoke } from "../bridge/shell";
import { clearSaveError, useAutosave } from "../autosave/autosave";
import { recentProjectLabels, recentProjects, subscribeRecentProjects, type RecentProject } from "../autosave/recentProjects";
import { markSessionBackupBehind, writeSessionBackup } from "../autosave/records";
import { laterWrite } from "../autosave/waitingWrites";
import { documentName, windowTitle } from "../dialogs/unsavedWork";
import { documentFields, projectState, subscribeProjectFields, useProjectStore } from "../project/projectStore";
import { appState, useAppStore } from "./appStore";
import { sessionPersistence } from "./automation";
import { workIsUnsaved } from "./baseline";
import { sessionBackupRecord } from "./crashRecovery";
import { nativeMenuMode } from "./platform";

export function useRecentProjects(): RecentProject[] {
  const [list, setList] = useState(recentProjects());
  useEffect(() => subscribeRecentProjects(setList), []);
  return list;
}

// 10. A failed autosave write shows once.
export function useAutosaveErrors(): void {
  const autosave = useAutosave();
  useEffect(() => {
    if (autosave.lastSaveError) {
      appState().showError(autosave.lastSaveError);
      clearSaveError();
    }
  }, [autosave.lastSaveError]);
}

// Document state: the window title and the edited flag, sent when they change.
export function useDocumentState(): void {
  const lastSent = useRef<string | null>(null);
  useEffect(() => {
    const send = () => {
      const s = projectState();
      const unsaved = workIsUnsaved();
      const name = documentName({ path: s.currentProjectPath, projectName: s.projectName });
      const title = windowTitle({ name, unsaved, mac: nativeMenuMode() });
      document.title = title;
      const key = `${title}|${unsaved}|${s.currentProjectPath ?? ""}`;
      if (key === lastSent.current) return;
      lastSent.current = key;
      if (inDesktopShell()) invoke("set_document_state", { title, edited: unsaved, path: s.currentProjectPath }).catch(() => {});
    };
    send();
    let timer: ReturnType<typeof setTimeout> | undefined;
    const unsubProject = useProjectStore.subscribe(() => {
      clearTimeout(timer);
      timer = setTimeout(send, 250);
    });
    const unsubBaseline = useAppStore.subscribe((s, prev) => s.baseline !== prev.baseline && send());
    return () => {
      clearTimeout(timer);
      unsubProject();
      unsubBaseline();
    };
  }, []);
}

// Session backup, 250 ms after the last relevant change (at once when the page goes away sooner).
export function useSessionBackup(): void {
  useEffect(() => {
    let failedShown = false;
    const write = () => {
      if (!sessionPersistence()) return;
      const ok = writeSessionBackup(sessionBackupRecord());
      if (ok) failedShown = false;
      else if (!failedShown) {
        failedShown = true;
        appState().showError("Lumivox can no longer keep a backup of this session because your browser storage is full. Save your project to a file so nothing is lost.");
      }
    };
    const later = laterWrite(write, 250);
    const unsubscribe = subscribeProjectFields([...documentFields, "projectName", "currentProjectPath", "projectCreatedAt"], () => {
      // At once: the backup waits a quarter second, and the page may end meanwhile.
      if (sessionPersistence()) markSessionBackupBehind();
      later.restart();
    });
    return () => {
      later.cancel();
      unsubscribe();
    };
  }, []);
}

// The shell's view and help menus follow the page (the edit and recent menus exist only as
// native menus, on a Mac).
export function useShellMenus(recent: RecentProject[]): void {
  const scoreShown = useAppStore((s) => s.scoreShown);
  const colorByVoice = useAppStore((s) => s.colorByVoice);
  const tooltips = useAppStore((s) => s.tooltips);
  const contextualHelp = useAppStore((s) => s.contextualHelp);
  const history = useAppStore((s) => s.history);
  useEffect(() => {
    if (inDesktopShell()) invoke("sync_view_menu", { score: scoreShown, colorVoices: colorByVoice }).catch(() => {});
  }, [scoreShown, colorByVoice]);
  useEffect(() => {
    if (inDesktopShell()) invoke("sync_help_toggles", { tooltips, contextual: contextualHelp }).catch(() => {});
  }, [tooltips, contextualHelp]);
  useEffect(() => {
    if (!nativeMenuMode()) return;
    const h = history;
    invoke("sync_edit_menu", {
      undoText: h.undoLabel ? `Undo ${h.undoLabel}` : "Undo",
      redoText: h.redoLabel ? `Redo ${h.redoLabel}` : "Redo",
      canUndo: h.canUndo,
      canRedo: h.canRedo,
    }).catch(() => {});
  }, [history]);
  useEffect(() => {
    if (nativeMenuMode()) invoke("sync_recent_projects", { labels: recentProjectLabels(recent) }).catch(() => {});
  }, [recent]);
}

// The clear-undo notice goes as soon as the tracks change after it was shown.
export function useClearUndoNotice(): void {
  useEffect(() => useProjectStore.subscribe((s, p) => s.project.tracks !== p.project.tracks && appState().clearUndo && useAppStore.setState({ clearUndo: null })), []);
}

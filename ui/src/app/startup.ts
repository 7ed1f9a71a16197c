// The start-up sequence, run once when the workspace mounts: the window's guards, the update
// decision, history, the shell's events (closing, opened files, media keys, menu commands),
// the session brought back, and the help flags. Answers the function that undoes what lasts.
import { callPluginFunction, inDesktopShell, inPluginPanel, invoke, listen, listenPlugin, pageReloadReason, setPageDialogs, type PageReload } from "../bridge/shell";
import { OPEN_FAILED_EVENT, openFailedText } from "../bridge/plugin";
import { recover, restoreDocumentIdentity, useAutosaveStatus } from "../autosave/autosave";
import {
  deleteSessionBackup,
  markSessionBackupCurrent,
  readSessionBackup,
  readStoredProject,
  sessionBackupWasBehind,
  storedTime,
  timeAgo,
  type SessionBackup,
} from "../autosave/records";
import { writeWaitingCopiesOnLeave } from "../autosave/waitingWrites";
import { installFocusMemory } from "../dialogs/modalStack";
import { answerInPage } from "../files/pageDialogs";
import { dispatchMenuCommand, type MenuActions } from "../files/menuCommands";
import { generateHooks } from "../generation/generateActions";
import { startLiveSync } from "../live/liveSync";
import { isEditGestureOpen, subscribeEditGesture } from "../project/editGesture";
import { projectState, subscribeProjectFields, useProjectStore } from "../project/projectStore";
import { loadNotices } from "../project/projectFile";
import { readContextualHelpOn, readTooltipsOn } from "../settings/helpPrefs";
import { settings } from "../settings/settingsStore";
import { overlayHarmonySettings } from "../styles/harmonySettings";
import { startKeyboardNavMarker } from "../theme/theme";
import { shouldOfferTutorialOnLoad } from "../tutorial/store";
import { checkForUpdate, updateDecision, updatesEnabledHere, useUpdateConsent } from "../updates/updates";
import * as actions from "./actions";
import { appState, showError, useAppStore } from "./appStore";
import { installAutomation, sessionPersistence, tutorialOffer } from "./automation";
import { updateBaseline, workIsUnsaved } from "./baseline";
import { onCloseRequested } from "./closing";
import { pageReloadReport, restoreAfterReloadAsked, type KeptAfterReload } from "./crashRecovery";
import { documentName } from "../dialogs/unsavedWork";
import { resetHistory, startHistory, withCaptureSuspended } from "./history";
import { playback } from "./playbackControls";
import { nativeMenuMode } from "./platform";
import type { UpdateOffer } from "./useUpdateFlow";
import {
  answerFlushRequests,
  hostStateNotice,
  liveHeldByPlugin,
  noteLiveSent,
  restoredFromHost,
  settleBaselineAfterRestore,
} from "../plugin-panel/hostSession";
import { appendAll } from "../music/lists";

export function startUp(menuActions: MenuActions, offerUpdate: (offer: UpdateOffer) => void): () => void {
  installFocusMemory();
  installAutomation();
  // In a host's plug-in window: what the plug-in, and then the panel, could not restore of the
  // state the host saved.
  if (inPluginPanel()) {
    const show = (text: unknown) => {
      const body = [typeof text === "string" ? text : "", hostStateNotice()].filter(Boolean).join(" ");
      if (body) useAppStore.setState({ importReport: { title: "The host's saved state", body, lostNotes: true } });
    };
    callPluginFunction("cwRestoreNotice").then(show, () => show(""));
  }
  const cleanups: (() => void)[] = [];
  if (inPluginPanel()) cleanups.push(listenPlugin(OPEN_FAILED_EVENT, (address) => showError(openFailedText(String(address)))));
  generateHooks.stopPlayback = () => playback.controls?.stop();
  // 1, 2. The window's guards; the copies of the work that wait are written when the page goes.
  // In a host's plug-in window the panel loses the focus with every click in the host, and the
  // click that brings it back is meant for the panel.
  if (!inPluginPanel()) cleanups.push(guardReturnPress());
  cleanups.push(guardContextMenu(), writeWaitingCopiesOnLeave());
  // In a host's plug-in window the harmony on screen plays on the plug-in's MIDI output with the
  // host; the editor asks for it, with the project, before the host saves and before it closes.
  if (inPluginPanel()) {
    const live = startLiveSync({
      call: callPluginFunction,
      project: () => projectState().project,
      subscribeProject: (listener) => subscribeProjectFields(["project"], listener),
      gestureOpen: isEditGestureOpen,
      subscribeGesture: subscribeEditGesture,
      held: liveHeldByPlugin(),
      onSent: noteLiveSent,
    });
    cleanups.push(live.stop, answerFlushRequests(live.flush));
  }
  // 5. Updates: record the launch and decide.
  void decideUpdates(offerUpdate);
  // 6. History, document state, opened files, media keys; the page's own dialogs where the
  // back end has none.
  cleanups.push(startHistory());
  setPageDialogs(answerInPage);
  cleanups.push(() => setPageDialogs(null));
  if (inDesktopShell()) appendAll(cleanups, followShell(menuActions));
  else cleanups.push(warnBeforeUnload());
  // 7, 8. Session backup and crash recovery. The baseline is the new document's first, so work
  // brought back counts as saved only when it matches the last save.
  updateBaseline("clean");
  settleBaselineAfterRestore();
  // A reload from the error screen, or the window's reload after the page's process ended,
  // brings the backup back whatever the launch setting says.
  const fromErrorScreen = restoreAfterReloadAsked();
  const reloaded = pageReloadReason();
  let restored: SessionBackup | undefined;
  if (!settings().restoreSessionOnLaunch && !fromErrorScreen && !reloaded) deleteSessionBackup();
  else if (sessionPersistence()) restored = restoreSession();
  // The host's session is the plug-in's own copy of the project: no autosave is offered over it.
  if (!appState().restoreToast && !restoredFromHost()) recoverAutosave();
  if (reloaded) tellPageReloaded(reloaded, restored);
  // 9. Keyboard-navigation marker and the help flags.
  cleanups.push(startKeyboardNavMarker());
  useAppStore.setState({ tooltips: readTooltipsOn(), contextualHelp: readContextualHelpOn() });
  return () => cleanups.forEach((c) => c());
}

// The first press after the window comes back swallows nothing meant for the page behind.
function guardReturnPress(): () => void {
  let guardUntil = 0;
  const onBlur = () => (guardUntil = -1);
  const onFocus = () => {
    if (guardUntil === -1) guardUntil = Date.now() + 600;
  };
  const guard = (e: Event) => {
    if (guardUntil > 0 && Date.now() < guardUntil) {
      e.preventDefault();
      e.stopPropagation();
      if (e.type === "click") guardUntil = 0;
    }
  };
  window.addEventListener("blur", onBlur);
  window.addEventListener("focus", onFocus);
  for (const t of ["pointerdown", "mousedown", "click"]) window.addEventListener(t, guard, true);
  return () => {
    window.removeEventListener("blur", onBlur);
    window.removeEventListener("focus", onFocus);
    for (const t of ["pointerdown", "mousedown", "click"]) window.removeEventListener(t, guard, true);
  };
}

// The context menu only where text is edited.
function guardContextMenu(): () => void {
  const contextGuard = (e: MouseEvent) => {
    const el = e.target as Element | null;
    const ok = el?.closest('[contenteditable="true"], textarea') || (el instanceof HTMLInputElement && ["text", "search", "email", "url", "tel", "password", "number"].includes(el.type));
    if (!ok) e.preventDefault();
  };
  window.addEventListener("contextmenu", contextGuard, true);
  return () => window.removeEventListener("contextmenu", contextGuard, true);
}

async function decideUpdates(offerUpdate: (offer: UpdateOffer) => void): Promise<void> {
  const consent = useUpdateConsent.getState();
  consent.recordLaunch();
  const decision = updateDecision(useUpdateConsent.getState(), Date.now(), await updatesEnabledHere());
  if (decision === "ask") offerUpdate({ mode: "ask" });
  else if (decision === "check") {
    useUpdateConsent.getState().recordCheck(new Date());
    checkForUpdate().then((r) => r.status === "available" && offerUpdate({ mode: "available", update: r.update }));
  }
}

// The desktop shell holds its window's close for the page, hands over opened files, and sends
// the media keys and (on a Mac) the native menus' commands.
function followShell(menuActions: MenuActions): (() => void)[] {
  const cleanups: (() => void)[] = [];
  invoke("window_hold_close", { hold: true }).catch(() => {});
  cleanups.push(listen("lvx:close-requested", () => void onCloseRequested()));
  cleanups.push(listen("lvx:opened-files", () => void actions.openFilesFromShell()));
  void actions.openFilesFromShell();
  cleanups.push(
    listen("media://control", (payload) => {
      const action = typeof payload === "string" ? payload : (payload as { action?: string } | null)?.action;
      const c = playback.controls;
      if (!c) return;
      if (action === "toggle" || action === "play" || action === "pause") c.toggle();
      else if (action === "previous") c.restart();
      else if (action === "stop") c.stop();
    }),
  );
  if (nativeMenuMode()) {
    try {
      cleanups.push(listen("lvx:desktop-menu-command", (id) => typeof id === "string" && dispatchMenuCommand(id, menuActions)));
    } catch (error) {
      console.error("Failed to register desktop menu listener:", error);
    }
  }
  return cleanups;
}

// In a browser, leaving the page with unsaved work asks first.
function warnBeforeUnload(): () => void {
  const beforeUnload = (e: BeforeUnloadEvent) => {
    if (workIsUnsaved()) {
      e.preventDefault();
      e.returnValue = "";
    }
  };
  window.addEventListener("beforeunload", beforeUnload);
  return () => window.removeEventListener("beforeunload", beforeUnload);
}

const sessionSkipped = (n: number) => `${n} damaged ${n === 1 ? "note was" : "notes were"} skipped.`;

// Brings the session backup back; answers it when it did.
function restoreSession(): SessionBackup | undefined {
  const backup = readSessionBackup();
  if (!backup) return undefined;
  const read = readStoredProject(backup);
  if (!read.success) return undefined;
  const { project, harmonySettings, appState: kept } = read.data;
  const told = loadNotices(read, "The session backup", "restored", { skipped: sessionSkipped, changes: false });
  if (told.length > 0) appState().showStatus(["Session restored.", ...told].join(" "));
  resetHistory();
  withCaptureSuspended(() => {
    const s = projectState();
    s.replaceProject(project);
    s.replaceHarmonySettings(overlayHarmonySettings(harmonySettings));
    s.setKeySource(kept.keySource);
    s.setLastDetectedFingerprint(kept.lastDetectedFingerprint);
    s.setScaleLockEnabled(kept.scaleLockEnabled);
    s.setProjectName("Untitled Project");
    s.setCurrentProjectPath(null);
    restoreDocumentIdentity(backup);
  });
  updateBaseline("clean-if-saved");
  useAppStore.setState({ restoreToast: true });
  // The page now holds what the backup does (what the last page changed after it is gone).
  markSessionBackupCurrent();
  return backup;
}

let restoredThisRun = false;

function recoverAutosave(): void {
  if (restoredThisRun || !useAutosaveStatus.getState().hasRecoveryData) return;
  restoredThisRun = true;
  const savedAt = useAutosaveStatus.getState().lastSavedAt;
  resetHistory();
  let ok = false;
  withCaptureSuspended(() => {
    ok = recover();
  });
  if (!ok) return;
  updateBaseline("clean-if-saved");
  const recovered = useAutosaveStatus.getState();
  useAppStore.setState({ recoveryToast: { timeAgo: timeAgo(savedAt), skipped: recovered.recoveryDroppedNoteCount } });
  if (recovered.recoveryNotices.length > 0) appState().showStatus(recovered.recoveryNotices.join(" "));
}

// Why the window loaded the page again, and what of the work came back: the session backup
// misses what the last page changed in the quarter second before it ended.
function tellPageReloaded(reason: PageReload, restored: SessionBackup | undefined): void {
  const a = appState();
  const kept: KeptAfterReload = restored
    ? { from: "session", timeAgo: timeAgo(storedTime(restored.savedAt)), changedAfter: sessionBackupWasBehind() }
    : a.recoveryToast
      ? { from: "autosave", timeAgo: a.recoveryToast.timeAgo, changedAfter: !useAutosaveStatus.getState().recoveredUnchanged }
      : { from: "nothing" };
  const s = projectState();
  useAppStore.setState({ importReport: pageReloadReport(reason, kept, documentName({ path: s.currentProjectPath, projectName: s.projectName })) });
}

const melodyEmpty = () => projectState().project.tracks.every((t) => t.type !== "melody" || t.notes.length === 0);

// A new user is offered the tour half a second after start, while the melody has stayed empty
// (an opened file, a restored session or an import withdraws the offer); a reloaded page offers
// it only if it was never turned down.
export function offerTourToNewUser(startTutorial: () => void): () => void {
  if (!tutorialOffer() || !shouldOfferTutorialOnLoad(restoreAfterReloadAsked() || !!pageReloadReason()) || !melodyEmpty()) return () => {};
  let stayedEmpty = true;
  const unsubscribe = useProjectStore.subscribe(() => {
    if (!melodyEmpty()) stayedEmpty = false;
  });
  const timer = window.setTimeout(() => {
    if (stayedEmpty && melodyEmpty()) startTutorial();
  }, 500);
  return () => {
    window.clearTimeout(timer);
    unsubscribe();
  };
}

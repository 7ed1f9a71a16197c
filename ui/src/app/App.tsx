// The application root: lays out the workspace, runs the start-up sequence, installs the global
// listeners (keyboard, window close, opened files, media keys) and keeps the shell told about
// the document. The piano roll, score, transport and generation panel mount into the places
// left for them here.
import { lazy, Suspense, useEffect, useMemo, useRef, useState } from "react";
import { MotionConfig } from "framer-motion";
import { Grid3x3, Music, Redo2, Undo2 } from "lucide-react";
import { callPluginFunction, inDesktopShell, inPluginPanel, invoke, listen, setPageDialogs } from "../bridge/shell";
import { documentFields, useProjectStore, projectState, subscribeProjectFields } from "../project/projectStore";
import { useSettingsStore, settings } from "../settings/settingsStore";
import { readContextualHelpOn, readTooltipsOn, storeContextualHelpOn, storeTooltipsOn } from "../settings/helpPrefs";
import { applyAnimations, applyThemeAnimated, applyUiScale, currentlyLight, resolveTheme, setNativeWindowTheme, startKeyboardNavMarker } from "../theme/theme";
import { documentName, windowTitle } from "../dialogs/unsavedWork";
import { ReplaceNotesDialog, QuitDialog, SaveChangesDialog } from "../dialogs/ConfirmDialogs";
import { installFocusMemory } from "../dialogs/modalStack";
import { NoticeSlots } from "../notices/NoticeSlots";
import { StatusLine } from "../notices/StatusLine";
import { SessionToasts } from "../notices/SessionToasts";
import { FileMenu } from "../files/FileMenu";
import { PageDialog } from "../files/PageDialog";
import { answerInPage } from "../files/pageDialogs";
import { BrandLockup } from "../files/BrandLockup";
import { dispatchMenuCommand, shortcutLabel, type MenuActions } from "../files/menuCommands";
import { FileControls, type FileControlsHandle } from "../midi/FileControls";
import { MidiDropZone } from "../midi/MidiDropZone";
import { MidiDragOut } from "../midi/MidiDragOut";
import { recentProjectLabels, recentProjects, subscribeRecentProjects, clearRecentProjects, type RecentProject } from "../autosave/recentProjects";
import { deleteSessionBackup, readSessionBackup, writeSessionBackup, timeAgo } from "../autosave/records";
import { restoreAfterReloadAsked, sessionBackupRecord } from "./crashRecovery";
import { clearRecoveryData, clearSaveError, recover, useAutosave, useAutosaveStatus } from "../autosave/autosave";
import { useKeepAliveAudio, useResumeAudioOnReturn } from "../autosave/pageAudio";
import { sanitizeProject } from "../project/sanitize";
import { overlayHarmonySettings } from "../styles/harmonySettings";
import { AboutDialog, UpdatePrompt } from "../updates/UpdateDialogs";
import { checkForUpdate, updateDecision, updatesAvailableHere, useUpdateConsent, type PluginHolder, type Update } from "../updates/updates";
import { appState, useAppStore } from "./appStore";
import { redo, resetHistory, startHistory, undo, withCaptureSuspended } from "./history";
import { updateBaseline, workIsUnsaved } from "./baseline";
import { answerReplace, answerSaveChanges } from "./dialogRequests";
import * as actions from "./actions";
import { onCloseRequested, quitStep } from "./closing";
import { MAKER_SITE } from "./maker";
import { appKeyAction, isEditableTarget, isInteractiveTarget, isTypingTarget, oneBarForward } from "./keyboard";
import { isMacUserAgent, nativeMenuMode, hostCapabilities } from "./platform";
import { setPlayheadSeconds } from "./playhead";
import type { Note } from "../project/types";
import { GenerationPanel } from "../generation/GenerationPanel";
import { ClearControls, GenerateCluster } from "../generation/GenerateControls";
import { generate, generateHooks } from "../generation/generateActions";
import { TransportSlot, transportControls } from "../transport/TransportSlot";
import { tempoOf } from "../playback/projectTypes";
import { openExportDialog, preloadScore, ProjectExportDialog, ScorePanel } from "../score/ScorePanel";
import { testSound } from "../actions/testSound";
import { styleInfo } from "../generation/styles";
import { HelpLayer } from "../help/HelpLayer";
import { TutorialProvider, useTutorialContext } from "../tutorial/TutorialProvider";
import { shouldOfferTutorial } from "../tutorial/store";

const PianoRollSlot = lazy(() => import("../piano-roll/PianoRollSlot"));

declare global {
  interface Window {
    __CW_TEST__?: boolean;
    __CW_ENABLE_SESSION_PERSISTENCE__?: boolean;
    __CW_ENABLE_TUTORIAL_OFFER__?: boolean;
    __CW_SET_MELODY__?: (notes: Note[]) => void;
    __CW_GET_TEST_STATE__?: () => unknown;
    __CW_LAST_HARMONY__?: unknown;
    __CW_FAIL_RENDER__?: () => void;
  }
}

export interface PlaybackControls {
  toggle(): void;
  restart(): void;
  stop(): void;
}

// Registered by the transport bar once it exists.
export const playback: { controls: PlaybackControls | null; recording: { active: boolean; stop(): void } | null } = { controls: null, recording: null };

const automation = () => typeof window !== "undefined" && window.__CW_TEST__ === true;
const sessionPersistence = () => (automation() ? window.__CW_ENABLE_SESSION_PERSISTENCE__ === true : true);
// Automation drives the page itself; a flow that checks the offer to new users asks for it.
const tutorialOffer = () => (automation() ? window.__CW_ENABLE_TUTORIAL_OFFER__ === true : true);
const melodyEmpty = () => projectState().project.tracks.every((t) => t.type !== "melody" || t.notes.length === 0);

function restoreSession(): void {
  const backup = readSessionBackup();
  if (!backup) return;
  const repaired = sanitizeProject(backup.project);
  if (repaired.droppedNoteCount > 0) {
    const n = repaired.droppedNoteCount;
    appState().showStatus(`Session restored. ${n} damaged ${n === 1 ? "note was" : "notes were"} skipped.`);
  }
  resetHistory();
  withCaptureSuspended(() => {
    const s = projectState();
    s.setProject(repaired.project);
    s.replaceHarmonySettings(overlayHarmonySettings(backup.harmonySettings));
    s.setKeySource(backup.keySource);
    s.setLastDetectedFingerprint(backup.lastDetectedFingerprint ?? "");
    s.setScaleLockEnabled(backup.scaleLockEnabled);
    s.setProjectName(backup.projectName ?? "Untitled Project");
    s.setCurrentProjectPath(backup.currentProjectPath ?? null);
  });
  updateBaseline("clean-if-saved");
  useAppStore.setState({ restoreToast: true });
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
  useAppStore.setState({ recoveryToast: { timeAgo: timeAgo(savedAt), skipped: useAutosaveStatus.getState().recoveryDroppedNoteCount } });
}

function useRecentProjects(): RecentProject[] {
  const [list, setList] = useState(recentProjects());
  useEffect(() => subscribeRecentProjects(setList), []);
  return list;
}

// Automation may also be switched on after the page has started (the window tests do).
if (typeof window !== "undefined") {
  let value = window.__CW_TEST__;
  try {
    Object.defineProperty(window, "__CW_TEST__", {
      configurable: true,
      get: () => value,
      set: (v) => {
        value = v;
        installAutomation();
      },
    });
  } catch {
    // a page that fixed the flag keeps it
  }
}

function installAutomation(): void {
  if (!automation()) return;
  window.__CW_SET_MELODY__ = (notes) => {
    const s = projectState();
    const id = s.project.tracks.find((t) => t.type === "melody")?.id ?? "melody";
    s.setNotes(id, notes.map((n) => ({ ...n })));
  };
  window.__CW_GET_TEST_STATE__ = () => {
    const s = projectState();
    const tracks = s.project.tracks;
    return {
      melodyNotes: tracks.filter((t) => t.type === "melody").flatMap((t) => t.notes),
      harmonyNotes: tracks.filter((t) => t.type === "harmony").flatMap((t) => t.notes),
      detectedKey: s.project.key,
      detectedScale: s.project.scale,
      keySource: s.keySource,
      preset: s.harmonySettings.preset,
      voices: s.harmonySettings.voices ?? 1,
      placement: s.harmonySettings.placement ?? "below",
      timeSignature: s.project.timeSignature,
      tempo: s.project.tempo,
      melodyInstrument: tracks.find((t) => t.type === "melody")?.instrument,
      projectName: s.projectName,
      currentProjectPath: s.currentProjectPath,
    };
  };
}

// Automation can make the page fail to render, to drive the error screen and its recovery.
function AutomationFault() {
  const [failing, setFailing] = useState(false);
  useEffect(() => {
    if (!automation()) return;
    window.__CW_FAIL_RENDER__ = () => setFailing(true);
    return () => void delete window.__CW_FAIL_RENDER__;
  }, []);
  if (failing) throw new Error("[RuntimeError] BadArguments: a failure raised by automation");
  return null;
}

// The guided tour wraps the workspace: it loads its melody into the project and clears it after.
export function App() {
  const hasNotes = useProjectStore((s) => s.project.tracks.some((t) => t.notes.length > 0));
  return (
    <TutorialProvider
      hasNotes={hasNotes}
      onLoadProject={(tour) => {
        const s = projectState();
        s.setProject({ ...s.project, tempo: tour.tempo, timeSignature: tour.timeSignature, key: tour.key, scale: tour.scale, tracks: tour.tracks.map((t) => ({ ...t })) } as typeof s.project);
        if (!appState().scoreShown) setView(true);
      }}
      onFinish={(outcome) => {
        if (outcome !== "clear") return;
        const s = projectState();
        s.setTracks(s.project.tracks.filter((t) => t.type === "melody").map((t) => ({ ...t, notes: [] })));
      }}
      onStopTransport={() => playback.controls?.stop()}
      presetName={(id) => styleInfo(id)?.name ?? id}
      onSetHarmonyDefaults={(voices, placement) => projectState().setHarmonySettings({ voices, placement })}
      onCloseExportDialog={() => useAppStore.setState({ exportOpen: false })}
      isMelodyVisible={() => {
        const workspace = document.querySelector("[data-tutorial=piano-roll-workspace]");
        if (workspace?.querySelector("[data-lv-ref]")) return true;
        // The score is still loading its code and fonts or drawing.
        return workspace && !workspace.querySelector("[data-testid=notation-score] svg") ? "loading" : false;
      }}
    >
      <Workspace />
      <AutomationFault />
    </TutorialProvider>
  );
}

function Workspace() {
  const tutorial = useTutorialContext();
  const tutorialRef = useRef(tutorial);
  tutorialRef.current = tutorial;
  const project = useProjectStore((s) => s.project);
  const app = useAppStore();
  const theme = useSettingsStore((s) => s.theme);
  const animations = useSettingsStore((s) => s.animations);
  const uiScale = useSettingsStore((s) => s.uiScale);
  const autosave = useAutosave();
  const recent = useRecentProjects();
  const importRef = useRef<FileControlsHandle>(null);
  const [update, setUpdate] = useState<{ mode: "ask" | "available"; update?: Update } | null>(null);
  const [installing, setInstalling] = useState(false);
  const [blockedBy, setBlockedBy] = useState<PluginHolder[] | undefined>();
  const [progress, setProgress] = useState<{ received: number; total: number } | null>(null);
  const mac = nativeMenuMode();
  const hasNotes = project.tracks.some((t) => t.notes.length > 0);
  const [playing, setPlaying] = useState<{ on: boolean; startBeats: number | null }>({ on: false, startBeats: null });

  const menuActions: MenuActions = useMemo(
    () => ({
      startFresh: () => void actions.startFresh(),
      openProject: () => void actions.openProject(),
      saveProject: () => void actions.saveProject(),
      saveProjectAs: () => void actions.saveProjectAs(),
      importMidi: () => importRef.current?.openImportPicker(),
      exportMidi: openExportDialog,
      openSettings: () => useAppStore.setState({ settingsOpen: true }),
      openShortcuts: () => useAppStore.setState({ shortcutsOpen: true }),
      openAbout: () => useAppStore.setState({ aboutOpen: true }),
      openRecent: (index: number) => {
        const entry = recentProjects()[index];
        if (entry) void actions.openProject(entry.path);
      },
      clearRecent: () => clearRecentProjects(),
      testSound: () => void testSound({ desktop: inDesktopShell(), invoke, onStatus: (t) => appState().showStatus(t), onError: (t) => appState().showError(t) }),
      openDocumentation: () => useAppStore.setState({ helpArticle: "what-lumivox-is" }),
      toggleTooltips: () => {
        const on = !appState().tooltips;
        storeTooltipsOn(on);
        useAppStore.setState({ tooltips: on });
      },
      toggleContextualHelp: () => {
        const on = !appState().contextualHelp;
        storeContextualHelpOn(on);
        useAppStore.setState({ contextualHelp: on });
      },
      startTutorial: () => tutorialRef.current.startTutorial(),
      undo,
      redo,
      showGrid: () => setView(false),
      showScore: () => setView(true),
      toggleColorVoices: () => useAppStore.setState({ colorByVoice: !appState().colorByVoice }),
    }),
    [],
  );

  // The score's code is fetched ahead of need, so switching to it (and the tour that waits for it) is quick.
  useEffect(() => {
    const idle = window.setTimeout(preloadScore, 200);
    return () => window.clearTimeout(idle);
  }, []);

  // Start-up, once.
  useEffect(() => {
    installFocusMemory();
    installAutomation();
    // In a host's plug-in window: what the plug-in could not restore of the state the host saved.
    if (inPluginPanel()) {
      callPluginFunction("cwRestoreNotice").then(
        (text) => {
          if (typeof text === "string" && text) {
            useAppStore.setState({ importReport: { title: "The host's saved state", body: text, lostNotes: true } });
          }
        },
        () => {},
      );
    }
    generateHooks.stopPlayback = () => playback.controls?.stop();
    const cleanups: (() => void)[] = [];
    // 1. The first press after the window comes back swallows nothing meant for the page behind.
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
    cleanups.push(() => {
      window.removeEventListener("blur", onBlur);
      window.removeEventListener("focus", onFocus);
      for (const t of ["pointerdown", "mousedown", "click"]) window.removeEventListener(t, guard, true);
    });
    // 2. The context menu only where text is edited.
    const contextGuard = (e: MouseEvent) => {
      const el = e.target as Element | null;
      const ok = el?.closest('[contenteditable="true"], textarea') || (el instanceof HTMLInputElement && ["text", "search", "email", "url", "tel", "password", "number"].includes(el.type));
      if (!ok) e.preventDefault();
    };
    window.addEventListener("contextmenu", contextGuard, true);
    cleanups.push(() => window.removeEventListener("contextmenu", contextGuard, true));
    // 5. Updates: record the launch and decide.
    const consent = useUpdateConsent.getState();
    consent.recordLaunch();
    const decision = updateDecision(useUpdateConsent.getState(), Date.now(), updatesAvailableHere());
    if (decision === "ask") setUpdate({ mode: "ask" });
    else if (decision === "check") {
      useUpdateConsent.getState().recordCheck(new Date());
      checkForUpdate().then((r) => r.status === "available" && setUpdate({ mode: "available", update: r.update }));
    }
    // 6. History, document state, opened files, media keys; the page's own dialogs where the
    // back end has none.
    cleanups.push(startHistory());
    setPageDialogs(answerInPage);
    cleanups.push(() => setPageDialogs(null));
    if (inDesktopShell()) {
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
    } else {
      const beforeUnload = (e: BeforeUnloadEvent) => {
        if (workIsUnsaved()) {
          e.preventDefault();
          e.returnValue = "";
        }
      };
      window.addEventListener("beforeunload", beforeUnload);
      cleanups.push(() => window.removeEventListener("beforeunload", beforeUnload));
    }
    // 7, 8. Session backup and crash recovery. The baseline is the new document's first, so work
    // brought back counts as saved only when it matches the last save.
    updateBaseline("clean");
    // A reload from the error screen brings the backup back whatever the launch setting says.
    if (!settings().restoreSessionOnLaunch && !restoreAfterReloadAsked()) deleteSessionBackup();
    else if (sessionPersistence()) restoreSession();
    if (!appState().restoreToast) recoverAutosave();
    // 9. Keyboard-navigation marker and the help flags.
    cleanups.push(startKeyboardNavMarker());
    useAppStore.setState({ tooltips: readTooltipsOn(), contextualHelp: readContextualHelpOn() });
    return () => cleanups.forEach((c) => c());
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // A new user is offered the tour half a second after start, while the melody has stayed empty
  // (an opened file, a restored session or an import withdraws the offer).
  useEffect(() => {
    if (!tutorialOffer() || !shouldOfferTutorial() || !melodyEmpty()) return;
    let stayedEmpty = true;
    const unsubscribe = useProjectStore.subscribe(() => {
      if (!melodyEmpty()) stayedEmpty = false;
    });
    const timer = window.setTimeout(() => {
      if (stayedEmpty && melodyEmpty()) tutorialRef.current.startTutorial();
    }, 500);
    return () => {
      window.clearTimeout(timer);
      unsubscribe();
    };
  }, []);

  // 10. A failed autosave write shows once.
  useEffect(() => {
    if (autosave.lastSaveError) {
      appState().showError(autosave.lastSaveError);
      clearSaveError();
    }
  }, [autosave.lastSaveError]);

  // Theme, animations and text size follow the settings.
  useEffect(() => {
    setNativeWindowTheme(theme);
    applyThemeAnimated(resolveTheme(theme));
    if (theme !== "system") return;
    let mq: MediaQueryList | undefined;
    try {
      mq = window.matchMedia("(prefers-color-scheme: light)");
    } catch {
      return;
    }
    const follow = () => applyThemeAnimated(resolveTheme("system"));
    mq.addEventListener?.("change", follow);
    return () => mq?.removeEventListener?.("change", follow);
  }, [theme]);
  useEffect(() => applyAnimations(animations), [animations]);
  useEffect(() => applyUiScale(uiScale), [uiScale]);

  // Document state: the window title and the edited flag, sent when they change.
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

  // Session backup, 250 ms after the last relevant change.
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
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
    return subscribeProjectFields([...documentFields, "projectName", "currentProjectPath"], () => {
      clearTimeout(timer);
      timer = setTimeout(write, 250);
    });
  }, []);

  // The shell's view and help menus follow the page (the edit and recent menus exist only as
  // native menus, on a Mac).
  useEffect(() => {
    if (inDesktopShell()) invoke("sync_view_menu", { score: app.scoreShown, colorVoices: app.colorByVoice }).catch(() => {});
  }, [app.scoreShown, app.colorByVoice]);
  useEffect(() => {
    if (inDesktopShell()) invoke("sync_help_toggles", { tooltips: app.tooltips, contextual: app.contextualHelp }).catch(() => {});
  }, [app.tooltips, app.contextualHelp]);
  useEffect(() => {
    if (!nativeMenuMode()) return;
    const h = app.history;
    invoke("sync_edit_menu", {
      undoText: h.undoLabel ? `Undo ${h.undoLabel}` : "Undo",
      redoText: h.redoLabel ? `Redo ${h.redoLabel}` : "Redo",
      canUndo: h.canUndo,
      canRedo: h.canRedo,
    }).catch(() => {});
  }, [app.history]);
  useEffect(() => {
    if (nativeMenuMode()) invoke("sync_recent_projects", { labels: recentProjectLabels(recent) }).catch(() => {});
  }, [recent]);
  useResumeAudioOnReturn();
  useKeepAliveAudio();

  // The clear-undo notice goes as soon as the tracks change after it was shown.
  useEffect(() => useProjectStore.subscribe((s, p) => s.project.tracks !== p.project.tracks && appState().clearUndo && useAppStore.setState({ clearUndo: null })), []);

  // Keyboard: transport keys in the capture phase, application keys in the bubble phase.
  useEffect(() => {
    const capture = (e: KeyboardEvent) => {
      if (e.repeat) return;
      const target = document.activeElement;
      const typing = isTypingTarget(target) || isTypingTarget(e.target as Element);
      if (typing) return;
      if (e.key === " " || e.code === "Space") {
        if ((e.target as Element)?.closest?.("[data-owns-space]")) return;
        e.preventDefault();
        e.stopPropagation();
        if (playback.recording?.active) playback.recording.stop();
        else playback.controls?.toggle();
        return;
      }
      if ((e.ctrlKey || e.metaKey) && (e.key === "?" || (e.shiftKey && e.code === "Slash"))) {
        e.preventDefault();
        useAppStore.setState({ helpArticle: "what-lumivox-is" });
        return;
      }
      if (e.key === "?" || (e.shiftKey && e.code === "Slash")) {
        if (!isEditableTarget(target)) useAppStore.setState({ shortcutsOpen: true });
        return;
      }
      if (!hostCapabilities.claimsTransportKeys) return;
      if ((e.key === "Home" && !e.altKey) || e.key === "[") {
        playback.controls?.stop();
        setPlayheadSeconds(0);
        useAppStore.setState({ transportSeconds: 0 });
      } else if (e.key === "Enter" && !isInteractiveTarget(target)) {
        playback.controls?.restart();
      } else if (e.key === "]") {
        const p = projectState().project;
        const next = oneBarForward(appState().transportSeconds, p.tempo, p.timeSignature);
        setPlayheadSeconds(next);
        useAppStore.setState({ transportSeconds: next });
      }
    };
    const swallowSpaceUp = (e: KeyboardEvent) => {
      if ((e.key === " " || e.code === "Space") && !isTypingTarget(document.activeElement)) {
        e.preventDefault();
        e.stopPropagation();
      }
    };
    const bubble = (e: KeyboardEvent) => {
      const action = appKeyAction(e, isEditableTarget(document.activeElement));
      if (!action) return;
      e.preventDefault();
      switch (action) {
        case "toggle-theme": {
          const light = currentlyLight();
          settings().setTheme(light ? "dark" : "light");
          appState().showStatus(light ? "Dark theme" : "Light theme");
          break;
        }
        case "undo":
          return undo();
        case "redo":
          return redo();
        case "grid":
          return setView(false);
        case "score":
          return setView(true);
        case "shortcuts":
          return useAppStore.setState({ shortcutsOpen: true });
        case "settings":
          return useAppStore.setState({ settingsOpen: true });
        case "save-as":
          return void actions.saveProjectAs();
        case "save":
          return void actions.saveProject();
        case "open":
          return void actions.openProject();
        case "start-fresh":
          return void actions.startFresh();
        case "generate":
          return void generate();
      }
    };
    window.addEventListener("keydown", capture, true);
    window.addEventListener("keyup", swallowSpaceUp, true);
    window.addEventListener("keydown", bubble);
    return () => {
      window.removeEventListener("keydown", capture, true);
      window.removeEventListener("keyup", swallowSpaceUp, true);
      window.removeEventListener("keydown", bubble);
    };
  }, []);

  const startInstall = async () => {
    if (!update?.update) return;
    setInstalling(true);
    setBlockedBy(undefined);
    setProgress(null);
    try {
      const r = await update.update.install({
        onProgress: (received, total) => setProgress({ received, total }),
        confirmQuit: async () => {
          if (!workIsUnsaved()) return true;
          const yes = await invoke<boolean>("dialog_ask", {
            title: "Quit to install the update?",
            message: "Lumivox has to close so the installer can replace it. This project has changes you have not saved to a file.",
            kind: "warning",
            okLabel: "Quit and install",
            cancelLabel: "Cancel",
          }).catch(() => false);
          if (yes) useAppStore.setState({ quitting: true });
          return yes === true;
        },
      });
      setInstalling(false);
      setProgress(null);
      if (r.status === "blocked") setBlockedBy(r.holders);
      else if (r.status === "cancelled") {
        setUpdate(null);
        appState().showStatus("Update cancelled. Nothing on your computer was changed.");
      } else {
        await quitStep();
      }
    } catch {
      setInstalling(false);
      setProgress(null);
      setUpdate(null);
      appState().showError(`The update could not be installed. You can download the latest version from ${MAKER_SITE}.`);
    }
  };

  const allowUpdates = async () => {
    useUpdateConsent.getState().setConsent("granted");
    setUpdate(null);
    useUpdateConsent.getState().recordCheck(new Date());
    const r = await checkForUpdate();
    if (r.status === "available") setUpdate({ mode: "available", update: r.update });
    else if (r.status === "error") appState().showStatus("Could not check for updates just now. Lumivox will try again tomorrow.");
    else appState().showStatus("Lumivox is up to date.");
  };

  const recentForMenu = inDesktopShell() && hostCapabilities.ownsProjectFiles ? recentProjectLabels(recent).map((label, i) => ({ label, path: recent[i].path })) : undefined;
  const tips = app.tooltips;
  const undoTitle = `${app.history.undoLabel ? `Undo ${app.history.undoLabel}` : "Undo"} (${mac ? "Cmd+Z" : "Ctrl+Z"})`;
  const redoTitle = `${app.history.redoLabel ? `Redo ${app.history.redoLabel}` : "Redo"} (${mac ? "Cmd+Shift+Z" : "Ctrl+Shift+Z"})`;
  const harmonyData = JSON.stringify(
    project.tracks.filter((t) => t.type === "harmony").map((t) => ({ id: t.id, name: t.name, notes: t.notes.map((n) => ({ pitch: n.pitch, start: n.start, duration: n.duration })) })),
  );

  return (
    <MotionConfig reducedMotion={animations ? "user" : "always"}>
      <MidiDropZone
        onImportSuccess={actions.onImportSuccess}
        onImportError={actions.onImportError}
        onImportWarning={actions.onImportWarning}
        confirmReplace={actions.confirmReplace}
        onProjectDrop={(file) => void actions.openDroppedProject(file)}
      >
        <div className="app-shell app-text-base" data-testid="app-shell">
          <header className="app-header">
            <BrandLockup height={28} className="app-logo" />
            <div className="app-header-divider app-hide-narrow" />
            {!mac && (
              <FileMenu
                onSave={menuActions.saveProject}
                onSaveAs={menuActions.saveProjectAs}
                onLoad={menuActions.openProject}
                onResetSession={menuActions.startFresh}
                onShowSettings={menuActions.openSettings}
                onShowShortcuts={menuActions.openShortcuts}
                onShowAbout={menuActions.openAbout}
                helpModeEnabled={tips}
                recentProjects={recentForMenu}
                onOpenRecent={recentForMenu ? (p) => void actions.openProject(p) : undefined}
                onClearRecent={recentForMenu ? clearRecentProjects : undefined}
              />
            )}
            <button type="button" className="header-icon-btn" aria-label={undoTitle} data-tooltip={tips ? undoTitle : undefined} disabled={!app.history.canUndo} onClick={undo} data-testid="undo">
              <Undo2 size={16} aria-hidden="true" />
            </button>
            <button type="button" className="header-icon-btn" aria-label={redoTitle} data-tooltip={tips ? redoTitle : undefined} disabled={!app.history.canRedo} onClick={redo} data-testid="redo">
              <Redo2 size={16} aria-hidden="true" />
            </button>
            <button
              type="button"
              className="header-icon-btn"
              aria-pressed={app.scoreShown}
              aria-label={app.scoreShown ? "Show the grid" : "Show the score"}
              onClick={() => setView(!app.scoreShown)}
              data-testid="view-toggle"
            >
              {app.scoreShown ? <Grid3x3 size={16} aria-hidden="true" /> : <Music size={16} aria-hidden="true" />}
            </button>
            <HelpLayer onStatus={(t) => appState().showStatus(t)} onShowTutorial={tutorial.startTutorial} onShowAbout={menuActions.openAbout} />
            <div className="app-header-middle">
              <StatusLine />
            </div>
            <FileControls
              ref={importRef}
              onLoaded={actions.onImportSuccess}
              onError={actions.onImportError}
              onWarning={actions.onImportWarning}
              confirmReplace={actions.confirmReplace}
              helpModeEnabled={tips}
              contextualHelpEnabled={app.contextualHelp}
            />
            <MidiDragOut onGenerateMidi={actions.dragOutBytes} fileName={actions.dragOutFileName()} disabled={!hasNotes} helpModeEnabled={tips} contextualHelpEnabled={app.contextualHelp} />
            <button
              type="button"
              className="header-btn header-btn-export"
              data-tooltip={tips ? "Export the project as MIDI, PDF or MusicXML" : undefined}
              data-tutorial="export-button"
              disabled={!hasNotes}
              onClick={openExportDialog}
              data-testid="export-midi"
            >
              Export
            </button>
          </header>
          <ReplaceNotesDialog request={app.replaceRequest} onResolve={answerReplace} />
          <SaveChangesDialog
            projectName={app.saveChangesName}
            isMac={isMacUserAgent()}
            onSave={() => answerSaveChanges("save", false)}
            onDiscard={() => answerSaveChanges("discard")}
            onCancel={() => answerSaveChanges("cancel")}
          />
          <QuitDialog
            isOpen={app.quitOpen}
            onCancel={() => useAppStore.setState({ quitOpen: false })}
            onSave={async (dontAsk) => {
              if (dontAsk) settings().setConfirmQuitWithUnsavedChanges(false);
              if (await actions.saveProject()) {
                useAppStore.setState({ quitOpen: false });
                await quitStep();
              }
            }}
            onQuit={async (dontAsk) => {
              if (dontAsk) settings().setConfirmQuitWithUnsavedChanges(false);
              useAppStore.setState({ quitOpen: false });
              await quitStep();
            }}
          />
          <AboutDialog
            isOpen={app.aboutOpen}
            onClose={() => useAppStore.setState({ aboutOpen: false })}
            onUpdateAvailable={(u) => {
              useAppStore.setState({ aboutOpen: false });
              setUpdate({ mode: "available", update: u });
            }}
          />
          <SessionToasts
            onStartFresh={() => void actions.startFresh()}
            onRecoveryStartFresh={async () => {
              if (!(await actions.confirmUnsavedWork())) return;
              clearRecoveryData();
              actions.startFreshNow();
              useAppStore.setState({ recoveryToast: null });
            }}
          />
          {update && (
            <UpdatePrompt
              mode={update.mode}
              version={update.update?.version}
              notes={update.update?.notes}
              onAllow={allowUpdates}
              onDecline={() => {
                useUpdateConsent.getState().setConsent("declined");
                setUpdate(null);
              }}
              onInstall={startInstall}
              onDismiss={() => setUpdate(null)}
              installing={installing}
              blockedBy={blockedBy}
              progress={progress}
            />
          )}
          <ProjectExportDialog />
          <PageDialog />
          <main className="app-main">
            <section className="app-editor" aria-label="Piano Roll Editor">
              <div className="transport-bar-host" data-testid="transport-slot">
                <TransportSlot
                  helpModeEnabled={tips}
                  onRegisterControls={(c) => (playback.controls = c)}
                  renderRight={() => <GenerateCluster helpMode={tips} />}
                  onRegisterRecording={(r) => (playback.recording = r)}
                  onStatus={(t) => appState().showStatus(t)}
                  onError={(t) => appState().showError(t)}
                  onPlayStateChange={(on, start) =>
                    setPlaying({ on, startBeats: on && start !== undefined ? (start * tempoOf(projectState().project)) / 60 : null })
                  }
                />
              </div>
              <NoticeSlots />
              <div className={`app-view${app.viewSwitches > 0 ? " app-view-enter" : ""}`} key={app.viewSwitches} data-testid="view-area">
                {app.scoreShown ? (
                  <div className="app-workspace" data-tutorial="piano-roll-workspace">
                    <p hidden className="app-view-count" data-testid="note-count">
                      {project.tracks.reduce((n, t) => n + t.notes.length, 0)} notes
                    </p>
                    <ScorePanel isPlaying={playing.on} />
                  </div>
                ) : (
                  <Suspense fallback={null}>
                    <p hidden className="app-view-count" data-testid="note-count">
                      {project.tracks.reduce((n, t) => n + t.notes.length, 0)} notes
                    </p>
                    <PianoRollSlot
                      helpModeEnabled={tips}
                      contextualHelpEnabled={app.contextualHelp}
                      onOpenHelpArticle={(id) => useAppStore.setState({ helpArticle: id })}
                      isTransportPlaying={playing.on || !!playback.recording?.active}
                      playbackStartBeats={playing.startBeats}
                      onScheduleNoteLive={(n) => transportControls.current?.scheduleNoteLive(n)}
                      onPreviewNote={(pitch, instrument, seconds) => transportControls.current?.previewNote(pitch, instrument, seconds)}
                      onReleasePreviewNote={(pitch) => transportControls.current?.releasePreviewNote(pitch)}
                    />
                  </Suspense>
                )}
              </div>
            </section>
            <aside className="app-sidebar" aria-label="Project Controls" data-testid="side-panel">
              <ClearControls />
              <GenerationPanel helpMode={tips} contextualHelp={app.contextualHelp} onOpenHelp={(article) => useAppStore.setState({ helpArticle: article })} />
            </aside>
          </main>
          <div hidden data-testid="harmony-track-data" data-tracks={harmonyData} />
          {automation() && (
            <pre className="test-harmony-output" data-testid="test-harmony-output">
              Test Harmony Output{"\n"}
              {window.__CW_LAST_HARMONY__ ? JSON.stringify(window.__CW_LAST_HARMONY__, null, 2) : "No harmony data"}
            </pre>
          )}
        </div>
      </MidiDropZone>
    </MotionConfig>
  );
}

function setView(score: boolean): void {
  const s = appState();
  if (s.scoreShown === score) return;
  useAppStore.setState({ scoreShown: score, viewSwitches: s.viewSwitches + 1 });
}

export { shortcutLabel };

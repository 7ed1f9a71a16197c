// The application root: the guided tour around the workspace, which runs the start-up sequence
// (./startup.ts), the keyboard layers (./keyboardLayers.ts) and the hooks that keep the shell told
// about the document, and lays out the header, the dialogs and the editor area.
import { inPluginPanel } from "../bridge/shell";
import { useEffect, useMemo, useRef } from "react";
import { MotionConfig } from "framer-motion";
import { shortcutLabel } from "../files/menuCommands";
import { MidiDropZone } from "../midi/MidiDropZone";
import type { FileControlsHandle } from "../midi/FileControls";
import { useKeepAliveAudio, useResumeAudioOnReturn } from "../autosave/pageAudio";
import { projectState, useProjectStore } from "../project/projectStore";
import { useSettingsStore } from "../settings/settingsStore";
import { preloadScore } from "../score/ScorePanel";
import { emptyProject } from "../generation/generateActions";
import { styleInfo } from "../generation/styles";
import { TutorialProvider, useTutorialContext } from "../tutorial/TutorialProvider";
import { CountInOverlay } from "../recording/CountInOverlay";
import { TooltipBubble } from "../help/TooltipBubble";
import * as actions from "./actions";
import { appState, useAppStore } from "./appStore";
import { AutomationFault, AutomationReadouts } from "./automation";
import { EditorArea } from "./EditorArea";
import { replaceWholeProject } from "./history";
import { installKeyboardLayers } from "./keyboardLayers";
import { createMenuActions } from "./menuActions";
import { playback } from "./playbackControls";
import { offerTourToNewUser, startUp } from "./startup";
import { useAppearance } from "./useAppearance";
import { useAutosaveErrors, useClearUndoNotice, useDocumentState, useRecentProjects, useSessionBackup, useShellMenus } from "./useDocumentSync";
import { useUpdateFlow } from "./useUpdateFlow";
import { setView } from "./view";
import { WorkspaceDialogs } from "./WorkspaceDialogs";
import { WorkspaceHeader } from "./WorkspaceHeader";

// The guided tour wraps the workspace: it loads its melody into the project and clears it after.
export function App() {
  const hasNotes = useProjectStore((s) => s.project.tracks.some((t) => t.notes.length > 0));
  return (
    <TutorialProvider
      hasNotes={hasNotes}
      onLoadProject={(tour) => {
        // "Undo brings it back": the tempo and meter too, which other undo steps leave alone.
        replaceWholeProject(() => {
          const s = projectState();
          s.replaceProject({ ...s.project, tempo: tour.tempo, timeSignature: tour.timeSignature, key: tour.key, scale: tour.scale, tracks: tour.tracks.map((t) => ({ ...t })) } as typeof s.project);
        });
        if (!appState().scoreShown) setView(true);
      }}
      onFinish={(outcome) => {
        if (outcome !== "clear") return;
        // An empty melody, as Clear All leaves it: the tour's key goes with its notes.
        emptyProject(projectState().project.tracks.filter((t) => t.type === "melody").map((t) => ({ ...t, notes: [] })));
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
  const animations = useSettingsStore((s) => s.animations);
  const recent = useRecentProjects();
  const importRef = useRef<FileControlsHandle>(null);
  const updates = useUpdateFlow();
  const menuActions = useMemo(() => createMenuActions(importRef, () => tutorialRef.current.startTutorial()), []);

  // The score's code is fetched ahead of need, so switching to it (and the tour that waits for it) is
  // quick; in a host's plug-in window, where every open editor weighs on the host's machine, it
  // comes when the score is first shown.
  useEffect(() => {
    if (inPluginPanel()) return;
    const idle = window.setTimeout(preloadScore, 200);
    return () => window.clearTimeout(idle);
  }, []);
  // Start-up, once.
  useEffect(
    () => startUp(menuActions, updates.setUpdate),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [],
  );
  useEffect(() => offerTourToNewUser(() => tutorialRef.current.startTutorial()), []);
  useAutosaveErrors();
  useAppearance();
  useDocumentState();
  useSessionBackup();
  useShellMenus(recent);
  useResumeAudioOnReturn();
  useKeepAliveAudio();
  useClearUndoNotice();
  useEffect(installKeyboardLayers, []);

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
          <WorkspaceHeader menuActions={menuActions} importRef={importRef} recent={recent} onShowTutorial={tutorial.startTutorial} onResetTutorial={tutorial.resetTutorial} />
          <WorkspaceDialogs updates={updates} />
          <EditorArea />
          <CountInLayer />
          <AutomationReadouts />
          <TooltipLayer />
        </div>
      </MidiDropZone>
    </MotionConfig>
  );
}

// Last in the shell, outside the header's layer, so that the bubble stands over the dialogs too.
// It stays with tooltips off: controls then carry no tooltip, but the "?" buttons name themselves
// in it.
function TooltipLayer() {
  return <TooltipBubble />;
}

function CountInLayer() {
  return <CountInOverlay beat={useAppStore((s) => s.countInBeat)} />;
}

export { shortcutLabel };

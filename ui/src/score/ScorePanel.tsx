// The score view of the project: the notation view, and the export dialog the frame's Export
// button and the score's own button open. The chord at the playhead is the transport bar's.
import { lazy, Suspense, useState } from "react";
import { pickDesktopFolder } from "../actions/folders";
import { exportScoreAction, type ScoreExportProject } from "../actions/scoreExport";
import { exportMidi } from "../app/actions";
import { publishAppEvent } from "../app/appEvents";
import { appState, openHelpArticle, useAppStore } from "../app/appStore";
import { setPlayheadSeconds } from "../app/playhead";
import { inDesktopShell, invoke, shellKind } from "../bridge/shell";
import { ExportDialog } from "../export-dialog/ExportDialog";
import { projectState, useProjectStore } from "../project/projectStore";
import type { Track } from "../project/types";
import { useSettingsStore } from "../settings/settingsStore";
import { transportControls } from "../transport/TransportSlot";
import type { ViewProject } from "./view/NotationView";
import { shortName } from "../text/characters";

const loadNotationView = () => import("./view/NotationView");
const NotationView = lazy(loadNotationView);

// Fetches the score's code ahead of need, so the score (and the tour that waits for it) shows at once.
export function preloadScore(): void {
  void loadNotationView().then(() => import("./fonts")).then((m) => m.ensureMusicFonts()).catch(() => undefined);
}

const showStatus = (text: string) => appState().showStatus(text);
const showError = (text: string) => appState().showError(text);

export function openExportDialog(): void {
  useAppStore.setState({ exportOpen: true });
  publishAppEvent({ type: "export.modal.opened" });
}

// Colour by voice, the View menu's choice: where the page draws its own menus, the score's own
// button beside Export gives it.
export function toggleColorVoices(): void {
  useAppStore.setState({ colorByVoice: !appState().colorByVoice });
}

export function ScorePanel(props: { isPlaying?: boolean }) {
  const project = useProjectStore((s) => s.project) as unknown as ViewProject;
  const colorByVoice = useAppStore((s) => s.colorByVoice);
  const tips = useAppStore((s) => s.tooltips);
  const selectedTrackId = useProjectStore((s) => s.selectedTrackId);
  return (
    <section className="app-score" data-testid="score-panel" data-tutorial="score">
      <div className="app-score-actions">
        <button
          data-testid="color-voices"
          className="app-score-toggle"
          aria-pressed={colorByVoice}
          data-tooltip={tips ? "Color each voice's notes, with a key to the colors" : undefined}
          onClick={toggleColorVoices}
        >
          Color by voice
        </button>
        <button data-testid="export-open" title="Export the project" onClick={openExportDialog}>
          Export
        </button>
      </div>
      <Suspense fallback={<p>Loading the score…</p>}>
        <NotationView
          project={project}
          editable
          colorByVoice={colorByVoice}
          onSeek={setPlayheadSeconds}
          isPlaying={props.isPlaying}
          selectedTrackId={selectedTrackId}
          onPreviewNote={(pitch, instrument) => transportControls.current?.previewNote(pitch, instrument)}
          onCopyNotes={(refs) => projectState().copyNoteRefs(refs)}
          onPasteAt={(trackId, beat) => projectState().pasteNotes(trackId, beat)}
          onSetTrackNotes={(changes) => projectState().setNotesForTracks(changes as unknown as { trackId: string; notes: Track["notes"] }[])}
        />
      </Suspense>
    </section>
  );
}

// The export dialog over the project, with the choices the settings store remembers.
export function ProjectExportDialog() {
  const open = useAppStore((s) => s.exportOpen);
  const tooltips = useAppStore((s) => s.tooltips);
  const contextualHelp = useAppStore((s) => s.contextualHelp);
  const tracks = useProjectStore((s) => s.project.tracks);
  const settings = useSettingsStore();
  const [name, setName] = useState<string | null>(null);
  const desktop = inDesktopShell();
  const scoreVoices = tracks.filter((t) => t.visible !== false && t.notes.length).map((t) => ({ id: t.id, name: shortName(t.name) }));
  const close = () => useAppStore.setState({ exportOpen: false });
  const exportName = name ?? "Lumivox";
  return (
    <ExportDialog
      isOpen={open}
      exportName={exportName}
      onExportNameChange={setName}
      exportMode={settings.exportMode}
      onExportModeChange={(mode) => settings.setExportMode(mode)}
      harmonyOnly={settings.exportHarmonyOnly}
      onHarmonyOnlyChange={(on) => settings.setExportHarmonyOnly(on)}
      choices={{ exportKind: settings.exportKind, exportScoreFormat: settings.exportScoreFormat }}
      onChoicesChange={(c) => settings.setExportChoices(c)}
      onClose={close}
      scoreVoices={scoreVoices}
      desktop={desktop}
      pickDesktopFolder={pickDesktopFolder}
      savesThroughDialog={shellKind() === "plugin"}
      defaultExportLocation={settings.defaultExportLocation}
      helpModeEnabled={tooltips}
      contextualHelpEnabled={contextualHelp}
      onOpenHelpArticle={openHelpArticle}
      onExport={async (mode, exportAs, target) => {
        await exportMidi(mode, exportAs, { desktopFolderPath: target.desktopFolderPath ?? settings.defaultExportLocation, directoryHandle: target.directoryHandle });
        publishAppEvent({ type: "export.completed", format: "midi" });
      }}
      onExportScore={async (format, exportAs, excluded, target) => {
        const project = projectState().project as unknown as ScoreExportProject;
        const context = { project, desktop, invoke, onStatus: showStatus, onError: showError, onProgress: showStatus, defaultExportLocation: settings.defaultExportLocation };
        await exportScoreAction(context, format, exportAs, excluded, target);
        publishAppEvent({ type: "export.completed", format });
      }}
    />
  );
}

// The score beside the generated arrangement: the notation view and the export dialog.
import { lazy, Suspense, useState } from "react";
import { pickDesktopFolder } from "../actions/folders";
import { exportScoreAction } from "../actions/scoreExport";
import { inDesktopShell, invoke } from "../bridge/shell";
import { ChordReadout } from "../chords/ChordReadout";
import { ExportDialog, type ExportChoices, type ExportMode } from "../export-dialog/ExportDialog";
import { useDialogSettings } from "../settings-dialog/dialogSettings";
import { publishAppEvent } from "../app/appEvents";
import type { ViewProject } from "./view/NotationView";

const loadNotationView = () => import("./view/NotationView");
const NotationView = lazy(loadNotationView);

// Fetches the score's code ahead of need, so the score (and the tour that waits for it) shows at once.
export function preloadScore(): void {
  void loadNotationView().then(() => import("./fonts")).then((m) => m.ensureMusicFonts()).catch(() => undefined);
}

export interface ScorePanelProps {
  project: ViewProject;
  onStatus: (text: string) => void;
  onProjectChange?: (project: ViewProject) => void;
}

export function ScorePanel({ project, onStatus, onProjectChange }: ScorePanelProps) {
  const [exportOpen, setExportOpen] = useState(false);
  const [exportName, setExportName] = useState("Lumivox");
  const [exportMode, setExportMode] = useState<ExportMode>("separate-tracks");
  const [harmonyOnly, setHarmonyOnly] = useState(false);
  const [choices, setChoices] = useState<ExportChoices>({ exportKind: "midi", exportScoreFormat: "pdf" });
  const [playheadSeconds, setPlayheadSeconds] = useState(0);
  const settings = useDialogSettings();
  const desktop = inDesktopShell();
  const scoreVoices = project.tracks.filter((t) => t.visible !== false && t.notes.length).map((t) => ({ id: t.id, name: t.name }));
  return (
    <section className="app-score" data-testid="score-panel" data-tutorial="score">
      <div className="app-score-actions">
        <ChordReadout
          tracks={project.tracks}
          tempo={project.tempo}
          scale={project.scale}
          projectKey={project.key}
          playheadSeconds={playheadSeconds}
          chordLabelStyle={settings.values.chordLabelStyle}
          onChordLabelStyleChange={(style) => settings.set("chordLabelStyle", style)}
          chordShowBassNote={settings.values.chordShowBassNote}
          onTracksChange={(tracks) => onProjectChange?.({ ...project, tracks: tracks as ViewProject["tracks"] })}
        />
        <button data-testid="export-open" data-tutorial="export-button" title="Export project as MIDI file" onClick={() => {
            setExportOpen(true);
            publishAppEvent({ type: "export.modal.opened" });
          }}>
          Export
        </button>
      </div>
      <Suspense fallback={<p>Loading the score…</p>}>
        <NotationView
          project={project}
          editable={!!onProjectChange}
          onSeek={setPlayheadSeconds}
          playheadSeconds={playheadSeconds}
          onSetTrackNotes={(changes) =>
            onProjectChange?.({
              ...project,
              tracks: project.tracks.map((t) => {
                const change = changes.find((c) => c.trackId === t.id);
                return change ? { ...t, notes: change.notes } : t;
              }),
            })
          }
        />
      </Suspense>
      <ExportDialog
        isOpen={exportOpen}
        exportName={exportName}
        onExportNameChange={setExportName}
        exportMode={exportMode}
        onExportModeChange={setExportMode}
        harmonyOnly={harmonyOnly}
        onHarmonyOnlyChange={setHarmonyOnly}
        choices={choices}
        onChoicesChange={(c) => setChoices((old) => ({ ...old, ...c }))}
        onClose={() => setExportOpen(false)}
        scoreVoices={scoreVoices}
        desktop={desktop}
        pickDesktopFolder={pickDesktopFolder}
        defaultExportLocation={settings.values.defaultExportLocation}
        onExportScore={async (format, name, excluded, target) => {
          await exportScoreAction({ project, desktop, invoke, onStatus, onError: onStatus, defaultExportLocation: settings.values.defaultExportLocation }, format, name, excluded, target);
          publishAppEvent({ type: "export.completed", format });
        }}
      />
    </section>
  );
}

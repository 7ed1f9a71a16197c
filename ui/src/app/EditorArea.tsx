// The workspace's main area: the transport with Clear Harmony, the dice and Generate at its right
// end, the notices, the piano roll or the score (remounted at each switch), and the side panel
// with the generation controls.
import { lazy, Suspense, useState } from "react";
import { TransportCallToAction, TransportOverflowExtras, useGenerateStateWatch } from "../generation/GenerateControls";
import { GenerationPanel } from "../generation/GenerationPanel";
import { NoticeSlots } from "../notices/NoticeSlots";
import { tempoOf } from "../playback/projectTypes";
import { projectState, useProjectStore } from "../project/projectStore";
import { ScorePanel } from "../score/ScorePanel";
import { TransportSlot, transportControls } from "../transport/TransportSlot";
import * as actions from "./actions";
import { appState, openHelpArticle, useAppStore } from "./appStore";
import { playback } from "./playbackControls";

const PianoRollSlot = lazy(() => import("../piano-roll/PianoRollSlot"));

export function EditorArea() {
  const project = useProjectStore((s) => s.project);
  const app = useAppStore();
  const [playing, setPlaying] = useState<{ on: boolean; startBeats: number | null }>({ on: false, startBeats: null });
  const [hostRolling, setHostRolling] = useState(false);
  const tips = app.tooltips;
  // The contextual help buttons show only while contextual help is on.
  const help = app.contextualHelp ? openHelpArticle : undefined;
  useGenerateStateWatch();
  return (
    <main className="app-main">
      <section className="app-editor" aria-label="Piano Roll Editor">
        <div className="transport-bar-host" data-testid="transport-slot">
          <TransportSlot
            helpModeEnabled={tips}
            onRegisterControls={(c) => (playback.controls = c)}
            hasClear
            hasDice
            renderRight={(fit) => <TransportCallToAction fit={fit} helpMode={tips} onOpenHelp={help} />}
            renderOverflow={(fit) => <TransportOverflowExtras fit={fit} helpMode={tips} />}
            onRegisterRecording={(r) => (playback.recording = r)}
            onStatus={(t) => appState().showStatus(t)}
            onHint={(t) => appState().showStatus(t, "hint")}
            onSoundsLoadingChange={(loading) => useAppStore.setState({ soundsLoading: loading })}
            onError={(t) => appState().showError(t)}
            onPlayStateChange={(on, start) =>
              setPlaying({ on, startBeats: on && start !== undefined ? (start * tempoOf(projectState().project)) / 60 : null })
            }
            onHostRollChange={setHostRolling}
            onCountInBeat={(beat) => useAppStore.setState({ countInBeat: beat })}
            hostRolling={hostRolling}
          />
        </div>
        <NoticeSlots />
        <div className={`app-view${app.viewSwitches > 0 ? " app-view-enter" : ""}`} key={app.viewSwitches} data-testid="view-area">
          {app.scoreShown ? (
            <div className="app-workspace" data-tutorial="piano-roll-workspace">
              <p hidden className="app-view-count" data-testid="note-count">
                {project.tracks.reduce((n, t) => n + t.notes.length, 0)} notes
              </p>
              <ScorePanel isPlaying={playing.on || hostRolling} />
            </div>
          ) : (
            <Suspense fallback={<p className="app-view-loading" data-testid="view-loading">Loading…</p>}>
              <p hidden className="app-view-count" data-testid="note-count">
                {project.tracks.reduce((n, t) => n + t.notes.length, 0)} notes
              </p>
              <PianoRollSlot
                helpModeEnabled={tips}
                contextualHelpEnabled={app.contextualHelp}
                onOpenHelpArticle={openHelpArticle}
                onScaleLockNeedsKey={actions.scaleLockNeedsKey}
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
        <GenerationPanel helpMode={tips} contextualHelp={app.contextualHelp} onOpenHelp={openHelpArticle} />
      </aside>
    </main>
  );
}

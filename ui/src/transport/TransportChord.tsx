// The bar's chord segment: the chord readout on the project, the chord label settings and the
// shared playhead. Kept apart so that only it redraws as the playhead moves while stopped.
import { usePlayheadSeconds } from "../app/playhead";
import { ChordReadout } from "../chords/ChordReadout";
import type { NamingTrack } from "../music";
import { tempoOf } from "../playback/projectTypes";
import { setPendingUndoLabel } from "../project/editGesture";
import { projectState, useProjectStore } from "../project/projectStore";
import type { Track } from "../project/types";
import { useSettingsStore } from "../settings/settingsStore";

export interface TransportChordProps {
  isPlaying: boolean;
  helpModeEnabled?: boolean;
  // The bar's fold: a change moves the readout.
  layoutKey?: string;
  onPreviewChord(notes: { pitch: number; voice: number }[]): void;
}

export function TransportChord(props: TransportChordProps) {
  const project = useProjectStore((s) => s.project);
  const chordLabelStyle = useSettingsStore((s) => s.chordLabelStyle);
  const setChordLabelStyle = useSettingsStore((s) => s.setChordLabelStyle);
  const chordShowBassNote = useSettingsStore((s) => s.chordShowBassNote);
  return (
    <ChordReadout
      tracks={project.tracks as unknown as NamingTrack[]}
      tempo={tempoOf(project)}
      scale={project.scale}
      projectKey={project.key}
      playheadSeconds={usePlayheadSeconds()}
      isPlaying={props.isPlaying}
      helpModeEnabled={props.helpModeEnabled}
      onPreviewChord={props.onPreviewChord}
      layoutKey={props.layoutKey}
      chordLabelStyle={chordLabelStyle}
      onChordLabelStyleChange={setChordLabelStyle}
      chordShowBassNote={chordShowBassNote}
      onTracksChange={(tracks, undoLabel) => {
        setPendingUndoLabel(undoLabel);
        projectState().setTracks(tracks as unknown as Track[]);
      }}
      onSettleNotes={(keys) => projectState().requestNoteSettle(keys)}
    />
  );
}

// The piano roll as the workspace shows it: the project store, the user's settings, note names
// by the key's spelling, previews through the transport, and tracks dragged out as MIDI files.
import { useShallow } from "zustand/react/shallow";
import { invoke } from "../bridge/shell";
import { setPlayheadSeconds } from "../app/playhead";
import { trackToMidi } from "../midi/midiExport";
import { preparePageDrag, shellDragsFiles, startPageDrag } from "../midi/dragOut";
import { nameNoteForRule } from "../music/spelling";
import { useNoteSpelling } from "../music/useNoteSpelling";
import type { Note } from "../playback/projectTypes";
import { projectState, useProjectStore } from "../project/projectStore";
import { useSettingsStore } from "../settings/settingsStore";
import { PianoRollView } from "./PianoRollView";
import { editGestures } from "./storeApi";

// A browser's page drags a part itself, as it drags the whole arrangement (../midi/dragOut.ts).
const PAGE_TRACK_DRAG = { prepare: preparePageDrag, start: startPageDrag };

export interface PianoRollSlotProps {
  helpModeEnabled: boolean;
  contextualHelpEnabled: boolean;
  isTransportPlaying: boolean;
  playbackStartBeats: number | null;
  onOpenHelpArticle?(id: string): void;
  onScaleLockNeedsKey?(): void;
  onScheduleNoteLive?(note: Note): void;
  onPreviewNote?(pitch: number, instrument: string, seconds?: number): void;
  onReleasePreviewNote?(pitch: number): void;
}

export default function PianoRollSlot(props: PianoRollSlotProps) {
  const s = useSettingsStore(
    useShallow((x) => ({
      noteLabels: x.noteLabels,
      hearNotesWhileEditing: x.hearNotesWhileEditing,
      playheadFollowMode: x.playheadFollowMode,
      showVelocityLane: x.showVelocityLane,
      defaultSnapGrid: x.defaultSnapGrid,
      lightKeysDuringPlayback: x.lightKeysDuringPlayback,
      setShowVelocityLane: x.setShowVelocityLane,
    })),
  );
  const key = useProjectStore((x) => x.project.key);
  const scale = useProjectStore((x) => x.project.scale);
  const { spelling } = useNoteSpelling(key, scale);
  return (
    <PianoRollView
      store={useProjectStore}
      gestures={editGestures}
      settings={s}
      onSeek={setPlayheadSeconds}
      nameNote={(p) => nameNoteForRule(p, spelling)}
      trackMidiBytes={(id) => {
        const project = projectState().project;
        const track = project.tracks.find((t) => t.id === id);
        return track ? trackToMidi(project, track) : null;
      }}
      onDragTrackOut={
        shellDragsFiles()
          ? (fileName, bytes) => {
              invoke("start_midi_drag_export", { fileName, midiData: Array.from(bytes) }).catch(() => {});
            }
          : undefined
      }
      pageTrackDrag={shellDragsFiles() ? undefined : PAGE_TRACK_DRAG}
      {...props}
    />
  );
}

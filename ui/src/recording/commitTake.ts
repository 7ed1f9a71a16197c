// A take replaces the melody where it was played (each stretch it was played over), as one undo
// step, and clears the harmony made for the old melody, with the chords changed on it.
import { clearChordMenuMemory } from "../music/alternatives";
import type { Note } from "../playback/projectTypes";
import { setPendingUndoLabel } from "../project/editGesture";
import { melodyTrackId, projectState } from "../project/projectStore";
import { mergeTakeOver, type BeatRange } from "./takeBuilder";

export function commitTakeIntoProject(base: Note[], take: Note[], ranges: BeatRange[]): void {
  const st = projectState();
  setPendingUndoLabel("Recording");
  const melodyId = melodyTrackId(st.project.tracks);
  clearChordMenuMemory();
  st.setTracks(
    st.project.tracks
      .filter((t) => t.type !== "harmony")
      .map((t) => {
        if (t.id !== melodyId) return t;
        const { chordTimeline: _c, ...rest } = t;
        return { ...rest, notes: mergeTakeOver(base, take, ranges) };
      }),
  );
  st.setKeyConfidence(null);
}

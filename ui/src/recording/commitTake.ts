// A take replaces the melody where it was played (each stretch it was played over), as one undo
// step, and clears the harmony made for the old melody, with the chords changed on it. The melody
// keeps as many notes as any track does: its first ones, the notice says how many were left out.
import { clearChordMenuMemory } from "../music/alternatives";
import type { Note } from "../playback/projectTypes";
import { setPendingUndoLabel } from "../project/editGesture";
import { MAX_NOTES_PER_TRACK } from "../project/limits";
import { melodyTrackId, projectState } from "../project/projectStore";
import { cutTracksWarning } from "../project/sanitize";
import { mergeTakeOver, type BeatRange } from "./takeBuilder";

// Merges `take` over `base`, the melody as it stands; the notice of the notes the melody could not
// keep, or null.
export function commitTakeIntoProject(base: Note[], take: Note[], ranges: BeatRange[]): string | null {
  const st = projectState();
  setPendingUndoLabel("Recording");
  const melodyId = melodyTrackId(st.project.tracks);
  const melody = st.project.tracks.find((t) => t.id === melodyId);
  const notes = mergeTakeOver(base, take, ranges);
  const leftOut = Math.max(0, notes.length - MAX_NOTES_PER_TRACK);
  notes.length -= leftOut;
  clearChordMenuMemory();
  st.setTracks(
    st.project.tracks
      .filter((t) => t.type !== "harmony")
      .map((t) => {
        if (t.id !== melodyId) return t;
        const { chordTimeline: _c, ...rest } = t;
        return { ...rest, notes };
      }),
  );
  st.setKeyConfidence(null);
  return leftOut ? cutTracksWarning([{ name: melody?.name ?? "", leftOut }]) : null;
}

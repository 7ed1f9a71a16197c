// What the score view reads from the project and the engraving: the shown tracks and their
// notes, each drawn note's facts, where a bar's beats lie, which track takes new notes, and the
// batch of track changes an edit of some notes makes.
import { spellPitch, type NotationKey } from "../../music";
import { shortName } from "../../text/characters";
import type { BarLayout, EngraveResult } from "../types";
import { barMapPoints, noteRef, parseNoteRef, pitchText, type ViewNote } from "./notation";
import type { ViewProject, ViewTrack } from "./NotationView";

// What the engraving says about one drawn note; x and y are its hit box's corner.
export interface Fact {
  value?: string;
  bar: number;
  beat: number;
  tiedOn: boolean;
  x: number;
  y: number;
}

export type ScoreRender = EngraveResult & { facts: Map<string, Fact> };

export type NoteChanges = { trackId: string; notes: ViewTrack["notes"] }[];

const NO_KEY: NotationKey = { tonicPc: 0, mode: "major", tonicName: "C" };

// A pitch's name as the key spells it; without a key, as C major does.
export function pitchName(pitch: number, key: NotationKey | undefined): string {
  return pitchText(spellPitch(pitch, key ?? NO_KEY));
}

export function shownTracks(project: ViewProject, excludedTrackIds: string[]): ViewTrack[] {
  return project.tracks.filter((t) => t.visible !== false && !excludedTrackIds.includes(t.id) && t.notes.length);
}

// Each note with its track's name as its spoken text gives it.
export function viewNotesOf(shown: ViewTrack[]): ViewNote[] {
  return shown.flatMap((t) => {
    const trackName = shortName(t.name);
    return t.notes.map((n, index) => ({
      pitch: n.pitch,
      start: n.start,
      duration: n.duration,
      articulation: n.articulation,
      dynamic: n.dynamic,
      slur: n.slur,
      ref: noteRef(t.id, index),
      trackId: t.id,
      index,
      trackName,
    }));
  });
}

export function noteRefsOf(refs: string[]): { trackId: string; index: number }[] {
  return refs.map(parseNoteRef).filter((r): r is { trackId: string; index: number } => !!r);
}

// New notes go to the selected track, else the melody, else the first shown track.
export function inputTrack(shown: ViewTrack[], selectedTrackId: string | null | undefined): ViewTrack | undefined {
  return shown.find((t) => t.id === selectedTrackId) ?? shown.find((t) => t.type === "melody") ?? shown[0];
}

// A bar's beat-to-x map; the last bar on a system runs to the system's end.
export function barPoints(layout: BarLayout[], bar: BarLayout, beatsPerBar: number) {
  const next = layout.find((b) => b.bar === bar.bar + 1);
  return barMapPoints(bar, beatsPerBar, !next || next.staffTop !== bar.staffTop);
}

// One change per track that holds one of the notes, its notes as the edit leaves them.
export function editedTracks(
  tracks: ViewTrack[],
  refs: string[],
  edit: (notes: ViewTrack["notes"], indices: number[], trackId: string) => ViewTrack["notes"],
): NoteChanges {
  const byTrack = new Map<string, number[]>();
  for (const ref of refs) {
    const r = parseNoteRef(ref);
    if (r) byTrack.set(r.trackId, [...(byTrack.get(r.trackId) ?? []), r.index]);
  }
  return [...byTrack].map(([trackId, indices]) => {
    const track = tracks.find((t) => t.id === trackId)!;
    return { trackId, notes: edit(track.notes, indices, trackId) };
  });
}

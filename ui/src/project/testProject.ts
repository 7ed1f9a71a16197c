// Small projects for the tests of the players and the plug-in's live arrangement: a note, a
// track that sounds unless told otherwise, and a 4/4 project at 120 beats a minute.
import type { Note, Project, Track } from "./types";

export const testNote = (pitch: number, start: number, duration: number, velocity?: number): Note =>
  ({ pitch, start, duration, velocity }) as Note;

export const testTrack = (id: string, type: Track["type"], notes: Note[], extra: Partial<Track> = {}): Track => ({
  id,
  type,
  name: id,
  notes,
  muted: false,
  solo: false,
  instrument: "piano",
  ...extra,
});

export const testProject = (tracks: Track[], extra: Partial<Project> = {}): Project => ({
  tempo: 120,
  timeSignature: [4, 4],
  key: null,
  scale: null,
  tracks,
  ...extra,
});

// How far the documents Lumivox reads may reach: what an imported melody, a project file, the
// session backup and the autosave may hold, so that everything loaded can be drawn, saved and
// opened again.

// No note ends after this beat (about 14 hours at 120 BPM); the engine's own bound is smaller
// and answers a Generate with its own refusal.
export const MAX_NOTE_END_BEATS = 100000;

// A track keeps at most this many notes, as many as a MIDI import takes; what a document holds
// beyond them is left out with a notice.
export const MAX_NOTES_PER_TRACK = 10000;

// Lists and objects nest fewer levels than this in a project file (the file itself counts as
// one), as the engine reads its requests.
export const MAX_FILE_DEPTH = 128;

// Whether a note's start and length are numbers that place it between beat 0 and the bound.
export function noteWithinReach(start: number, duration: number): boolean {
  return Number.isFinite(start) && Number.isFinite(duration) && start >= 0 && duration > 0 && start + duration <= MAX_NOTE_END_BEATS;
}

// Repair of a project that comes from a file, the session backup or the autosave: damaged notes
// (a pitch that is not a whole number 0..127, a start or an end that is not finite) are removed
// and counted, velocities held to 0..1, notes sorted, a bad loop range removed.
// A note that simply has no velocity is kept at the importer's 0.8 and counted apart, so the
// caller can say so instead of losing it.
import type { Note, Project, Track } from "./types";

export const DEFAULT_REPAIR_VELOCITY = 0.8;

export interface SanitizeResult {
  project: Project;
  droppedNoteCount: number;
  defaultedVelocityCount: number;
}

const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

export function compareNotes(a: Note, b: Note): number {
  return a.start - b.start || a.pitch - b.pitch || a.duration - b.duration || (a.velocity ?? 0) - (b.velocity ?? 0);
}

export function sanitizeProject(input: Project): SanitizeResult {
  let dropped = 0;
  let defaulted = 0;
  const tracks = (Array.isArray(input.tracks) ? input.tracks : []).map((track): Track => {
    const notes: Note[] = [];
    for (const raw of Array.isArray(track?.notes) ? track.notes : []) {
      const n = raw as Partial<Note> | null;
      if (!n || typeof n !== "object") {
        dropped++;
        continue;
      }
      const missingVelocity = n.velocity === undefined || n.velocity === null;
      const velocity = missingVelocity ? DEFAULT_REPAIR_VELOCITY : n.velocity;
      if (!finite(n.pitch) || !Number.isInteger(n.pitch) || !finite(n.start) || !finite(n.duration) || !finite(velocity) ||
          !Number.isFinite(n.start + n.duration) || n.start < 0 || n.duration <= 0 || n.pitch < 0 || n.pitch > 127) {
        dropped++;
        continue;
      }
      if (missingVelocity) defaulted++;
      notes.push({ ...(n as Note), velocity: Math.min(1, Math.max(0, velocity)) });
    }
    notes.sort(compareNotes);
    return { ...track, notes };
  });
  const project: Project = { ...input, tracks };
  const loop = input.loopRangeBeats as unknown as { start?: unknown; end?: unknown } | undefined;
  if (!(loop && typeof loop === "object" && finite(loop.start) && finite(loop.end) && loop.start >= 0 && loop.end - loop.start >= 0.25)) {
    delete project.loopRangeBeats;
  }
  return { project, droppedNoteCount: dropped, defaultedVelocityCount: defaulted };
}

export function defaultedVelocityWarning(n: number): string {
  return n === 1
    ? "1 note had no velocity and was given the default of 0.8."
    : `${n} notes had no velocity and were given the default of 0.8.`;
}

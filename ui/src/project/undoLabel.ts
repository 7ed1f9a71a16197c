// Names an edit from the state before and after it, for "Undo <label>".
import type { Note, Track } from "./types";

export interface LabelSide {
  tracks: Track[];
  key: string | null;
  scale: string | null;
  settings: unknown;
  scaleLock?: boolean;
  // How the key is held: chosen or detected, and from which melody.
  keySource?: string;
  fingerprint?: string;
}

const identity = (n: Note) => `${n.pitch}|${n.start}|${n.duration}`;

function sameNotes(a: Note[], b: Note[]): boolean {
  return a.length === b.length && a.every((n, i) => identity(n) === identity(b[i]));
}

const notesOf = (tracks: Track[], type?: string) =>
  tracks.filter((t) => !type || t.type === type).flatMap((t) => t.notes);

const plural = (count: number, one: string, many: string) => (count === 1 ? one : many);

export function deriveUndoLabel(before: LabelSide, after: LabelSide): string | undefined {
  const A = notesOf(before.tracks);
  const B = notesOf(after.tracks);
  if (A.length > 0 && B.length === 0) return "Clear All";
  if (A.length > 0 && A.length === B.length && before.key !== after.key) {
    const offset = B[0].pitch - A[0].pitch;
    if (offset !== 0 && A.every((n, i) => B[i].pitch === n.pitch + offset && B[i].start === n.start && B[i].duration === n.duration)) {
      return "Move Song";
    }
  }
  const Am = notesOf(before.tracks, "melody");
  const Bm = notesOf(after.tracks, "melody");
  const Ah = notesOf(before.tracks, "harmony");
  const Bh = notesOf(after.tracks, "harmony");
  if (sameNotes(Am, Bm) && !sameNotes(Ah, Bh)) return Bh.length === 0 ? "Clear Harmony" : "Generate";
  if (!sameNotes(A, B)) {
    if (B.length > A.length) return plural(B.length - A.length, "Add Note", "Add Notes");
    if (B.length < A.length) return plural(A.length - B.length, "Delete Note", "Delete Notes");
    const changed = A.map((n, i) => [n, B[i]] as const).filter(([a, b]) => identity(a) !== identity(b));
    const resized = changed.every(([a, b]) => a.pitch === b.pitch && a.start === b.start);
    return resized ? plural(changed.length, "Resize Note", "Resize Notes") : plural(changed.length, "Move Note", "Move Notes");
  }
  if (before.key !== after.key || before.scale !== after.scale) return "Key Change";
  if ((before.scaleLock ?? false) !== (after.scaleLock ?? false)) return "Scale Lock";
  if (JSON.stringify(before.settings ?? null) !== JSON.stringify(after.settings ?? null)) return "Setting Change";
  const parts = (ts: Track[]) => JSON.stringify(ts.map((t) => [t.id, t.name ?? "", t.muted, t.solo, t.visible]));
  if (parts(before.tracks) !== parts(after.tracks)) return "Part Change";
  // The same key taken as chosen rather than detected ("Detected" pressed), or detected again.
  if ((before.keySource ?? "") !== (after.keySource ?? "") || (before.fingerprint ?? "") !== (after.fingerprint ?? "")) return "Key Change";
  return undefined;
}

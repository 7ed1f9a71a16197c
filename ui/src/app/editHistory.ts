// The edit history of the application root: snapshots of what an undo brings back, compared by a
// key that leaves out tempo, meter, instruments, velocities and articulation.
import type { HarmonySettings } from "../styles/harmonySettings";
import type { KeySource, Track } from "../project/types";
import { deriveUndoLabel } from "../project/undoLabel";

export const HISTORY_CAPACITY = 50;

export interface HistorySnapshot {
  projectTracks: Track[];
  harmonySettings: HarmonySettings;
  scaleLockEnabled: boolean;
  keySource: KeySource;
  projectKey: string | null;
  projectScale: string | null;
  lastDetectedFingerprint: string;
  label?: string;
  // Only on the step that replaced the whole project: the tempo and meter on each side of it, which
  // its undo and redo bring back with the tracks (other steps leave them as they are).
  timing?: { before: Timing; after: Timing };
}

export interface Timing {
  tempo: number;
  timeSignature: [number, number];
}

export interface EditHistory {
  past: HistorySnapshot[];
  present: HistorySnapshot | null;
  future: HistorySnapshot[];
  rememberedKey: string | null;
  skipNext: boolean;
  // The present step while the code that made it still runs: what that code writes next (the key's
  // source after the key, the fingerprint after the notes) belongs to the same step.
  open: OpenStep | null;
}

export interface OpenStep {
  // The label set for the step's action, which the later writes keep.
  pendingLabel?: string;
}

export interface PublishedHistory {
  canUndo: boolean;
  canRedo: boolean;
  undoLabel: string | null;
  redoLabel: string | null;
}

export function emptyHistory(): EditHistory {
  return { past: [], present: null, future: [], rememberedKey: null, skipNext: false, open: null };
}

export function makeSnapshot(s: Omit<HistorySnapshot, "label" | "timing">): HistorySnapshot {
  return {
    projectTracks: s.projectTracks.map((t) => ({ ...t, notes: t.notes.map((n) => ({ ...n })) })),
    harmonySettings: JSON.parse(JSON.stringify(s.harmonySettings)),
    scaleLockEnabled: s.scaleLockEnabled,
    keySource: s.keySource,
    projectKey: s.projectKey,
    projectScale: s.projectScale,
    lastDetectedFingerprint: s.lastDetectedFingerprint,
  };
}

export function snapshotKey(s: HistorySnapshot): string {
  return JSON.stringify({
    projectTracks: s.projectTracks.map((t) => ({
      id: t.id,
      type: t.type,
      name: t.name,
      muted: t.muted,
      solo: t.solo,
      visible: t.visible,
      preSoloMute: t.preSoloMute ?? null,
      notes: t.notes.map((n) => ({ pitch: n.pitch, start: n.start, duration: n.duration })),
    })),
    harmonySettings: s.harmonySettings,
    scaleLockEnabled: s.scaleLockEnabled,
    keySource: s.keySource,
    projectKey: s.projectKey,
    projectScale: s.projectScale,
    lastDetectedFingerprint: s.lastDetectedFingerprint,
  });
}

const side = (s: HistorySnapshot) => ({
  tracks: s.projectTracks,
  key: s.projectKey,
  scale: s.projectScale,
  settings: s.harmonySettings,
  scaleLock: s.scaleLockEnabled,
  keySource: s.keySource,
  fingerprint: s.lastDetectedFingerprint,
});

// One observed state: records a step when it differs from the remembered one. While a step is
// open, the state joins it instead: the step then goes from the state before it to this one, and
// is named again for the two; a step that comes back to where it started is no step.
export function captureHistory(h: EditHistory, snapshot: HistorySnapshot, pendingLabel?: () => string | undefined): EditHistory {
  const key = snapshotKey(snapshot);
  if (h.skipNext) return { ...h, skipNext: false, rememberedKey: key, open: null };
  if (h.rememberedKey === null) return { past: [], present: snapshot, future: [], rememberedKey: key, skipNext: false, open: null };
  if (key === h.rememberedKey) return h;
  const before = h.open && h.present ? h.past[h.past.length - 1] : undefined;
  if (before && h.open) {
    if (snapshotKey(before) === key) return { ...h, past: h.past.slice(0, -1), present: before, rememberedKey: key, open: null };
    const given = h.open.pendingLabel ?? pendingLabel?.();
    const label = given ?? deriveUndoLabel(side(before), side(snapshot));
    const present: HistorySnapshot = { ...snapshot, ...(label ? { label } : {}), ...(h.present?.timing ? { timing: h.present.timing } : {}) };
    return { ...h, present, rememberedKey: key, open: given ? { pendingLabel: given } : h.open };
  }
  const given = pendingLabel?.();
  const label = given ?? (h.present ? deriveUndoLabel(side(h.present), side(snapshot)) : undefined);
  const present = label ? { ...snapshot, label } : snapshot;
  const past = h.present ? [...h.past, h.present].slice(-HISTORY_CAPACITY) : h.past.slice(-HISTORY_CAPACITY);
  return { past, present, future: [], rememberedKey: key, skipNext: false, open: given ? { pendingLabel: given } : {} };
}

// The code that made the present step has finished: the next change is a step of its own.
export function closeStep(h: EditHistory): EditHistory {
  return h.open ? { ...h, open: null } : h;
}

// A change that only spells out what the present state already means: the present snapshot takes
// it without a step of its own, so what can be undone and redone stays as it was.
export function amendPresent(h: EditHistory, snapshot: HistorySnapshot): EditHistory {
  if (!h.present || h.rememberedKey === null) return captureHistory(h, snapshot);
  // The fresh snapshot has no label nor timing, so the present keeps its own.
  return { ...h, present: { ...h.present, ...snapshot }, rememberedKey: snapshotKey(snapshot) };
}

// Marks the present snapshot as the step that replaced the whole project, when `before` is not the
// present any more (the replacement made a step).
export function markWholeReplacement(h: EditHistory, before: HistorySnapshot | null, timing: { before: Timing; after: Timing }): EditHistory {
  if (!h.present || h.present === before) return h;
  return { ...h, present: { ...h.present, timing } };
}

export interface HistoryStep {
  history: EditHistory;
  apply: HistorySnapshot;
  label?: string;
  // The tempo and meter to put back, when the step undone or redone replaced the whole project.
  timing?: Timing;
}

// The step back: the new history, the snapshot to apply and the label of what was undone.
export function undoHistory(h: EditHistory): HistoryStep | null {
  if (h.past.length === 0 || !h.present) return null;
  const apply = h.past[h.past.length - 1];
  return {
    history: { ...h, past: h.past.slice(0, -1), present: apply, future: [h.present, ...h.future], skipNext: true, open: null },
    apply,
    label: h.present.label,
    timing: h.present.timing?.before,
  };
}

export function redoHistory(h: EditHistory): HistoryStep | null {
  if (h.future.length === 0 || !h.present) return null;
  const apply = h.future[0];
  return {
    history: { ...h, past: [...h.past, h.present].slice(-HISTORY_CAPACITY), present: apply, future: h.future.slice(1), skipNext: true, open: null },
    apply,
    label: apply.label,
    timing: apply.timing?.after,
  };
}

export function publishHistory(h: EditHistory): PublishedHistory {
  const canUndo = h.past.length > 0;
  const canRedo = h.future.length > 0;
  return {
    canUndo,
    canRedo,
    undoLabel: canUndo ? h.present?.label ?? null : null,
    redoLabel: canRedo ? h.future[0].label ?? null : null,
  };
}

export function undoText(p: PublishedHistory): string {
  return p.undoLabel ? `Undo ${p.undoLabel}` : "Undo";
}

export function redoText(p: PublishedHistory): string {
  return p.redoLabel ? `Redo ${p.redoLabel}` : "Redo";
}

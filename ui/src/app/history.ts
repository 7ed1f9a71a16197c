// The root's edit history wired to the project store: every relevant change is captured once
// no edit gesture is open; undo and redo put a snapshot back.
import { documentFields, projectState, subscribeProjectFields, type ProjectState } from "../project/projectStore";
import { isEditGestureOpen, subscribeEditGesture, takePendingUndoLabel } from "../project/editGesture";
import { readSavedSignature } from "../dialogs/unsavedWork";
import { currentSignature, updateBaseline, workIsUnsaved } from "./baseline";
import { overlayHarmonySettings } from "../styles/harmonySettings";
import { appState, useAppStore } from "./appStore";
import {
  amendPresent, captureHistory, closeStep, emptyHistory, makeSnapshot, markWholeReplacement, publishHistory, redoHistory, undoHistory,
  type EditHistory, type HistorySnapshot, type HistoryStep, type Timing,
} from "./editHistory";

let history: EditHistory = emptyHistory();
let suspended = 0;

// Runs several store writes as one change: capture waits until they are all done.
export function withCaptureSuspended(fn: () => void): void {
  suspended++;
  try {
    fn();
  } finally {
    suspended--;
    if (suspended === 0) captureNow();
  }
}

function snapshotOf(s: ProjectState): HistorySnapshot {
  return makeSnapshot({
    projectTracks: s.project.tracks,
    harmonySettings: s.harmonySettings,
    scaleLockEnabled: s.scaleLockEnabled,
    keySource: s.keySource,
    projectKey: s.project.key,
    projectScale: s.project.scale,
    lastDetectedFingerprint: s.lastDetectedFingerprint,
  });
}

function publish(): void {
  useAppStore.setState({ history: publishHistory(history) });
}

// A step stays open until the code that made it has run to its end: an action that writes the
// project and then the key's source, one store call after the other, is one step.
let closing = false;
function closeWhenDone(): void {
  if (closing || !history.open) return;
  closing = true;
  queueMicrotask(() => {
    closing = false;
    history = closeStep(history);
  });
}

export function captureNow(): void {
  if (suspended > 0 || isEditGestureOpen()) return;
  history = captureHistory(history, snapshotOf(projectState()), () => takePendingUndoLabel());
  closeWhenDone();
  publish();
}

// Writes that only spell out what the document already says (the placement the generation panel
// resolves): no step of their own, and a document without unsaved work stays without. Inside an
// open edit or suspended capture they join the step being made.
export function settleDocument(fn: () => void): void {
  if (suspended > 0 || isEditGestureOpen()) {
    fn();
    return;
  }
  const clean = !workIsUnsaved();
  const saved = readSavedSignature() === currentSignature();
  suspended++;
  try {
    fn();
  } finally {
    suspended--;
  }
  history = amendPresent(history, snapshotOf(projectState()));
  publish();
  if (clean) updateBaseline(saved ? "clean-and-remember" : "clean");
}

const timingOf = (s: ProjectState): Timing => ({ tempo: s.project.tempo, timeSignature: [s.project.timeSignature[0], s.project.timeSignature[1]] });

// Replaces the whole project (the guided tour's melody) as one step whose undo also brings back the
// tempo and meter the project had, and whose redo the new ones.
export function replaceWholeProject(fn: () => void): void {
  captureNow();
  const before = timingOf(projectState());
  const present = history.present;
  withCaptureSuspended(fn);
  history = markWholeReplacement(history, present, { before, after: timingOf(projectState()) });
  publish();
}

function apply(snapshot: HistorySnapshot, timing?: Timing): void {
  const s = projectState();
  s.replaceProject({
    ...s.project,
    ...(timing ? { tempo: timing.tempo, timeSignature: [timing.timeSignature[0], timing.timeSignature[1]] } : {}),
    key: snapshot.projectKey,
    scale: snapshot.projectScale,
    tracks: snapshot.projectTracks.map((t) => ({ ...t, notes: t.notes.map((n) => ({ ...n })) })),
  });
  s.replaceHarmonySettings(overlayHarmonySettings(snapshot.harmonySettings));
  s.setScaleLockEnabled(snapshot.scaleLockEnabled);
  s.setKeySource(snapshot.keySource);
  s.setLastDetectedFingerprint(snapshot.lastDetectedFingerprint);
}

function step(taken: HistoryStep | null, verb: "Undid" | "Redid"): void {
  if (!taken) return;
  history = taken.history;
  if (taken.label) appState().showStatus(`${verb} ${taken.label}`);
  withCaptureSuspended(() => apply(taken.apply, taken.timing));
  publish();
}

export const undo = (): void => step(undoHistory(history), "Undid");
export const redo = (): void => step(redoHistory(history), "Redid");

export function resetHistory(): void {
  history = emptyHistory();
  publish();
}

// Starts following the store; answers the function that stops.
export function startHistory(): () => void {
  const unsubscribeStore = subscribeProjectFields(documentFields, captureNow);
  const unsubscribeGesture = subscribeEditGesture(() => {
    if (!isEditGestureOpen()) captureNow();
  });
  captureNow();
  return () => {
    unsubscribeStore();
    unsubscribeGesture();
  };
}

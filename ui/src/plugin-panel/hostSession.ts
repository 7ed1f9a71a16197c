// Inside the plug-in the panel's project lives with the host's session: the panel hands the
// plug-in its project (cwSetState) shortly after every change, and at once when the editor asks
// (cwFlushState: before the host saves, before the editor closes), and on opening shows the one
// the plug-in holds (cwGetState) before anything else. Each instance of the plug-in holds its own.
import { callNative, juceBackend, listenNative } from "../bridge/plugin";
import { liveArrangementText, liveDigest } from "../live/liveArrangement";
import { projectState, subscribeProjectFields, type ProjectState } from "../project/projectStore";
import { projectFileInput, putProjectInPlace } from "../app/actions";
import { useAppStore } from "../app/appStore";
import { updateBaseline, workIsUnsaved } from "../app/baseline";
import { hasWork } from "../dialogs/unsavedWork";
import { coalesce } from "./coalesce";
import { hostStateText, readHostState, type PanelExtras } from "./hostState";

// A change reaches the plug-in this long after the last of a run, and at least this often while
// changes keep coming (a drag).
const QUIET_MS = 400;
const MAX_WAIT_MS = 2000;
// What a project file holds of the store, with where it was saved.
const KEPT_FIELDS: (keyof ProjectState)[] = [
  "project", "harmonySettings", "generationConfig", "scaleLockEnabled", "keySource", "lastDetectedFingerprint",
  "keyConfidence", "selectedInstrument", "projectName", "projectCreatedAt", "currentProjectPath",
];

// What the panel says when the arrangement the plug-in read from the session is not the one it
// shows, which it then sends in its place.
const LIVE_TAKEN_AWAY = "The harmony the plug-in kept with it no longer plays: the host plays what the panel shows.";
const LIVE_REPLACED = "The live arrangement saved with the host's session differed from the panel's; the host now plays what the panel shows.";
const LIVE_NOW_SHOWN = "The host now plays the harmony the panel shows.";

let restored: { saved: boolean } | null = null;
let notes: string[] = [];
// The live arrangement the plug-in holds from this panel (null: none), undefined when not known.
let liveHeld: string | null | undefined;
// While the project is kept in the plug-in: a change to hand over, and the hand-over now.
let handOver: (() => void) | null = null;
let handOverNow: (() => Promise<unknown>) | null = null;

// What the plug-in read of the live arrangement the host saved, as cwLiveHeld tells it: the
// arrangement's fingerprint (liveDigest; "none" for none) and how many of its notes play.
interface PluginLive {
  fingerprint: string;
  notes: number;
}

function readPluginLive(text: string | undefined): PluginLive | undefined {
  if (text === undefined) return undefined;
  try {
    const v = JSON.parse(text) as Partial<PluginLive> | null;
    if (typeof v?.fingerprint === "string" && typeof v.notes === "number") return { fingerprint: v.fingerprint, notes: v.notes };
  } catch {
    // not the plug-in's answer
  }
  return undefined;
}

// Puts the project of the text in place (before the first render) and decides whether the live
// arrangement the plug-in read (`pluginLive`, cwLiveHeld's answer) is the one the panel shows.
// What could not be read, and an arrangement the panel replaces, are kept for the restore notice.
export function restoreFromHost(text: string, pluginLive?: string): void {
  const reading = readHostState(text);
  notes = reading.kind === "empty" ? [] : reading.notes;
  // The fingerprint of the arrangement the panel last sent, as it saved it.
  let sentMark: string | undefined;
  if (reading.kind === "restored") {
    putProjectInPlace(reading.data, reading.extras.projectPath);
    restored = { saved: reading.extras.saved };
    sentMark = reading.extras.live;
  }
  const held = readPluginLive(pluginLive);
  const shown = liveArrangementText(projectState().project);
  if (held !== undefined && held.fingerprint === liveDigest(shown)) {
    liveHeld = shown;
    return;
  }
  // Not known, or not what the panel shows: the first sync sends what the panel shows.
  liveHeld = undefined;
  const said = replacedNotice(held, shown, reading.kind === "unreadable", sentMark);
  if (said) notes = [...notes, said];
}

// The sentence for an arrangement the plug-in read that the panel replaces with `shown`, or "".
// One the panel itself sent last was only not yet followed by a change made before the save.
function replacedNotice(held: PluginLive | undefined, shown: string | null, unreadable: boolean, sentMark?: string): string {
  if (held === undefined || held.fingerprint === "none" || held.fingerprint === sentMark) return "";
  if (held.notes === 0) return shown === null ? "" : LIVE_NOW_SHOWN;
  return unreadable ? LIVE_TAKEN_AWAY : LIVE_REPLACED;
}

// What the plug-in is known to play of this panel's (for the live arrangement's sync).
export function liveHeldByPlugin(): string | null | undefined {
  return liveHeld;
}

// The live arrangement sync installed `text` (null: took it away); the host's session keeps
// which one it was.
export function noteLiveSent(text: string | null): void {
  liveHeld = text;
  handOver?.();
}

// True when the project on screen came from the host's session.
export function restoredFromHost(): boolean {
  return restored !== null;
}

// What the panel could not read of the text, for the restore notice ("" when all read).
export function hostStateNotice(): string {
  return notes.join(" ");
}

// The start-up takes the project on screen as the document's first; a restored project that had
// changed since its last save in the project folder still counts as unsaved.
export function settleBaselineAfterRestore(): void {
  if (restored && !restored.saved) useAppStore.setState({ baseline: null });
  else if (restored) updateBaseline("clean");
}

function currentText(): { key: string; text: string } {
  const s = projectState();
  const extras: PanelExtras = { projectPath: s.currentProjectPath, saved: !workIsUnsaved() };
  if (liveHeld !== undefined) extras.live = liveDigest(liveHeld);
  const input = projectFileInput();
  // The save time changes every time; what the project holds decides whether it is new.
  return { key: JSON.stringify([input, extras]), text: hostStateText(input, extras) };
}

// Keeps the plug-in's text up to date for as long as the page lives; answers the stop.
export function keepProjectInHost(): () => void {
  if (!juceBackend()) return () => {};
  // The last hand-over, settled once the plug-in has taken it.
  let inFlight: Promise<unknown> = Promise.resolve();
  const queue = coalesce<{ key: string; text: string }>({
    quietMs: QUIET_MS,
    maxWaitMs: MAX_WAIT_MS,
    send: (v) => {
      inFlight = callNative("cwSetState", v.text).catch(() => {});
    },
    same: (a, b) => a.key === b.key,
    // What was just restored is what the plug-in holds.
    initial: restored ? currentText() : undefined,
  });
  // An untouched empty project is not handed over: the plug-in keeps what it holds (nothing, or
  // a text that could not be read) until the user has made something.
  let handedOver = restored !== null;
  const changed = () => {
    if (!handedOver && !hasWork(projectState().project)) return;
    handedOver = true;
    queue.push(currentText());
  };
  const unsubscribeProject = subscribeProjectFields(KEPT_FIELDS, changed);
  // A save in the project folder changes what counts as saved.
  const unsubscribeBaseline = useAppStore.subscribe((s, prev) => s.baseline !== prev.baseline && changed());
  const flush = () => queue.flush();
  const onHidden = () => document.visibilityState === "hidden" && flush();
  window.addEventListener("pagehide", flush);
  document.addEventListener("visibilitychange", onHidden);
  handOver = changed;
  handOverNow = () => {
    queue.flush();
    return inFlight;
  };
  return () => {
    queue.flush();
    handOver = handOverNow = null;
    unsubscribeProject();
    unsubscribeBaseline();
    window.removeEventListener("pagehide", flush);
    document.removeEventListener("visibilitychange", onHidden);
  };
}

export const FLUSH_EVENT = "cwFlushState";

// Answers the editor's cwFlushState: the live arrangement the panel shows and its project, each
// if the plug-in does not hold it yet, then an empty cwSetState once both are taken, which tells
// the editor that the page has handed over everything.
export function answerFlushRequests(flushLive: () => Promise<unknown>): () => void {
  return listenNative(FLUSH_EVENT, () => {
    void (async () => {
      await flushLive();
      await handOverNow?.();
      await callNative("cwSetState");
    })();
  });
}

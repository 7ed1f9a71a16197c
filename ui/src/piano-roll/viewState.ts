// The piano roll's own state between frames: placement and zoom, the selection, the gesture in
// progress and the marks drawn over the notes. It lives outside React so that a drag or a scroll
// redraws the canvases without re-rendering the view.
import type { Note, NoteRef, Track } from "../playback/projectTypes";
import type { NotesByTrack } from "./editing";
import { H_ZOOM, V_ZOOM, type Rect } from "./geometry";
import type { NoteMotionState } from "./renderer";
import type { PianoRollState } from "./storeApi";
import type { FollowState } from "./viewport";

export type LoopGesture = {
  kind: "loop";
  mode: "create" | "move" | "resize-start" | "resize-end";
  anchor: number;
  pointerBeat: number;
  sx: number;
  original: { start: number; end: number } | null;
  dragged: boolean;
};
export type ScrubGesture = { kind: "scrub"; lastBeat: number; auditioned: string };

export type Gesture =
  | { kind: "pending-click"; sx: number; sy: number; cx: number; cy: number; note: Note | null; refusal: { x: number; y: number } | null; marqueeBase: NoteRef[] | null; marquee: boolean }
  | {
      kind: "note";
      type: "move" | "resize";
      sourceRef: NoteRef;
      refs: NoteRef[];
      start: NotesByTrack;
      pointerBeat: number;
      pointerPitch: number;
      edge: "left" | "right";
      sx: number;
      sy: number;
      duplicate: boolean;
      deselectOnClick: boolean;
      dragging: boolean;
      axis: "time" | "pitch" | null;
      lastPitch: number;
      lastLength: number | null;
    }
  | { kind: "paint"; trackId: string; anchor: number; pitch: number; base: Note[]; sx: number; sy: number; dragged: boolean; note: Note }
  | { kind: "pan"; sx: number; sy: number; left: number; top: number; timeOnly: boolean }
  | ScrubGesture
  | LoopGesture;

// The keys held during a drag that change what it does.
export interface Modifiers {
  alt: boolean;
  meta: boolean;
  shift: boolean;
}

export interface PointerState extends Modifiers {
  x: number;
  y: number;
  ctrl: boolean;
  buttons: number;
}

export interface ViewState {
  width: number;
  height: number;
  scrollLeft: number;
  scrollTop: number;
  hZoom: number;
  vZoom: number;
  selection: NoteRef[];
  gesture: Gesture | null;
  pointer: PointerState | null;
  ghost: Rect | null;
  hoverNote: NoteRef | null;
  appear: NoteMotionState["appear"];
  settle: NoteMotionState["settle"];
  marquee: Rect | null;
  hoveredPitch: number | null;
  pressedKey: number | null;
  // The key of the keys lane whose preview is held until the press ends.
  heldPreview: number | null;
  lastAdded: { pitch: number; start: number; at: number; marked: boolean } | null;
  lastStepped: NoteRef | null;
  lastResized: number | null;
  follow: FollowState;
  followSuspended: boolean;
  userZoomed: boolean;
  // The grid armed another track itself: the change of track must not place the view.
  ownArm: boolean;
  loopSelected: boolean;
  nudgeTimer: ReturnType<typeof setTimeout> | null;
  autoScroll: { raf: number; since: number; last: number } | null;
  glide: { raf: number; finish: () => void } | null;
  badge: { x: number; y: number; until: number } | null;
}

export function createViewState(): ViewState {
  return {
    width: 0,
    height: 0,
    scrollLeft: 0,
    scrollTop: 0,
    hZoom: H_ZOOM.initial,
    vZoom: V_ZOOM.initial,
    selection: [],
    gesture: null,
    pointer: null,
    ghost: null,
    hoverNote: null,
    appear: null,
    settle: null,
    marquee: null,
    hoveredPitch: null,
    pressedKey: null,
    heldPreview: null,
    lastAdded: null,
    lastStepped: null,
    lastResized: null,
    follow: { previousBeat: null, latched: false },
    followSuspended: false,
    userZoomed: false,
    ownArm: false,
    loopSelected: false,
    nudgeTimer: null,
    autoScroll: null,
    glide: null,
    badge: null,
  };
}

// What the view's markup and placement rules read of the store; notes are drawn on demand, so a
// note edit does not re-render the view.
export interface RollSlice {
  selectedTrackId: string;
  auxSelectedTrackIds: string[];
  viewportResetNonce: number;
  triggerFitToNotes: boolean;
  trackIds: string;
  selectedType: Track["type"] | null;
  selectedEmpty: boolean;
  allEmpty: boolean;
}

export function rollSlice(st: PianoRollState): RollSlice {
  const selected = st.project.tracks.find((t) => t.id === st.selectedTrackId);
  return {
    selectedTrackId: st.selectedTrackId,
    auxSelectedTrackIds: st.auxSelectedTrackIds,
    viewportResetNonce: st.viewportResetNonce,
    triggerFitToNotes: st.triggerFitToNotes,
    trackIds: st.project.tracks.map((t) => t.id).join("\u0000"),
    selectedType: selected?.type ?? null,
    selectedEmpty: !selected || selected.notes.length === 0,
    allEmpty: st.project.tracks.every((t) => t.notes.length === 0),
  };
}

// The editing scope (the selected track first, then the aux-selected ones) and the other visible
// tracks, which are drawn as passive notes.
export function scopeTracks(state: PianoRollState): { scope: Track[]; passive: Track[] } {
  const visible = state.project.tracks.filter((t) => t.visible !== false);
  const selected = visible.find((t) => t.id === state.selectedTrackId);
  const aux = visible.filter((t) => state.auxSelectedTrackIds.includes(t.id) && t.id !== state.selectedTrackId);
  const scope = selected ? [selected, ...aux] : aux;
  const ids = new Set(scope.map((t) => t.id));
  return { scope, passive: visible.filter((t) => !ids.has(t.id)) };
}

// Off with reduced motion or with animations switched off in the settings.
export function animationsOn(): boolean {
  if (typeof document !== "undefined" && document.documentElement.classList.contains("no-animations")) return false;
  return !(typeof matchMedia === "function" && matchMedia("(prefers-reduced-motion: reduce)").matches);
}

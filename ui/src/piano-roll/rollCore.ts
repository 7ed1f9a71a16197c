// What the parts of the piano roll share: the latest properties, the view state, the elements it
// draws into, and the reads and writes every part makes (geometry, the editing scope, the store's
// notes, previews, seeking). Made once per mount, so handlers bound once stay current through it.
import { playheadSeconds } from "../app/playhead";
import { isMacUserAgent } from "../app/platform";
import { meterOf, tempoOf, type Note, type NoteRef } from "../playback/projectTypes";
import type { MenuItem } from "./ContextMenu";
import { drawFrame } from "./drawing";
import { noteKey, type NotesByTrack, type TrackNotes } from "./editing";
import { contentBeats, gridHeight, makeGeometry, newNoteLength, scaleLockPitchClasses, type Geometry, type SnapDivision } from "./geometry";
import type { EditGestures, PianoRollState, StoreLike } from "./storeApi";
import { createViewState, scopeTracks, type ViewState } from "./viewState";

export interface PianoRollSettings {
  noteLabels: "on" | "hover";
  hearNotesWhileEditing: boolean;
  playheadFollowMode: "page" | "continuous";
  showVelocityLane: boolean;
  defaultSnapGrid: string;
  lightKeysDuringPlayback: boolean;
  melodyLead?: boolean;
  setShowVelocityLane(on: boolean): void;
}

export interface PianoRollViewProps {
  store: StoreLike<PianoRollState>;
  gestures: EditGestures;
  settings: PianoRollSettings;
  playheadSeconds?: number;
  onSeek?(seconds: number): void;
  helpModeEnabled?: boolean;
  contextualHelpEnabled?: boolean;
  onOpenHelpArticle?(articleId: string): void;
  onScaleLockNeedsKey?(): void;
  isTransportPlaying?: boolean;
  playbackStartBeats?: number | null;
  onScheduleNoteLive?(note: Note): void;
  onPreviewNote?(pitch: number, instrument: string, seconds?: number): void;
  onReleasePreviewNote?(pitch: number): void;
  // Names a pitch ("C4"); the letter form drops the octave.
  nameNote?(pitch: number): string;
  // The single-track Standard MIDI File of a track, for dragging it out of the window.
  trackMidiBytes?(trackId: string): Uint8Array | null;
  onDragTrackOut?(fileName: string, bytes: Uint8Array): void;
  // Where the page drags the file itself (a browser's page) instead of the shell.
  pageTrackDrag?: PageTrackDrag;
}

export interface PageTrackDrag {
  prepare(fileName: string, bytes: Uint8Array | null): void;
  start(data: DataTransfer, fileName: string, bytes: Uint8Array): void;
}

export const IS_MAC = isMacUserAgent();

// Ctrl, or Command as well on a Mac (browsers report a trackpad pinch as a wheel turn with Ctrl).
export const commandOrCtrl = (e: { metaKey: boolean; ctrlKey: boolean }) => (IS_MAC ? e.metaKey || e.ctrlKey : e.ctrlKey);

export interface RollMenu {
  label: string;
  x: number;
  y: number;
  items: MenuItem[];
  minWidth?: number;
}

// What the view was last rendered with.
export interface RollLive {
  props: PianoRollViewProps;
  snap: SnapDivision;
  noteLength: number | null;
  paintMode: boolean;
}

interface Slot<T> {
  current: T | null;
}

export interface RollElements {
  container: Slot<HTMLDivElement>;
  // The focusable grid that holds the grid canvas and the notes' layer.
  surface: Slot<HTMLDivElement>;
  grid: Slot<HTMLCanvasElement>;
  notes: Slot<HTMLDivElement>;
  keys: Slot<HTMLCanvasElement>;
  keyElements: Slot<HTMLDivElement>;
  ruler: Slot<HTMLCanvasElement>;
  box: Slot<HTMLDivElement>;
  playhead: Slot<HTMLDivElement>;
  loop: Slot<HTMLDivElement>;
  hBar: Slot<HTMLDivElement>;
  vBar: Slot<HTMLDivElement>;
}

export interface RollCore {
  v: ViewState;
  els: RollElements;
  live: RollLive;
  // Theme colours, read from the page once the view is placed.
  tokens: (name: string) => string;
  // The velocity lane's redraw while it shows.
  laneRedraw: { current: (() => void) | null };
  rerender(): void;
  setMenu(menu: RollMenu | null): void;
  state(): PianoRollState;
  nameNote(pitch: number): string;
  geometry(): Geometry;
  playheadBeat(): number;
  // The scrollable content: its geometry and size in pixels.
  content(): { g: Geometry; width: number; height: number };
  clampScroll(): void;
  // Draws now; requestDraw draws once at the next frame however often it is asked.
  draw(): void;
  requestDraw(): void;
  setSelection(refs: NoteRef[]): void;
  // The selection's note keys; the same set until the selection is replaced.
  selectedKeys(): ReadonlySet<string>;
  notesByTrack(): NotesByTrack;
  scopeNotes(): TrackNotes[];
  write(lists: TrackNotes[]): void;
  lockSet(): Set<number> | null;
  instrumentOf(trackId: string): string;
  // Sounds an edited note when the settings ask for it, and not over playback unless asked.
  hear(pitch: number, trackId: string, evenWhilePlaying?: boolean): void;
  // An edit or a scroll during playback stops the view following the playhead.
  suspendFollow(): void;
  // A client point in content pixels (x, y) and in the visible box (vx, vy).
  toContent(clientX: number, clientY: number): { x: number; y: number; vx: number; vy: number };
  selectedNoteLength(): number;
  seekTo(beat: number): void;
}

const SHARPS = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"];
const sharpName = (p: number) => `${SHARPS[((p % 12) + 12) % 12]}${Math.floor(p / 12) - 1}`;

export function createRollCore(live: RollLive, rerender: () => void, setMenu: (menu: RollMenu | null) => void): RollCore {
  const v = createViewState();
  const slot = <T>(): Slot<T> => ({ current: null });
  let frame = 0;
  // Drawing asks for these every frame; they change only with the selection or the tracks.
  let keysOf: { selection: NoteRef[]; keys: Set<string> } | null = null;
  let endOf: { tracks: unknown; end: number | undefined } | null = null;
  const lastNoteEnd = (tracks: PianoRollState["project"]["tracks"]) => {
    if (endOf?.tracks === tracks) return endOf.end;
    let end: number | undefined;
    for (const t of tracks) {
      if (t.visible === false) continue;
      for (const n of t.notes) end = Math.max(end ?? 0, n.start + n.duration);
    }
    endOf = { tracks, end };
    return end;
  };
  const core: RollCore = {
    v,
    els: { container: slot(), surface: slot(), grid: slot(), notes: slot(), keys: slot(), keyElements: slot(), ruler: slot(), box: slot(), playhead: slot(), loop: slot(), hBar: slot(), vBar: slot() },
    live,
    tokens: () => "#888",
    laneRedraw: { current: null },
    rerender,
    setMenu,
    state: () => core.live.props.store.getState(),
    nameNote: (pitch) => (core.live.props.nameNote ?? sharpName)(pitch),

    geometry() {
      const { barBeats } = meterOf(core.state().project.timeSignature);
      return makeGeometry(v.width, barBeats, v.hZoom, v.vZoom);
    },

    playheadBeat() {
      const s = core.live.props.playheadSeconds ?? playheadSeconds();
      return (s * tempoOf(core.state().project)) / 60;
    },

    content() {
      const st = core.state();
      const { barBeats } = meterOf(st.project.timeSignature);
      const g = core.geometry();
      const beats = contentBeats({
        barBeats,
        horizontalZoom: v.hZoom,
        lastNoteEnd: lastNoteEnd(st.project.tracks),
        playing: !!core.live.props.isTransportPlaying,
        playheadBeat: core.playheadBeat(),
      });
      return { g, width: beats * g.pixelsPerBeat, height: gridHeight(g) };
    },

    clampScroll() {
      const c = core.content();
      v.scrollLeft = Math.min(Math.max(0, c.width - v.width), Math.max(0, v.scrollLeft));
      v.scrollTop = Math.min(Math.max(0, c.height - v.height), Math.max(0, v.scrollTop));
    },

    draw() {
      frame = 0;
      drawFrame(core);
    },

    requestDraw() {
      if (!frame) frame = requestAnimationFrame(core.draw);
    },

    setSelection(refs) {
      v.selection = refs;
      core.requestDraw();
      rerender();
    },

    selectedKeys() {
      if (keysOf?.selection !== v.selection) keysOf = { selection: v.selection, keys: new Set(v.selection.map(noteKey)) };
      return keysOf.keys;
    },

    notesByTrack() {
      const out: NotesByTrack = {};
      for (const t of core.state().project.tracks) out[t.id] = t.notes;
      return out;
    },

    scopeNotes: () => scopeTracks(core.state()).scope.map((t) => ({ trackId: t.id, notes: t.notes })),

    write(lists) {
      if (lists.length) core.state().setNotesForTracks(lists);
    },

    lockSet() {
      const st = core.state();
      return scaleLockPitchClasses(st.scaleLockEnabled, st.project.key, st.project.scale);
    },

    instrumentOf: (trackId) => core.state().project.tracks.find((t) => t.id === trackId)?.instrument ?? "piano",

    hear(pitch, trackId, evenWhilePlaying = false) {
      const p = core.live.props;
      if (!p.settings.hearNotesWhileEditing) return;
      if (p.isTransportPlaying && !evenWhilePlaying) return;
      p.onPreviewNote?.(pitch, core.instrumentOf(trackId));
    },

    suspendFollow() {
      if (core.live.props.isTransportPlaying) v.followSuspended = true;
    },

    toContent(clientX, clientY) {
      const r = core.els.box.current!.getBoundingClientRect();
      return { x: clientX - r.left + v.scrollLeft, y: clientY - r.top + v.scrollTop, vx: clientX - r.left, vy: clientY - r.top };
    },

    selectedNoteLength: () => newNoteLength(core.live.noteLength, v.lastResized, core.live.snap),

    seekTo(beat) {
      v.followSuspended = false;
      core.live.props.onSeek?.((beat * 60) / tempoOf(core.state().project));
    },
  };
  return core;
}

// The piano roll: keys down the left, the bar ruler along the top, the notes of the visible tracks
// on a canvas grid. The selected track and the aux-selected tracks are edited with the mouse and
// the keyboard; other visible tracks are drawn as passive notes.
import { useCallback, useEffect, useLayoutEffect, useReducer, useRef, useState } from "react";
import { playheadSeconds, subscribePlayhead } from "../app/playhead";
import { audibleTrackIds, meterOf, tempoOf, type Note, type NoteRef, type Track } from "../playback/projectTypes";
import { isAnyModalOpen } from "../dialogs/modalStack";
import { ContextMenu, type MenuItem } from "./ContextMenu";
import {
  appendCopies,
  deleteRefs,
  duplicateKeyboard,
  duplicateMenu,
  hasRef,
  hitTest,
  lengthenRefs,
  marqueeHits,
  moveNotes,
  noteKey,
  nudgeRefs,
  paintInto,
  paintLength,
  parseNoteKey,
  quantizeRefs,
  resizeNotes,
  selectAll,
  selectAllOfPitch,
  shiftRefsAfterDelete,
  stepSelection,
  toggleRefs,
  transposeRefs,
  type NotesByTrack,
  type StepKey,
  type TrackNotes,
} from "./editing";
import {
  allowedPitch,
  beatAtX,
  contentBeats,
  dragPitchAtY,
  gridHeight,
  H_ZOOM,
  hitRect,
  isBlackKey,
  makeGeometry,
  newNoteLength,
  noteRect,
  pitchAtY,
  placeStart,
  rowTop,
  scaleLockPitchClasses,
  snapCoarser,
  snapFiner,
  snapFromSetting,
  snapMoveOffset,
  tonicOf,
  V_ZOOM,
  visibleSpanBeats,
  xOfBeat,
  type Geometry,
  type Rect,
  type SnapDivision,
} from "./geometry";
import { paintModeStore, usePaintMode } from "./paintMode";
import { APPEAR_MARK_MS, appearWindowEnd, SETTLE_MARK_MS, startSpan } from "../music/timeline";
import { drawGrid, drawKeys, drawRuler, isNotePlaying, setupCanvas, type NoteMotionState } from "./renderer";
import { gridSnap, loopRangeFrom, magneticSnap, notesUnderBeat, seekBandHeight } from "./ruler";
import { useStoreSlice, type EditGestures, type PianoRollState, type StoreLike } from "./storeApi";
import { resolveTokens, trackColorSet } from "./trackColors";
import { TrackStrip } from "./TrackStrip";
import { VelocityLane } from "./VelocityLane";
import "./pianoRoll.css";
import {
  anchoredScrollLeft,
  anchoredScrollTop,
  clampHZoom,
  clampVZoom,
  fitToNotes,
  followPlayhead,
  pitchAtOffset,
  resetScrollTop,
  revealPlayhead,
  scrollFromThumb,
  scrollThumb,
  wheelZoomFactor,
  type FollowState,
} from "./viewport";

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
}

const SHARPS = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"];
const sharpName = (p: number) => `${SHARPS[((p % 12) + 12) % 12]}${Math.floor(p / 12) - 1}`;
const KEYS_WIDTH = 72;
const RULER = 32;
const IS_MAC = typeof navigator !== "undefined" && /Mac/.test(navigator.userAgent);
const DRAG_THRESHOLD = IS_MAC ? 3 : 4;

type Gesture =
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
  | { kind: "scrub"; lastBeat: number; auditioned: string }
  | { kind: "loop"; mode: "create" | "move" | "resize-start" | "resize-end"; anchor: number; pointerBeat: number; sx: number; original: { start: number; end: number } | null; dragged: boolean };

interface ViewState {
  width: number;
  height: number;
  scrollLeft: number;
  scrollTop: number;
  hZoom: number;
  vZoom: number;
  selection: NoteRef[];
  gesture: Gesture | null;
  pointer: { x: number; y: number; alt: boolean; meta: boolean; ctrl: boolean; shift: boolean; buttons: number } | null;
  ghost: Rect | null;
  hoverNote: NoteRef | null;
  appear: NoteMotionState["appear"];
  settle: NoteMotionState["settle"];
  marquee: Rect | null;
  hoveredPitch: number | null;
  pressedKey: number | null;
  lastAdded: { pitch: number; start: number; at: number; marked: boolean } | null;
  lastStepped: NoteRef | null;
  lastResized: number | null;
  follow: FollowState;
  followSuspended: boolean;
  userZoomed: boolean;
  loopSelected: boolean;
  nudgeTimer: ReturnType<typeof setTimeout> | null;
  autoScroll: { raf: number; since: number; last: number } | null;
  badge: { x: number; y: number; until: number } | null;
}

// Off with reduced motion or with animations switched off in the settings.
function animationsOn(): boolean {
  if (typeof document !== "undefined" && document.documentElement.classList.contains("no-animations")) return false;
  return !(typeof matchMedia === "function" && matchMedia("(prefers-reduced-motion: reduce)").matches);
}

function scopeTracks(state: PianoRollState): { scope: Track[]; passive: Track[] } {
  const visible = state.project.tracks.filter((t) => t.visible !== false);
  const selected = visible.find((t) => t.id === state.selectedTrackId);
  const aux = visible.filter((t) => state.auxSelectedTrackIds.includes(t.id) && t.id !== state.selectedTrackId);
  const scope = selected ? [selected, ...aux] : aux;
  const ids = new Set(scope.map((t) => t.id));
  return { scope, passive: visible.filter((t) => !ids.has(t.id)) };
}

// The frame's modal stack, and any modal dialog in the page that does not use it.
export function dialogOpen(): boolean {
  return isAnyModalOpen() || !!document.querySelector('[role="dialog"][aria-modal="true"], [role="alertdialog"], dialog[open]');
}

function editableTarget(t: EventTarget | null): boolean {
  const el = t as HTMLElement | null;
  if (!el || !el.tagName) return false;
  return el.tagName === "INPUT" || el.tagName === "TEXTAREA" || el.tagName === "SELECT" || el.isContentEditable;
}

export function PianoRollView(props: PianoRollViewProps) {
  const { store, gestures, settings } = props;
  // The view re-renders for what its markup and placement rules read; notes are drawn on demand.
  const state = useStoreSlice(
    store,
    (st) => {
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
    },
    (x) => JSON.stringify(x),
  );
  const paintMode = usePaintMode();
  const [, rerender] = useReducer((x: number) => x + 1, 0);
  const [snap, setSnapState] = useState<SnapDivision>(() => snapFromSetting(settings.defaultSnapGrid));
  const [noteLength, setNoteLength] = useState<number | null>(null);
  const [menu, setMenu] = useState<{ label: string; x: number; y: number; items: MenuItem[]; minWidth?: number } | null>(null);
  const gridRef = useRef<HTMLCanvasElement>(null);
  const keysRef = useRef<HTMLCanvasElement>(null);
  const rulerRef = useRef<HTMLCanvasElement>(null);
  const boxRef = useRef<HTMLDivElement>(null);
  const playheadRef = useRef<HTMLDivElement>(null);
  const loopRef = useRef<HTMLDivElement>(null);
  const containerRef = useRef<HTMLDivElement>(null);
  const v = useRef<ViewState>({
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
    lastAdded: null,
    lastStepped: null,
    lastResized: null,
    follow: { previousBeat: null, latched: false },
    followSuspended: false,
    userZoomed: false,
    loopSelected: false,
    nudgeTimer: null,
    autoScroll: null,
    badge: null,
  }).current;

  // The latest props and values, for handlers bound once.
  const live = useRef({ props, snap, noteLength, paintMode });
  live.current = { props, snap, noteLength, paintMode };
  // Stable for the draw callbacks: a new speller from the parent must not re-run the effects
  // that place the view or drive the entry marks; the store change that brought it redraws.
  const namer = useRef(props.nameNote ?? sharpName);
  namer.current = props.nameNote ?? sharpName;
  const nameNote = useCallback((pitch: number) => namer.current(pitch), []);

  const frame = useRef(0);
  const tokens = useRef<(t: string) => string>(() => "#888");

  const geometry = useCallback((): Geometry => {
    const { barBeats } = meterOf(store.getState().project.timeSignature);
    return makeGeometry(v.width, barBeats, v.hZoom, v.vZoom);
  }, [store, v]);

  const playheadBeat = useCallback(() => {
    const s = live.current.props.playheadSeconds ?? playheadSeconds();
    return (s * tempoOf(store.getState().project)) / 60;
  }, [store]);

  const content = useCallback(() => {
    const st = store.getState();
    const { barBeats } = meterOf(st.project.timeSignature);
    let last: number | undefined;
    for (const t of st.project.tracks) {
      if (t.visible === false) continue;
      for (const n of t.notes) last = Math.max(last ?? 0, n.start + n.duration);
    }
    const g = geometry();
    const beats = contentBeats({
      barBeats,
      horizontalZoom: v.hZoom,
      lastNoteEnd: last,
      playing: !!live.current.props.isTransportPlaying,
      playheadBeat: playheadBeat(),
    });
    return { g, width: beats * g.pixelsPerBeat, height: gridHeight(g) };
  }, [store, geometry, playheadBeat, v]);

  const clampScroll = useCallback(() => {
    const c = content();
    v.scrollLeft = Math.min(Math.max(0, c.width - v.width), Math.max(0, v.scrollLeft));
    v.scrollTop = Math.min(Math.max(0, c.height - v.height), Math.max(0, v.scrollTop));
  }, [content, v]);

  // The entry marks at this frame; a mark is dropped once its time is up.
  const motionNow = (): NoteMotionState | undefined => {
    const now = performance.now();
    if (v.appear && now - v.appear.start >= APPEAR_MARK_MS) v.appear = null;
    if (v.settle && now - v.settle.start >= SETTLE_MARK_MS) v.settle = null;
    return v.appear || v.settle ? { now, appear: v.appear, settle: v.settle } : undefined;
  };

  const draw = useCallback(() => {
    frame.current = 0;
    if (!v.width || !v.height) return;
    clampScroll();
    const st = store.getState();
    const { project } = st;
    const meter = meterOf(project.timeSignature);
    const c = content();
    const g = c.g;
    const { scope, passive } = scopeTracks(st);
    const audible = audibleTrackIds(project.tracks);
    const lock = scaleLockPitchClasses(st.scaleLockEnabled, project.key, project.scale);
    const playing = !!live.current.props.isTransportPlaying;
    const beat = playheadBeat();
    const startBeats = live.current.props.playbackStartBeats ?? null;
    const token = tokens.current;
    const canvas = gridRef.current;
    if (canvas) {
      // The view's placement, for automation.
      canvas.dataset.scrollLeft = String(v.scrollLeft);
      canvas.dataset.scrollTop = String(v.scrollTop);
      canvas.dataset.pixelsPerBeat = String(g.pixelsPerBeat);
      canvas.dataset.rowHeight = String(g.rowHeight);
    }
    const motion = motionNow();
    if (canvas) canvas.dataset.entering = String(!!motion);
    const gridCtx = canvas && setupCanvas(canvas, v.width, v.height);
    if (gridCtx) {
      const selected = new Set(v.selection.map(noteKey));
      const selectedTrack = project.tracks.find((t) => t.id === st.selectedTrackId);
      drawGrid(gridCtx, {
        g,
        scrollLeft: v.scrollLeft,
        scrollTop: v.scrollTop,
        width: v.width,
        height: v.height,
        contentWidth: c.width,
        barBeats: meter.barBeats,
        beatUnit: meter.beatUnit,
        numerator: meter.numerator,
        tracks: [
          ...passive.map((t) => ({ id: t.id, notes: t.notes, colors: trackColorSet(t, project.tracks), passive: true, audible: audible.has(t.id) })),
          ...scope.map((t) => ({ id: t.id, notes: t.notes, colors: trackColorSet(t, project.tracks), passive: false, audible: audible.has(t.id) })),
        ],
        selected,
        playingBeat: playing ? beat : null,
        playbackStartBeats: startBeats,
        loop: project.loopRangeBeats ?? null,
        lock,
        ghost: v.ghost,
        ghostColor: selectedTrack ? token(trackColorSet(selectedTrack, project.tracks).color) : null,
        marquee: v.marquee,
        hoveredKey: v.hoverNote && !v.gesture ? noteKey(v.hoverNote) : null,
        labels: settings.noteLabels,
        motion,
        nameNote,
        token,
      });
      drawHoverName(gridCtx, g, c.width, st);
      if (v.badge && v.badge.until > performance.now()) {
        gridCtx.save();
        gridCtx.translate(-v.scrollLeft, -v.scrollTop);
        gridCtx.font = "600 11px system-ui, sans-serif";
        gridCtx.fillStyle = token("--theme-accent-primary");
        gridCtx.textAlign = "center";
        gridCtx.fillText("🔒 Scale Lock", v.badge.x, v.badge.y - 32);
        gridCtx.restore();
      }
    }
    const keysCtx = keysRef.current && setupCanvas(keysRef.current, KEYS_WIDTH, v.height);
    if (keysCtx) {
      const withSelection = new Set<number>();
      for (const r of v.selection) {
        const n = project.tracks.find((t) => t.id === r.trackId)?.notes[r.index];
        if (n) withSelection.add(n.pitch);
      }
      const sounding = new Map<number, string>();
      if (playing && settings.lightKeysDuringPlayback) {
        const ordered = [...project.tracks].sort((a, b) => (a.type === "melody" ? -1 : 0) - (b.type === "melody" ? -1 : 0));
        for (const t of ordered) {
          if (t.visible === false || !audible.has(t.id)) continue;
          for (const n of t.notes) {
            if (!sounding.has(n.pitch) && isNotePlaying(n, beat, startBeats)) sounding.set(n.pitch, token(trackColorSet(t, project.tracks).color));
          }
        }
      }
      drawKeys(keysCtx, {
        g,
        scrollTop: v.scrollTop,
        height: v.height,
        width: KEYS_WIDTH,
        lock,
        tonic: tonicOf(project.key),
        hovered: v.hoveredPitch,
        pressed: v.pressedKey,
        withSelection,
        sounding,
        nameNote,
        token,
      });
    }
    const rulerCtx = rulerRef.current && setupCanvas(rulerRef.current, v.width, RULER);
    if (rulerCtx) {
      drawRuler(rulerCtx, {
        g,
        scrollLeft: v.scrollLeft,
        width: v.width,
        height: RULER,
        numerator: meter.numerator,
        beatUnit: meter.beatUnit,
        barBeats: meter.barBeats,
        loop: project.loopRangeBeats ?? null,
        loopSelected: v.loopSelected,
        token,
      });
    }
    placePlayhead();
    placeLoopBrace(project.loopRangeBeats ?? null, g);
    placeScrollbars(c.width, c.height);
    laneRedraw.current?.();
  }, [store, content, clampScroll, playheadBeat, settings, nameNote, v]);

  const requestDraw = useCallback(() => {
    if (!frame.current) frame.current = requestAnimationFrame(draw);
  }, [draw]);
  const latestRequestDraw = useRef(requestDraw);
  latestRequestDraw.current = requestDraw;

  const laneRedraw = useRef<(() => void) | null>(null);

  const hBar = useRef<HTMLDivElement>(null);
  const vBar = useRef<HTMLDivElement>(null);
  function placeScrollbars(contentWidth: number, contentHeight: number) {
    const place = (bar: HTMLDivElement | null, view: number, content: number, scroll: number, horizontal: boolean) => {
      if (!bar) return;
      const track = horizontal ? bar.clientWidth : bar.clientHeight;
      const t = scrollThumb(view, content, scroll, track);
      bar.style.visibility = t.visible ? "visible" : "hidden";
      const thumb = bar.firstElementChild as HTMLElement | null;
      if (!thumb) return;
      if (horizontal) {
        thumb.style.width = `${t.length}px`;
        thumb.style.transform = `translateX(${t.offset}px)`;
      } else {
        thumb.style.height = `${t.length}px`;
        thumb.style.transform = `translateY(${t.offset}px)`;
      }
    };
    place(hBar.current, v.width, contentWidth, v.scrollLeft, true);
    place(vBar.current, v.height, contentHeight, v.scrollTop, false);
  }

  const onScrollbarDown = (horizontal: boolean) => (e: React.PointerEvent<HTMLDivElement>) => {
    if (e.button !== 0) return;
    e.preventDefault();
    e.stopPropagation();
    const bar = e.currentTarget;
    bar.setPointerCapture?.(e.pointerId);
    if (horizontal) suspendFollow();
    const move = (clientX: number, clientY: number) => {
      const r = bar.getBoundingClientRect();
      const c = content();
      const track = horizontal ? r.width : r.height;
      const view = horizontal ? v.width : v.height;
      const size = horizontal ? c.width : c.height;
      const thumb = scrollThumb(view, size, 0, track).length;
      const scroll = scrollFromThumb(horizontal ? clientX : clientY, horizontal ? r.left : r.top, thumb, track, Math.max(0, size - view));
      if (horizontal) v.scrollLeft = scroll;
      else v.scrollTop = scroll;
      requestDraw();
    };
    move(e.clientX, e.clientY);
    const onMove = (ev: PointerEvent) => move(ev.clientX, ev.clientY);
    const up = () => {
      window.removeEventListener("pointermove", onMove);
      window.removeEventListener("pointerup", up);
    };
    window.addEventListener("pointermove", onMove);
    window.addEventListener("pointerup", up);
  };

  // The name of the hovered note above it, when labels show on hover or the note is too small.
  function drawHoverName(ctx: CanvasRenderingContext2D, g: Geometry, contentWidth: number, st: PianoRollState) {
    const ref = v.hoverNote;
    if (!ref || v.gesture) return;
    const n = st.project.tracks.find((t) => t.id === ref.trackId)?.notes[ref.index];
    if (!n) return;
    const r = noteRect(g, n, contentWidth);
    if (!r) return;
    const black = isBlackKey(n.pitch);
    const labelled = settings.noteLabels === "on" && r.h >= 10 && r.w >= (black ? 18 : 11);
    if (labelled) return;
    const text = nameNote(n.pitch);
    ctx.save();
    ctx.translate(-v.scrollLeft, -v.scrollTop);
    ctx.font = "600 10.5px system-ui, sans-serif";
    const w = ctx.measureText(text).width + 10;
    const y = r.y - 22;
    ctx.fillStyle = tokens.current("--overlay-surface");
    ctx.strokeStyle = tokens.current("--menu-border");
    ctx.beginPath();
    ctx.roundRect(r.x, y, w, 18, 4);
    ctx.fill();
    ctx.stroke();
    ctx.fillStyle = tokens.current("--theme-text-primary");
    ctx.textBaseline = "middle";
    ctx.fillText(text, r.x + 5, y + 9);
    ctx.restore();
  }

  function placeLoopBrace(loop: { start: number; end: number } | null, g: Geometry) {
    const el = loopRef.current;
    if (!el) return;
    el.hidden = !loop || !(loop.end > loop.start);
    if (el.hidden || !loop) return;
    el.style.left = `${loop.start * g.pixelsPerBeat - v.scrollLeft}px`;
    el.style.width = `${Math.max(2, (loop.end - loop.start) * g.pixelsPerBeat)}px`;
    el.setAttribute("aria-label", `Loop range from beat ${loop.start.toFixed(2)} to ${loop.end.toFixed(2)}`);
  }

  function placePlayhead() {
    const el = playheadRef.current;
    if (!el) return;
    const g = geometry();
    const beat = playheadBeat();
    const x = Math.max(0, xOfBeat(g, beat) - 0.5) - v.scrollLeft;
    el.style.transform = `translateX(${x}px)`;
    el.style.opacity = beat < 0.01 ? "0.28" : "0.72";
    el.dataset.atStart = String(beat < 0.01);
  }

  // --- Selection -----------------------------------------------------------------------------

  const setSelection = useCallback(
    (refs: NoteRef[]) => {
      v.selection = refs;
      requestDraw();
      rerender();
    },
    [v, requestDraw],
  );

  // Drop references to tracks that left the editing scope.
  useEffect(() => {
    const ids = new Set([state.selectedTrackId, ...state.auxSelectedTrackIds]);
    const kept = v.selection.filter((r) => ids.has(r.trackId));
    if (kept.length !== v.selection.length) setSelection(kept);
  }, [state.selectedTrackId, state.auxSelectedTrackIds, setSelection, v]);

  // A selected track that no longer exists gives way to the first track.
  useEffect(() => {
    const st = store.getState();
    const tracks = st.project.tracks;
    if (tracks.length && !tracks.some((t) => t.id === st.selectedTrackId)) st.setSelectedTrackId(tracks[0].id);
  }, [store, state.trackIds, state.selectedTrackId]);

  // --- Viewport ------------------------------------------------------------------------------

  const setZoom = useCallback(
    (axis: "h" | "v", value: number, pointer?: { x: number; y: number }) => {
      const st = store.getState();
      if (axis === "h") {
        const z = clampHZoom(value);
        if (z === v.hZoom) return;
        const g0 = geometry();
        let offset: number;
        if (pointer) offset = Math.min(v.width, Math.max(0, pointer.x));
        else {
          const sel = v.selection.flatMap((r) => {
            const n = st.project.tracks.find((t) => t.id === r.trackId)?.notes[r.index];
            return n ? [n] : [];
          });
          const inView = (b: number) => xOfBeat(g0, b) >= v.scrollLeft && xOfBeat(g0, b) <= v.scrollLeft + v.width;
          const mid = sel.length ? (Math.min(...sel.map((n) => n.start)) + Math.max(...sel.map((n) => n.start + n.duration))) / 2 : null;
          const ph = playheadBeat();
          const b = mid !== null && inView(mid) ? mid : inView(ph) ? ph : (v.scrollLeft + v.width / 2) / g0.pixelsPerBeat;
          offset = xOfBeat(g0, b) - v.scrollLeft;
        }
        const anchorBeat = (v.scrollLeft + offset) / g0.pixelsPerBeat;
        v.hZoom = z;
        const c = content();
        v.scrollLeft = anchoredScrollLeft(anchorBeat, offset, c.g.pixelsPerBeat, c.width - v.width);
      } else {
        const z = clampVZoom(value);
        if (z === v.vZoom) return;
        const g0 = geometry();
        const offset = pointer ? Math.min(v.height, Math.max(0, pointer.y)) : v.height / 2;
        const anchorPitch = pitchAtOffset(v.scrollTop, offset, g0.rowHeight);
        v.vZoom = z;
        const c = content();
        v.scrollTop = anchoredScrollTop(anchorPitch, offset, c.g.rowHeight, c.height - v.height);
      }
      v.userZoomed = true;
      requestDraw();
    },
    [store, geometry, content, playheadBeat, requestDraw, v],
  );

  const resetView = useCallback(() => {
    v.vZoom = V_ZOOM.initial;
    v.hZoom = H_ZOOM.initial;
    v.userZoomed = false;
    v.scrollTop = resetScrollTop(geometry().rowHeight, v.height);
    v.scrollLeft = 0;
    requestDraw();
    rerender();
  }, [geometry, requestDraw, v]);

  const glide = useRef<{ raf: number; finish: () => void } | null>(null);
  const endGlide = useCallback(() => {
    const gl = glide.current;
    if (!gl) return;
    glide.current = null;
    cancelAnimationFrame(gl.raf);
    gl.finish();
  }, []);

  const fit = useCallback(
    (withGlide: boolean) => {
      endGlide();
      const st = store.getState();
      const visible = st.project.tracks.filter((t) => t.visible !== false);
      const notes = visible.flatMap((t) => t.notes);
      const melody = st.project.tracks.find((t) => t.type === "melody");
      const { barBeats } = meterOf(st.project.timeSignature);
      const h = Math.max(v.height + RULER, 160);
      const target = fitToNotes({ notes, melodyPitches: melody?.notes.map((n) => n.pitch) ?? [], usableHeight: h, barBeats, viewWidth: v.width });
      if (!target) {
        resetView();
        return;
      }
      const apply = () => {
        v.hZoom = target.horizontalZoom;
        v.vZoom = target.verticalZoom;
        v.scrollLeft = target.scrollLeft;
        v.scrollTop = target.scrollTop;
        requestDraw();
        rerender();
      };
      const reduced = typeof matchMedia === "function" && matchMedia("(prefers-reduced-motion: reduce)").matches;
      if (!withGlide || reduced || live.current.props.isTransportPlaying || !v.width) {
        apply();
        return;
      }
      const from = { beats: visibleSpanBeats(barBeats, v.hZoom), rows: v.height / (16 * v.vZoom), left: v.scrollLeft / geometry().pixelsPerBeat, top: v.scrollTop / (16 * v.vZoom) };
      const to = {
        beats: visibleSpanBeats(barBeats, target.horizontalZoom),
        rows: v.height / (16 * target.verticalZoom),
        left: target.scrollLeft / makeGeometry(v.width, barBeats, target.horizontalZoom, 1).pixelsPerBeat,
        top: target.scrollTop / (16 * target.verticalZoom),
      };
      const t0 = performance.now();
      const step = () => {
        const t = Math.min(1, (performance.now() - t0) / 220);
        const e = 1 - (1 - t) ** 3;
        const lerp = (a: number, b: number) => a + (b - a) * e;
        v.hZoom = clampHZoom((6 * barBeats) / lerp(from.beats, to.beats));
        v.vZoom = clampVZoom(v.height / (16 * lerp(from.rows, to.rows)));
        v.scrollLeft = lerp(from.left, to.left) * geometry().pixelsPerBeat;
        v.scrollTop = lerp(from.top, to.top) * 16 * v.vZoom;
        draw();
        if (t >= 1) endGlide();
        else if (glide.current) glide.current.raf = requestAnimationFrame(step);
      };
      glide.current = { raf: requestAnimationFrame(step), finish: apply };
    },
    [store, endGlide, resetView, requestDraw, geometry, draw, v],
  );

  // Pressing anything during a glide ends it at its target.
  useEffect(() => {
    const stop = () => endGlide();
    window.addEventListener("pointerdown", stop, true);
    window.addEventListener("wheel", stop, true);
    window.addEventListener("keydown", stop, true);
    return () => {
      window.removeEventListener("pointerdown", stop, true);
      window.removeEventListener("wheel", stop, true);
      window.removeEventListener("keydown", stop, true);
    };
  }, [endGlide]);

  // Measure the grid box; the first measurement of this mount places the view. The effect runs
  // again when its callbacks change, which must not undo a fit made since.
  const placed = useRef(false);
  useLayoutEffect(() => {
    const box = boxRef.current;
    if (!box) return;
    tokens.current = resolveTokens(containerRef.current);
    const measure = () => {
      const r = box.getBoundingClientRect();
      v.width = Math.max(1, Math.floor(r.width));
      v.height = Math.max(1, Math.floor(r.height));
      if (!placed.current && r.height > 100) {
        placed.current = true;
        resetView();
      }
      draw();
    };
    measure();
    const timer = setTimeout(() => {
      if (!placed.current) {
        placed.current = true;
        resetView();
      }
    }, 500);
    const ro = typeof ResizeObserver === "function" ? new ResizeObserver(measure) : null;
    ro?.observe(box);
    window.addEventListener("resize", measure);
    return () => {
      clearTimeout(timer);
      ro?.disconnect();
      window.removeEventListener("resize", measure);
    };
  }, [draw, resetView, v]);

  // Requests from the store: a viewport reset and a fit with a glide.
  const lastReset = useRef(state.viewportResetNonce);
  useEffect(() => {
    if (state.viewportResetNonce === lastReset.current) return;
    lastReset.current = state.viewportResetNonce;
    v.userZoomed = false;
    if (store.getState().project.tracks.some((t) => t.notes.length)) fit(false);
    else resetView();
  }, [state.viewportResetNonce, store, fit, resetView, v]);

  useEffect(() => {
    if (!state.triggerFitToNotes) return;
    fit(true);
    store.getState().setTriggerFitToNotes(false);
  }, [state.triggerFitToNotes, store, fit]);

  // A change of the selected track from outside the grid places the view unless the user zoomed.
  const ownArm = useRef(false);
  const lastTrack = useRef(state.selectedTrackId);
  useEffect(() => {
    if (state.selectedTrackId === lastTrack.current) return;
    lastTrack.current = state.selectedTrackId;
    if (ownArm.current) {
      ownArm.current = false;
      return;
    }
    if (v.userZoomed) return;
    const t = store.getState().project.tracks.find((x) => x.id === state.selectedTrackId);
    if (t && t.notes.length) fit(false);
    else resetView();
  }, [state.selectedTrackId, store, fit, resetView, v]);

  // When every track becomes empty and the user has not zoomed, rows go back to the start height.
  useEffect(() => {
    if (!state.allEmpty || v.userZoomed) return;
    v.vZoom = V_ZOOM.initial;
    v.scrollTop = resetScrollTop(geometry().rowHeight, v.height);
    requestDraw();
  }, [state.allEmpty, geometry, requestDraw, v]);

  // Redraw on every store change and on the playhead.
  useEffect(() => {
    requestDraw();
  }, [state, props.isTransportPlaying, props.playbackStartBeats, settings.noteLabels, requestDraw]);
  useEffect(() => store.subscribe(requestDraw), [store, requestDraw]);

  // Freshly generated notes enter, chord changes settle: each request raises its nonce. Bound
  // once per mount: a re-render in the middle of an entry must not stop its frames.
  useEffect(() => {
    const seen = { appear: store.getState().noteAppear?.nonce ?? 0, settle: store.getState().noteSettle?.nonce ?? 0 };
    const unsubscribe = store.subscribe(() => {
      const st = store.getState();
      const appear = st.noteAppear;
      const settle = st.noteSettle;
      const now = performance.now();
      if (appear && appear.nonce !== seen.appear) {
        seen.appear = appear.nonce;
        const span = appear.nonce ? startSpan(st.project.tracks as unknown as Parameters<typeof startSpan>[0], appear.trackIds) : null;
        const visibleBeats = (6 * meterOf(st.project.timeSignature).barBeats) / v.hZoom;
        v.appear = span && animationsOn()
          ? { trackIds: new Set(appear.trackIds), start: now, s0: span.minStart, s1: appearWindowEnd(span.minStart, span.maxStart, visibleBeats) }
          : null;
      }
      if (settle && settle.nonce !== seen.settle) {
        seen.settle = settle.nonce;
        v.settle = settle.nonce && settle.keys.length && animationsOn() ? { keys: new Set(settle.keys), start: now } : null;
      }
      if (v.appear || v.settle) animate();
    });
    // Frames for as long as a mark lasts.
    let raf = 0;
    function animate() {
      if (raf) return;
      const tick = () => {
        raf = 0;
        latestRequestDraw.current();
        if (v.appear || v.settle) raf = requestAnimationFrame(tick);
      };
      raf = requestAnimationFrame(tick);
    }
    return () => {
      unsubscribe();
      if (raf) cancelAnimationFrame(raf);
    };
  }, [store, v]);

  useEffect(() => {
    const onPlayhead = () => {
      const playing = !!live.current.props.isTransportPlaying;
      const g = geometry();
      const beat = playheadBeat();
      const x = xOfBeat(g, beat);
      if (!playing) {
        v.follow = { previousBeat: beat, latched: false };
        v.followSuspended = false;
        const next = revealPlayhead(x, v.scrollLeft, v.width);
        if (next !== null) v.scrollLeft = next;
        requestDraw();
        return;
      }
      if (!v.followSuspended) {
        const next = followPlayhead(settings.playheadFollowMode, v.follow, x, beat, v.scrollLeft, v.width);
        if (next !== null && Math.abs(next - v.scrollLeft) > 0.5) {
          v.scrollLeft = next;
          requestDraw();
          return;
        }
      }
      placePlayhead();
      requestDraw();
    };
    if (props.playheadSeconds !== undefined) {
      onPlayhead();
      return;
    }
    return subscribePlayhead(onPlayhead);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [props.playheadSeconds, geometry, playheadBeat, requestDraw, settings.playheadFollowMode, v]);

  // --- Editing helpers -----------------------------------------------------------------------

  const notesByTrack = (): NotesByTrack => {
    const out: NotesByTrack = {};
    for (const t of store.getState().project.tracks) out[t.id] = t.notes;
    return out;
  };

  const scopeNotes = (): TrackNotes[] => scopeTracks(store.getState()).scope.map((t) => ({ trackId: t.id, notes: t.notes }));

  const write = (lists: TrackNotes[]) => {
    if (lists.length) store.getState().setNotesForTracks(lists);
  };

  const lockSet = () => {
    const st = store.getState();
    return scaleLockPitchClasses(st.scaleLockEnabled, st.project.key, st.project.scale);
  };

  const instrumentOf = (trackId: string) => store.getState().project.tracks.find((t) => t.id === trackId)?.instrument ?? "piano";

  const hear = (pitch: number, trackId: string, evenWhilePlaying = false) => {
    const p = live.current.props;
    if (!settings.hearNotesWhileEditing) return;
    if (p.isTransportPlaying && !evenWhilePlaying) return;
    p.onPreviewNote?.(pitch, instrumentOf(trackId));
  };

  const suspendFollow = () => {
    if (live.current.props.isTransportPlaying) v.followSuspended = true;
  };

  const toContent = (clientX: number, clientY: number) => {
    const r = boxRef.current!.getBoundingClientRect();
    return { x: clientX - r.left + v.scrollLeft, y: clientY - r.top + v.scrollTop, vx: clientX - r.left, vy: clientY - r.top };
  };

  const selectedNoteLength = () => newNoteLength(live.current.noteLength, v.lastResized, live.current.snap);

  const seekTo = (beat: number) => {
    v.followSuspended = false;
    live.current.props.onSeek?.((beat * 60) / tempoOf(store.getState().project));
  };

  // --- Pointer gestures on the grid ----------------------------------------------------------

  const updateGhost = (cx: number, cy: number, alt: boolean) => {
    const st = store.getState();
    const g = geometry();
    v.hoveredPitch = pitchAtY(g, cy);
    const track = st.project.tracks.find((t) => t.id === st.selectedTrackId);
    const over = hitTest(g, scopeNotes(), cx, cy);
    const c = content();
    const start = alt ? beatAtX(g, cx) : placeStart(beatAtX(g, cx), live.current.snap);
    const pitch = pitchAtY(g, cy);
    if (!track || over || (!live.current.paintMode && v.selection.length) || !allowedPitch(lockSet(), pitch) || xOfBeat(g, start) >= c.width) v.ghost = null;
    else v.ghost = noteRect(g, { pitch, start, duration: selectedNoteLength() }, c.width);
    requestDraw();
  };

  const runGestureMove = (clientX: number, clientY: number, mods: { alt: boolean; meta: boolean; shift: boolean }) => {
    const ge = v.gesture;
    if (!ge) return;
    const st = store.getState();
    const g = geometry();
    const p = toContent(clientX, clientY);
    if (ge.kind === "pending-click") {
      if (!ge.marquee && Math.hypot(clientX - ge.sx, clientY - ge.sy) >= DRAG_THRESHOLD) {
        ge.marquee = true;
        ge.note = null;
        ge.refusal = null;
        ge.marqueeBase ??= null;
      }
      if (ge.marquee) {
        const c = content();
        const x = Math.min(c.width, Math.max(0, p.x));
        const y = Math.min(c.height, Math.max(0, p.y));
        v.marquee = { x: Math.min(ge.cx, x), y: Math.min(ge.cy, y), w: Math.abs(x - ge.cx), h: Math.abs(y - ge.cy) };
        const hits = marqueeHits(g, scopeNotes(), v.marquee);
        const base = ge.marqueeBase ?? [];
        v.selection = [...base, ...hits.filter((h) => !hasRef(base, h))];
        requestDraw();
      }
      return;
    }
    if (ge.kind === "note") {
      if (!ge.dragging) {
        if (Math.hypot(clientX - ge.sx, clientY - ge.sy) < DRAG_THRESHOLD) return;
        ge.dragging = true;
        if (ge.type === "move" && ge.duplicate) {
          const copies = appendCopies(ge.start, ge.refs);
          write(copies);
          for (const c of copies) ge.start[c.trackId] = c.notes;
        }
        gestures.beginEditGesture();
      }
      const dBeats = beatAtX(g, p.x) - ge.pointerBeat;
      if (ge.type === "move") {
        const dPitch = dragPitchAtY(g, p.y) - ge.pointerPitch;
        const bypass = mods.meta || (mods.alt && !ge.duplicate);
        const snapped = bypass ? dBeats : snapMoveOffset(dBeats, live.current.snap);
        if (mods.shift) {
          if (!ge.axis) {
            const hx = Math.abs(dBeats) * g.pixelsPerBeat;
            const vy = Math.abs(dPitch) * g.rowHeight;
            if (Math.max(hx, vy) >= 3) ge.axis = hx >= vy ? "time" : "pitch";
          }
        } else ge.axis = null;
        const lists = moveNotes(ge.start, ge.refs, snapped, dPitch, ge.axis, lockSet());
        write(lists);
        const src = lists.find((l) => l.trackId === ge.sourceRef.trackId)?.notes[ge.sourceRef.index];
        if (src && src.pitch !== ge.lastPitch) {
          ge.lastPitch = src.pitch;
          hear(src.pitch, ge.sourceRef.trackId, true);
        }
      } else {
        const bypass = mods.alt || mods.meta;
        const lists = resizeNotes(ge.start, ge.refs, dBeats, ge.edge, bypass ? null : live.current.snap);
        write(lists);
        ge.lastLength = lists.find((l) => l.trackId === ge.sourceRef.trackId)?.notes[ge.sourceRef.index]?.duration ?? ge.lastLength;
      }
      return;
    }
    if (ge.kind === "paint") {
      if (!ge.dragged && Math.hypot(clientX - ge.sx, clientY - ge.sy) < DRAG_THRESHOLD) return;
      ge.dragged = true;
      const length = paintLength(beatAtX(g, p.x), ge.anchor, live.current.snap, mods.alt || mods.meta);
      ge.note = { ...ge.note, duration: length };
      st.setNotes(ge.trackId, paintInto(ge.base, ge.note));
      v.hoveredPitch = ge.pitch;
      return;
    }
    if (ge.kind === "pan") {
      const c = content();
      v.scrollLeft = Math.min(Math.max(0, c.width - v.width), Math.max(0, ge.left - (clientX - ge.sx)));
      if (!ge.timeOnly) v.scrollTop = Math.min(Math.max(0, c.height - v.height), Math.max(0, ge.top - (clientY - ge.sy)));
      requestDraw();
      return;
    }
    if (ge.kind === "scrub") {
      if (live.current.props.isTransportPlaying) return;
      const beat = beatAtX(g, p.x);
      seekTo(beat);
      audition(beat, ge);
      return;
    }
    if (ge.kind === "loop") {
      if (!ge.dragged && Math.abs(clientX - ge.sx) < 3) return;
      ge.dragged = true;
      const beat = gridSnap(beatAtX(g, p.x), live.current.snap);
      if (ge.mode === "move" && ge.original) {
        const len = ge.original.end - ge.original.start;
        const start = Math.max(0, gridSnap(ge.original.start + (beatAtX(g, p.x) - ge.pointerBeat), live.current.snap));
        st.setLoopRangeBeats({ start, end: start + len });
      } else st.setLoopRangeBeats(loopRangeFrom(ge.anchor, beat));
    }
  };

  const audition = (beat: number, ge: { auditioned: string }) => {
    const st = store.getState();
    const audible = audibleTrackIds(st.project.tracks);
    const under = notesUnderBeat(
      st.project.tracks.filter((t) => audible.has(t.id)),
      beat,
    );
    const text = under.map((u) => `${u.pitch}:${u.instrument}`).join(",");
    if (!under.length) {
      ge.auditioned = "";
      return;
    }
    if (text === ge.auditioned) return;
    ge.auditioned = text;
    for (const u of under) live.current.props.onPreviewNote?.(u.pitch, u.instrument);
  };

  const endGesture = () => {
    const ge = v.gesture;
    v.gesture = null;
    stopAutoScroll();
    if (!ge) return;
    const st = store.getState();
    if (ge.kind === "pending-click") {
      v.marquee = null;
      if (!ge.marquee) {
        if (ge.note) {
          const track = st.project.tracks.find((t) => t.id === st.selectedTrackId);
          if (track) {
            st.setNotes(track.id, [...track.notes, ge.note]);
            v.lastAdded = { pitch: ge.note.pitch, start: ge.note.start, at: performance.now(), marked: false };
            setSelection([]);
            if (live.current.props.isTransportPlaying) live.current.props.onScheduleNoteLive?.(ge.note);
            else hear(ge.note.pitch, track.id);
          }
        } else if (ge.refusal) showBadge(ge.refusal.x, ge.refusal.y);
      }
      rerender();
    } else if (ge.kind === "note") {
      if (ge.dragging) {
        gestures.endEditGesture();
        if (ge.type === "resize" && ge.lastLength !== null) v.lastResized = ge.lastLength;
      } else if (ge.deselectOnClick) setSelection(v.selection.filter((r) => !(r.trackId === ge.sourceRef.trackId && r.index === ge.sourceRef.index)));
    } else if (ge.kind === "paint") {
      gestures.endEditGesture();
      if (live.current.props.isTransportPlaying) live.current.props.onScheduleNoteLive?.(ge.note);
    } else if (ge.kind === "pan") {
      document.documentElement.classList.remove("prv-panning");
    } else if (ge.kind === "loop") {
      if (!ge.dragged && ge.mode === "create") seekTo(magneticSnap(ge.anchor, geometry().pixelsPerBeat, meterOf(st.project.timeSignature).barBeats));
      else {
        v.loopSelected = true;
      }
    }
    requestDraw();
  };

  const showBadge = (x: number, y: number) => {
    v.badge = { x, y, until: performance.now() + 2000 };
    requestDraw();
    setTimeout(requestDraw, 2010);
  };

  // Automatic scrolling while a drag reaches an edge of the view.
  const stopAutoScroll = () => {
    if (v.autoScroll) cancelAnimationFrame(v.autoScroll.raf);
    v.autoScroll = null;
  };
  const autoScrollSpeed = (pos: number, size: number) => {
    const zone = 24;
    let d = 0;
    if (pos < zone) d = pos - zone;
    else if (pos > size - zone) d = pos - (size - zone);
    if (d === 0) return 0;
    return Math.sign(d) * Math.min(2400, 300 * (Math.abs(d) / zone) ** 2);
  };
  const tickAutoScroll = () => {
    const a = v.autoScroll;
    const ptr = v.pointer;
    const ge = v.gesture;
    if (!a || !ptr || !ge || !boxRef.current) return stopAutoScroll();
    const active = (ge.kind === "note" && ge.dragging) || (ge.kind === "pending-click" && ge.marquee) || (ge.kind === "paint" && ge.dragged);
    const r = boxRef.current.getBoundingClientRect();
    const sx = autoScrollSpeed(ptr.x - r.left, r.width);
    const sy = autoScrollSpeed(ptr.y - r.top, r.height);
    const now = performance.now();
    if (!active || (sx === 0 && sy === 0) || !(ptr.buttons & 1)) return stopAutoScroll();
    const dt = Math.min(0.05, (now - a.last) / 1000);
    a.last = now;
    if (now - a.since >= 50) {
      const before = { l: v.scrollLeft, t: v.scrollTop };
      v.scrollLeft += sx * dt;
      v.scrollTop += sy * dt;
      clampScroll();
      if (Math.abs(v.scrollLeft - before.l) >= 0.5 || Math.abs(v.scrollTop - before.t) >= 0.5) {
        runGestureMove(ptr.x, ptr.y, ptr);
        requestDraw();
      }
    }
    a.raf = requestAnimationFrame(tickAutoScroll);
  };

  useEffect(() => {
    const move = (e: PointerEvent) => {
      v.pointer = { x: e.clientX, y: e.clientY, alt: e.altKey, meta: e.metaKey, ctrl: e.ctrlKey, shift: e.shiftKey, buttons: e.buttons };
      const ge = v.gesture;
      if (!ge) return;
      if (ge.kind === "paint" && !(e.buttons & 1)) return endGesture();
      e.preventDefault();
      runGestureMove(e.clientX, e.clientY, { alt: e.altKey, meta: e.metaKey, shift: e.shiftKey });
      if (!v.autoScroll && ge.kind !== "pan" && ge.kind !== "scrub" && ge.kind !== "loop") {
        const now = performance.now();
        v.autoScroll = { raf: requestAnimationFrame(tickAutoScroll), since: now, last: now };
      }
    };
    const up = () => endGesture();
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
    window.addEventListener("pointercancel", up);
    return () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
      window.removeEventListener("pointercancel", up);
    };
  });

  const startPan = (e: React.PointerEvent, timeOnly: boolean) => {
    e.preventDefault();
    e.stopPropagation();
    endGesture();
    v.gesture = { kind: "pan", sx: e.clientX, sy: e.clientY, left: v.scrollLeft, top: v.scrollTop, timeOnly };
    v.ghost = null;
    suspendFollow();
    document.documentElement.classList.add("prv-panning");
  };

  const isPanPress = (e: React.PointerEvent) =>
    e.button === 1 || (e.button === 0 && e.altKey && (IS_MAC ? e.metaKey && !e.ctrlKey : e.ctrlKey && !e.metaKey));

  const onShellPointerDownCapture = (e: React.PointerEvent) => {
    if (isPanPress(e)) startPan(e, false);
  };

  const onGridPointerDown = (e: React.PointerEvent<HTMLCanvasElement>) => {
    if (e.button !== 0 || v.gesture) return;
    if (IS_MAC && e.ctrlKey) return;
    const st = store.getState();
    const g = geometry();
    const p = toContent(e.clientX, e.clientY);
    suspendFollow();
    setMenu(null);
    const ctrl = IS_MAC ? e.metaKey : e.ctrlKey;
    // The band just under the ruler seeks like the ruler.
    if (p.vy < seekBandHeight(g.rowHeight, v.scrollTop)) {
      rulerPress(e, p.x, false);
      return;
    }
    const hit = hitTest(g, scopeNotes(), p.x, p.y);
    const paint = live.current.paintMode;
    if (hit) {
      const note = st.project.tracks.find((t) => t.id === hit.ref.trackId)!.notes[hit.ref.index];
      if (paint) {
        if (e.detail >= 2) return;
        if (hit.ref.trackId !== st.selectedTrackId) {
          ownArm.current = true;
          st.armTrack(hit.ref.trackId);
        }
        deleteOne(hit.ref);
        return;
      }
      if (ctrl) {
        setSelection(toggleRefs(v.selection, [hit.ref]));
        return;
      }
      const la = v.lastAdded;
      if (e.detail === 2 && la && performance.now() - la.at <= 600 && la.pitch === note.pitch && la.start === note.start) {
        la.marked = true;
        return;
      }
      if (hit.ref.trackId !== st.selectedTrackId) {
        ownArm.current = true;
        st.armTrack(hit.ref.trackId);
      }
      const already = hasRef(v.selection, hit.ref);
      if (e.shiftKey) {
        if (!already) setSelection([...v.selection, hit.ref]);
      } else if (!already) setSelection([hit.ref]);
      const type = hit.part === "move" ? "move" : "resize";
      v.gesture = {
        kind: "note",
        type,
        sourceRef: hit.ref,
        refs: v.selection,
        start: notesByTrack(),
        pointerBeat: beatAtX(g, p.x),
        pointerPitch: dragPitchAtY(g, p.y),
        edge: hit.part === "left" ? "left" : "right",
        sx: e.clientX,
        sy: e.clientY,
        duplicate: type === "move" && e.altKey,
        deselectOnClick: e.shiftKey && already,
        dragging: false,
        axis: null,
        lastPitch: note.pitch,
        lastLength: null,
      };
      v.ghost = null;
      requestDraw();
      return;
    }
    // Empty grid.
    if (ctrl) {
      const beat = beatAtX(g, p.x);
      const pitch = pitchAtY(g, p.y);
      const other = st.project.tracks.find(
        (t) => t.visible !== false && t.id !== st.selectedTrackId && t.notes.some((n) => n.pitch === pitch && n.start <= beat && beat < n.start + n.duration),
      );
      if (other) st.setSelectedTrackId(other.id);
      else if (!paint) v.gesture = { kind: "pending-click", sx: e.clientX, sy: e.clientY, cx: p.x, cy: p.y, note: null, refusal: null, marqueeBase: [...v.selection], marquee: false };
      return;
    }
    const pitch = pitchAtY(g, p.y);
    const refused = !allowedPitch(lockSet(), pitch);
    if (paint) {
      if (e.detail >= 2) return;
      if (refused) {
        showBadge(p.x, p.y);
        return;
      }
      const track = st.project.tracks.find((t) => t.id === st.selectedTrackId);
      if (!track) return;
      const start = e.altKey ? beatAtX(g, p.x) : placeStart(beatAtX(g, p.x), live.current.snap);
      const note: Note = { pitch, start, duration: selectedNoteLength(), velocity: 0.9 };
      gestures.beginEditGesture();
      st.setNotes(track.id, paintInto(track.notes, note));
      setSelection([]);
      if (!live.current.props.isTransportPlaying) hear(pitch, track.id);
      v.gesture = { kind: "paint", trackId: track.id, anchor: start, pitch, base: track.notes, sx: e.clientX, sy: e.clientY, dragged: false, note };
      return;
    }
    if (v.selection.length) {
      const base = e.shiftKey ? [...v.selection] : [];
      if (!e.shiftKey) setSelection([]);
      v.gesture = { kind: "pending-click", sx: e.clientX, sy: e.clientY, cx: p.x, cy: p.y, note: null, refusal: null, marqueeBase: base, marquee: false };
      return;
    }
    const start = e.altKey ? beatAtX(g, p.x) : placeStart(beatAtX(g, p.x), live.current.snap);
    v.gesture = {
      kind: "pending-click",
      sx: e.clientX,
      sy: e.clientY,
      cx: p.x,
      cy: p.y,
      note: refused ? null : { pitch, start, duration: selectedNoteLength(), velocity: 0.9 },
      refusal: refused ? { x: p.x, y: p.y } : null,
      marqueeBase: null,
      marquee: false,
    };
  };

  const deleteOne = (ref: NoteRef) => {
    write(deleteRefs(notesByTrack(), [ref]));
    setSelection(shiftRefsAfterDelete(v.selection, ref));
  };

  const onGridDoubleClick = (e: React.MouseEvent) => {
    if (live.current.paintMode) return;
    const p = toContent(e.clientX, e.clientY);
    const hit = hitTest(geometry(), scopeNotes(), p.x, p.y);
    if (!hit) return;
    if (v.lastAdded?.marked) {
      v.lastAdded = null;
      return;
    }
    v.gesture = null;
    deleteOne(hit.ref);
  };

  const onGridHover = (e: React.PointerEvent) => {
    if (v.gesture) return;
    const p = toContent(e.clientX, e.clientY);
    updateGhost(p.x, p.y, e.altKey);
    const hit = hitTest(geometry(), scopeNotes(), p.x, p.y);
    const key = hit ? noteKey(hit.ref) : null;
    if (key !== (v.hoverNote ? noteKey(v.hoverNote) : null)) {
      v.hoverNote = hit?.ref ?? null;
      requestDraw();
    }
    const canvas = gridRef.current!;
    // In paint mode a press on a note erases it and a press elsewhere paints (the cursor stays
    // while the gesture runs, as hovering is not followed then).
    const paintCursor = hit ? "var(--theme-cursor-erase)" : "var(--theme-cursor-paint)";
    canvas.style.cursor = live.current.paintMode ? paintCursor : hit ? (hit.part === "move" ? "grab" : "ew-resize") : "default";
  };

  const onGridLeave = () => {
    v.ghost = null;
    v.hoverNote = null;
    v.hoveredPitch = null;
    requestDraw();
  };

  // --- Wheel ---------------------------------------------------------------------------------

  useEffect(() => {
    const box = boxRef.current?.parentElement;
    if (!box) return;
    const onWheel = (e: WheelEvent) => {
      // Browsers also report a trackpad pinch as a wheel turn with Ctrl held.
      const ctrl = IS_MAC ? e.metaKey || e.ctrlKey : e.ctrlKey;
      const r = boxRef.current!.getBoundingClientRect();
      if (ctrl) {
        e.preventDefault();
        const f = wheelZoomFactor(e.deltaY, e.deltaMode);
        if (e.altKey) setZoom("v", v.vZoom * f, { x: e.clientX - r.left, y: e.clientY - r.top });
        else setZoom("h", v.hZoom * f, { x: e.clientX - r.left, y: e.clientY - r.top });
        return;
      }
      e.preventDefault();
      const line = e.deltaMode === 1 ? 16 : 1;
      if (Math.abs(e.deltaX) > Math.abs(e.deltaY) || e.shiftKey) {
        const before = v.scrollLeft;
        v.scrollLeft += (Math.abs(e.deltaX) > 0.5 ? e.deltaX : e.deltaY) * line;
        clampScroll();
        if (v.scrollLeft !== before) suspendFollow();
      } else {
        v.scrollTop += e.deltaY * line;
        clampScroll();
      }
      requestDraw();
    };
    // A trackpad pinch (WebKit's gesture events) scales the horizontal zoom it started from.
    let pinchFrom: number | null = null;
    type Pinch = Event & { scale?: number; clientX?: number; clientY?: number };
    const onPinchStart = (e: Event) => {
      e.preventDefault();
      pinchFrom = v.hZoom;
    };
    const onPinch = (e: Pinch) => {
      e.preventDefault();
      if (typeof e.scale !== "number" || !Number.isFinite(e.scale)) return;
      if (pinchFrom === null) pinchFrom = v.hZoom;
      const r = boxRef.current!.getBoundingClientRect();
      setZoom("h", pinchFrom * e.scale, { x: (e.clientX ?? r.left + r.width / 2) - r.left, y: (e.clientY ?? r.top) - r.top });
    };
    const onPinchEnd = (e: Event) => {
      e.preventDefault();
      pinchFrom = null;
    };
    box.addEventListener("wheel", onWheel, { passive: false });
    box.addEventListener("gesturestart", onPinchStart);
    box.addEventListener("gesturechange", onPinch);
    box.addEventListener("gestureend", onPinchEnd);
    return () => {
      box.removeEventListener("wheel", onWheel);
      box.removeEventListener("gesturestart", onPinchStart);
      box.removeEventListener("gesturechange", onPinch);
      box.removeEventListener("gestureend", onPinchEnd);
    };
  });

  // --- Ruler ---------------------------------------------------------------------------------

  const rulerPress = (e: React.PointerEvent, x: number, inRuler: boolean, y = 99) => {
    const st = store.getState();
    const g = geometry();
    const beat = beatAtX(g, x);
    const loop = st.project.loopRangeBeats;
    if (inRuler && y <= 16) {
      if (loop && loop.end > loop.start) {
        const ls = xOfBeat(g, loop.start);
        const le = xOfBeat(g, loop.end);
        if (Math.abs(x - ls) <= 5) {
          v.loopSelected = true;
          v.gesture = { kind: "loop", mode: "resize-start", anchor: loop.end, pointerBeat: beat, sx: e.clientX, original: loop, dragged: false };
          return;
        }
        if (Math.abs(x - le) <= 5) {
          v.loopSelected = true;
          v.gesture = { kind: "loop", mode: "resize-end", anchor: loop.start, pointerBeat: beat, sx: e.clientX, original: loop, dragged: false };
          return;
        }
        if (x > ls && x < le) {
          v.loopSelected = true;
          v.gesture = { kind: "loop", mode: "move", anchor: loop.start, pointerBeat: beat, sx: e.clientX, original: loop, dragged: false };
          requestDraw();
          return;
        }
      }
      v.loopSelected = false;
      v.gesture = { kind: "loop", mode: "create", anchor: gridSnap(beat, live.current.snap), pointerBeat: beat, sx: e.clientX, original: null, dragged: false };
      return;
    }
    const { barBeats } = meterOf(st.project.timeSignature);
    seekTo(e.altKey ? beat : magneticSnap(beat, g.pixelsPerBeat, barBeats));
    const ge = { kind: "scrub" as const, lastBeat: beat, auditioned: "" };
    if (!live.current.props.isTransportPlaying) {
      audition(beat, ge);
      v.gesture = ge;
    }
  };

  const onRulerPointerDown = (e: React.PointerEvent<HTMLCanvasElement>) => {
    if (e.button !== 0) return;
    const r = e.currentTarget.getBoundingClientRect();
    rulerPress(e, e.clientX - r.left + v.scrollLeft, true, e.clientY - r.top);
  };

  const onRulerContextMenu = (e: React.MouseEvent<HTMLCanvasElement>) => {
    e.preventDefault();
    const st = store.getState();
    const loop = st.project.loopRangeBeats;
    if (!loop) return;
    const r = e.currentTarget.getBoundingClientRect();
    const g = geometry();
    const x = e.clientX - r.left + v.scrollLeft;
    if (x < xOfBeat(g, loop.start) - 5 || x > xOfBeat(g, loop.end) + 5 || e.clientY - r.top > 16) return;
    v.loopSelected = true;
    requestDraw();
    setMenu({
      label: "Loop range actions",
      x: e.clientX,
      y: e.clientY,
      minWidth: 176,
      items: [
        {
          label: "Clear loop selection",
          danger: true,
          action: () => {
            store.getState().setLoopRangeBeats(undefined);
            v.loopSelected = false;
            requestDraw();
          },
        },
      ],
    });
  };

  // --- Keys lane -----------------------------------------------------------------------------

  const heldPreview = useRef<number | null>(null);
  const releaseHeld = () => {
    if (heldPreview.current !== null) live.current.props.onReleasePreviewNote?.(heldPreview.current);
    heldPreview.current = null;
    v.pressedKey = null;
    requestDraw();
  };
  const keyPitchAt = (e: React.PointerEvent<HTMLCanvasElement>) => {
    const r = e.currentTarget.getBoundingClientRect();
    return pitchAtY(geometry(), e.clientY - r.top + v.scrollTop);
  };
  const soundKey = (pitch: number) => {
    const st = store.getState();
    const instrument = instrumentOf(st.selectedTrackId);
    const p = live.current.props;
    if (p.onReleasePreviewNote) {
      p.onPreviewNote?.(pitch, instrument, 6);
      heldPreview.current = pitch;
    } else p.onPreviewNote?.(pitch, instrument);
    v.pressedKey = pitch;
    requestDraw();
  };
  const onKeysPointerDown = (e: React.PointerEvent<HTMLCanvasElement>) => {
    if (e.button !== 0) return;
    const pitch = keyPitchAt(e);
    if (!allowedPitch(lockSet(), pitch)) return;
    soundKey(pitch);
    const refs = selectAllOfPitch(scopeNotes(), pitch);
    if (refs.length) {
      // Browsers also report a trackpad pinch as a wheel turn with Ctrl held.
      const ctrl = IS_MAC ? e.metaKey || e.ctrlKey : e.ctrlKey;
      if (ctrl) setSelection(toggleRefs(v.selection, refs));
      else if (e.shiftKey) setSelection([...v.selection, ...refs.filter((r) => !hasRef(v.selection, r))]);
      else setSelection(refs);
    }
    const up = () => {
      releaseHeld();
      window.removeEventListener("pointerup", up);
      window.removeEventListener("blur", up);
    };
    window.addEventListener("pointerup", up);
    window.addEventListener("blur", up);
  };
  const onKeysPointerMove = (e: React.PointerEvent<HTMLCanvasElement>) => {
    if (heldPreview.current === null) return;
    if (!(e.buttons & 1)) return releaseHeld();
    const pitch = keyPitchAt(e);
    if (pitch !== heldPreview.current && allowedPitch(lockSet(), pitch)) {
      releaseHeld();
      soundKey(pitch);
    }
  };

  // --- Clipboard and menu operations ---------------------------------------------------------

  const ops = {
    copy: () => store.getState().copyNoteRefs(v.selection),
    cut: () => {
      store.getState().copyNoteRefs(v.selection);
      ops.remove();
    },
    remove: () => {
      write(deleteRefs(notesByTrack(), v.selection));
      setSelection([]);
    },
    paste: () => {
      const st = store.getState();
      const before = new Map(st.project.tracks.map((t) => [t.id, t.notes.length]));
      st.pasteNotes(st.selectedTrackId, playheadBeat());
      const after = store.getState();
      const scopeIds = new Set(scopeTracks(after).scope.map((t) => t.id));
      const added: NoteRef[] = [];
      for (const t of after.project.tracks) {
        if (!scopeIds.has(t.id)) continue;
        for (let i = before.get(t.id) ?? 0; i < t.notes.length; i++) added.push({ trackId: t.id, index: i });
      }
      if (added.length) setSelection(added);
    },
    duplicateKeys: () => {
      const out = duplicateKeyboard(notesByTrack(), v.selection, live.current.snap);
      write(out.lists);
      setSelection(out.refs);
    },
    duplicateMenu: () => {
      const out = duplicateMenu(notesByTrack(), v.selection, store.getState().selectedTrackId);
      write(out.lists);
      setSelection(out.refs);
    },
    quantize: () => write(quantizeRefs(notesByTrack(), v.selection, live.current.snap)),
    octave: (dir: 1 | -1) => write(transposeRefs(notesByTrack(), v.selection, dir, true, null)),
  };

  const shortcut = (letter: string) => (IS_MAC ? `⌘${letter}` : `Ctrl+${letter}`);

  const onGridContextMenu = (e: React.MouseEvent) => {
    e.preventDefault();
    const st = store.getState();
    const p = toContent(e.clientX, e.clientY);
    const hit = hitTest(geometry(), scopeNotes(), p.x, p.y);
    const emptyClip = st.clipboard.length === 0;
    if (hit) {
      if (!hasRef(v.selection, hit.ref)) setSelection([hit.ref]);
      const pitch = st.project.tracks.find((t) => t.id === hit.ref.trackId)!.notes[hit.ref.index].pitch;
      setMenu({
        label: "Note actions",
        x: e.clientX,
        y: e.clientY,
        items: [
          { label: "Cut", shortcut: shortcut("X"), action: ops.cut },
          { label: "Copy", shortcut: shortcut("C"), action: ops.copy },
          { label: "Paste", shortcut: shortcut("V"), disabled: emptyClip, action: ops.paste },
          { label: "Duplicate", shortcut: shortcut("D"), separatorBefore: true, action: ops.duplicateMenu },
          { label: "Delete", shortcut: IS_MAC ? "⌫" : "Del", action: ops.remove },
          { label: "Quantize", shortcut: "Q", separatorBefore: true, action: ops.quantize },
          { label: "Octave up", shortcut: IS_MAC ? "⇧↑" : "Shift+↑", action: () => ops.octave(1) },
          { label: "Octave down", shortcut: IS_MAC ? "⇧↓" : "Shift+↓", action: () => ops.octave(-1) },
          {
            label: `Select all ${nameNote(pitch)}s`,
            separatorBefore: true,
            action: () => setSelection(selectAllOfPitch(scopeNotes(), pitch)),
          },
        ],
      });
    } else {
      setMenu({
        label: "Grid actions",
        x: e.clientX,
        y: e.clientY,
        items: [
          { label: "Paste", shortcut: shortcut("V"), disabled: emptyClip, action: ops.paste },
          { label: "Select all", shortcut: shortcut("A"), action: () => setSelection(selectAll(scopeNotes())) },
        ],
      });
    }
  };

  // --- Keyboard ------------------------------------------------------------------------------

  const endNudge = useCallback(() => {
    if (v.nudgeTimer === null) return;
    clearTimeout(v.nudgeTimer);
    v.nudgeTimer = null;
    gestures.endEditGesture();
  }, [gestures, v]);

  const scrollNoteIntoView = (ref: NoteRef) => {
    const n = store.getState().project.tracks.find((t) => t.id === ref.trackId)?.notes[ref.index];
    if (!n) return;
    const g = geometry();
    const x = xOfBeat(g, n.start) - v.scrollLeft;
    const y = rowTop(g, n.pitch) - v.scrollTop;
    let moved = false;
    if (x < 24 || x > v.width - 48) {
      v.scrollLeft = Math.max(0, xOfBeat(g, n.start) - v.width / 3);
      moved = true;
    }
    if (y < 32 || y > v.height - 2 * g.rowHeight) {
      v.scrollTop = Math.max(0, rowTop(g, n.pitch) - v.height / 2);
      moved = true;
    }
    if (moved) suspendFollow();
    requestDraw();
  };

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.defaultPrevented || editableTarget(e.target) || dialogOpen()) return;
      const st = store.getState();
      // Browsers also report a trackpad pinch as a wheel turn with Ctrl held.
      const ctrl = IS_MAC ? e.metaKey || e.ctrlKey : e.ctrlKey;
      const sel = v.selection;
      const key = e.key;
      const lower = key.length === 1 ? key.toLowerCase() : key;
      const editWhilePlaying = () => suspendFollow();
      const handled = () => e.preventDefault();
      if (key === "Escape") {
        if (st.project.loopRangeBeats) st.setLoopRangeBeats(undefined);
        else {
          setSelection([]);
          v.loopSelected = false;
          setMenu(null);
        }
        return;
      }
      if (key === "," && !ctrl && !e.altKey && !e.shiftKey) return setSnapState((s) => snapFiner(s));
      if (key === "." && !ctrl && !e.altKey && !e.shiftKey) return setSnapState((s) => snapCoarser(s));
      if ((key === "=" && !e.shiftKey) || key === "+") {
        handled();
        return e.altKey ? setZoom("v", v.vZoom * 1.15) : setZoom("h", v.hZoom * 1.15);
      }
      if ((key === "-" || key === "_") && !e.shiftKey) {
        handled();
        return e.altKey ? setZoom("v", v.vZoom / 1.15) : setZoom("h", v.hZoom / 1.15);
      }
      if (lower === "b" && !ctrl && !e.altKey && !e.shiftKey && !e.metaKey && !e.ctrlKey) {
        if (!e.repeat) paintModeStore.togglePaintMode();
        return;
      }
      if (lower === "q" && !ctrl && !e.altKey && !e.shiftKey) {
        if (sel.length) {
          editWhilePlaying();
          ops.quantize();
        }
        return;
      }
      if (ctrl && lower === "a") {
        handled();
        return setSelection(selectAll(scopeNotes()));
      }
      if (ctrl && lower === "c") {
        if (sel.length) {
          handled();
          ops.copy();
        }
        return;
      }
      if (ctrl && lower === "x") {
        if (sel.length) {
          handled();
          editWhilePlaying();
          ops.cut();
        }
        return;
      }
      if (ctrl && lower === "v") {
        handled();
        editWhilePlaying();
        return ops.paste();
      }
      if (ctrl && lower === "d") {
        if (sel.length) {
          handled();
          editWhilePlaying();
          ops.duplicateKeys();
        }
        return;
      }
      if (key === "Delete" || key === "Backspace") {
        if (v.loopSelected && st.project.loopRangeBeats) {
          handled();
          st.setLoopRangeBeats(undefined);
          v.loopSelected = false;
          return;
        }
        if (sel.length) {
          handled();
          editWhilePlaying();
          ops.remove();
        }
        return;
      }
      const arrows = ["ArrowLeft", "ArrowRight", "ArrowUp", "ArrowDown"];
      if (e.altKey && !ctrl && (arrows.includes(key) || key === "Home" || key === "End")) {
        handled();
        const found = stepSelection(scopeNotes(), sel, v.lastStepped, key as StepKey, playheadBeat());
        if (!found) return;
        v.lastStepped = found;
        setSelection(e.shiftKey ? [...sel.filter((r) => !(r.trackId === found.trackId && r.index === found.index)), found] : [found]);
        scrollNoteIntoView(found);
        return;
      }
      if (arrows.includes(key) && sel.length && !e.altKey) {
        handled();
        editWhilePlaying();
        if (v.nudgeTimer === null) gestures.beginEditGesture();
        else clearTimeout(v.nudgeTimer);
        v.nudgeTimer = setTimeout(endNudge, 2000);
        const notes = notesByTrack();
        const s = live.current.snap;
        if (key === "ArrowUp" || key === "ArrowDown") write(transposeRefs(notes, sel, key === "ArrowUp" ? 1 : -1, e.shiftKey, e.shiftKey ? null : lockSet()));
        else if (e.shiftKey) {
          const lists = lengthenRefs(notes, sel, key === "ArrowRight" ? 1 : -1, s);
          write(lists);
          if (key === "ArrowRight") {
            const g = geometry();
            const ends = lists.flatMap((l) => l.notes.filter((_, i) => hasRef(sel, { trackId: l.trackId, index: i })).map((n) => n.start + n.duration));
            const x = xOfBeat(g, Math.max(...ends));
            if (x > v.scrollLeft + v.width - 50) {
              v.scrollLeft = x - v.width + 100;
              requestDraw();
            }
          }
        } else write(nudgeRefs(notes, sel, key === "ArrowRight" ? 1 : -1, s));
      }
    };
    const onKeyUp = (e: KeyboardEvent) => {
      if (e.key.startsWith("Arrow")) endNudge();
    };
    window.addEventListener("keydown", onKey);
    window.addEventListener("keyup", onKeyUp);
    window.addEventListener("blur", endNudge);
    return () => {
      window.removeEventListener("keydown", onKey);
      window.removeEventListener("keyup", onKeyUp);
      window.removeEventListener("blur", endNudge);
    };
  });

  // Closing the view ends a running nudge and any drag.
  useEffect(
    () => () => {
      endNudge();
      endGlide();
      if (v.gesture && (v.gesture.kind === "note" || v.gesture.kind === "paint")) gestures.endEditGesture();
      v.gesture = null;
    },
    [endNudge, endGlide, gestures, v],
  );

  // --- Velocity lane bindings ----------------------------------------------------------------

  const laneStems = () => {
    const st = store.getState();
    const g = geometry();
    const sel = new Set(v.selection.map(noteKey));
    const token = tokens.current;
    return scopeTracks(st).scope.flatMap((t) => {
      const colors = trackColorSet(t, st.project.tracks);
      return t.notes.map((n, index) => {
        const key = noteKey({ trackId: t.id, index });
        return { key, x: xOfBeat(g, n.start), velocity: n.velocity, selected: sel.has(key), color: token(sel.has(key) ? colors.fill : colors.color) };
      });
    });
  };

  const setVelocities = (pairs: { key: string; velocity: number }[]) => {
    const notes = notesByTrack();
    const lists = new Map<string, Note[]>();
    for (const { key, velocity } of pairs) {
      const ref = parseNoteKey(key);
      if (!notes[ref.trackId]?.[ref.index]) continue;
      let list = lists.get(ref.trackId);
      if (!list) lists.set(ref.trackId, (list = [...notes[ref.trackId]]));
      list[ref.index] = { ...list[ref.index], velocity };
    }
    write([...lists].map(([trackId, list]) => ({ trackId, notes: list })));
  };

  const selectFromLane = (key: string, mode: "replace" | "add" | "toggle") => {
    const ref = parseNoteKey(key);
    if (mode === "replace") setSelection([ref]);
    else if (mode === "toggle") setSelection(toggleRefs(v.selection, [ref]));
    else setSelection([...v.selection.filter((r) => noteKey(r) !== key), ref]);
  };

  const ceiling = state.selectedType === "melody" && settings.melodyLead !== false ? 0.85 : 0.7;
  const emptyTrack = state.selectedEmpty;
  const laneShown = settings.showVelocityLane;
  const g = geometry();

  const setSnap = (d: SnapDivision) => setSnapState(d);

  return (
    <div className="prv-grid-container" data-tutorial="piano-roll" ref={containerRef} data-testid="piano-roll">
      <TrackStrip
        store={store}
        selectedTrackId={state.selectedTrackId}
        onTrackChange={(id) => {
          store.getState().setSelectedTrackId(id);
          setSelection([]);
        }}
        quantize={snap}
        onQuantizeChange={setSnap}
        noteLength={noteLength}
        onNoteLengthChange={setNoteLength}
        helpModeEnabled={props.helpModeEnabled ?? true}
        contextualHelpEnabled={props.contextualHelpEnabled ?? false}
        onOpenHelpArticle={props.onOpenHelpArticle}
        onFitToNotes={() => fit(true)}
        onScaleLockNeedsKey={props.onScaleLockNeedsKey}
        onHorizontalZoomChange={(update) => setZoom("h", update(v.hZoom))}
        onVerticalZoomChange={(update) => setZoom("v", update(v.vZoom))}
        showVelocityLane={laneShown}
        setShowVelocityLane={settings.setShowVelocityLane}
        trackMidiBytes={props.trackMidiBytes}
        onDragTrackOut={props.onDragTrackOut}
      />
      <div
        className="prv-scroll-shell"
        data-tutorial="piano-roll-workspace"
        onPointerDownCapture={onShellPointerDownCapture}
        style={{ height: `calc(100vh - ${laneShown ? 195 + 78 : 195}px)` }}
      >
        <div className="prv-corner" style={{ gridArea: "corner" }} />
        <div className="prv-ruler-box" style={{ gridArea: "ruler" }}>
          <canvas
            ref={rulerRef}
            className="prv-ruler"
            data-testid="piano-roll-ruler"
            title={props.helpModeEnabled === false ? undefined : "Click to move the playhead. Drag along the top to loop a section"}
            onPointerDown={onRulerPointerDown}
            onContextMenu={onRulerContextMenu}
          />
          {/* The brace is drawn on the canvas; these stand over it so that it and its handles have names. */}
          <div ref={loopRef} className="prv-loop-brace" role="group" hidden data-testid="loop-brace">
            <span className="prv-loop-handle prv-loop-handle--start" role="separator" aria-orientation="vertical" aria-label="Resize loop start" />
            <span className="prv-loop-handle prv-loop-handle--end" role="separator" aria-orientation="vertical" aria-label="Resize loop end" />
          </div>
        </div>
        <div className="prv-keys-box" style={{ gridArea: "keys" }}>
          <canvas
            ref={keysRef}
            className="cs-keys-lane"
            data-testid="piano-roll-keys"
            onPointerDown={onKeysPointerDown}
            onPointerMove={onKeysPointerMove}
            onPointerLeave={releaseHeld}
          />
        </div>
        <div ref={boxRef} className="prv-grid-box" style={{ gridArea: "grid" }}>
          <canvas
            ref={gridRef}
            className="prv-grid"
            data-testid="piano-roll-grid"
            tabIndex={0}
            role="grid"
            aria-label={
              paintMode
                ? "Piano Roll Grid - Paint mode: click or drag to paint a note, click a note to delete it"
                : "Piano Roll Grid - Click to add notes, drag to move or resize"
            }
            data-selected-count={v.selection.length}
            onPointerDown={onGridPointerDown}
            onPointerMove={onGridHover}
            onPointerLeave={onGridLeave}
            onDoubleClick={onGridDoubleClick}
            onContextMenu={onGridContextMenu}
            onKeyDown={(e) => (e.key === "Enter" || e.key === " ") && e.preventDefault()}
          />
          <div ref={playheadRef} className="prv-playhead" data-testid="piano-roll-playhead" />
          <div
            ref={hBar}
            className="prv-scrollbar-hit-area prv-scrollbar-hit-area--horizontal"
            data-testid="piano-roll-hscroll"
            onPointerDown={onScrollbarDown(true)}
          >
            <div className="prv-scrollbar-thumb" />
          </div>
          <div
            ref={vBar}
            className="prv-scrollbar-hit-area prv-scrollbar-hit-area--vertical"
            data-testid="piano-roll-vscroll"
            onPointerDown={onScrollbarDown(false)}
          >
            <div className="prv-scrollbar-thumb" />
          </div>
          {emptyTrack && (
            <div className="prv-empty-state">
              <div className="prv-empty-title">Click to add notes</div>
              <div className="prv-empty-line">Or drag and drop a MIDI file</div>
            </div>
          )}
        </div>
      </div>
      {laneShown && (
        <VelocityLane
          stems={laneStems}
          redrawRef={laneRedraw}
          scrollLeft={() => v.scrollLeft}
          viewWidth={() => v.width}
          ceiling={ceiling}
          helpModeEnabled={props.helpModeEnabled ?? true}
          onSetVelocities={setVelocities}
          onSelect={selectFromLane}
          onGestureStart={gestures.beginEditGesture}
          onGestureEnd={gestures.endEditGesture}
          onWheelTime={(dx) => {
            v.scrollLeft += dx;
            clampScroll();
            suspendFollow();
            requestDraw();
          }}
          onPanStart={(e) => startPan(e, true)}
          pixelsPerBeat={g.pixelsPerBeat}
        />
      )}
      {menu && <ContextMenu {...menu} onClose={() => setMenu(null)} />}
    </div>
  );
}


// One frame of the piano roll: the grid, keys and ruler canvases drawn from the store and the view
// state, then the playhead, the loop brace, the scrollbars and the velocity lane placed to match.
import { audibleTrackIds, meterOf, type Track } from "../playback/projectTypes";
import { APPEAR_MARK_MS, SETTLE_MARK_MS } from "../music/timeline";
import { noteKey } from "./editing";
import { isBlackKey, noteRect, scaleLockPitchClasses, tonicOf, xOfBeat, type Geometry } from "./geometry";
import { cellsInView, focusedNoteKey, placeKeysLayer, placeNoteLayer } from "./accessLayer";
import { placeLoopBrace } from "./loopBrace";
import { drawGrid, drawKeys, drawRuler, isNotePlaying, setupCanvas, type NoteMotionState } from "./renderer";
import type { RollCore } from "./rollCore";
import { placeScrollbars } from "./scrollbars";
import type { PianoRollState } from "./storeApi";
import { trackColorSet } from "./trackColors";
import { RULER_HEIGHT } from "./viewport";
import { scopeTracks } from "./viewState";

const KEYS_WIDTH = 72;

// The entry marks at this frame; a mark is dropped once its time is up.
function motionNow(core: RollCore): NoteMotionState | undefined {
  const { v } = core;
  const now = performance.now();
  if (v.appear && now - v.appear.start >= APPEAR_MARK_MS) v.appear = null;
  if (v.settle && now - v.settle.start >= SETTLE_MARK_MS) v.settle = null;
  return v.appear || v.settle ? { now, appear: v.appear, settle: v.settle } : undefined;
}

export function drawFrame(core: RollCore): void {
  const { v } = core;
  if (!v.width || !v.height) return;
  core.clampScroll();
  const st = core.state();
  const { project } = st;
  const { settings } = core.live.props;
  const meter = meterOf(project.timeSignature);
  const c = core.content();
  const g = c.g;
  const { scope, passive } = scopeTracks(st);
  const audible = audibleTrackIds(project.tracks);
  const lock = scaleLockPitchClasses(st.scaleLockEnabled, project.key, project.scale);
  const playing = !!core.live.props.isTransportPlaying;
  const beat = core.playheadBeat();
  const startBeats = core.live.props.playbackStartBeats ?? null;
  const token = core.tokens;
  const canvas = core.els.grid.current;
  if (canvas) {
    // The view's placement, for automation.
    canvas.dataset.scrollLeft = String(v.scrollLeft);
    canvas.dataset.scrollTop = String(v.scrollTop);
    canvas.dataset.pixelsPerBeat = String(g.pixelsPerBeat);
    canvas.dataset.rowHeight = String(g.rowHeight);
  }
  const motion = motionNow(core);
  if (canvas) canvas.dataset.entering = String(!!motion);
  const gridCtx = canvas && setupCanvas(canvas, v.width, v.height);
  if (gridCtx) {
    const selectedTrack = project.tracks.find((t) => t.id === st.selectedTrackId);
    const drawn = (t: Track, passiveTrack: boolean) => ({
      id: t.id,
      notes: t.notes,
      colors: trackColorSet(t, project.tracks),
      passive: passiveTrack,
      audible: audible.has(t.id),
    });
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
      tracks: [...passive.map((t) => drawn(t, true)), ...scope.map((t) => drawn(t, false))],
      selected: core.selectedKeys(),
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
      nameNote: core.nameNote,
      token,
    });
    drawHoverName(core, gridCtx, g, c.width, st);
    drawScaleLockBadge(core, gridCtx);
  }
  const layer = core.els.notes.current;
  const surface = core.els.surface.current;
  if (layer && surface) {
    const cells = cellsInView({
      g,
      contentWidth: c.width,
      box: { x: v.scrollLeft, y: v.scrollTop, w: v.width, h: v.height },
      tracks: [
        ...scope.map((t) => ({ id: t.id, notes: t.notes, audible: audible.has(t.id), type: t.type })),
        ...passive.map((t) => ({ id: t.id, notes: t.notes, audible: audible.has(t.id), type: t.type, passive: true })),
      ],
      selected: core.selectedKeys(),
      playingBeat: playing ? beat : null,
      playbackStartBeats: startBeats,
      keep: focusedNoteKey(layer),
      nameNote: core.nameNote,
    });
    placeNoteLayer(layer, surface, cells, { left: v.scrollLeft, top: v.scrollTop }, v.selection, v.lastStepped);
  }
  const keysCtx = core.els.keys.current && setupCanvas(core.els.keys.current, KEYS_WIDTH, v.height);
  if (keysCtx) {
    const withSelection = new Set<number>();
    const notesOf = new Map(project.tracks.map((t) => [t.id, t.notes]));
    for (const r of v.selection) {
      const n = notesOf.get(r.trackId)?.[r.index];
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
    const keys = { g, scrollTop: v.scrollTop, lock, tonic: tonicOf(project.key), hovered: v.hoveredPitch, pressed: v.pressedKey, withSelection, sounding, nameNote: core.nameNote };
    drawKeys(keysCtx, { ...keys, height: v.height, width: KEYS_WIDTH, token });
    if (core.els.keyElements.current) placeKeysLayer(core.els.keyElements.current, keys, core.live.props.nameNote);
  }
  const rulerCtx = core.els.ruler.current && setupCanvas(core.els.ruler.current, v.width, RULER_HEIGHT);
  if (rulerCtx) {
    drawRuler(rulerCtx, {
      g,
      scrollLeft: v.scrollLeft,
      width: v.width,
      height: RULER_HEIGHT,
      numerator: meter.numerator,
      beatUnit: meter.beatUnit,
      barBeats: meter.barBeats,
      loop: project.loopRangeBeats ?? null,
      loopSelected: v.loopSelected,
      contentWidth: c.width,
      token,
    });
  }
  placePlayhead(core);
  placeLoopBrace(core, project.loopRangeBeats ?? null, g);
  placeScrollbars(core, c.width, c.height);
  core.laneRedraw.current?.();
}

// The name of the hovered note above it, when labels show on hover or the note is too small.
function drawHoverName(core: RollCore, ctx: CanvasRenderingContext2D, g: Geometry, contentWidth: number, st: PianoRollState) {
  const { v } = core;
  const ref = v.hoverNote;
  if (!ref || v.gesture) return;
  const n = st.project.tracks.find((t) => t.id === ref.trackId)?.notes[ref.index];
  if (!n) return;
  const r = noteRect(g, n, contentWidth);
  if (!r) return;
  const black = isBlackKey(n.pitch);
  const labelled = core.live.props.settings.noteLabels === "on" && r.h >= 10 && r.w >= (black ? 18 : 11);
  if (labelled) return;
  const text = core.nameNote(n.pitch);
  ctx.save();
  ctx.translate(-v.scrollLeft, -v.scrollTop);
  ctx.font = "600 10.5px system-ui, sans-serif";
  const w = ctx.measureText(text).width + 10;
  const y = r.y - 22;
  ctx.fillStyle = core.tokens("--overlay-surface");
  ctx.strokeStyle = core.tokens("--overlay-border");
  ctx.beginPath();
  ctx.roundRect(r.x, y, w, 18, 4);
  ctx.fill();
  ctx.stroke();
  ctx.fillStyle = core.tokens("--theme-text-primary");
  ctx.textBaseline = "middle";
  ctx.fillText(text, r.x + 5, y + 9);
  ctx.restore();
}

// The mark over a press that scale lock refused, for as long as it lasts.
function drawScaleLockBadge(core: RollCore, ctx: CanvasRenderingContext2D) {
  const { v } = core;
  if (!v.badge || v.badge.until <= performance.now()) return;
  ctx.save();
  ctx.translate(-v.scrollLeft, -v.scrollTop);
  ctx.font = "600 11px system-ui, sans-serif";
  ctx.fillStyle = core.tokens("--theme-accent-primary");
  ctx.textAlign = "center";
  ctx.fillText("🔒 Scale Lock", v.badge.x, v.badge.y - 32);
  ctx.restore();
}

// Shows the refusal mark at a content point for two seconds.
export function showScaleLockBadge(core: RollCore, x: number, y: number): void {
  core.v.badge = { x, y, until: performance.now() + 2000 };
  core.requestDraw();
  setTimeout(core.requestDraw, 2010);
}

export function placePlayhead(core: RollCore): void {
  const el = core.els.playhead.current;
  if (!el) return;
  const g = core.geometry();
  const beat = core.playheadBeat();
  const x = Math.max(0, xOfBeat(g, beat) - 0.5) - core.v.scrollLeft;
  el.style.transform = `translateX(${x}px)`;
  el.style.opacity = beat < 0.01 ? "0.28" : "0.72";
  el.dataset.atStart = String(beat < 0.01);
}

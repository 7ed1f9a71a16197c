// Moving the view: zooming about the pointer (or the selection, or the playhead), the start
// placement, and fitting the notes with a short glide that any press ends at its target.
import { meterOf } from "../playback/projectTypes";
import { H_ZOOM, makeGeometry, V_ZOOM, visibleSpanBeats, xOfBeat } from "./geometry";
import type { RollCore } from "./rollCore";
import { anchoredScrollLeft, anchoredScrollTop, clampHZoom, clampVZoom, fitToNotes, pitchAtOffset, resetScrollTop, RULER_HEIGHT } from "./viewport";
import { maxOf, minOf } from "../music/lists";

const GLIDE_MS = 220;

// Zooms one axis; without a pointer the horizontal zoom keeps the selection's middle in place,
// else the playhead, else the middle of the view.
export function setZoom(core: RollCore, axis: "h" | "v", value: number, pointer?: { x: number; y: number }): void {
  const { v } = core;
  const st = core.state();
  if (axis === "h") {
    const z = clampHZoom(value);
    if (z === v.hZoom) return;
    const g0 = core.geometry();
    let offset: number;
    if (pointer) offset = Math.min(v.width, Math.max(0, pointer.x));
    else {
      const sel = v.selection.flatMap((r) => {
        const n = st.project.tracks.find((t) => t.id === r.trackId)?.notes[r.index];
        return n ? [n] : [];
      });
      const inView = (b: number) => xOfBeat(g0, b) >= v.scrollLeft && xOfBeat(g0, b) <= v.scrollLeft + v.width;
      const mid = sel.length ? (minOf(sel.map((n) => n.start)) + maxOf(sel.map((n) => n.start + n.duration))) / 2 : null;
      const ph = core.playheadBeat();
      const b = mid !== null && inView(mid) ? mid : inView(ph) ? ph : (v.scrollLeft + v.width / 2) / g0.pixelsPerBeat;
      offset = xOfBeat(g0, b) - v.scrollLeft;
    }
    const anchorBeat = (v.scrollLeft + offset) / g0.pixelsPerBeat;
    v.hZoom = z;
    const c = core.content();
    v.scrollLeft = anchoredScrollLeft(anchorBeat, offset, c.g.pixelsPerBeat, c.width - v.width);
  } else {
    const z = clampVZoom(value);
    if (z === v.vZoom) return;
    const g0 = core.geometry();
    const offset = pointer ? Math.min(v.height, Math.max(0, pointer.y)) : v.height / 2;
    const anchorPitch = pitchAtOffset(v.scrollTop, offset, g0.rowHeight);
    v.vZoom = z;
    const c = core.content();
    v.scrollTop = anchoredScrollTop(anchorPitch, offset, c.g.rowHeight, c.height - v.height);
  }
  v.userZoomed = true;
  core.requestDraw();
}

// The start placement: both zooms at their start values, the view at the song's start.
export function resetView(core: RollCore): void {
  const { v } = core;
  v.vZoom = V_ZOOM.initial;
  v.hZoom = H_ZOOM.initial;
  v.userZoomed = false;
  v.scrollTop = resetScrollTop(core.geometry().rowHeight, v.height);
  v.scrollLeft = 0;
  core.requestDraw();
  core.rerender();
}

// Ends a running glide at its target.
export function endGlide(core: RollCore): void {
  const gl = core.v.glide;
  if (!gl) return;
  core.v.glide = null;
  cancelAnimationFrame(gl.raf);
  gl.finish();
}

// Fits the visible tracks' notes into the view (the start placement when there are none).
export function fit(core: RollCore, withGlide: boolean): void {
  const { v } = core;
  endGlide(core);
  const st = core.state();
  const visible = st.project.tracks.filter((t) => t.visible !== false);
  const notes = visible.flatMap((t) => t.notes);
  const melody = st.project.tracks.find((t) => t.type === "melody");
  const { barBeats } = meterOf(st.project.timeSignature);
  const h = Math.max(v.height + RULER_HEIGHT, 160);
  const target = fitToNotes({ notes, melodyPitches: melody?.notes.map((n) => n.pitch) ?? [], usableHeight: h, barBeats, viewWidth: v.width });
  if (!target) {
    resetView(core);
    return;
  }
  const apply = () => {
    v.hZoom = target.horizontalZoom;
    v.vZoom = target.verticalZoom;
    v.scrollLeft = target.scrollLeft;
    v.scrollTop = target.scrollTop;
    core.requestDraw();
    core.rerender();
  };
  const reduced = typeof matchMedia === "function" && matchMedia("(prefers-reduced-motion: reduce)").matches;
  if (!withGlide || reduced || core.live.props.isTransportPlaying || !v.width) {
    apply();
    return;
  }
  // The glide runs in beats and rows, so that both ends stay put whatever the zoom in between.
  const from = { beats: visibleSpanBeats(barBeats, v.hZoom), rows: v.height / (16 * v.vZoom), left: v.scrollLeft / core.geometry().pixelsPerBeat, top: v.scrollTop / (16 * v.vZoom) };
  const to = {
    beats: visibleSpanBeats(barBeats, target.horizontalZoom),
    rows: v.height / (16 * target.verticalZoom),
    left: target.scrollLeft / makeGeometry(v.width, barBeats, target.horizontalZoom, 1).pixelsPerBeat,
    top: target.scrollTop / (16 * target.verticalZoom),
  };
  const t0 = performance.now();
  const step = () => {
    const t = Math.min(1, (performance.now() - t0) / GLIDE_MS);
    const e = 1 - (1 - t) ** 3;
    const lerp = (a: number, b: number) => a + (b - a) * e;
    v.hZoom = clampHZoom((6 * barBeats) / lerp(from.beats, to.beats));
    v.vZoom = clampVZoom(v.height / (16 * lerp(from.rows, to.rows)));
    v.scrollLeft = lerp(from.left, to.left) * core.geometry().pixelsPerBeat;
    v.scrollTop = lerp(from.top, to.top) * 16 * v.vZoom;
    core.draw();
    if (t >= 1) endGlide(core);
    else if (v.glide) v.glide.raf = requestAnimationFrame(step);
  };
  v.glide = { raf: requestAnimationFrame(step), finish: apply };
}

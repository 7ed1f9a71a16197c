// Where the view stands on the grid: zooming about an anchor, fitting the notes, the default
// placement, the scrollbar thumbs and following the playhead. Pure arithmetic on pixels.
import { BASE_ROW_HEIGHT, H_ZOOM, HIGHEST_PITCH, LOWEST_PITCH, V_ZOOM } from "./geometry";
import { maxOf, minOf } from "../music/lists";

export const RULER_HEIGHT = 32;
const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));
export const clampHZoom = (z: number) => clamp(z, H_ZOOM.min, H_ZOOM.max);
export const clampVZoom = (z: number) => clamp(z, V_ZOOM.min, V_ZOOM.max);

// Scroll that keeps `anchorBeat` at `offsetPx` from the left edge after a zoom.
export function anchoredScrollLeft(anchorBeat: number, offsetPx: number, pixelsPerBeat: number, maxScroll: number): number {
  return clamp(anchorBeat * pixelsPerBeat - offsetPx, 0, Math.max(0, maxScroll));
}

export function anchoredScrollTop(anchorPitch: number, offsetPx: number, rowHeight: number, maxScroll: number): number {
  return clamp((HIGHEST_PITCH - anchorPitch) * rowHeight - offsetPx, 0, Math.max(0, maxScroll));
}

export const pitchAtOffset = (scrollTop: number, offsetPx: number, rowHeight: number) =>
  HIGHEST_PITCH - (scrollTop + offsetPx) / rowHeight;

// Wheel zoom factor: exp(-0.004 × d) with d in pixels (16 a line) held to -60..60.
export function wheelZoomFactor(deltaY: number, deltaMode: number): number {
  const d = clamp(deltaMode === 1 ? deltaY * 16 : deltaY, -60, 60);
  return Math.exp(-0.004 * d);
}

export interface FitInput {
  notes: { pitch: number; start: number; duration: number }[];
  melodyPitches: number[];
  usableHeight: number;
  barBeats: number;
  viewWidth: number;
}

export interface FitTarget {
  horizontalZoom: number;
  verticalZoom: number;
  scrollLeft: number;
  scrollTop: number;
}

export function fitToNotes(input: FitInput): FitTarget | null {
  const { notes, usableHeight: h, barBeats, viewWidth } = input;
  if (!notes.length) return null;
  const pitches = notes.map((n) => n.pitch);
  const lo = minOf(pitches);
  const hi = maxOf(pitches);
  const rows = Math.min(HIGHEST_PITCH, hi + 6) - Math.max(LOWEST_PITCH, lo - 6) + 1;
  const z = h / (rows * BASE_ROW_HEIGHT);
  let verticalZoom: number;
  let centre = (lo + hi) / 2;
  if (z >= V_ZOOM.initial) verticalZoom = V_ZOOM.initial;
  else if (z >= V_ZOOM.min) verticalZoom = z;
  else {
    verticalZoom = V_ZOOM.min;
    if (input.melodyPitches.length) centre = (minOf(input.melodyPitches) + maxOf(input.melodyPitches)) / 2;
  }
  const left = Math.max(0, minOf(notes.map((n) => n.start)) - 2);
  const span = maxOf(notes.map((n) => n.start + n.duration)) + 2 - left;
  const horizontalZoom = clamp((6 * barBeats) / span, H_ZOOM.min, 1);
  const rowHeight = BASE_ROW_HEIGHT * verticalZoom;
  const ppb = (Math.max(1, viewWidth) / (6 * barBeats)) * horizontalZoom;
  return {
    horizontalZoom,
    verticalZoom,
    scrollTop: Math.max(0, (HIGHEST_PITCH - centre) * rowHeight - RULER_HEIGHT - (h - RULER_HEIGHT) / 2 + 2),
    scrollLeft: Math.max(0, left * ppb),
  };
}

// The default placement: pitch 58 in the middle, the song's start at the left.
export function resetScrollTop(rowHeight: number, viewHeight: number): number {
  return Math.max(0, (HIGHEST_PITCH - 58) * rowHeight - viewHeight / 2 - 0.15 * rowHeight + 2);
}

// A scrollbar thumb: shown when the content is larger than the view, at least 44 px long.
export function scrollThumb(view: number, content: number, scroll: number, track: number) {
  const visible = content > view;
  const length = Math.min(track, Math.max(44, (view / Math.max(1, content)) * track));
  const max = Math.max(0, content - view);
  return { visible, length, offset: max > 0 ? (scroll / max) * (track - length) : 0 };
}

// Scroll for a thumb dragged so that its middle is under the pointer.
export function scrollFromThumb(pointer: number, trackStart: number, thumb: number, trackLength: number, maxScroll: number): number {
  const room = trackLength - thumb;
  if (room <= 0) return 0;
  return (clamp(pointer - trackStart - thumb / 2, 0, room) / room) * maxScroll;
}

export type FollowMode = "page" | "continuous";

export interface FollowState {
  previousBeat: number | null;
  latched: boolean;
}

// One follow step while playing: the new scroll, or null to leave the view where it is.
export function followPlayhead(
  mode: FollowMode,
  state: FollowState,
  playheadX: number,
  beat: number,
  scrollLeft: number,
  viewWidth: number,
): number | null {
  const forward = state.previousBeat === null || beat >= state.previousBeat;
  state.previousBeat = beat;
  const rel = playheadX - scrollLeft;
  if (mode === "page") {
    if (rel > viewWidth - 24 || rel < 0) return Math.max(0, playheadX - 0.05 * viewWidth);
    return null;
  }
  let next: number | null = null;
  if (!forward) state.latched = false;
  else if (rel >= 0.62 * viewWidth) state.latched = true;
  if (state.latched) next = Math.max(0, playheadX - 0.62 * viewWidth);
  const r = playheadX - (next ?? scrollLeft);
  if (r > viewWidth - 48) {
    next = Math.max(0, playheadX - 0.62 * viewWidth);
    state.latched = true;
  } else if (!forward && r < 56) next = Math.max(0, playheadX - 0.18 * viewWidth);
  return next;
}

// Bringing a playhead moved while stopped into sight.
export function revealPlayhead(playheadX: number, scrollLeft: number, viewWidth: number): number | null {
  if (playheadX <= 0.18 * viewWidth) return scrollLeft === 0 ? null : 0;
  const rel = playheadX - scrollLeft;
  if (rel < 40) return Math.max(0, playheadX - 0.18 * viewWidth);
  if (rel > viewWidth - 40) return Math.max(0, playheadX - 0.62 * viewWidth);
  return null;
}

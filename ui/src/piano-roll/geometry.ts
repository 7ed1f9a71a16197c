// Piano-roll coordinates, the snap grid and scale lock: how pixels map to pitches and beats, and
// how positions and lengths are rounded by edits. No React here.
import { meterOf } from "../playback/projectTypes";
import { pitchClassOf } from "../music/spelling";
import { isScaleType, scaleIntervals } from "../theory/scales";

export const LOWEST_PITCH = 24;
export const HIGHEST_PITCH = 108;
export const ROW_COUNT = HIGHEST_PITCH - LOWEST_PITCH + 1;
export const BASE_ROW_HEIGHT = 16;
export const DEFAULT_VIEW_WIDTH = 958;
export const MIN_NOTE_BEATS = 0.125;
export const H_ZOOM = { min: 0.5, max: 1.5, initial: 1 };
export const V_ZOOM = { min: 0.5, max: 2, initial: 1.25 };

export { meterOf };

export interface Geometry {
  rowHeight: number;
  pixelsPerBeat: number;
}

export function makeGeometry(viewWidth: number, barBeats: number, horizontalZoom: number, verticalZoom: number): Geometry {
  const w = Math.max(1, viewWidth || DEFAULT_VIEW_WIDTH);
  return { rowHeight: BASE_ROW_HEIGHT * verticalZoom, pixelsPerBeat: (w / (6 * barBeats)) * horizontalZoom };
}

export const rowTop = (g: Geometry, pitch: number) => (HIGHEST_PITCH - pitch) * g.rowHeight;
export const gridHeight = (g: Geometry) => ROW_COUNT * g.rowHeight;
export const xOfBeat = (g: Geometry, beat: number) => beat * g.pixelsPerBeat;
export const beatAtX = (g: Geometry, x: number) => Math.max(0, x / g.pixelsPerBeat);

export function pitchAtY(g: Geometry, y: number): number {
  const row = Math.min(ROW_COUNT - 1, Math.max(0, Math.floor(y / g.rowHeight)));
  return HIGHEST_PITCH - row;
}

// While a note is dragged the pointer pitch rounds to the nearest row line.
export function dragPitchAtY(g: Geometry, y: number): number {
  return Math.min(HIGHEST_PITCH, Math.max(LOWEST_PITCH, HIGHEST_PITCH - Math.round(y / g.rowHeight)));
}

export const visibleSpanBeats = (barBeats: number, horizontalZoom: number) => (6 * barBeats) / horizontalZoom;

// Content width in beats: at least two bars, the last note end plus a bar, and while playing the
// playhead's bar plus a visible span; all rounded up to whole bars.
export function contentBeats(opts: {
  barBeats: number;
  horizontalZoom: number;
  lastNoteEnd?: number;
  playing?: boolean;
  playheadBeat?: number;
}): number {
  const { barBeats, horizontalZoom } = opts;
  const span = visibleSpanBeats(barBeats, horizontalZoom);
  let extent = 2 * barBeats;
  if (opts.lastNoteEnd !== undefined) extent = Math.max(extent, opts.lastNoteEnd + barBeats);
  if (opts.playing && opts.playheadBeat !== undefined) {
    const barStart = Math.floor(opts.playheadBeat / barBeats) * barBeats;
    extent = Math.max(extent, Math.ceil((barStart + span) / barBeats) * barBeats);
  }
  return Math.ceil(Math.max(extent, span) / barBeats - 1e-9) * barBeats;
}

export interface Rect {
  x: number;
  y: number;
  w: number;
  h: number;
}

// The drawn rectangle of a note, cut at the content's right edge; none when it starts beyond it.
export function noteRect(g: Geometry, note: { pitch: number; start: number; duration: number }, contentWidth: number): Rect | null {
  const x = xOfBeat(g, note.start);
  if (x >= contentWidth) return null;
  let w = Math.max(MIN_NOTE_BEATS * g.pixelsPerBeat, note.duration * g.pixelsPerBeat);
  w = Math.max(1, Math.min(w, contentWidth - x));
  return { x, y: rowTop(g, note.pitch), w, h: g.rowHeight - 2 };
}

// The rectangle used for hit tests and the marquee: never cut at the content edge.
export function hitRect(g: Geometry, note: { pitch: number; start: number; duration: number }): Rect {
  return {
    x: xOfBeat(g, note.start),
    y: rowTop(g, note.pitch),
    w: Math.max(MIN_NOTE_BEATS, note.duration) * g.pixelsPerBeat,
    h: g.rowHeight - 2,
  };
}

// --- Snap grid -------------------------------------------------------------------------------

// Divisions of a whole note; null is Off.
export type SnapDivision = 1 | 2 | 4 | 8 | 16 | 32 | null;
export const SNAP_DIVISIONS: Exclude<SnapDivision, null>[] = [1, 2, 4, 8, 16, 32];

export function snapLabel(d: SnapDivision): string {
  return d === null ? "Off" : d === 1 ? "1" : `1/${d}`;
}

export function snapFromSetting(setting: string | undefined): SnapDivision {
  switch (setting) {
    case "1/8":
      return 8;
    case "1/16":
      return 16;
    case "off":
      return null;
    default:
      return 4;
  }
}

export function snapFiner(d: SnapDivision): SnapDivision {
  if (d === null) return 4;
  const i = SNAP_DIVISIONS.indexOf(d);
  return SNAP_DIVISIONS[Math.min(SNAP_DIVISIONS.length - 1, i + 1)];
}

export function snapCoarser(d: SnapDivision): SnapDivision {
  if (d === null) return 4;
  const i = SNAP_DIVISIONS.indexOf(d);
  return SNAP_DIVISIONS[Math.max(0, i - 1)];
}

// The full grid step in beats (not capped), or null with snap Off.
export const gridStep = (d: SnapDivision): number | null => (d === null ? null : 4 / d);
// The step that places and quantises notes: the grid step but at most a beat.
export const editStep = (d: SnapDivision): number | null => (d === null ? null : Math.min(1, 4 / d));

const round6 = (v: number) => {
  const r = Math.round(v * 1e6) / 1e6;
  return r === 0 ? 0 : r;
};

export function placeStart(beat: number, d: SnapDivision): number {
  const step = editStep(d);
  return step === null ? beat : Math.floor(beat / step + 1e-9) * step;
}

export function snapMoveOffset(delta: number, d: SnapDivision): number {
  const step = editStep(d);
  if (step === null) return delta;
  const half = step / 2;
  return round6(Math.round(delta / half) * half);
}

export function snapResizeLength(length: number, d: SnapDivision): number {
  const step = editStep(d);
  if (step === null) return Math.max(0, length);
  const half = step / 2;
  return round6(Math.max(half, Math.round(length / half) * half));
}

export function quantizeStart(start: number, d: SnapDivision): number {
  const step = editStep(d);
  if (step === null) return start;
  return Math.max(0, round6(Math.round(start / step) * step));
}

// Length of a new note: the chosen length, else the last resize result, else the grid step, else a beat.
export function newNoteLength(chosen: number | null, lastResized: number | null, d: SnapDivision): number {
  return chosen ?? lastResized ?? gridStep(d) ?? 1;
}

// --- Scale lock ------------------------------------------------------------------------------

const KEY_INDEX: Record<string, number> = { C: 0, "C#": 1, D: 2, "D#": 3, E: 4, F: 5, "F#": 6, G: 7, "G#": 8, A: 9, "A#": 10, B: 11 };
const FLATS: Record<string, string> = { DB: "C#", EB: "D#", GB: "F#", AB: "G#", BB: "A#" };

export function tonicOf(key: string | null | undefined): number | null {
  if (!key) return null;
  let k = key.trim().toUpperCase();
  if (k.length > 1 && k.endsWith("M")) k = k.slice(0, -1);
  k = FLATS[k] ?? k;
  return KEY_INDEX[k] ?? null;
}

// The allowed pitch classes while scale lock applies, or null when it does not apply.
export function scaleLockPitchClasses(enabled: boolean, key: string | null | undefined, scale: string | null | undefined): Set<number> | null {
  if (!enabled || !key || !scale) return null;
  const tonic = tonicOf(key);
  if (tonic === null) return null;
  const steps = isScaleType(scale) ? scaleIntervals(scale) : scaleIntervals("minor");
  return new Set(steps.map((s) => (tonic + s) % 12));
}

export { isBlackKey } from "../music/spelling";
export const pitchClass = (p: number) => pitchClassOf(Math.round(p));
export const allowedPitch = (lock: Set<number> | null, p: number) => lock === null || lock.has(pitchClass(p));

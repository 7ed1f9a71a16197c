// Canvas drawing of the piano roll, in the theme's colours. Only what lies inside the visible box
// is drawn, and notes are batched into paths per look (track, state and velocity band), so a frame
// costs a few fills whatever the count.
import type { Note } from "../playback/projectTypes";
import { HIGHEST_PITCH, isBlackKey, LOWEST_PITCH, noteRect, pitchClass, rowTop, type Geometry, type Rect } from "./geometry";
import { rulerTicks, type Tick } from "./ruler";
import { appearDelayMs, noteKey as settleKey } from "../music/timeline";
import type { ColorSet } from "./trackColors";
import { cachedNoteStyle, parseShadows, velocityBand, type LabelInk, type NoteStyle, type VelocityBand } from "./noteLook";

export interface DrawTrack {
  id: string;
  notes: Note[];
  colors: ColorSet;
  passive: boolean;
  audible: boolean;
}

export interface GridScene {
  g: Geometry;
  scrollLeft: number;
  scrollTop: number;
  width: number;
  height: number;
  contentWidth: number;
  barBeats: number;
  beatUnit: number;
  numerator: number;
  tracks: DrawTrack[]; // passive tracks first, then the scope in scope order
  selected: ReadonlySet<string>; // note keys
  playingBeat: number | null; // playhead beat while playing
  playbackStartBeats: number | null;
  loop: { start: number; end: number } | null;
  lock: Set<number> | null;
  ghost: Rect | null;
  ghostColor: string | null;
  marquee: Rect | null;
  hoveredKey: string | null;
  labels: "on" | "hover";
  motion?: NoteMotionState;
  nameNote: (pitch: number) => string;
  token: (name: string) => string;
}

// Notes that have just been generated enter from below; notes a chord change wrote settle in.
export interface NoteMotionState {
  now: number; // ms, on the clock the marks started on
  appear: { trackIds: Set<string>; start: number; s0: number; s1: number } | null;
  settle: { keys: Set<string>; start: number } | null;
}

export const APPEAR_MS = 260;
export const SETTLE_MS = 200;

const easeOut = (p: number) => 1 - (1 - p) ** 3;

// How far along its entry a note is: its opacity, how many pixels it still sits low, and its
// brightness; nothing once it stands still. Appear wins over settle.
export function noteMotion(m: NoteMotionState, trackId: string, n: Note): { alpha: number; lift: number; brightness: number } | null {
  let t: number;
  let span: number;
  let lift: number;
  let bright: number;
  if (m.appear && m.appear.trackIds.has(trackId)) {
    t = m.now - m.appear.start - appearDelayMs(n.start, m.appear.s0, m.appear.s1);
    [span, lift, bright] = [APPEAR_MS, 6, 1.45];
  } else if (m.settle && m.settle.keys.has(settleKey(trackId, n))) {
    t = m.now - m.settle.start;
    [span, lift, bright] = [SETTLE_MS, 4, 1.3];
  } else return null;
  if (t >= span) return null;
  const p = easeOut(Math.max(0, t) / span);
  return { alpha: p, lift: lift * (1 - p), brightness: 1 + (bright - 1) * (1 - p) };
}

export function setupCanvas(canvas: HTMLCanvasElement, width: number, height: number): CanvasRenderingContext2D | null {
  const dpr = typeof window === "undefined" ? 1 : window.devicePixelRatio || 1;
  const w = Math.max(1, Math.round(width * dpr));
  const h = Math.max(1, Math.round(height * dpr));
  if (canvas.width !== w || canvas.height !== h) {
    canvas.width = w;
    canvas.height = h;
    canvas.style.width = `${width}px`;
    canvas.style.height = `${height}px`;
  }
  const ctx = canvas.getContext("2d");
  if (!ctx) return null;
  ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
  return ctx;
}

export const isNotePlaying = (n: Note, beat: number | null, startBeats: number | null) =>
  beat !== null && n.start <= beat && beat < n.start + n.duration && (startBeats === null || n.start >= startBeats - 1e-9);

export function visibleRows(g: Geometry, scrollTop: number, height: number): { top: number; bottom: number } {
  const first = Math.max(0, Math.floor(scrollTop / g.rowHeight));
  const last = Math.min(HIGHEST_PITCH - LOWEST_PITCH, Math.ceil((scrollTop + height) / g.rowHeight));
  return { top: HIGHEST_PITCH - first, bottom: HIGHEST_PITCH - last };
}

// The scale the canvas is drawn at: shadows are given in device pixels.
const deviceScale = (ctx: CanvasRenderingContext2D) => (typeof ctx.getTransform === "function" ? ctx.getTransform().a || 1 : 1);

// A row's vertical gradient: its highlight at the top, its main colour from 6 % to 94 %, its
// shadow at the bottom; one per row kind, placed by translating to each row.
function rowGradient(ctx: CanvasRenderingContext2D, h: number, token: (name: string) => string, kind: "black" | "white"): CanvasGradient | string {
  const main = token(`--pianoroll-${kind}-row-main`);
  if (typeof ctx.createLinearGradient !== "function") return main;
  const grad = ctx.createLinearGradient(0, 0, 0, h);
  grad.addColorStop(0, token(`--pianoroll-${kind}-row-highlight`));
  grad.addColorStop(0.06, main);
  grad.addColorStop(0.94, main);
  grad.addColorStop(1, token(`--pianoroll-${kind}-row-shadow`));
  return grad;
}

// The notes of one look: their bodies, their borders one pixel inside, their left edges (two or
// four pixels wide) and their top lines for an inset highlight.
interface Batch {
  style: NoteStyle;
  body: Path2D;
  inner: Path2D;
  edges: Path2D;
  tops: Path2D;
}

function addNote(b: Batch, r: Rect, lift = 0) {
  const y = r.y + 1 + lift;
  b.body.roundRect(r.x, y, r.w, r.h, NOTE_RADII);
  if (r.w > 2 && r.h > 2) b.inner.roundRect(r.x + 0.5, y + 0.5, r.w - 1, r.h - 1, NOTE_RADII);
  const edge = Math.min(r.w, b.style.edgeIsFill ? (r.w < 18 ? 2 : 4) : 2);
  b.edges.roundRect(r.x, y, edge, r.h, [Math.min(4, edge), 0, 0, Math.min(4, edge)]);
  b.tops.rect(r.x + 2, y + 1, Math.max(0, r.w - 4), 1);
}

const newBatch = (style: NoteStyle): Batch => ({ style, body: new Path2D(), inner: new Path2D(), edges: new Path2D(), tops: new Path2D() });

function drawBatch(ctx: CanvasRenderingContext2D, b: Batch) {
  const { style } = b;
  const k = deviceScale(ctx);
  ctx.globalAlpha = style.alpha;
  for (const ring of style.rings) {
    ctx.lineWidth = ring.width * 2;
    ctx.strokeStyle = ring.colour;
    ctx.stroke(b.body);
  }
  ctx.fillStyle = style.fill;
  for (const glow of style.glows) {
    ctx.shadowColor = glow.colour;
    ctx.shadowBlur = glow.blur * k;
    ctx.shadowOffsetX = glow.x * k;
    ctx.shadowOffsetY = glow.y * k;
    ctx.fill(b.body);
  }
  ctx.shadowColor = "transparent";
  ctx.shadowBlur = ctx.shadowOffsetX = ctx.shadowOffsetY = 0;
  ctx.fill(b.body);
  ctx.lineWidth = 1;
  ctx.strokeStyle = style.border;
  ctx.stroke(b.inner);
  ctx.fillStyle = style.edge;
  ctx.fill(b.edges);
  if (style.inset) {
    ctx.fillStyle = style.inset;
    ctx.fill(b.tops);
  }
  ctx.globalAlpha = 1;
}

const NOTE_RADII = [4, 2, 2, 4];

export function drawGrid(ctx: CanvasRenderingContext2D, s: GridScene): void {
  const { g, scrollLeft: sl, scrollTop: st, width, height, token } = s;
  ctx.clearRect(0, 0, width, height);
  ctx.save();
  ctx.translate(-sl, -st);
  const x0 = sl;
  const x1 = Math.min(sl + width, s.contentWidth);
  const { top, bottom } = visibleRows(g, st, height);

  // Rows, each in its gradient, and the line at the top of each.
  const gradients = { black: rowGradient(ctx, g.rowHeight, token, "black"), white: rowGradient(ctx, g.rowHeight, token, "white") };
  const lines = new Path2D();
  for (let p = top; p >= bottom; p--) {
    const y = rowTop(g, p);
    ctx.fillStyle = gradients[isBlackKey(p) ? "black" : "white"];
    ctx.translate(0, y);
    ctx.fillRect(x0, 0, x1 - x0, g.rowHeight);
    ctx.translate(0, -y);
    lines.rect(x0, y, x1 - x0, 1);
  }
  ctx.fillStyle = token("--pianoroll-row-separator-line");
  ctx.fill(lines);

  // Beat and bar lines.
  const yTop = rowTop(g, top);
  const yBottom = rowTop(g, bottom) + g.rowHeight;
  const sub = new Path2D();
  const beats = new Path2D();
  const barsDark = new Path2D();
  const barsLight = new Path2D();
  const u = s.beatUnit;
  const halves = u >= 1;
  const stepBeats = halves ? u / 2 : u;
  const firstK = Math.max(0, Math.floor(x0 / g.pixelsPerBeat / stepBeats));
  for (let k = firstK; k * stepBeats * g.pixelsPerBeat <= x1; k++) {
    const beat = k * stepBeats;
    const x = Math.round(beat * g.pixelsPerBeat);
    const onBar = Math.abs(beat / s.barBeats - Math.round(beat / s.barBeats)) < 1e-9;
    const onBeat = Math.abs(beat / u - Math.round(beat / u)) < 1e-9;
    if (onBar) {
      barsDark.rect(x, yTop, 1, yBottom - yTop);
      barsLight.rect(x + 1, yTop, 1, yBottom - yTop);
    } else if (onBeat) beats.rect(x, yTop, 1, yBottom - yTop);
    else sub.rect(x, yTop, 1, yBottom - yTop);
  }
  ctx.fillStyle = token("--pianoroll-grid-subline");
  ctx.fill(sub);
  ctx.fillStyle = token("--pianoroll-beat-line");
  ctx.fill(beats);
  ctx.fillStyle = token("--pianoroll-key-stroke-dark");
  ctx.fill(barsDark);
  ctx.fillStyle = token("--pianoroll-key-stroke-light");
  ctx.fill(barsLight);

  // Loop wash and scale-lock rows.
  if (s.loop && s.loop.end > s.loop.start) {
    ctx.globalAlpha = 0.045;
    ctx.fillStyle = token("--theme-accent-primary");
    ctx.fillRect(s.loop.start * g.pixelsPerBeat, yTop, (s.loop.end - s.loop.start) * g.pixelsPerBeat, yBottom - yTop);
    ctx.globalAlpha = 1;
  }
  if (s.lock) {
    const out = new Path2D();
    const inside = new Path2D();
    for (let p = top; p >= bottom; p--) (s.lock.has(pitchClass(p)) ? inside : out).rect(x0, rowTop(g, p), x1 - x0, g.rowHeight);
    ctx.fillStyle = token("--theme-scale-lock-row");
    ctx.fill(out);
    ctx.fillStyle = token("--theme-scale-lock-lit");
    ctx.fill(inside);
  }

  // Notes, batched by look (track, state and velocity band), in layers from the bottom: passive
  // notes, editable ones, playing passive and editable ones, selected ones; labels gathered for
  // one pass over them all.
  const minBeat = x0 / g.pixelsPerBeat;
  const maxBeat = x1 / g.pixelsPerBeat;
  const layers: Map<NoteStyle, Batch>[] = [new Map(), new Map(), new Map(), new Map(), new Map()];
  const labels: { r: Rect; text: string; ink: LabelInk }[] = [];
  const moving: { r: Rect; style: NoteStyle; alpha: number; lift: number; brightness: number }[] = [];
  let hovered: { r: Rect; n: Note; colors: ColorSet; band: VelocityBand } | null = null;
  for (const t of s.tracks) {
    for (let i = 0; i < t.notes.length; i++) {
      const n = t.notes[i];
      if (n.pitch > top + 1 || n.pitch < bottom - 1 || n.start > maxBeat || n.start + Math.max(0.125, n.duration) < minBeat) continue;
      const r = noteRect(g, n, s.contentWidth);
      if (!r) continue;
      const key = `${t.id}#${i}`;
      const selected = !t.passive && s.selected.has(key);
      const playing = t.audible && isNotePlaying(n, s.playingBeat, s.playbackStartBeats);
      const band = velocityBand(n.velocity);
      const state = { passive: t.passive, selected, playing, hovered: false, band };
      const motion = s.motion ? noteMotion(s.motion, t.id, n) : null;
      if (motion) {
        moving.push({ r, style: cachedNoteStyle(token, t.colors, state), ...motion });
        continue;
      }
      if (!t.passive && !selected && !playing && key === s.hoveredKey) {
        hovered = { r, n, colors: t.colors, band };
        continue;
      }
      const style = cachedNoteStyle(token, t.colors, state);
      const layer = layers[selected ? 4 : playing ? (t.passive ? 2 : 3) : t.passive ? 0 : 1];
      let batch = layer.get(style);
      if (!batch) layer.set(style, (batch = newBatch(style)));
      addNote(batch, r);
      if (style.ink && s.labels === "on" && r.h >= 10) {
        const text = labelText(s.nameNote(n.pitch), r.w, isBlackKey(n.pitch));
        if (text) labels.push({ r, text, ink: style.ink });
      }
    }
  }
  for (const layer of layers) for (const b of layer.values()) drawBatch(ctx, b);
  for (const m of moving) {
    const b = newBatch(m.style);
    addNote(b, m.r, m.lift);
    ctx.save();
    drawBatch(ctx, { ...b, style: { ...m.style, alpha: m.alpha * m.style.alpha, rings: [], glows: [] } });
    // Brighter at first, fading to the note's own colour.
    ctx.globalAlpha = m.alpha * Math.min(1, (m.brightness - 1) * 1.2);
    ctx.fillStyle = "#ffffff";
    ctx.fill(b.body);
    ctx.restore();
  }
  if (hovered) {
    const style = cachedNoteStyle(token, hovered.colors, { passive: false, selected: false, playing: false, hovered: true, band: hovered.band });
    drawHoveredNote(ctx, hovered.r, hovered.n, style, token);
    if (style.ink && s.labels === "on" && hovered.r.h >= 10) {
      const text = labelText(s.nameNote(hovered.n.pitch), hovered.r.w, isBlackKey(hovered.n.pitch));
      if (text) labels.push({ r: hovered.r, text, ink: style.ink });
    }
  }
  drawLabels(ctx, labels);

  if (s.ghost) {
    ctx.globalAlpha = 0.75;
    ctx.setLineDash([3, 2]);
    ctx.strokeStyle = s.ghostColor ?? token("--theme-text-primary");
    ctx.strokeRect(s.ghost.x + 0.5, s.ghost.y + 1.5, s.ghost.w - 1, s.ghost.h - 1);
    ctx.setLineDash([]);
    ctx.globalAlpha = 0.2;
    ctx.fillStyle = s.ghostColor ?? token("--theme-text-primary");
    ctx.fillRect(s.ghost.x, s.ghost.y + 1, s.ghost.w, s.ghost.h);
    ctx.globalAlpha = 1;
  }
  if (s.marquee) {
    const m = s.marquee;
    ctx.fillStyle = token("--theme-selection-bg");
    ctx.fillRect(m.x, m.y, m.w, m.h);
    ctx.strokeStyle = token("--theme-selection-border");
    ctx.strokeRect(m.x + 0.5, m.y + 0.5, m.w, m.h);
  }
  ctx.restore();
}

// The label a note of this width shows: the full name from 38 pixels, the letter alone from 18
// pixels on a black key or 11 on a white one, else none.
export function labelText(name: string, width: number, black: boolean): string | null {
  if (width >= 38) return name;
  if (width >= (black ? 18 : 11)) return name.replace(/-?\d+$/, "");
  return null;
}

function drawLabels(ctx: CanvasRenderingContext2D, labels: { r: Rect; text: string; ink: LabelInk }[]) {
  if (!labels.length) return;
  const k = deviceScale(ctx);
  ctx.textBaseline = "middle";
  ctx.lineJoin = "round";
  for (const { r, text, ink } of labels) {
    ctx.font = `${ink.weight} ${r.w < 24 ? 9 : 10}px system-ui, sans-serif`;
    const x = r.x + 3;
    const y = r.y + 1 + r.h / 2;
    const max = Math.max(1, r.w - 3);
    if (ink.halo) {
      ctx.lineWidth = ink.halo.width * 2;
      ctx.strokeStyle = ink.halo.colour;
      ctx.strokeText(text, x, y, max);
    }
    if (ink.etch) {
      ctx.shadowColor = ink.etch.colour;
      ctx.shadowBlur = ink.etch.blur * k;
      ctx.shadowOffsetX = ink.etch.x * k;
      ctx.shadowOffsetY = ink.etch.y * k;
    }
    ctx.fillStyle = ink.colour;
    ctx.fillText(text, x, y, max);
    if (ink.etch) {
      ctx.shadowColor = "transparent";
      ctx.shadowBlur = ctx.shadowOffsetX = ctx.shadowOffsetY = 0;
    }
  }
}

// The hovered note, a touch larger, glowing, with its resize grips.
function drawHoveredNote(ctx: CanvasRenderingContext2D, r: Rect, n: Note, style: NoteStyle, token: (name: string) => string) {
  ctx.save();
  const cx = r.x + r.w / 2;
  const cy = r.y + 1 + r.h / 2;
  ctx.translate(cx, cy);
  ctx.scale(1.01, 1.01);
  ctx.translate(-cx, -cy);
  const b = newBatch(style);
  addNote(b, r);
  drawBatch(ctx, b);
  ctx.fillStyle = token("--theme-note-resize-handle");
  const beyond = 5 - Math.min(5, Math.floor(0.4 * r.w));
  ctx.fillRect(r.x + r.w + beyond - 5, r.y + 1, 5, r.h);
  if (r.w >= 14) ctx.fillRect(r.x, r.y + 1, n.duration >= 1 ? 5 : 2, r.h);
  ctx.restore();
}

export interface KeysScene {
  g: Geometry;
  scrollTop: number;
  height: number;
  width: number;
  lock: Set<number> | null;
  tonic: number | null;
  hovered: number | null;
  pressed: number | null;
  withSelection: Set<number>;
  sounding: Map<number, string>;
  nameNote: (pitch: number) => string;
  token: (name: string) => string;
}

export function drawKeys(ctx: CanvasRenderingContext2D, s: KeysScene): void {
  const { g, token } = s;
  ctx.clearRect(0, 0, s.width, s.height);
  ctx.save();
  ctx.translate(0, -s.scrollTop);
  const { top, bottom } = visibleRows(g, s.scrollTop, s.height);
  ctx.textAlign = "right";
  ctx.textBaseline = "middle";
  // Each kind of key in its gradient across the lane.
  const across = (from: string, to: string): CanvasGradient | string => {
    if (typeof ctx.createLinearGradient !== "function") return token(from);
    const grad = ctx.createLinearGradient(0, 0, s.width, 0);
    grad.addColorStop(0, token(from));
    grad.addColorStop(1, token(to));
    return grad;
  };
  const white = across("--theme-key-white-start", "--theme-key-white-end");
  const black = across("--theme-key-black-start", "--theme-key-black-end");
  const soundingOpacity = Number(token("--theme-key-sounding-opacity")) || 0.55;
  const k = deviceScale(ctx);
  for (let p = top; p >= bottom; p--) {
    const y = rowTop(g, p);
    const isBlack = isBlackKey(p);
    const pc = pitchClass(p);
    const out = s.lock !== null && !s.lock.has(pc);
    ctx.fillStyle = isBlack ? black : white;
    ctx.fillRect(0, y, s.width, g.rowHeight);
    if (s.lock !== null && !out) {
      ctx.fillStyle = token("--theme-key-in-scale");
      ctx.fillRect(0, y, s.width, g.rowHeight);
    }
    if (s.pressed === p) {
      ctx.save();
      ctx.shadowColor = token("--theme-key-active-glow");
      ctx.shadowBlur = 8 * k;
      ctx.fillStyle = token("--theme-key-active-start");
      ctx.fillRect(0, y, s.width, g.rowHeight);
      ctx.restore();
    } else if (s.hovered === p) {
      ctx.fillStyle = token(isBlack ? "--theme-key-hover-black" : "--theme-key-hover-white");
      ctx.fillRect(0, y, s.width, g.rowHeight);
    } else if (out) {
      ctx.fillStyle = token("--theme-key-out-of-scale");
      ctx.fillRect(0, y, s.width, g.rowHeight);
    }
    const sound = s.sounding.get(p);
    if (sound) {
      ctx.globalAlpha = soundingOpacity;
      ctx.fillStyle = sound;
      ctx.fillRect(0, y, s.width, g.rowHeight);
      ctx.globalAlpha = 1;
    }
    ctx.fillStyle = token("--theme-key-border");
    ctx.fillRect(0, y, s.width, 1);
    if (s.withSelection.has(p)) {
      ctx.fillStyle = token("--theme-key-selection-dot");
      ctx.beginPath();
      ctx.arc(7, y + g.rowHeight / 2, 3, 0, Math.PI * 2);
      ctx.fill();
    }
    if (g.rowHeight >= 9) {
      const isC = pc === 0;
      ctx.font = `${isC ? "700 " : ""}10px system-ui, sans-serif`;
      ctx.fillStyle = token(isC ? "--theme-key-label-c" : isBlack ? "--theme-key-label-black" : "--theme-key-label-white");
      ctx.fillText(s.nameNote(p), s.width - 6, y + g.rowHeight / 2);
    }
  }
  ctx.restore();
}

export interface RulerScene {
  g: Geometry;
  scrollLeft: number;
  width: number;
  height: number;
  numerator: number;
  beatUnit: number;
  barBeats: number;
  loop: { start: number; end: number } | null;
  loopSelected: boolean;
  contentWidth: number;
  token: (name: string) => string;
}

// A CSS shadow of one plain layer ("x y blur colour", lengths in pixels) as canvas shadow
// settings, or nothing when the text is not of that form.
export function canvasShadow(css: string): { shadowOffsetX: number; shadowOffsetY: number; shadowBlur: number; shadowColor: string } | null {
  const layers = parseShadows(css);
  if (layers.length !== 1 || layers[0].inset || layers[0].spread) return null;
  const [l] = layers;
  return { shadowOffsetX: l.x, shadowOffsetY: l.y, shadowBlur: l.blur, shadowColor: l.colour };
}

const TICK_STYLE: Record<Tick["kind"], [number, number, number, string]> = {
  minor: [1, 0.2, 0.3, "--pianoroll-ruler-tick-minor"],
  beat: [1, 0.7, 0.3, "--pianoroll-ruler-tick-beat"],
  bar: [1.5, 1, 0, "--pianoroll-ruler-tick-measure"],
};

export function drawRuler(ctx: CanvasRenderingContext2D, s: RulerScene): void {
  const { g, token } = s;
  ctx.clearRect(0, 0, s.width, s.height);
  ctx.fillStyle = token("--pianoroll-ruler-bg");
  ctx.fillRect(0, 0, s.width, s.height);
  ctx.save();
  ctx.translate(-s.scrollLeft, 0);
  // The content's own stretch of the ruler, with its edge along the bottom.
  const end = Math.min(s.contentWidth, s.scrollLeft + s.width);
  ctx.fillStyle = token("--theme-surface-secondary");
  ctx.fillRect(s.scrollLeft, 0, end - s.scrollLeft, s.height);
  ctx.fillStyle = token("--pianoroll-ruler-separator");
  ctx.fillRect(s.scrollLeft, s.height - 1, end - s.scrollLeft, 1);
  const from = s.scrollLeft / g.pixelsPerBeat;
  const to = (s.scrollLeft + s.width) / g.pixelsPerBeat;
  const paths = { minor: new Path2D(), beat: new Path2D(), bar: new Path2D() };
  const ticks = rulerTicks(s.numerator, s.beatUnit, from, to);
  for (const t of ticks) {
    const [w, h, top] = TICK_STYLE[t.kind];
    paths[t.kind].rect(Math.round(t.beat * g.pixelsPerBeat - w / 2), top * s.height, w, h * s.height);
  }
  for (const kind of ["minor", "beat", "bar"] as const) {
    ctx.fillStyle = token(TICK_STYLE[kind][3]);
    const shadow = kind === "bar" ? canvasShadow(token("--theme-measure-shadow")) : null;
    if (shadow) {
      const k = deviceScale(ctx);
      Object.assign(ctx, { ...shadow, shadowOffsetX: shadow.shadowOffsetX * k, shadowOffsetY: shadow.shadowOffsetY * k, shadowBlur: shadow.shadowBlur * k });
    }
    ctx.fill(paths[kind]);
    if (shadow) ctx.shadowColor = "transparent";
  }
  ctx.font = "700 13px system-ui, -apple-system, sans-serif";
  ctx.fillStyle = token("--pianoroll-ruler-number");
  ctx.textBaseline = "top";
  for (let bar = Math.max(0, Math.floor(from / s.barBeats)); bar * s.barBeats <= to; bar++) {
    ctx.fillText(String(bar + 1), bar * s.barBeats * g.pixelsPerBeat + 6, 5);
  }
  if (s.loop && s.loop.end > s.loop.start) {
    const x = s.loop.start * g.pixelsPerBeat;
    const w = Math.max(2, (s.loop.end - s.loop.start) * g.pixelsPerBeat);
    ctx.fillStyle = token("--theme-accent-primary");
    ctx.globalAlpha = 0.27;
    ctx.beginPath();
    ctx.roundRect(x, 3, w, 12, 4);
    ctx.fill();
    ctx.globalAlpha = s.loopSelected ? 1 : 0.52;
    ctx.strokeStyle = token("--theme-accent-primary");
    ctx.lineWidth = s.loopSelected ? 2 : 1;
    ctx.stroke();
    ctx.globalAlpha = 1;
    ctx.fillRect(x - 4, 2.5, 10, 13);
    ctx.fillRect(x + w - 6, 2.5, 10, 13);
    ctx.lineWidth = 1;
  }
  ctx.restore();
}

// Canvas drawing of the piano roll. Only what lies inside the visible box is drawn, and notes are
// batched into one path per track and state, so a frame costs a few fills whatever the count.
import type { Note } from "../playback/projectTypes";
import { HIGHEST_PITCH, isBlackKey, LOWEST_PITCH, noteRect, pitchClass, rowTop, type Geometry, type Rect } from "./geometry";
import { rulerTicks, type Tick } from "./ruler";
import { appearDelayMs, noteKey as settleKey } from "../music/timeline";
import type { ColorSet } from "./trackColors";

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
  selected: Set<string>; // note keys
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

export function drawGrid(ctx: CanvasRenderingContext2D, s: GridScene): void {
  const { g, scrollLeft: sl, scrollTop: st, width, height, token } = s;
  ctx.clearRect(0, 0, width, height);
  ctx.save();
  ctx.translate(-sl, -st);
  const x0 = sl;
  const x1 = Math.min(sl + width, s.contentWidth);
  const { top, bottom } = visibleRows(g, st, height);

  // Rows and row lines.
  const black = new Path2D();
  const white = new Path2D();
  const lines = new Path2D();
  for (let p = top; p >= bottom; p--) {
    const y = rowTop(g, p);
    (isBlackKey(p) ? black : white).rect(x0, y, x1 - x0, g.rowHeight);
    lines.rect(x0, y, x1 - x0, 1);
  }
  ctx.fillStyle = token("--pianoroll-black-row-main");
  ctx.fill(black);
  ctx.fillStyle = token("--pianoroll-white-row-main");
  ctx.fill(white);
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

  // Notes, batched per track and state; labels gathered for one pass.
  const minBeat = x0 / g.pixelsPerBeat;
  const maxBeat = x1 / g.pixelsPerBeat;
  const labels: { r: Rect; text: string; ink: string }[] = [];
  const selectedBatch: { path: Path2D; color: string }[] = [];
  const playingBatch: { path: Path2D; color: string }[] = [];
  const moving: { r: Rect; fill: string; border: string; alpha: number; lift: number; brightness: number }[] = [];
  let hovered: { r: Rect; n: Note; fill: string; glow: string } | null = null;
  for (const t of s.tracks) {
    const normal = new Path2D();
    const playing = new Path2D();
    const selected = new Path2D();
    let anySelected = false;
    let anyPlaying = false;
    const fill = token(t.colors.fill);
    for (let i = 0; i < t.notes.length; i++) {
      const n = t.notes[i];
      if (n.pitch > top + 1 || n.pitch < bottom - 1 || n.start > maxBeat || n.start + Math.max(0.125, n.duration) < minBeat) continue;
      const r = noteRect(g, n, s.contentWidth);
      if (!r) continue;
      const key = `${t.id}#${i}`;
      const isSel = !t.passive && s.selected.has(key);
      const isPlay = t.audible && isNotePlaying(n, s.playingBeat, s.playbackStartBeats);
      const motion = s.motion ? noteMotion(s.motion, t.id, n) : null;
      if (motion) {
        moving.push({ r, fill, border: token(t.colors.color), ...motion });
        continue;
      }
      if (!t.passive && !isSel && !isPlay && key === s.hoveredKey) hovered = { r, n, fill, glow: token(t.colors.glowColor) };
      const path = isSel ? selected : isPlay ? playing : normal;
      path.roundRect(r.x, r.y + 1, r.w, r.h, [4, 2, 2, 4]);
      if (isSel) anySelected = true;
      if (isPlay) anyPlaying = true;
      if (!t.passive && s.labels === "on" && r.h >= 10) {
        const black = isBlackKey(n.pitch);
        const full = r.w >= 38;
        const letter = r.w >= (black ? 18 : 11);
        if (full || letter) {
          const name = s.nameNote(n.pitch);
          labels.push({ r, text: full ? name : name.replace(/-?\d+$/, ""), ink: isSel ? "#ffffff" : t.colors.ink });
        }
      }
    }
    ctx.globalAlpha = t.passive ? 0.8 : 1;
    ctx.fillStyle = fill;
    ctx.fill(normal);
    ctx.strokeStyle = token(t.colors.color);
    ctx.lineWidth = 1;
    ctx.globalAlpha = t.passive ? 0.4 : 0.5;
    ctx.stroke(normal);
    ctx.globalAlpha = 1;
    if (anyPlaying) playingBatch.push({ path: playing, color: fill });
    if (anySelected) selectedBatch.push({ path: selected, color: fill });
  }
  for (const b of playingBatch) {
    ctx.fillStyle = b.color;
    ctx.shadowColor = b.color;
    ctx.shadowBlur = 12;
    ctx.fill(b.path);
    ctx.shadowBlur = 0;
    ctx.strokeStyle = token("--theme-note-border-playing");
    ctx.stroke(b.path);
  }
  for (const b of selectedBatch) {
    ctx.fillStyle = b.color;
    ctx.fill(b.path);
    ctx.fillStyle = "rgba(255,255,255,0.35)";
    ctx.fill(b.path);
    ctx.strokeStyle = "#ffffff";
    ctx.lineWidth = 1.5;
    ctx.stroke(b.path);
    ctx.lineWidth = 1;
  }
  for (const m of moving) {
    const path = new Path2D();
    path.roundRect(m.r.x, m.r.y + 1 + m.lift, m.r.w, m.r.h, [4, 2, 2, 4]);
    ctx.globalAlpha = m.alpha;
    ctx.fillStyle = m.fill;
    ctx.fill(path);
    // Brighter at first, fading to the note's own colour.
    ctx.globalAlpha = m.alpha * Math.min(1, (m.brightness - 1) * 1.2);
    ctx.fillStyle = "#ffffff";
    ctx.fill(path);
    ctx.globalAlpha = m.alpha * 0.5;
    ctx.strokeStyle = m.border;
    ctx.stroke(path);
    ctx.globalAlpha = 1;
  }
  if (hovered) drawHoveredNote(ctx, hovered.r, hovered.n, hovered.fill, hovered.glow, token);
  if (labels.length) {
    ctx.font = "600 10px system-ui, sans-serif";
    ctx.textBaseline = "middle";
    for (const l of labels) {
      ctx.fillStyle = l.ink === "dark" ? token("--theme-note-label-ink-dark") : l.ink === "light" ? token("--theme-note-label-ink-light") : l.ink;
      ctx.fillText(l.text, l.r.x + 3, l.r.y + 1 + l.r.h / 2, Math.max(1, l.r.w - 3));
    }
  }

  if (s.ghost) {
    ctx.globalAlpha = 0.75;
    ctx.setLineDash([3, 2]);
    ctx.strokeStyle = s.ghostColor ?? "#fff";
    ctx.strokeRect(s.ghost.x + 0.5, s.ghost.y + 1.5, s.ghost.w - 1, s.ghost.h - 1);
    ctx.setLineDash([]);
    ctx.globalAlpha = 0.2;
    ctx.fillStyle = s.ghostColor ?? "#fff";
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

// The hovered note, a touch larger, glowing, with its resize grips.
function drawHoveredNote(ctx: CanvasRenderingContext2D, r: Rect, n: Note, fill: string, glow: string, token: (name: string) => string) {
  ctx.save();
  const cx = r.x + r.w / 2;
  const cy = r.y + 1 + r.h / 2;
  ctx.translate(cx, cy);
  ctx.scale(1.01, 1.01);
  ctx.translate(-cx, -cy);
  const path = new Path2D();
  path.roundRect(r.x, r.y + 1, r.w, r.h, [4, 2, 2, 4]);
  ctx.shadowColor = glow;
  ctx.shadowBlur = 8;
  ctx.fillStyle = fill;
  ctx.fill(path);
  ctx.shadowBlur = 0;
  ctx.strokeStyle = token("--theme-note-border-hover");
  ctx.stroke(path);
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
  ctx.font = "10px system-ui, sans-serif";
  ctx.textAlign = "right";
  ctx.textBaseline = "middle";
  for (let p = top; p >= bottom; p--) {
    const y = rowTop(g, p);
    const black = isBlackKey(p);
    const out = s.lock !== null && !s.lock.has(pitchClass(p));
    ctx.fillStyle = black ? token("--pianoroll-keys-black") : token("--pianoroll-keys-white");
    ctx.fillRect(0, y, s.width, g.rowHeight);
    if (s.pressed === p) ctx.fillStyle = "rgba(79,140,255,0.6)";
    else if (s.hovered === p) ctx.fillStyle = "rgba(255,255,255,0.18)";
    else if (out) ctx.fillStyle = "rgba(0,0,0,0.35)";
    else ctx.fillStyle = "transparent";
    ctx.fillRect(0, y, s.width, g.rowHeight);
    const sound = s.sounding.get(p);
    if (sound) {
      ctx.globalAlpha = 0.55;
      ctx.fillStyle = sound;
      ctx.fillRect(0, y, s.width, g.rowHeight);
      ctx.globalAlpha = 1;
    }
    ctx.fillStyle = token("--pianoroll-row-separator-line");
    ctx.fillRect(0, y, s.width, 1);
    if (s.withSelection.has(p)) {
      ctx.fillStyle = token("--theme-accent-primary");
      ctx.beginPath();
      ctx.arc(7, y + g.rowHeight / 2, 3, 0, Math.PI * 2);
      ctx.fill();
    }
    if (g.rowHeight >= 9) {
      const isC = pitchClass(p) === 0;
      ctx.font = `${isC ? "700 " : ""}10px system-ui, sans-serif`;
      ctx.fillStyle = black ? "#c8cdd6" : isC ? token("--theme-key-label-c") : token("--pianoroll-key-label");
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
  token: (name: string) => string;
}

// A CSS shadow of one layer ("x y blur colour", lengths in pixels) as canvas shadow settings, or
// nothing when the text is not of that form.
export function canvasShadow(css: string): { shadowOffsetX: number; shadowOffsetY: number; shadowBlur: number; shadowColor: string } | null {
  const m = /^(-?[\d.]+)(?:px)?\s+(-?[\d.]+)(?:px)?\s+([\d.]+)(?:px)?\s+(\S.*)$/.exec(css.trim());
  if (!m) return null;
  return { shadowOffsetX: Number(m[1]), shadowOffsetY: Number(m[2]), shadowBlur: Number(m[3]), shadowColor: m[4] };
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
    if (shadow) Object.assign(ctx, shadow);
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

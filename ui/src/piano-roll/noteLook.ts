// How a note looks on the canvas in the current look: its body, borders, shadows and label ink,
// from its track's colour set, its state and its velocity, all taken from theme tokens. The
// brightness filter a note takes is applied to its colours, as a filter would to the whole note.
import { brighten, cssColour, mixOklab, over, parseColour, parseShare, withAlpha, type Rgba } from "../theme/colour";
import type { ColorSet } from "./trackColors";

export interface Shadow {
  x: number;
  y: number;
  blur: number;
  spread: number;
  colour: string;
  inset: boolean;
}

// The layers of a box or text shadow ("x y [blur [spread]] colour", comma-separated, optionally
// "inset"); none for "none" or anything unreadable.
export function parseShadows(css: string): Shadow[] {
  const layers: string[] = [];
  let depth = 0;
  let from = 0;
  for (let i = 0; i < css.length; i++) {
    if (css[i] === "(") depth++;
    else if (css[i] === ")") depth--;
    else if (css[i] === "," && depth === 0) {
      layers.push(css.slice(from, i));
      from = i + 1;
    }
  }
  layers.push(css.slice(from));
  const out: Shadow[] = [];
  for (const layer of layers) {
    let rest = layer.trim();
    if (!rest || rest === "none") continue;
    const inset = /(^|\s)inset(\s|$)/.test(rest);
    rest = rest.replace(/(^|\s)inset(\s|$)/, " ").trim();
    const lengths: number[] = [];
    const length = /^(-?[\d.]+)(px)?(\s+|$)/;
    for (let m = length.exec(rest); m && lengths.length < 4; m = length.exec(rest)) {
      lengths.push(Number(m[1]));
      rest = rest.slice(m[0].length);
    }
    if (lengths.length < 2 || lengths.some((v) => !Number.isFinite(v)) || !rest.trim()) return [];
    out.push({ x: lengths[0], y: lengths[1], blur: lengths[2] ?? 0, spread: lengths[3] ?? 0, colour: rest.trim(), inset });
  }
  return out;
}

export type VelocityBand = "low" | "mid" | "high";

// Velocity 0.78 and above plays high, below 0.47 low.
export const velocityBand = (velocity: number): VelocityBand => (velocity >= 0.78 ? "high" : velocity < 0.47 ? "low" : "mid");

export interface NoteState {
  passive: boolean;
  selected: boolean;
  playing: boolean;
  hovered: boolean;
  band: VelocityBand;
}

export interface Ring {
  width: number;
  colour: string;
}

export interface Glow {
  x: number;
  y: number;
  blur: number;
  colour: string;
}

export interface LabelInk {
  colour: string;
  weight: 600 | 700;
  // A dark edge drawn round the letters (the light ink's shadow), or a one-pixel relief (the dark
  // ink's etch); at most one of the two.
  halo: { colour: string; width: number } | null;
  etch: Glow | null;
}

export interface NoteStyle {
  alpha: number;
  fill: string;
  border: string; // top, right and bottom, one pixel
  edge: string; // the left border
  // Whether the left border is the note's own fill (2 or 4 pixels wide by the note's width).
  edgeIsFill: boolean;
  rings: Ring[];
  glows: Glow[];
  inset: string | null;
  ink: LabelInk | null; // only editable notes carry labels
  // The colours behind the label and around the note, for the checks of what reads.
  fillRgba: Rgba;
  ringRgba: Rgba | null;
}

export type Tokens = (name: string) => string;

// A colour the canvas can use from any CSS colour text: read directly where it can be, else as
// the browser reads it.
let normaliser: CanvasRenderingContext2D | null | undefined;
export function colourOf(text: string): Rgba | null {
  const direct = parseColour(text);
  if (direct) return direct;
  if (normaliser === undefined) normaliser = typeof document === "undefined" ? null : document.createElement("canvas").getContext("2d");
  if (!normaliser) return null;
  normaliser.fillStyle = "#00000000";
  normaliser.fillStyle = text;
  return parseColour(String(normaliser.fillStyle));
}

const GREY: Rgba = [136, 136, 136, 1];

function brightness(t: Tokens, s: NoteState): number {
  const name = s.passive
    ? s.playing
      ? "passive-playing"
      : `passive-vel-${s.band}`
    : s.playing
      ? "playing"
      : s.selected
        ? "selected"
        : s.hovered
          ? "hover"
          : `vel-${s.band}`;
  const v = parseFloat(t(`--theme-note-brightness-${name}`));
  return Number.isFinite(v) && v > 0 ? v : 1;
}

// The look of a note of `set` in state `s`.
export function noteStyle(t: Tokens, set: ColorSet, s: NoteState): NoteStyle {
  const f = brightness(t, s);
  const rgba = (name: string) => colourOf(t(name)) ?? GREY;
  const bright = (c: Rgba) => brighten(c, f);
  const colour = rgba(set.color);
  const ownFill = rgba(set.fill);
  let body = ownFill;
  if (s.selected && !s.passive) {
    const share = parseShare(t("--theme-note-selected-mix"));
    body = mixOklab(ownFill, rgba("--theme-note-selected-mix-base"), share ?? 0.4);
  }
  const fill = bright(body);
  const hovered = s.hovered && !s.passive && !s.selected && !s.playing;
  const border = s.playing
    ? bright(rgba("--theme-note-border-playing"))
    : hovered
      ? bright(rgba("--theme-note-border-hover"))
      : bright(over(withAlpha(colour, 0.5), body));
  const edgeIsFill = s.selected && !s.passive;
  const edge = bright(edgeIsFill ? ownFill : rgba(set.borderColor));

  const rings: Ring[] = [];
  const glows: Glow[] = [];
  let inset: string | null = null;
  const overlay = rgba("--theme-note-shadow-overlay");
  const layers = (css: string) => {
    for (const l of parseShadows(css)) {
      const c = colourOf(l.colour);
      if (!c || l.inset) continue;
      if (l.blur === 0 && l.spread > 0 && l.x === 0 && l.y === 0) rings.push({ width: l.spread, colour: cssColour(bright(c)) });
      else glows.push({ x: l.x, y: l.y, blur: l.blur, colour: cssColour(bright(c)) });
    }
  };
  if (s.playing) {
    glows.push({ x: 0, y: 0, blur: s.passive ? 12 : 16, colour: cssColour(bright(withAlpha(colour, s.passive ? 0.5 : 0.6))) });
    glows.push({ x: 0, y: 2, blur: 4, colour: cssColour(bright(overlay)) });
    inset = cssColour(bright(rgba("--theme-note-inset-highlight")));
  } else if (s.passive) {
    glows.push({ x: 0, y: 1, blur: 3, colour: cssColour(bright(overlay)) });
    inset = cssColour(bright(rgba("--theme-note-inset-highlight")));
  } else if (s.selected) layers(t("--theme-note-selected-shadow"));
  else if (hovered) {
    glows.push({ x: 0, y: 0, blur: 8, colour: cssColour(bright(rgba(set.glowColor))) });
    glows.push({ x: 0, y: 2, blur: 4, colour: cssColour(bright(overlay)) });
  } else layers(t("--theme-note-shadow-default"));

  let ink: LabelInk | null = null;
  if (!s.passive) {
    const dark = set.ink === "dark";
    const weight = dark ? 700 : 600;
    if (s.selected) ink = { colour: cssColour(rgba("--theme-note-selected-ink")), weight, halo: null, etch: null };
    else {
      const shadow = parseShadows(t(dark ? "--theme-note-label-etch" : "--theme-note-label-shadow"))[0];
      const shadowColour = shadow && colourOf(shadow.colour);
      const visible = shadowColour && shadowColour[3] > 0 ? shadow : null;
      ink = {
        colour: cssColour(rgba(dark ? "--theme-note-label-ink-dark" : "--theme-note-label-ink-light")),
        weight,
        // A shadow that falls nowhere outlines the letters; small labels keep their edges that way.
        halo: visible && visible.x === 0 && visible.y === 0 ? { colour: visible.colour, width: Math.max(1, visible.blur) } : null,
        etch: visible && (visible.x !== 0 || visible.y !== 0) ? { x: visible.x, y: visible.y, blur: visible.blur, colour: visible.colour } : null,
      };
    }
  }
  const ring = rings[0] ? colourOf(rings[0].colour) : null;
  return {
    alpha: s.passive ? 0.8 : 1,
    fill: cssColour(fill),
    border: cssColour(border),
    edge: cssColour(edge),
    edgeIsFill,
    rings,
    glows,
    inset,
    ink,
    fillRgba: fill,
    ringRgba: ring,
  };
}

// Styles memoised per look: the resolver changes with the look, and with it every style.
const styles = new WeakMap<Tokens, Map<string, NoteStyle>>();

export function cachedNoteStyle(t: Tokens, set: ColorSet, s: NoteState): NoteStyle {
  let m = styles.get(t);
  if (!m) styles.set(t, (m = new Map()));
  const key = `${set.color}|${+s.passive}${+s.selected}${+s.playing}${+s.hovered}|${s.band}`;
  let style = m.get(key);
  if (!style) m.set(key, (style = noteStyle(t, set, s)));
  return style;
}

// Colour arithmetic for what the page draws itself (the piano roll's canvases): reading the
// theme's colours, brightening, mixing in oklab, laying one over another, and the contrast
// between two colours as accessibility guidelines reckon it.

// Red, green and blue from 0 to 255, alpha from 0 to 1.
export type Rgba = [number, number, number, number];

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

// A hexadecimal colour, rgb() or rgba() (with commas or spaces, alpha as a number or a percentage)
// or "transparent"; null for anything else.
export function parseColour(text: string): Rgba | null {
  const s = text.trim().toLowerCase();
  if (s === "transparent") return [0, 0, 0, 0];
  const hex = /^#([0-9a-f]{3,8})$/.exec(s);
  if (hex) {
    let h = hex[1];
    if (h.length === 3 || h.length === 4) h = [...h].map((c) => c + c).join("");
    if (h.length !== 6 && h.length !== 8) return null;
    const n = (i: number) => parseInt(h.slice(i, i + 2), 16);
    return [n(0), n(2), n(4), h.length === 8 ? n(6) / 255 : 1];
  }
  const fn = /^rgba?\(([^)]*)\)$/.exec(s);
  if (!fn) return null;
  const parts = fn[1].split(/[\s,/]+/).filter(Boolean);
  if (parts.length !== 3 && parts.length !== 4) return null;
  const channel = (p: string) => (p.endsWith("%") ? (parseFloat(p) * 255) / 100 : parseFloat(p));
  const rgb = parts.slice(0, 3).map(channel);
  const alpha = parts[3] === undefined ? 1 : parts[3].endsWith("%") ? parseFloat(parts[3]) / 100 : parseFloat(parts[3]);
  if ([...rgb, alpha].some((v) => !Number.isFinite(v))) return null;
  return [clamp(rgb[0], 0, 255), clamp(rgb[1], 0, 255), clamp(rgb[2], 0, 255), clamp(alpha, 0, 1)];
}

export function cssColour([r, g, b, a]: Rgba): string {
  const q = (v: number) => Math.round(v);
  return a >= 1 ? `rgb(${q(r)}, ${q(g)}, ${q(b)})` : `rgba(${q(r)}, ${q(g)}, ${q(b)}, ${Math.round(a * 1000) / 1000})`;
}

// The brightness filter: each channel times the factor, kept to the range.
export const brighten = ([r, g, b, a]: Rgba, factor: number): Rgba => [clamp(r * factor, 0, 255), clamp(g * factor, 0, 255), clamp(b * factor, 0, 255), a];

export const withAlpha = ([r, g, b, a]: Rgba, alpha: number): Rgba => [r, g, b, a * alpha];

// `top` laid over an opaque `under`.
export const over = ([r, g, b, a]: Rgba, [R, G, B]: Rgba): Rgba => [r * a + R * (1 - a), g * a + G * (1 - a), b * a + B * (1 - a), 1];

const toLinear = (v: number) => {
  const s = v / 255;
  return s <= 0.04045 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
};
const fromLinear = (v: number) => 255 * (v <= 0.0031308 ? 12.92 * v : 1.055 * Math.max(0, v) ** (1 / 2.4) - 0.055);

function toOklab([r, g, b]: Rgba): [number, number, number] {
  const [lr, lg, lb] = [r, g, b].map(toLinear);
  const l = Math.cbrt(0.4122214708 * lr + 0.5363325363 * lg + 0.0514459929 * lb);
  const m = Math.cbrt(0.2119034982 * lr + 0.6806995451 * lg + 0.1073969566 * lb);
  const s = Math.cbrt(0.0883024619 * lr + 0.2817188376 * lg + 0.6299787005 * lb);
  return [0.2104542553 * l + 0.793617785 * m - 0.0040720468 * s, 1.9779984951 * l - 2.428592205 * m + 0.4505937099 * s, 0.0259040371 * l + 0.7827717662 * m - 0.808675766 * s];
}

function fromOklab([L, A, B]: [number, number, number], alpha: number): Rgba {
  const l = (L + 0.3963377774 * A + 0.2158037573 * B) ** 3;
  const m = (L - 0.1055613458 * A - 0.0638541728 * B) ** 3;
  const s = (L - 0.0894841775 * A - 1.291485548 * B) ** 3;
  const rgb = [
    4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s,
    -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s,
    -0.0041960863 * l - 0.7034186147 * m + 1.707614701 * s,
  ].map((v) => clamp(fromLinear(v), 0, 255));
  return [rgb[0], rgb[1], rgb[2], alpha];
}

// `a` mixed with `b` in oklab, `share` (0..1) of it `b`, as color-mix(in oklab, a, b share) mixes
// two opaque colours.
export function mixOklab(a: Rgba, b: Rgba, share: number): Rgba {
  const t = clamp(share, 0, 1);
  const [p, q] = [toOklab(a), toOklab(b)];
  return fromOklab([0, 1, 2].map((i) => p[i] * (1 - t) + q[i] * t) as [number, number, number], a[3] * (1 - t) + b[3] * t);
}

export const luminance = ([r, g, b]: Rgba): number => 0.2126 * toLinear(r) + 0.7152 * toLinear(g) + 0.0722 * toLinear(b);

// The contrast ratio of two opaque colours, from 1 to 21.
export function contrast(a: Rgba, b: Rgba): number {
  const [x, y] = [luminance(a), luminance(b)].sort((p, q) => q - p);
  return (x + 0.05) / (y + 0.05);
}

// A share written as a percentage ("40%") or a fraction (".4"); null when it is neither.
export function parseShare(text: string): number | null {
  const s = text.trim();
  const v = parseFloat(s);
  if (!Number.isFinite(v)) return null;
  return clamp(s.endsWith("%") ? v / 100 : v, 0, 1);
}

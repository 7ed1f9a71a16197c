// The tour's arrows and its first card's place: where each arrow starts and ends, the curved shaft
// and two-stroke head, and the full-window layer they are drawn in. Geometry is pure; the layer
// re-measures every frame until two frames agree (at most 24) and follows resizes and scrolls.
import { parseNoteRef } from "../score/view/notation";
import { maxOf, minOf } from "../music/lists";

export interface Pt {
  x: number;
  y: number;
}
export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
  width: number;
  height: number;
}

// CSS clamp: the minimum wins over the maximum.
const clamp = (v: number, lo: number, hi: number) => Math.max(lo, Math.min(v, hi));

// The first card sits at the workspace's lower right, inside the window.
export function stepZeroCardPlace(ws: Box, card: { width: number; height: number }, win: { width: number; height: number }): { left: number; top: number } {
  return {
    left: clamp(ws.right - card.width - 18, Math.max(16, ws.left + Math.min(520, 0.46 * ws.width)), win.width - card.width - 16),
    top: clamp(ws.bottom - card.height - 16, ws.top + 16, win.height - card.height - 16),
  };
}

// A shaft bowed to one side and a head of two strokes along the shaft's last direction.
export function arrowPaths(a: Pt, b: Pt): { shaft: string; head: string } {
  const dx = b.x - a.x;
  const dy = b.y - a.y;
  const len = Math.hypot(dx, dy) || 1;
  const bow = Math.min(80, len * 0.22);
  const c = { x: (a.x + b.x) / 2 - (dy / len) * bow, y: (a.y + b.y) / 2 + (dx / len) * bow };
  const tl = Math.hypot(b.x - c.x, b.y - c.y) || 1;
  const ux = (b.x - c.x) / tl;
  const uy = (b.y - c.y) / tl;
  const stroke = (angle: number) => {
    const [cos, sin] = [Math.cos(angle), Math.sin(angle)];
    return { x: b.x - 13 * (ux * cos - uy * sin), y: b.y - 13 * (uy * cos + ux * sin) };
  };
  const [h1, h2] = [stroke(Math.PI / 7), stroke(-Math.PI / 7)];
  const f = (n: number) => Math.round(n * 10) / 10;
  return {
    shaft: `M${f(a.x)} ${f(a.y)} Q${f(c.x)} ${f(c.y)} ${f(b.x)} ${f(b.y)}`,
    head: `M${f(h1.x)} ${f(h1.y)} L${f(b.x)} ${f(b.y)} L${f(h2.x)} ${f(h2.y)}`,
  };
}

// Export steps: from the card's side nearer the target, 56 % down the card, to just below the
// middle of the target's bottom edge.
export function exportArrow(card: Box, target: Box): [Pt, Pt] {
  const targetX = target.left + target.width / 2;
  const fromLeft = Math.abs(targetX - card.left) < Math.abs(targetX - card.right);
  return [
    { x: fromLeft ? card.left : card.right, y: card.top + 0.56 * card.height },
    { x: targetX, y: target.bottom + 4 },
  ];
}

// Style steps: from the card's bottom, 68 % in from the side away from the style button, to the
// button's near side at 62 % of its height.
export function styleArrow(card: Box, button: Box): [Pt, Pt] {
  const buttonRight = button.left + button.width / 2 > card.left + card.width / 2;
  return [
    { x: buttonRight ? card.left + 0.68 * card.width : card.right - 0.68 * card.width, y: card.bottom },
    { x: buttonRight ? button.left : button.right, y: button.top + 0.62 * button.height },
  ];
}

// Step 0: up to three melody notes in the lower middle of the workspace, nearest the point 52 %
// across and 69 % down (the horizontal distance weighing 0.82), and the arrow to just below the
// first two; the last three notes by position when none lie there.
export function melodyArrow(ws: Box, card: Box, notes: { box: Box; start: number }[]): { targets: number[]; from: Pt; to: Pt } | null {
  if (notes.length === 0) return null;
  const centre = (b: Box) => ({ x: b.left + b.width / 2, y: b.top + b.height / 2 });
  const aim = { x: ws.left + 0.52 * ws.width, y: ws.top + 0.69 * ws.height };
  let targets = notes
    .map((n, i) => ({ i, c: centre(n.box) }))
    .filter(({ c }) => c.x >= ws.left + 0.28 * ws.width && c.x <= ws.left + 0.78 * ws.width && c.y >= ws.top + 0.42 * ws.height)
    .sort((a, b) => Math.hypot(0.82 * (a.c.x - aim.x), a.c.y - aim.y) - Math.hypot(0.82 * (b.c.x - aim.x), b.c.y - aim.y))
    .slice(0, 3)
    .map((n) => n.i);
  if (targets.length === 0) {
    targets = notes
      .map((n, i) => ({ i, start: n.start }))
      .sort((a, b) => a.start - b.start)
      .slice(-3)
      .map((n) => n.i);
  }
  const pair = targets.slice(0, 2).map((i) => notes[i].box);
  const left = minOf(pair.map((b) => b.left));
  const right = maxOf(pair.map((b) => b.right));
  const bottom = maxOf(pair.map((b) => b.bottom));
  const to = {
    x: clamp(left + 0.42 * (right - left), ws.left + 8, Math.min(ws.right - 8, card.left - 120)),
    y: clamp(bottom + 34, ws.top + 8, ws.bottom - 8),
  };
  // From the card edge that faces the point.
  const from =
    to.x < card.left
      ? { x: card.left, y: clamp(to.y, card.top + 16, card.bottom - 16) }
      : to.y < card.top
        ? { x: clamp(to.x, card.left + 16, card.right - 16), y: card.top }
        : { x: clamp(to.x, card.left + 16, card.right - 16), y: card.bottom };
  return { targets, from, to };
}

const LAYER_CLASS = "cw-tutorial-arrow-layer";
const TARGET_CLASS = "cw-tutorial-step-one-target-note";
const SVG = "http://www.w3.org/2000/svg";

export function removeArrows(): void {
  document.querySelectorAll(`.${LAYER_CLASS}`).forEach((e) => e.remove());
  document.querySelectorAll(`.${TARGET_CLASS}`).forEach((e) => e.classList.remove(TARGET_CLASS));
}

// Draws one arrow whose ends `measure` gives (null hides it), until it is removed.
export function showArrow(kind: string, measure: () => [Pt, Pt] | null): void {
  removeArrows();
  const layer = document.createElementNS(SVG, "svg");
  layer.setAttribute("class", `${LAYER_CLASS} ${LAYER_CLASS}--${kind}`);
  layer.setAttribute("aria-hidden", "true");
  const gradient = document.createElementNS(SVG, "linearGradient");
  gradient.id = `cw-tutorial-arrow-gradient-${kind}`;
  gradient.setAttribute("gradientUnits", "userSpaceOnUse");
  for (const [offset, opacity] of [["0%", "0.35"], ["58%", "0.85"], ["100%", "1"]]) {
    const stop = document.createElementNS(SVG, "stop");
    stop.setAttribute("offset", offset);
    stop.setAttribute("stop-color", "var(--theme-accent, #e0643a)");
    stop.setAttribute("stop-opacity", opacity);
    gradient.appendChild(stop);
  }
  const defs = document.createElementNS(SVG, "defs");
  defs.appendChild(gradient);
  const shaft = document.createElementNS(SVG, "path");
  const head = document.createElementNS(SVG, "path");
  for (const p of [shaft, head]) {
    p.setAttribute("fill", "none");
    p.setAttribute("stroke", `url(#${gradient.id})`);
    p.setAttribute("stroke-width", "3");
    p.setAttribute("stroke-linecap", "round");
    p.setAttribute("stroke-linejoin", "round");
  }
  layer.append(defs, shaft, head);
  document.body.appendChild(layer);

  let last = "";
  const place = () => {
    const ends = measure();
    if (!ends) {
      layer.style.visibility = "hidden";
      return "";
    }
    const [a, b] = ends;
    const d = arrowPaths(a, b);
    gradient.setAttribute("x1", String(a.x));
    gradient.setAttribute("y1", String(a.y));
    gradient.setAttribute("x2", String(b.x));
    gradient.setAttribute("y2", String(b.y));
    shaft.setAttribute("d", d.shaft);
    head.setAttribute("d", d.head);
    layer.style.visibility = "visible";
    return d.shaft;
  };
  let frames = 0;
  const settle = () => {
    if (!layer.isConnected) return;
    const now = place();
    frames += 1;
    if (now !== last && frames < 24) {
      last = now;
      requestAnimationFrame(settle);
    }
  };
  settle();
  const follow = () => {
    if (!layer.isConnected) {
      window.removeEventListener("resize", follow);
      window.removeEventListener("scroll", follow, true);
      return;
    }
    place();
  };
  window.addEventListener("resize", follow);
  window.addEventListener("scroll", follow, true);
}

// The visible melody notes of the workspace's score, with their boxes.
export function visibleMelodyNotes(workspace: Element, melodyTrackId = "melody"): { el: Element; box: Box; start: number }[] {
  const ws = workspace.getBoundingClientRect();
  const out: { el: Element; box: Box; start: number }[] = [];
  workspace.querySelectorAll("[data-lv-ref]").forEach((el) => {
    const ref = parseNoteRef(el.getAttribute("data-lv-ref") ?? "");
    if (!ref || ref.trackId !== melodyTrackId) return;
    const b = el.getBoundingClientRect();
    if (b.width === 0 && b.height === 0) return;
    if (b.right < ws.left || b.left > ws.right || b.bottom < ws.top || b.top > ws.bottom) return;
    out.push({ el, box: b, start: ref.index });
  });
  return out;
}

export function markTargetNotes(els: Element[]): void {
  document.querySelectorAll(`.${TARGET_CLASS}`).forEach((e) => e.classList.remove(TARGET_CLASS));
  for (const el of els) el.classList.add(TARGET_CLASS);
}

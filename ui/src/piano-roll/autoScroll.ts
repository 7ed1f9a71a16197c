// Scrolling by itself while a drag (notes, a marquee, a painted note) holds the pointer at an edge
// of the grid; the gesture follows the content that scrolls under the pointer.
import type { RollCore } from "./rollCore";
import type { Modifiers } from "./viewState";

export type GestureMove = (clientX: number, clientY: number, mods: Modifiers) => void;

const EDGE_ZONE = 24;

// Pixels a second for a pointer at `pos` along a side `size` long: growing with the square of
// the depth into the edge zone, at most 2400; none outside the zones.
export function autoScrollSpeed(pos: number, size: number): number {
  let d = 0;
  if (pos < EDGE_ZONE) d = pos - EDGE_ZONE;
  else if (pos > size - EDGE_ZONE) d = pos - (size - EDGE_ZONE);
  if (d === 0) return 0;
  return Math.sign(d) * Math.min(2400, 300 * (Math.abs(d) / EDGE_ZONE) ** 2);
}

export function stopAutoScroll(core: RollCore): void {
  const { v } = core;
  if (v.autoScroll) cancelAnimationFrame(v.autoScroll.raf);
  v.autoScroll = null;
}

// Starts the frames unless they run; they stop by themselves once nothing is to scroll.
export function startAutoScroll(core: RollCore, move: GestureMove): void {
  const { v } = core;
  if (v.autoScroll) return;
  const tick = () => {
    const a = v.autoScroll;
    const ptr = v.pointer;
    const ge = v.gesture;
    const box = core.els.box.current;
    if (!a || !ptr || !ge || !box) return stopAutoScroll(core);
    const active = (ge.kind === "note" && ge.dragging) || (ge.kind === "pending-click" && ge.marquee) || (ge.kind === "paint" && ge.dragged);
    const r = box.getBoundingClientRect();
    const sx = autoScrollSpeed(ptr.x - r.left, r.width);
    const sy = autoScrollSpeed(ptr.y - r.top, r.height);
    const now = performance.now();
    if (!active || (sx === 0 && sy === 0) || !(ptr.buttons & 1)) return stopAutoScroll(core);
    const dt = Math.min(0.05, (now - a.last) / 1000);
    a.last = now;
    // A short stay at the edge scrolls nothing.
    if (now - a.since >= 50) {
      const before = { l: v.scrollLeft, t: v.scrollTop };
      v.scrollLeft += sx * dt;
      v.scrollTop += sy * dt;
      core.clampScroll();
      if (Math.abs(v.scrollLeft - before.l) >= 0.5 || Math.abs(v.scrollTop - before.t) >= 0.5) {
        move(ptr.x, ptr.y, ptr);
        core.requestDraw();
      }
    }
    a.raf = requestAnimationFrame(tick);
  };
  const now = performance.now();
  v.autoScroll = { raf: requestAnimationFrame(tick), since: now, last: now };
}

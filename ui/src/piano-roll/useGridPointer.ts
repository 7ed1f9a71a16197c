// A gesture started on the grid, the ruler or the keys follows the pointer over the whole window
// until the release; drags that reach an edge of the grid scroll it.
import { useEffect } from "react";
import { startAutoScroll } from "./autoScroll";
import { endGesture, moveGesture } from "./gridGestures";
import type { RollCore } from "./rollCore";

export function useGridPointer(core: RollCore): void {
  // Bound again after every render, as the keyboard's listeners are.
  useEffect(() => {
    const { v } = core;
    const follow = (x: number, y: number, mods: { alt: boolean; meta: boolean; shift: boolean }) => moveGesture(core, x, y, mods);
    const move = (e: PointerEvent) => {
      v.pointer = { x: e.clientX, y: e.clientY, alt: e.altKey, meta: e.metaKey, ctrl: e.ctrlKey, shift: e.shiftKey, buttons: e.buttons };
      const ge = v.gesture;
      if (!ge) return;
      if (ge.kind === "paint" && !(e.buttons & 1)) return endGesture(core);
      e.preventDefault();
      follow(e.clientX, e.clientY, { alt: e.altKey, meta: e.metaKey, shift: e.shiftKey });
      if (ge.kind !== "pan" && ge.kind !== "scrub" && ge.kind !== "loop") startAutoScroll(core, follow);
    };
    const up = () => endGesture(core);
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
    window.addEventListener("pointercancel", up);
    return () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
      window.removeEventListener("pointercancel", up);
    };
  });
}

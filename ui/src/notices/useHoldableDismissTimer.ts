// Runs the dismiss clock on an element: held while pointed at, focused, hidden or under a dialog.
import { useEffect, useRef, type RefObject } from "react";
import { isAnyModalOpen } from "../dialogs/modalStack";
import { startClock, tickClock, TICK_MS } from "./dismissTimer";

export function useHoldableDismissTimer(element: RefObject<HTMLElement>, dwellMs: number | null | undefined, onDone: () => void, contentKey?: unknown): void {
  const done = useRef(onDone);
  done.current = onDone;
  useEffect(() => {
    if (dwellMs === null || dwellMs === undefined) return;
    let clock = startClock(performance.now());
    let hovered = false;
    const el = element.current;
    const enter = () => (hovered = true);
    const leave = () => (hovered = false);
    el?.addEventListener("pointerenter", enter);
    el?.addEventListener("pointerleave", leave);
    const timer = setInterval(() => {
      const focused = !!el && el.contains(document.activeElement);
      const held = hovered || focused || document.hidden || isAnyModalOpen();
      const r = tickClock(clock, performance.now(), held, dwellMs);
      clock = r.clock;
      if (r.done) {
        clearInterval(timer);
        done.current();
      }
    }, TICK_MS);
    return () => {
      clearInterval(timer);
      el?.removeEventListener("pointerenter", enter);
      el?.removeEventListener("pointerleave", leave);
    };
  }, [element, dwellMs, contentKey]);
}

// The wheel over the grid scrolls it (sideways with Shift or a sideways turn); with Ctrl (Command
// on a Mac) it zooms time about the pointer, with Alt as well the rows. A trackpad pinch zooms time.
import { useEffect } from "react";
import { commandOrCtrl, type RollCore } from "./rollCore";
import { wheelZoomFactor } from "./viewport";
import { setZoom } from "./viewportActions";

export function useWheelZoom(core: RollCore): void {
  useEffect(() => {
    const { v } = core;
    const grid = core.els.box.current;
    const box = grid?.parentElement;
    if (!grid || !box) return;
    const onWheel = (e: WheelEvent) => {
      const r = grid.getBoundingClientRect();
      // Browsers also report a trackpad pinch as a wheel turn with Ctrl held.
      if (commandOrCtrl(e)) {
        e.preventDefault();
        const f = wheelZoomFactor(e.deltaY, e.deltaMode);
        if (e.altKey) setZoom(core, "v", v.vZoom * f, { x: e.clientX - r.left, y: e.clientY - r.top });
        else setZoom(core, "h", v.hZoom * f, { x: e.clientX - r.left, y: e.clientY - r.top });
        return;
      }
      e.preventDefault();
      const line = e.deltaMode === 1 ? 16 : 1;
      if (Math.abs(e.deltaX) > Math.abs(e.deltaY) || e.shiftKey) {
        const before = v.scrollLeft;
        v.scrollLeft += (Math.abs(e.deltaX) > 0.5 ? e.deltaX : e.deltaY) * line;
        core.clampScroll();
        if (v.scrollLeft !== before) core.suspendFollow();
      } else {
        v.scrollTop += e.deltaY * line;
        core.clampScroll();
      }
      core.requestDraw();
    };
    // A trackpad pinch (WebKit's gesture events) scales the horizontal zoom it started from.
    let pinchFrom: number | null = null;
    type Pinch = Event & { scale?: number; clientX?: number; clientY?: number };
    const onPinchStart = (e: Event) => {
      e.preventDefault();
      pinchFrom = v.hZoom;
    };
    const onPinch = (e: Pinch) => {
      e.preventDefault();
      if (typeof e.scale !== "number" || !Number.isFinite(e.scale)) return;
      if (pinchFrom === null) pinchFrom = v.hZoom;
      const r = grid.getBoundingClientRect();
      setZoom(core, "h", pinchFrom * e.scale, { x: (e.clientX ?? r.left + r.width / 2) - r.left, y: (e.clientY ?? r.top) - r.top });
    };
    const onPinchEnd = (e: Event) => {
      e.preventDefault();
      pinchFrom = null;
    };
    box.addEventListener("wheel", onWheel, { passive: false });
    box.addEventListener("gesturestart", onPinchStart);
    box.addEventListener("gesturechange", onPinch);
    box.addEventListener("gestureend", onPinchEnd);
    return () => {
      box.removeEventListener("wheel", onWheel);
      box.removeEventListener("gesturestart", onPinchStart);
      box.removeEventListener("gesturechange", onPinch);
      box.removeEventListener("gestureend", onPinchEnd);
    };
  }, [core]);
}

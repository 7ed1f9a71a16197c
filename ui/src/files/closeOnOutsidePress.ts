// A press outside the given elements (and outside portal children) is swallowed and closes.
import { useEffect, type RefObject } from "react";

// What a control inside a pop-over places from the document body (a select's list) carries this
// mark, so that a press on it does not count as one outside the pop-over.
export const PORTAL_CHILD = { "data-portal-child": "" };
export const PORTAL_CHILD_SELECTOR = "[data-portal-child]";

export function useCloseOnOutsidePress({ refs, onClose, enabled }: { refs: RefObject<HTMLElement>[]; onClose: () => void; enabled: boolean }): void {
  useEffect(() => {
    if (!enabled) return;
    const onDown = (e: PointerEvent) => {
      const target = e.target instanceof Element ? e.target : (e.target as Node | null)?.parentElement ?? null;
      if (!target) return;
      if (refs.some((r) => r.current?.contains(target))) return;
      if (target.closest(PORTAL_CHILD_SELECTOR)) return;
      e.preventDefault();
      e.stopPropagation();
      onClose();
    };
    window.addEventListener("pointerdown", onDown, true);
    return () => window.removeEventListener("pointerdown", onDown, true);
  }, [enabled, onClose, refs]);
}

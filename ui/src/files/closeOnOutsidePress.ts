// A press outside the given elements (and outside portal children) is swallowed and closes.
import { useEffect, type RefObject } from "react";

export function useCloseOnOutsidePress({ refs, onClose, enabled }: { refs: RefObject<HTMLElement>[]; onClose: () => void; enabled: boolean }): void {
  useEffect(() => {
    if (!enabled) return;
    const onDown = (e: PointerEvent) => {
      const target = e.target instanceof Element ? e.target : (e.target as Node | null)?.parentElement ?? null;
      if (!target) return;
      if (refs.some((r) => r.current?.contains(target))) return;
      if (target.closest("[data-portal-child]")) return;
      e.preventDefault();
      e.stopPropagation();
      onClose();
    };
    window.addEventListener("pointerdown", onDown, true);
    return () => window.removeEventListener("pointerdown", onDown, true);
  }, [enabled, onClose, refs]);
}

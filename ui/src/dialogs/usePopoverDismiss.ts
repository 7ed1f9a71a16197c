// Closes a pop-over or a menu on a press outside it (the shared outside-press rule) or on Escape,
// wherever the focus is: after a click it stays on the button that opened it. `onEscape`, when
// given, answers Escape instead of `onClose` (a menu closes its open submenu first and gives the
// focus back).
import { useEffect, useRef, type RefObject } from "react";
import { useCloseOnOutsidePress } from "../files/closeOnOutsidePress";

export function usePopoverDismiss(open: boolean, refs: RefObject<HTMLElement>[], onClose: () => void, onEscape?: () => void): void {
  useCloseOnOutsidePress({ refs, onClose, enabled: open });
  useEscapeDismiss(open, onEscape ?? onClose);
}

// Escape answered while `open`, wherever the focus is, for what keeps its own outside-press rule.
export function useEscapeDismiss(open: boolean, onEscape: () => void): void {
  const latest = useRef(onEscape);
  latest.current = onEscape;
  useEffect(() => {
    if (!open) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || e.defaultPrevented) return;
      // Taken here, so that the workspace's own Escape (the piano roll's loop and selection) waits for the next press.
      e.preventDefault();
      latest.current();
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, [open]);
}

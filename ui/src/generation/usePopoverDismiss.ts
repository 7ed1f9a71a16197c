// Closes a pop-over on a press outside it (the shared outside-press rule) or on Escape.
import { useEffect, type RefObject } from "react";
import { useCloseOnOutsidePress } from "../files/closeOnOutsidePress";

export function usePopoverDismiss(open: boolean, refs: RefObject<HTMLElement>[], onClose: () => void): void {
  useCloseOnOutsidePress({ refs, onClose, enabled: open });
  useEffect(() => {
    if (!open) return;
    const onKey = (e: KeyboardEvent) => e.key === "Escape" && onClose();
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, [open, onClose]);
}

// Closes a pop-over or a menu on a press outside it (the shared outside-press rule) or on Escape,
// wherever the focus is: after a click it stays on the button that opened it. `onEscape`, when
// given, answers Escape instead of `onClose` (a menu closes its open submenu first and gives the
// focus back). A dialog opened over it closes it with `onClose`.
import { useEffect, useRef, type RefObject } from "react";
import { useCloseOnOutsidePress } from "../files/closeOnOutsidePress";

export function usePopoverDismiss(open: boolean, refs: RefObject<HTMLElement>[], onClose: () => void, onEscape?: () => void): void {
  useCloseOnOutsidePress({ refs, onClose, enabled: open });
  useEscapeDismiss(open, onEscape ?? onClose, onClose);
}

// Escape answered while `open`, wherever the focus is, for what keeps its own outside-press rule.
// The one opened last answers (a list opened over the tour's card closes before the tour ends);
// an answer of false passes the key on to the one opened before it, then to the rest of the page.
// `underDialog` closes it when a dialog opens over it (by default its Escape answer does); null
// leaves it open under the dialog (the tour's card).
export function useEscapeDismiss(open: boolean, onEscape: () => void | false, underDialog?: (() => void) | null): void {
  const latest = useRef({ onEscape, underDialog });
  latest.current = { onEscape, underDialog };
  useEffect(() => {
    if (!open) return;
    const stays = latest.current.underDialog === null;
    return takeEscape({
      answer: () => latest.current.onEscape(),
      underDialog: stays ? null : () => void (latest.current.underDialog ?? latest.current.onEscape)(),
    });
  }, [open]);
}

// A dialog's place among them. As it opens, every pop-over and menu open under it closes: none is
// drawn over the dialog, takes its first click as a press outside, or answers its Escape. What
// stays (the tour's card, a dialog under this one) answers Escape only after the dialog closes.
export function useDialogDismiss(open: boolean, onEscape: () => void): void {
  const latest = useRef(onEscape);
  latest.current = onEscape;
  useEffect(() => {
    if (!open) return;
    for (const layer of [...answering].reverse()) layer.underDialog?.();
    return takeEscape({ answer: () => latest.current(), underDialog: null });
  }, [open]);
}

interface Layer {
  answer: () => void | false;
  underDialog: (() => void) | null;
}

// What answers Escape, in the order it opened.
const answering: Layer[] = [];

function onKey(e: KeyboardEvent): void {
  if (e.key !== "Escape" || e.defaultPrevented) return;
  for (const layer of [...answering].reverse()) {
    // Taken here, so that the workspace's own Escape (the piano roll's loop and selection) waits for the next press.
    if (layer.answer() !== false) {
      e.preventDefault();
      return;
    }
  }
}

// Puts `layer` on top of what answers Escape; gives back the function that takes it off.
function takeEscape(layer: Layer): () => void {
  if (!answering.length) document.addEventListener("keydown", onKey);
  answering.push(layer);
  return () => {
    answering.splice(answering.lastIndexOf(layer), 1);
    if (!answering.length) document.removeEventListener("keydown", onKey);
  };
}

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
// The one opened last answers (a list opened over the tour's card closes before the tour ends);
// an answer of false leaves the key to the rest of the page (a dialog over it).
export function useEscapeDismiss(open: boolean, onEscape: () => void | false): void {
  const latest = useRef(onEscape);
  latest.current = onEscape;
  useEffect(() => {
    if (!open) return;
    return takeEscape(() => latest.current());
  }, [open]);
}

const answering: (() => void | false)[] = [];

function onKey(e: KeyboardEvent): void {
  const top = answering.at(-1);
  if (e.key !== "Escape" || e.defaultPrevented || !top) return;
  // Taken here, so that the workspace's own Escape (the piano roll's loop and selection) waits for the next press.
  if (top() !== false) e.preventDefault();
}

// Puts `answer` on top of what answers Escape; gives back the function that takes it off.
function takeEscape(answer: () => void | false): () => void {
  if (!answering.length) document.addEventListener("keydown", onKey);
  answering.push(answer);
  return () => {
    answering.splice(answering.lastIndexOf(answer), 1);
    if (!answering.length) document.removeEventListener("keydown", onKey);
  };
}

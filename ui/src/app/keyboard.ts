// Which keys the workspace takes, decided from the event and what has the focus.
import { barLengthQuarters } from "./meter";

const TYPING_INPUTS = new Set(["date", "datetime-local", "email", "month", "number", "password", "search", "tel", "text", "time", "url", "week"]);
const INTERACTIVE_ROLES = new Set(["button", "link", "menuitem", "menuitemcheckbox", "menuitemradio", "tab", "option", "checkbox", "radio", "switch"]);

// A key sent to the document or the window has no element as its target.
export function isTypingTarget(el: EventTarget | null): boolean {
  if (!(el instanceof Element)) return false;
  if (el instanceof HTMLTextAreaElement) return true;
  if (el instanceof HTMLInputElement) return TYPING_INPUTS.has(el.type);
  return el.closest('[contenteditable="true"]') !== null;
}

export function isEditableTarget(el: EventTarget | null): boolean {
  if (!(el instanceof Element)) return false;
  return el instanceof HTMLInputElement || el instanceof HTMLTextAreaElement || el.closest('[contenteditable="true"]') !== null;
}

export function isInteractiveTarget(el: EventTarget | null): boolean {
  if (!(el instanceof Element)) return false;
  if (el.matches("button, a, select, summary, input, textarea, [contenteditable='true']")) return true;
  const role = el.getAttribute("role");
  return !!role && INTERACTIVE_ROLES.has(role);
}

// "]": one bar forward at the song's tempo.
export function oneBarForward(seconds: number, tempo: number, meter: unknown): number {
  return ((seconds * tempo) / 60 + barLengthQuarters(meter)) * (60 / tempo);
}

export type AppKeyAction = "toggle-theme" | "undo" | "redo" | "grid" | "score" | "shortcuts" | "settings" | "save-as" | "save" | "open" | "start-fresh" | "generate";

// The application keys of the bubble phase.
export function appKeyAction(e: Pick<KeyboardEvent, "key" | "code" | "ctrlKey" | "metaKey" | "altKey" | "shiftKey">, typing: boolean): AppKeyAction | undefined {
  const mod = e.ctrlKey || e.metaKey;
  if (e.ctrlKey && e.altKey && !e.metaKey && !e.shiftKey && e.key === ".") return "toggle-theme";
  if (mod && !typing) {
    const k = e.key.toLowerCase();
    if (k === "z" && !e.shiftKey) return "undo";
    if ((k === "z" && e.shiftKey) || k === "y") return "redo";
    if (!e.shiftKey && !e.altKey && (e.key === "1" || e.code === "Digit1")) return "grid";
    if (!e.shiftKey && !e.altKey && (e.key === "2" || e.code === "Digit2")) return "score";
    if (!e.shiftKey && !e.altKey && e.key === "/") return "shortcuts";
    if (e.key === ",") return "settings";
    if (k === "s" && e.shiftKey) return "save-as";
    if (k === "s") return "save";
    if (k === "o") return "open";
    if (k === "n" && e.shiftKey) return "start-fresh";
    return undefined;
  }
  if (!mod && !e.altKey && !typing && e.key.toLowerCase() === "g") return "generate";
  return undefined;
}

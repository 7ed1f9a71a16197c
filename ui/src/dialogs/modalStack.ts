// The page-wide stack of open dialogs, and the element that gets the focus back when one closes.

const stack: symbol[] = [];

// While a dialog is open the page's root says so, and the toasts stand under the dialogs' layer
// (app.css): in a short window they would lie over a dialog's buttons.
function markOpen(): void {
  if (typeof document !== "undefined") document.documentElement.toggleAttribute("data-modal-open", stack.length > 0);
}

export function pushModal(id: symbol): void {
  stack.push(id);
  markOpen();
}

export function removeModal(id: symbol): void {
  const i = stack.indexOf(id);
  if (i >= 0) stack.splice(i, 1);
  markOpen();
}

export function isTopModal(id: symbol): boolean {
  return stack[stack.length - 1] === id;
}

export function isAnyModalOpen(): boolean {
  return stack.length > 0;
}

// Whether a modal dialog holds the page: one of the frame's, or another the page shows (the
// tour's welcome), while it is not closing. No key of the workspace acts behind one.
export function modalDialogOpen(): boolean {
  if (isAnyModalOpen()) return true;
  if (typeof document === "undefined") return false;
  return [...document.querySelectorAll('[role="dialog"][aria-modal="true"], [role="alertdialog"], dialog[open]')].some((el) => !el.closest("[data-closing]"));
}

let remembered: Element | null = null;

// An element inside a menu gives the focus back to the button that opened the menu.
export function focusReturnTarget(el: Element | null): Element | null {
  if (!el || el === document.body) return null;
  const menu = el.closest('[role="menu"]');
  if (menu) {
    const opener = menu.parentElement?.querySelector("button[aria-haspopup], button[aria-expanded]");
    return opener ?? el;
  }
  return el;
}

let installed = false;
export function installFocusMemory(): void {
  if (installed || typeof document === "undefined") return;
  installed = true;
  document.addEventListener(
    "focusin",
    (e) => {
      const t = focusReturnTarget(e.target as Element);
      if (t && !t.closest('[role="dialog"]')) remembered = t;
    },
    true,
  );
}

export function rememberedFocus(): Element | null {
  return remembered;
}

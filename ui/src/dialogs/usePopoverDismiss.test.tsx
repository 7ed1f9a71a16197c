import { renderHook } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { useDialogDismiss, useEscapeDismiss } from "./usePopoverDismiss";

// Escape as the page hears it: from the focused element up to the window, where the piano roll's
// own Escape listens; answers whether the key came there taken.
function pressEscape(takenBefore = false): boolean {
  const event = new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true });
  if (takenBefore) event.preventDefault();
  let taken = false;
  const roll = (e: KeyboardEvent) => (taken = e.defaultPrevented);
  window.addEventListener("keydown", roll);
  document.body.dispatchEvent(event);
  window.removeEventListener("keydown", roll);
  return taken;
}

describe("Escape through the shared dismissal", () => {
  it("is answered by the pop-over opened last, taken from the rest of the page, and by none once all close", () => {
    const outer = vi.fn();
    const inner = vi.fn();
    const a = renderHook(({ open }) => useEscapeDismiss(open, outer), { initialProps: { open: true } });
    const b = renderHook(({ open }) => useEscapeDismiss(open, inner), { initialProps: { open: true } });
    const seen: [boolean, number, number][] = [];
    const look = () => seen.push([pressEscape(), outer.mock.calls.length, inner.mock.calls.length]);
    look();
    b.rerender({ open: false });
    look();
    a.rerender({ open: false });
    look();
    a.unmount();
    b.unmount();
    expect(seen).toEqual([
      [true, 0, 1],
      [true, 1, 1],
      [false, 1, 1],
    ]);
  });

  it.each([
    ["a key taken before it comes up is not answered", true, undefined, true, 0],
    ["an answer of false leaves the key to the page", false, false, false, 1],
    ["any other answer takes it", false, undefined, true, 1],
  ] as const)("%s", (_name, takenBefore, answer, taken, calls) => {
    const onEscape = vi.fn(() => answer);
    const hook = renderHook(() => useEscapeDismiss(true, onEscape));
    expect([pressEscape(takenBefore), onEscape.mock.calls.length]).toEqual([taken, calls]);
    hook.unmount();
  });

  it("a dialog opened over them closes the pop-overs, leaves what stays under it, and answers Escape first", () => {
    const calls: string[] = [];
    const note = (what: string) => () => void calls.push(what);
    const tour = renderHook(() => useEscapeDismiss(true, note("tour ends"), null));
    const list = renderHook(({ open }) => useEscapeDismiss(open, note("list escape"), note("list closes")), { initialProps: { open: true } });
    const menu = renderHook(({ open }) => useEscapeDismiss(open, note("menu escape")), { initialProps: { open: true } });
    const dialog = renderHook(({ open }) => useDialogDismiss(open, note("dialog closes")), { initialProps: { open: false } });
    dialog.rerender({ open: true });
    // Closed as the dialog opened, last opened first; the tour's card stays.
    expect(calls).toEqual(["menu escape", "list closes"]);
    menu.rerender({ open: false });
    list.rerender({ open: false });
    calls.length = 0;
    const taken = [pressEscape()];
    dialog.rerender({ open: false });
    taken.push(pressEscape());
    expect([calls, taken]).toEqual([["dialog closes", "tour ends"], [true, true]]);
    for (const h of [tour, list, menu, dialog]) h.unmount();
  });

  it("an answer of false passes the key to the one opened before it", () => {
    const dialog = vi.fn();
    const a = renderHook(() => useDialogDismiss(true, dialog));
    const b = renderHook(() => useEscapeDismiss(true, () => false, null));
    expect([pressEscape(), dialog.mock.calls.length]).toEqual([true, 1]);
    a.unmount();
    b.unmount();
  });
});

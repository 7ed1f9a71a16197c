import { renderHook } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { useEscapeDismiss } from "./usePopoverDismiss";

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
});

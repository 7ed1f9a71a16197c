import { cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { SHORTCUT_SECTIONS } from "./shortcuts";
import { ShortcutsDialog } from "./ShortcutsDialog";

afterEach(cleanup);

describe("shortcut table", () => {
  it("holds 62 rows in five sections", () => {
    expect(SHORTCUT_SECTIONS.map((s) => s.shortcuts.length)).toEqual([6, 12, 18, 15, 11]);
    expect(SHORTCUT_SECTIONS.map((s) => s.title)).toEqual(["Playback", "Editing", "Grid View", "Sheet Music", "File & Navigation"]);
  });

  it("shows every row in the dialog and closes on Escape", () => {
    const onClose = vi.fn();
    render(<ShortcutsDialog isOpen onClose={onClose} />);
    expect(screen.getAllByTestId("shortcut-row")).toHaveLength(62);
    expect(screen.getByText("Keyboard Shortcuts")).toBeTruthy();
    (document.activeElement ?? document.body).dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
    expect(onClose).toHaveBeenCalled();
  });
});

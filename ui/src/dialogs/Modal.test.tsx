import { act, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { Modal } from "./Modal";
import { isAnyModalOpen } from "./modalStack";
import { ReplaceNotesDialog, SaveChangesDialog } from "./ConfirmDialogs";

function Two() {
  const [a, setA] = useState(true);
  const [b, setB] = useState(true);
  return (
    <>
      <Modal isOpen={a} onClose={() => setA(false)} ariaLabel="lower">
        <button>lower</button>
      </Modal>
      <Modal isOpen={b} onClose={() => setB(false)} ariaLabel="upper">
        <button>first</button>
        <button>last</button>
      </Modal>
    </>
  );
}

beforeEach(() => document.documentElement.classList.add("no-animations"));

describe("modal frame", () => {
  it("Escape closes only the topmost dialog, a second Escape the lower one", () => {
    render(<Two />);
    expect(screen.getAllByRole("dialog")).toHaveLength(2);
    act(() => void fireEvent.keyDown(document.activeElement ?? document.body, { key: "Escape" }));
    expect(screen.getByRole("dialog").getAttribute("aria-label")).toBe("lower");
    act(() => void fireEvent.keyDown(document.activeElement ?? document.body, { key: "Escape" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(isAnyModalOpen()).toBe(false);
  });

  it("Tab on the last element wraps to the first", () => {
    render(
      <Modal isOpen onClose={() => {}} ariaLabel="d" showClose={false}>
        <button>first</button>
        <button>last</button>
      </Modal>,
    );
    screen.getByText("last").focus();
    fireEvent.keyDown(window, { key: "Tab" });
    expect(document.activeElement).toBe(screen.getByText("first"));
    fireEvent.keyDown(window, { key: "Tab", shiftKey: true });
    expect(document.activeElement).toBe(screen.getByText("last"));
  });

  it("gives the focus back to the menu button a dialog was opened from", () => {
    function FromMenu() {
      const [open, setOpen] = useState(false);
      return (
        <div>
          <button aria-haspopup="menu">File</button>
          <div role="menu">
            <button onClick={() => setOpen(true)}>About</button>
          </div>
          <Modal isOpen={open} onClose={() => setOpen(false)} ariaLabel="about">
            <p>hi</p>
          </Modal>
        </div>
      );
    }
    render(<FromMenu />);
    const item = screen.getByText("About");
    item.focus();
    fireEvent.click(item);
    expect(screen.getByRole("dialog")).toBeTruthy();
    act(() => void fireEvent.keyDown(document.activeElement ?? document.body, { key: "Escape" }));
    expect(document.activeElement).toBe(screen.getByText("File"));
  });
});

describe("confirmation dialogs", () => {
  it("the replace question for a Lumivox part has no don't-ask switch; another file has one", () => {
    const answers: [boolean, boolean][] = [];
    const { rerender } = render(<ReplaceNotesDialog request={{ fileName: "Alto.mid", fromLumivox: true }} onResolve={(r, d) => answers.push([r, d])} />);
    expect(screen.getByRole("dialog").textContent).toContain("Alto.mid is a part that came out of Lumivox.");
    expect(screen.queryByRole("switch")).toBeNull();
    rerender(<ReplaceNotesDialog request={{ fileName: "Imported MIDI.mid", fromLumivox: false }} onResolve={(r, d) => answers.push([r, d])} />);
    expect(screen.getByRole("dialog").textContent).toContain("Opening this file will replace everything on the grid");
    fireEvent.click(screen.getByRole("switch"));
    fireEvent.click(screen.getByText("Replace"));
    act(() => void fireEvent.keyDown(document.activeElement ?? document.body, { key: "Escape" }));
    expect(answers).toEqual([[true, true], [false, false]]);
  });

  it("orders the save-changes buttons by platform", () => {
    const { rerender } = render(<SaveChangesDialog projectName="Song" isMac={false} onSave={() => {}} onDiscard={() => {}} onCancel={() => {}} />);
    expect(screen.getAllByRole("button").map((b) => b.textContent)).toEqual(["Save", "Don't save", "Cancel"]);
    expect(screen.getByRole("heading").textContent).toBe("Do you want to save changes to “Song”?");
    rerender(<SaveChangesDialog projectName="Song" isMac onSave={() => {}} onDiscard={() => {}} onCancel={() => {}} />);
    expect(screen.getAllByRole("button").map((b) => b.textContent)).toEqual(["Don't Save", "Cancel", "Save"]);
  });
});

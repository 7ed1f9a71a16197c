import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { FLOATING_SURFACE_SELECTOR } from "../dialogs/floatingSurface";
import { Modal } from "../dialogs/Modal";
import { INSTRUMENTS, instrumentProgram } from "../playback/instruments";
import { InstrumentIcon, instrumentIconUrl } from "./icons";
import { InstrumentPicker } from "./InstrumentPicker";
import { ThemedSelect } from "./ThemedSelect";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("instruments", () => {
  it("an id without an entry gets program 0", () => {
    expect([instrumentProgram("violin"), instrumentProgram("kazoo"), instrumentProgram(undefined)]).toEqual([40, 0, 0]);
  });

  it("hovering Guitar and moving on to Bass within 150 ms opens only Bass", () => {
    vi.useFakeTimers();
    render(<InstrumentPicker isOpen selectedInstrument="piano" position={{ top: 10, left: 10 }} onSelect={() => {}} onClose={() => {}} />);
    fireEvent.pointerEnter(screen.getByRole("menuitem", { name: /Guitar/ }));
    act(() => void vi.advanceTimersByTime(100));
    fireEvent.pointerLeave(screen.getByRole("menuitem", { name: /Guitar/ }));
    fireEvent.pointerEnter(screen.getByRole("menuitem", { name: /Bass/ }));
    act(() => void vi.advanceTimersByTime(150));
    expect(screen.queryByRole("menu", { name: "Select Guitar instrument" })).toBeNull();
    expect(screen.getByRole("menu", { name: "Select Bass instrument" })).toBeTruthy();
  });

  it("choosing an instrument selects it and closes the picker", () => {
    const chosen: string[] = [];
    const onClose = vi.fn();
    render(<InstrumentPicker isOpen selectedInstrument="piano" position={{ top: 10, left: 10 }} onSelect={(id) => chosen.push(id)} onClose={onClose} />);
    fireEvent.click(screen.getByRole("menuitem", { name: /Strings/ }));
    fireEvent.click(screen.getByRole("menuitemradio", { name: /Cello/ }));
    expect(chosen).toEqual(["cello"]);
    expect(onClose).toHaveBeenCalled();
  });

  it("a themed select whose value matches no option shows no label and selects nothing", () => {
    const changes: string[] = [];
    render(
      <ThemedSelect value="gone" onChange={(e) => changes.push(e.target.value)} aria-label="Device">
        <option value="">Select a device…</option>
        <>
          <option value="a">Keys A</option>
        </>
      </ThemedSelect>,
    );
    const box = screen.getByRole("combobox", { name: "Device" });
    expect(box.textContent).toBe("▾");
    fireEvent.click(box);
    expect(screen.getAllByRole("option").map((o) => o.getAttribute("aria-selected"))).toEqual(["false", "false"]);
    fireEvent.click(screen.getByRole("option", { name: "Keys A" }));
    expect(changes).toEqual(["a"]);
    expect(screen.queryByRole("listbox")).toBeNull();
  });

  // Placed from outside the box that holds the select: from the body, or from the dialog's own
  // layer, which stands above the workspace's pop-overs.
  it.each([
    ["in the workspace, from the body", false],
    ["in a dialog, from the dialog's layer", true],
  ])("a themed select's list opens %s, and choosing in it closes the list alone", (_n, inDialog) => {
    const changes: string[] = [];
    const onClose = vi.fn();
    const select = (
      <div style={{ transform: "translateX(-50%)" }}>
        <ThemedSelect value="" onChange={(e) => changes.push(e.target.value)} aria-label="Device">
          <option value="">Select a device…</option>
          <option value="a">Keys A</option>
        </ThemedSelect>
      </div>
    );
    render(inDialog ? <Modal isOpen onClose={onClose} ariaLabel="Options">{select}</Modal> : select);
    fireEvent.click(screen.getByRole("combobox", { name: "Device" }));
    const list = screen.getByRole("listbox");
    const layer = inDialog ? screen.getByRole("dialog", { name: "Options" }).closest(FLOATING_SURFACE_SELECTOR) : document.body;
    expect(list.parentElement).toBe(layer);
    fireEvent.pointerDown(screen.getByRole("option", { name: "Keys A" }));
    fireEvent.click(screen.getByRole("option", { name: "Keys A" }));
    expect(changes).toEqual(["a"]);
    expect(screen.queryByRole("listbox")).toBeNull();
    expect(onClose).not.toHaveBeenCalled();
  });
});

describe("instrument icons", () => {
  it("every instrument has one of the thirteen icons; an unknown id has none", () => {
    const urls = new Set(INSTRUMENTS.map((i) => instrumentIconUrl(i.id)));
    expect(urls.has(undefined)).toBe(false);
    expect(urls.size).toBe(13);
    expect(instrumentIconUrl("kazoo")).toBeUndefined();
    const { container } = render(<InstrumentIcon instrument="kazoo" />);
    expect(container.innerHTML).toBe("");
  });

  it("the icon is a 20 by 20 image with empty alternative text", () => {
    render(<InstrumentIcon instrument="cello" />);
    const img = document.querySelector("img.instrument-icon") as HTMLImageElement;
    expect(img.getAttribute("alt")).toBe("");
    expect([img.width, img.height]).toEqual([20, 20]);
    expect(decodeURIComponent(img.src)).toContain('viewBox="0 0 200 200"');
  });
});

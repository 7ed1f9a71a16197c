import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { projectState } from "../project/projectStore";
import { fitState } from "../transport/transportFit";
import { TransportCallToAction, TransportOverflowExtras } from "./GenerateControls";

beforeEach(() => projectState().resetSession());
afterEach(cleanup);

// The bar's calls to action at a fold step, and what of them its "…" menu holds.
function at(step: number, helpMode: boolean) {
  const fit = fitState(step, true, 0);
  render(
    <>
      <div data-testid="bar">
        <TransportCallToAction fit={fit} helpMode={helpMode} />
      </div>
      <div data-testid="menu">
        <TransportOverflowExtras fit={fit} helpMode={helpMode} />
      </div>
    </>,
  );
  const inBar = within(screen.getByTestId("bar"));
  const inMenu = within(screen.getByTestId("menu"));
  const clear = inBar.queryByTestId("clear-harmony");
  return {
    clear: clear ? (clear.classList.contains("gp-clear-harmony--icon") ? "icon" : clear.textContent) : null,
    clearTip: clear?.getAttribute("data-tooltip") ?? null,
    dice: !!inBar.queryByTestId("dice"),
    menu: [inMenu.queryByTestId("clear-harmony") && "clear", inMenu.queryByTestId("dice") && "dice"].filter(Boolean).join(" "),
    menuClearTip: inMenu.queryByTestId("clear-harmony")?.getAttribute("data-tooltip") ?? null,
    generate: !!inBar.queryByTestId("generate"),
  };
}

describe("the transport's calls to action", () => {
  it.each([
    { step: 0, helpMode: true, clear: "ClearHarmony", clearTip: "Clear all harmony notes", dice: true, menu: "", menuClearTip: null },
    { step: 2, helpMode: false, clear: "icon", clearTip: "Clear Harmony", dice: true, menu: "", menuClearTip: null },
    { step: 4, helpMode: false, clear: null, clearTip: null, dice: true, menu: "clear", menuClearTip: null },
    { step: 4, helpMode: true, clear: null, clearTip: null, dice: true, menu: "clear", menuClearTip: "Clear all harmony notes" },
    { step: 6, helpMode: true, clear: null, clearTip: null, dice: false, menu: "clear dice", menuClearTip: "Clear all harmony notes" },
    { step: 8, helpMode: true, clear: null, clearTip: null, dice: false, menu: "clear dice", menuClearTip: "Clear all harmony notes" },
  ])("at step $step (tooltips $helpMode) Clear is $clear in the bar, the menu holds '$menu'", (c) => {
    expect(at(c.step, c.helpMode)).toEqual({ clear: c.clear, clearTip: c.clearTip, dice: c.dice, menu: c.menu, menuClearTip: c.menuClearTip, generate: true });
  });

  it("Clear Harmony clears the harmony alone, from the bar or the menu, and is disabled without any", () => {
    for (const step of [0, 4]) {
      const s = projectState();
      s.setTracks([
        { ...s.project.tracks[0], notes: [{ pitch: 60, start: 0, duration: 1, velocity: 0.8 }] },
        { ...s.project.tracks[0], id: "h1", type: "harmony", name: "Harmony 1", notes: [{ pitch: 55, start: 0, duration: 1, velocity: 0.8 }] },
      ] as never);
      at(step, true);
      const clear = screen.getByTestId("clear-harmony") as HTMLButtonElement;
      expect(clear.disabled).toBe(false);
      expect(clear.className).toContain("clear-ready");
      fireEvent.click(clear);
      expect(projectState().project.tracks.map((t) => [t.type, t.notes.length])).toEqual([["melody", 1]]);
      expect((screen.getByTestId("clear-harmony") as HTMLButtonElement).disabled).toBe(true);
      cleanup();
    }
  });
});

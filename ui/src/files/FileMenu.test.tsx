import { fireEvent, render, screen } from "@testing-library/react";
import { vi } from "vitest";
import { FileMenu } from "./FileMenu";
import { HelpMenu } from "../help/HelpMenu";

describe("File menu", () => {
  it("lists only the items it is given, runs one and closes", () => {
    const onSave = vi.fn();
    render(<FileMenu onSave={onSave} onLoad={() => {}} onShowAbout={() => {}} />);
    fireEvent.click(screen.getByRole("button", { name: "File" }));
    expect(screen.getAllByRole("menuitem").map((i) => i.querySelector(".menu-item-label")?.textContent)).toEqual(["Save Project", "Open Project…", "About Lumivox"]);
    expect(screen.getByText("Ctrl+S")).toBeTruthy();
    fireEvent.click(screen.getByText("Save Project"));
    expect(onSave).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("Open Recent: an empty list says so; Escape closes the submenu first, then the menu", () => {
    const onOpenRecent = vi.fn();
    const { rerender } = render(<FileMenu onOpenRecent={onOpenRecent} onClearRecent={() => {}} recentProjects={[]} />);
    fireEvent.click(screen.getByRole("button", { name: "File" }));
    fireEvent.click(screen.getByTestId("menu-open-recent"));
    expect(screen.getByText("No recent projects")).toBeTruthy();
    expect((screen.getByText("Clear Menu") as HTMLButtonElement).disabled).toBe(true);
    rerender(<FileMenu onOpenRecent={onOpenRecent} onClearRecent={() => {}} recentProjects={[{ path: "/a/Song.lvx", label: "Song" }]} />);
    fireEvent.keyDown(screen.getByTestId("recent-menu"), { key: "Escape" });
    expect(screen.queryByTestId("recent-menu")).toBeNull();
    expect(screen.getByTestId("file-menu")).toBeTruthy();
    fireEvent.click(screen.getByTestId("menu-open-recent"));
    // Its full path is its tooltip, in the application's bubble, not the browser's title.
    const entry = screen.getByRole("menuitem", { name: "Song" });
    expect([entry.getAttribute("data-tooltip"), entry.getAttribute("title")]).toEqual(["/a/Song.lvx", null]);
    fireEvent.click(entry);
    expect(onOpenRecent).toHaveBeenCalledWith("/a/Song.lvx");
    expect(screen.queryByTestId("file-menu")).toBeNull();
  });

  // Opened with a click, the focus stays on the menu's button, outside the menu.
  it.each([
    ["File", () => <FileMenu onSave={() => {}} onOpenRecent={() => {}} recentProjects={[]} />, "file-menu-button", "file-menu"],
    ["Help", () => <HelpMenu helpModeEnabled contextualHelpEnabled={false} onToggleHelpMode={() => {}} onToggleContextualHelp={() => {}} onShowShortcuts={() => {}} onShowAbout={() => {}} onShowHelpCenter={() => {}} />, "help-menu-button", "help-menu"],
  ])("the %s menu closes on Escape with the focus on its button, and gives the focus back", (_name, menu, button, panel) => {
    render(menu());
    const opener = screen.getByTestId(button);
    opener.focus();
    fireEvent.click(opener);
    expect(screen.getByTestId(panel)).toBeTruthy();
    const escape = fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    expect(screen.queryByTestId(panel)).toBeNull();
    expect(document.activeElement).toBe(opener);
    // The workspace's own Escape (the piano roll's) is left for the next press.
    expect(escape).toBe(false);
  });

  it("Escape closes the open submenu first, wherever the focus is, then the menu", () => {
    render(<FileMenu onOpenRecent={() => {}} recentProjects={[]} />);
    const opener = screen.getByTestId("file-menu-button");
    opener.focus();
    fireEvent.click(opener);
    fireEvent.click(screen.getByTestId("menu-open-recent"));
    opener.focus();
    fireEvent.keyDown(opener, { key: "Escape" });
    expect(screen.queryByTestId("recent-menu")).toBeNull();
    expect(document.activeElement).toBe(screen.getByTestId("menu-open-recent"));
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    expect(screen.queryByTestId("file-menu")).toBeNull();
    expect(document.activeElement).toBe(opener);
  });
});

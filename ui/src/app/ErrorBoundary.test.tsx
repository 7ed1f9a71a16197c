import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const recovery = vi.hoisted(() => ({
  saveWorkCopy: vi.fn(async () => ({ saved: true as const, name: "Carol.lvx" })),
  reloadKeepingWork: vi.fn(),
}));
vi.mock("./crashRecovery", () => recovery);

const { ErrorBoundary } = await import("./ErrorBoundary");
const { useAppStore } = await import("./appStore");

const RAW = "[RuntimeError] BadArguments: Tied notes must have same number of indexes.";
let failing = true;
function Score() {
  if (failing) throw new Error(RAW);
  return <p>the score</p>;
}

beforeEach(() => {
  failing = true;
  vi.spyOn(console, "error").mockImplementation(() => {});
  recovery.saveWorkCopy.mockClear();
  recovery.reloadKeepingWork.mockClear();
});
afterEach(cleanup);

describe("the error screen", () => {
  it("speaks plainly and keeps the library's text for the log", () => {
    render(<ErrorBoundary><Score /></ErrorBoundary>);
    expect(screen.getByTestId("error-screen").textContent).not.toContain("BadArguments");
    expect(String((console.error as unknown as { mock: { calls: unknown[][] } }).mock.calls.flat().find((a) => a instanceof Error))).toContain("BadArguments");
  });

  it.each([
    ["the button", () => fireEvent.click(screen.getByTestId("error-save"))],
    ["Ctrl+S", () => fireEvent.keyDown(window, { key: "s", ctrlKey: true })],
  ])("saves a copy of the work through %s", async (_how, act_) => {
    render(<ErrorBoundary><Score /></ErrorBoundary>);
    await act(async () => act_());
    expect(recovery.saveWorkCopy).toHaveBeenCalledTimes(1);
    expect(screen.getByTestId("error-save-status").textContent).toBe("Saved a copy as Carol.lvx.");
  });

  it("reloads through the recovery that keeps the session", () => {
    render(<ErrorBoundary><Score /></ErrorBoundary>);
    fireEvent.click(screen.getByTestId("error-reload"));
    expect(recovery.reloadKeepingWork).toHaveBeenCalledTimes(1);
  });

  it("continues on the grid, and does not offer to continue into the same crash again", () => {
    useAppStore.setState({ scoreShown: true });
    render(<ErrorBoundary><Score /></ErrorBoundary>);
    fireEvent.click(screen.getByTestId("error-continue"));
    expect(useAppStore.getState().scoreShown).toBe(false);
    expect(screen.getByTestId("error-screen")).toBeTruthy();
    expect(screen.queryByTestId("error-continue")).toBeNull();
    failing = false;
    cleanup();
    render(<ErrorBoundary><Score /></ErrorBoundary>);
    expect(screen.getByText("the score")).toBeTruthy();
  });
});

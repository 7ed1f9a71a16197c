import { act, render } from "@testing-library/react";
import { vi } from "vitest";
import { NoticeCard } from "./NoticeCard";
import { pushModal, removeModal } from "../dialogs/modalStack";

describe("notice card", () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval", "setTimeout", "clearTimeout", "performance"] });
    document.documentElement.classList.add("no-animations");
  });
  afterEach(() => vi.useRealTimers());

  it("does not count down under a dialog, then goes at once with animations off", () => {
    const onDismiss = vi.fn();
    const modal = Symbol("settings");
    pushModal(modal);
    const { container } = render(<NoticeCard kind="info" body="Saved." dwellMs={5000} onDismiss={onDismiss} />);
    act(() => void vi.advanceTimersByTime(30000));
    expect(onDismiss).not.toHaveBeenCalled();
    removeModal(modal);
    act(() => void vi.advanceTimersByTime(4800));
    expect(onDismiss).not.toHaveBeenCalled();
    act(() => void vi.advanceTimersByTime(400));
    expect(onDismiss).toHaveBeenCalledTimes(1);
    expect(container.querySelector(".nt-card--leaving")).toBeNull();
  });

  it("an error carries the alert role and its title over its body", () => {
    const { container } = render(<NoticeCard kind="error" title="Import failed" body="that file could not be read." onDismiss={() => {}} dismissLabel="Dismiss error" />);
    expect(container.querySelector("[role=alert] .nt-title")?.textContent).toBe("Import failed");
    // Read as one text (a screen reader, a copy), the title and the body keep their colon.
    expect(container.querySelector("[role=alert]")?.textContent).toBe("Import failed: that file could not be read.");
    expect(container.querySelector(".nt-close")?.getAttribute("aria-label")).toBe("Dismiss error");
  });
});

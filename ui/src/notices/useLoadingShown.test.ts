import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, renderHook } from "@testing-library/react";
import { useLoadingShown } from "./useLoadingShown";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

// Drives the hook through a load of `[start, end]` ms and answers when it was shown and hidden.
function run(end: number) {
  const h = renderHook(({ loading }) => useLoadingShown(loading), { initialProps: { loading: true } });
  const seen: [number, boolean][] = [];
  let last = h.result.current;
  for (let t = 0; t <= 4000; t += 50) {
    if (t === end) h.rerender({ loading: false });
    if (h.result.current !== last) seen.push([t, (last = h.result.current)]);
    act(() => vi.advanceTimersByTime(50));
  }
  return seen;
}

describe("useLoadingShown", () => {
  it.each([
    { name: "a load ending within 500 ms is never shown", end: 450, seen: [] },
    { name: "a load just past 500 ms stays shown 900 ms", end: 600, seen: [[500, true], [1400, false]] },
    { name: "a long load hides as it ends", end: 3000, seen: [[500, true], [3000, false]] },
  ])("$name", ({ end, seen }) => {
    expect(run(end)).toEqual(seen);
  });

  it("a load starting again while shown keeps it shown", () => {
    const h = renderHook(({ loading }) => useLoadingShown(loading), { initialProps: { loading: true } });
    act(() => vi.advanceTimersByTime(600));
    expect(h.result.current).toBe(true);
    h.rerender({ loading: false });
    act(() => vi.advanceTimersByTime(300));
    h.rerender({ loading: true });
    act(() => vi.advanceTimersByTime(2000));
    expect(h.result.current).toBe(true);
    h.rerender({ loading: false });
    expect(h.result.current).toBe(false);
  });
});

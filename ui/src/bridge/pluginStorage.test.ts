import { createSharedStorage } from "./pluginStorage";
import { readKey, removeKey, writeKey } from "../settings/safeStorage";

function recorder(stored: string) {
  const calls: unknown[][] = [];
  const timers: (() => void)[] = [];
  const storage = createSharedStorage(
    stored,
    async (...c: unknown[]) => {
      calls.push(c);
      return true;
    },
    ((fn: () => void) => {
      timers.push(fn);
      return timers.length;
    }) as unknown as typeof setTimeout,
    (() => {}) as unknown as typeof clearTimeout,
  );
  return { storage, calls, runTimers: () => timers.splice(0).forEach((t) => t()) };
}

describe("the settings the plug-in keeps for every instance", () => {
  it("reads only the settings' keys that hold texts, and nothing from a damaged store", () => {
    const { storage } = recorder(JSON.stringify({ "lumivox-settings": '{"state":{"theme":"light"},"version":1}', "cw-session-v1": "{}", "cw-help-mode-v1": 5 }));
    expect(storage.getItem("lumivox-settings")).toBe('{"state":{"theme":"light"},"version":1}');
    // The session backup belongs to one editor, never to the shared store.
    expect(storage.getItem("cw-session-v1")).toBeNull();
    expect(storage.getItem("cw-help-mode-v1")).toBeNull();
    for (const damaged of ["", "[1]", "{", "null"]) expect(recorder(damaged).storage.getItem("lumivox-settings")).toBeNull();
  });

  it("hands the plug-in the last value of each key of a quick run, and removals as null", () => {
    const { storage, calls, runTimers } = recorder("{}");
    storage.setItem("lumivox-settings", "a");
    storage.setItem("lumivox-settings", "b");
    storage.setItem("lumivox-tutorial", "t");
    storage.removeItem("lumivox-tutorial");
    expect(calls).toEqual([]);
    runTimers();
    expect(calls).toEqual([
      ["cwSetSetting", "lumivox-settings", "b"],
      ["cwSetSetting", "lumivox-tutorial", null],
    ]);
    // The same value again, or removing what is not there, sends nothing.
    storage.setItem("lumivox-settings", "b");
    storage.removeItem("cw-help-mode-v1");
    storage.flush();
    expect(calls).toHaveLength(2);
  });

  it("outside the plug-in every key stays in the page's own storage", () => {
    writeKey("lumivox-settings", "x");
    expect(localStorage.getItem("lumivox-settings")).toBe("x");
    expect(readKey("lumivox-settings")).toBe("x");
    removeKey("lumivox-settings");
    expect(localStorage.getItem("lumivox-settings")).toBeNull();
  });
});

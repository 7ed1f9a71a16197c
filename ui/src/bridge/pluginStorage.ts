// In the plug-in's panel the settings live with the plug-in, in one store on disk that every
// instance reads when its editor opens: the web view keeps nothing between openings. The keys
// below are the settings; everything else the page stores (autosave, session backup, saved-work
// signature) stays in the web view's own storage, which belongs to this one editor.
import { callNative, juceBackend, type NativeCall } from "./plugin";

export const SHARED_KEYS: ReadonlySet<string> = new Set([
  "lumivox-settings",
  "lumivox.masterVolume",
  "cw-help-mode-v1",
  "cw-contextual-help-v1",
  "lumivox-tutorial",
  "lumivox-updates",
  "lv-recent-projects-v1",
]);

// A value written waits this long for the next one of its key before it goes to the plug-in.
const WRITE_QUIET_MS = 250;

export interface SharedStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
  // Sends the writes that wait (the page is going away).
  flush(): void;
}

let shared: SharedStorage | null = null;

// The settings store of this page once `loadPluginSettings` has read it, else nothing.
export function sharedStorage(): SharedStorage | null {
  return shared;
}

// The plug-in's stored settings ({key: text}) as the page's shared storage; writes go back one
// key at a time (null removes it), the latest of a quick run only.
export function createSharedStorage(storedJson: string, call: NativeCall, setTimer = setTimeout, clearTimer = clearTimeout): SharedStorage {
  const values = new Map<string, string>();
  try {
    const parsed = JSON.parse(storedJson) as unknown;
    if (parsed && typeof parsed === "object" && !Array.isArray(parsed)) {
      for (const [k, v] of Object.entries(parsed)) if (SHARED_KEYS.has(k) && typeof v === "string") values.set(k, v);
    }
  } catch {
    // nothing stored that reads: the defaults
  }
  const waiting = new Map<string, string | null>();
  let timer: ReturnType<typeof setTimeout> | null = null;
  const flush = () => {
    if (timer !== null) clearTimer(timer);
    timer = null;
    for (const [key, value] of waiting) call("cwSetSetting", key, value).catch(() => {});
    waiting.clear();
  };
  const later = (key: string, value: string | null) => {
    waiting.set(key, value);
    if (timer !== null) clearTimer(timer);
    timer = setTimer(flush, WRITE_QUIET_MS);
  };
  return {
    getItem: (key) => values.get(key) ?? null,
    setItem: (key, value) => {
      const text = String(value);
      if (values.get(key) === text) return;
      values.set(key, text);
      later(key, text);
    },
    removeItem: (key) => {
      if (!values.has(key)) return;
      values.delete(key);
      later(key, null);
    },
    flush,
  };
}

// Reads the plug-in's settings before the page's stores load (they read storage as they start).
export async function loadPluginSettings(): Promise<void> {
  if (!juceBackend()) return;
  const text = await callNative("cwGetSettings");
  shared = createSharedStorage(typeof text === "string" ? text : "{}", callNative);
  const flush = () => shared?.flush();
  window.addEventListener("pagehide", flush);
  document.addEventListener("visibilitychange", () => document.visibilityState === "hidden" && flush());
}

// The project text the plug-in holds for this instance (cwGetState); nothing outside the plug-in.
export async function readHostStateText(): Promise<string | undefined> {
  if (!juceBackend()) return undefined;
  const text = await callNative("cwGetState");
  return typeof text === "string" ? text : "";
}

// What the plug-in holds of a take armed before the panel opened (cwTakeHeld), as JSON text.
export async function readHostTakeText(): Promise<string | undefined> {
  if (!juceBackend()) return undefined;
  const text = await callNative("cwTakeHeld");
  return typeof text === "string" ? text : undefined;
}

// What the plug-in holds to play with the host (cwLiveHeld): the fingerprint of its live
// arrangement and how many notes of it play, as JSON text.
export async function readHostLiveText(): Promise<string | undefined> {
  if (!juceBackend()) return undefined;
  const text = await callNative("cwLiveHeld");
  return typeof text === "string" ? text : undefined;
}

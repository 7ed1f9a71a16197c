// Looking for a new version once a day after the user agreed, downloading it through the back
// end, refusing while a DAW holds the plug-in, and starting the installer.
import { create } from "zustand";
import { persist, createJSONStorage } from "zustand/middleware";
import { inDesktopShell, invoke, listen } from "../bridge/shell";
import { readKey, removeKey, writeKey } from "../settings/safeStorage";

export type Consent = "unasked" | "granted" | "declined";

interface ConsentState {
  launchCount: number;
  consent: Consent;
  lastCheckAtMs: number | null;
  recordLaunch(): void;
  setConsent(value: Consent): void;
  recordCheck(date: Date): void;
  reset(): void;
}

export const CHECK_INTERVAL_MS = 1440 * 60 * 1000;
export const LAUNCHES_BEFORE_ASKING = 2;

export const useUpdateConsent = create<ConsentState>()(
  persist(
    (set, get) => ({
      launchCount: 0,
      consent: "unasked",
      lastCheckAtMs: null,
      recordLaunch: () => set({ launchCount: get().launchCount + 1 }),
      setConsent: (consent) => set({ consent }),
      recordCheck: (date) => set({ lastCheckAtMs: date.getTime() }),
      reset: () => set({ launchCount: 0, consent: "unasked", lastCheckAtMs: null }),
    }),
    {
      name: "lumivox-updates",
      version: 0,
      storage: createJSONStorage(() => ({ getItem: readKey, setItem: (k, v) => void writeKey(k, v), removeItem: removeKey })),
      partialize: (s) => ({ launchCount: s.launchCount, consent: s.consent, lastCheckAtMs: s.lastCheckAtMs }) as unknown as ConsentState,
    },
  ),
);

export function updateDecision(store: { launchCount: number; consent: Consent; lastCheckAtMs: number | null }, nowMs: number, enabled: boolean): "ask" | "check" | undefined {
  if (!enabled) return undefined;
  if (store.consent === "declined") return undefined;
  if (store.consent === "unasked") return store.launchCount >= LAUNCHES_BEFORE_ASKING ? "ask" : undefined;
  if (store.lastCheckAtMs === null) return "check";
  if (store.lastCheckAtMs > nowMs) return undefined;
  return nowMs - store.lastCheckAtMs >= CHECK_INTERVAL_MS ? "check" : undefined;
}

export interface PluginHolder {
  process: string;
  app?: string | null;
  pid: number;
}

export function holdersText(holders: PluginHolder[]): string {
  const names: string[] = [];
  for (const h of holders) {
    const name = h.app || h.process;
    if (!names.includes(name)) names.push(name);
  }
  if (names.length === 0) return "your DAW";
  if (names.length === 1) return names[0];
  return `${names.slice(0, -1).join(", ")} and ${names[names.length - 1]}`;
}

export interface ReleaseNoteLine {
  label?: "New" | "Improved" | "Fixed";
  text: string;
}

export function parseReleaseNotes(text: string): ReleaseNoteLine[] {
  const out: ReleaseNoteLine[] = [];
  for (const raw of (text ?? "").split(/\r\n|\r|\n/)) {
    const line = raw.trim().replace(/^[-*] /, "");
    if (!line || line.startsWith("#") || !/[A-Za-z0-9]/.test(line)) continue;
    if (/^lumivox\s+v?\d+(\.\d+){1,3}([-+][A-Za-z0-9.-]+)?$/i.test(line)) continue;
    const m = /^\*{0,2}(new|improved|fixed)\*{0,2}\s*(?:·|:| - )\s*(.+)$/i.exec(line);
    if (m) {
      const label = (m[1][0].toUpperCase() + m[1].slice(1).toLowerCase()) as ReleaseNoteLine["label"];
      out.push({ label, text: m[2].trim() });
    } else {
      out.push({ text: line });
    }
  }
  return out;
}

export function updatesAvailableHere(): boolean {
  return inDesktopShell();
}

// What the user is told where the build cannot update itself (it has no update key).
export const UPDATES_OFF_TEXT = "Updates are turned off in this copy of Lumivox.";

let enabledAnswer: Promise<boolean> | undefined;

// Whether the back end can update this copy at all; asked once per page. A back end that cannot
// answer counts as off, since its checks could not work either.
export function updatesEnabledHere(): Promise<boolean> {
  if (!updatesAvailableHere()) return Promise.resolve(false);
  enabledAnswer ??= invoke<boolean>("updater_enabled").then((on) => on === true, () => false);
  return enabledAnswer;
}

export interface Update {
  version: string;
  notes?: string;
  install(o: { onProgress?: (received: number, total: number) => void; confirmQuit?: () => Promise<boolean> }): Promise<{ status: "blocked"; holders: PluginHolder[] } | { status: "cancelled" } | { status: "launched" }>;
}

export type CheckResult = { status: "available"; update: Update } | { status: "none" } | { status: "unavailable" } | { status: "off" } | { status: "error"; error: unknown };

export async function pluginsInUse(): Promise<PluginHolder[]> {
  if (!inDesktopShell()) return [];
  try {
    return (await invoke<PluginHolder[]>("plugins_in_use")) ?? [];
  } catch (error) {
    console.debug("[updater] could not check for plugins in use:", error);
    return [];
  }
}

function makeUpdate(version: string, notes?: string): Update {
  return {
    version,
    notes,
    async install({ onProgress, confirmQuit }) {
      const holders = await pluginsInUse();
      if (holders.length > 0) return { status: "blocked", holders };
      const stop = onProgress
        ? listen("update-download-progress", (p) => {
            if (Array.isArray(p)) onProgress(Number(p[0]), Number(p[1]));
          })
        : undefined;
      try {
        const { path } = await invoke<{ path: string; bytes: number }>("download_update_package", { version });
        if (confirmQuit && !(await confirmQuit())) return { status: "cancelled" };
        await invoke("launch_update_package", { path });
        return { status: "launched" };
      } finally {
        stop?.();
      }
    },
  };
}

export async function checkForUpdate(): Promise<CheckResult> {
  if (!inDesktopShell()) return { status: "unavailable" };
  if (!(await updatesEnabledHere())) return { status: "off" };
  try {
    const r = await invoke<{ version: string; notes?: string; body?: string } | null>("updater_check");
    if (!r) return { status: "none" };
    return { status: "available", update: makeUpdate(r.version, r.notes ?? r.body) };
  } catch (error) {
    const text = String((error as Error)?.message ?? error).toLowerCase();
    if ((text.includes("was not found on the response") && text.includes("platforms")) || text.includes("targetnotfound")) {
      console.debug("[updater] manifest carries no artefact for this platform");
      return { status: "none" };
    }
    console.warn("[updater] check failed:", error);
    return { status: "error", error };
  }
}

export async function availableUpdate(): Promise<Update | undefined> {
  const r = await checkForUpdate();
  return r.status === "available" ? r.update : undefined;
}

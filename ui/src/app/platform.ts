// What the page knows about where it runs: the desktop runtime, the user agent's platform, and
// the host capabilities fixed for the desktop build.
import { inDesktopShell } from "../bridge/shell";

export function userAgent(): string {
  return typeof navigator === "undefined" ? "" : navigator.userAgent;
}

export function isMacUserAgent(ua = userAgent()): boolean {
  return ua.includes("Mac");
}

export function isLinuxUserAgent(ua = userAgent()): boolean {
  return /Linux|X11/.test(ua) && !/Android/.test(ua);
}

// Native menus exist only on a Mac; the in-window menus serve everywhere else.
export function nativeMenuMode(): boolean {
  return inDesktopShell() && /mac/i.test(userAgent());
}

export const hostCapabilities = {
  ownsProjectFiles: true,
  opensExportedFiles: true,
  standalone: true,
  claimsTransportKeys: true,
  playsLiveWithHost: false,
  categories: ["general", "new-projects", "harmony", "playback", "files", "appearance"],
  nativeImportPicker: userAgent().includes("Windows NT") || isLinuxUserAgent(),
} as const;

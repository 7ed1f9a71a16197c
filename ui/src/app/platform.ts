// What the page knows about where it runs: the desktop runtime, the user agent's platform, and
// the host capabilities fixed for the desktop build.
import { shellKind } from "../bridge/shell";

export function userAgent(): string {
  return typeof navigator === "undefined" ? "" : navigator.userAgent;
}

export function isMacUserAgent(ua = userAgent()): boolean {
  return ua.includes("Mac");
}

export function isLinuxUserAgent(ua = userAgent()): boolean {
  return /Linux|X11/.test(ua) && !/Android/.test(ua);
}

// Native menus exist only in the desktop window on a Mac; the page's own menus serve everywhere
// else, the browser page and the plug-in's panel among them, whatever their user agent says.
export function nativeMenuMode(): boolean {
  return shellKind() === "webkit" && /mac/i.test(userAgent());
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

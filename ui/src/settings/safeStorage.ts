// Local storage that never throws: a missing or failing storage reads as nothing and ignores writes.
// In the plug-in's panel the settings' keys go to the plug-in's own store instead.
import { SHARED_KEYS, sharedStorage } from "../bridge/pluginStorage";

type KeyStore = Pick<Storage, "getItem" | "setItem" | "removeItem">;

function storage(key?: string): KeyStore | null {
  const shared = key !== undefined && SHARED_KEYS.has(key) ? sharedStorage() : null;
  if (shared) return shared;
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}

export function storageAvailable(): boolean {
  const s = storage();
  return !!s && typeof s.getItem === "function";
}

export function readKey(key: string): string | null {
  try {
    return storage(key)?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

// True when the value was stored.
export function writeKey(key: string, value: string): boolean {
  try {
    const s = storage(key);
    if (!s) return false;
    s.setItem(key, value);
    return true;
  } catch {
    return false;
  }
}

export function removeKey(key: string): void {
  try {
    storage(key)?.removeItem(key);
  } catch {
    // nothing to do
  }
}

// Writes that report their failure, for the callers that must tell the user.
export function writeKeyOrThrow(key: string, value: string): void {
  const s = storage(key);
  if (!s) throw new Error("Storage unavailable");
  s.setItem(key, value);
}

// The desktop's native folder picker; a cancelled or failed picker answers null.
import { invoke } from "../bridge/shell";

export async function pickDesktopFolder(start: string | null): Promise<string | null> {
  const picked = await invoke<string | string[] | null>("dialog_open", { directory: true, multiple: false, defaultPath: start }).catch(() => null);
  return Array.isArray(picked) ? picked[0] ?? null : picked;
}

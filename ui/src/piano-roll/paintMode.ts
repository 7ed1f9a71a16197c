// Paint mode, shared by the grid and the track strip; kept while the program runs, never saved.
import { useSyncExternalStore } from "react";

let paintMode = false;
const listeners = new Set<() => void>();

export const paintModeStore = {
  get: () => paintMode,
  setPaintMode(on: boolean) {
    if (on === paintMode) return;
    paintMode = on;
    [...listeners].forEach((l) => l());
  },
  togglePaintMode() {
    paintModeStore.setPaintMode(!paintMode);
  },
  subscribe(l: () => void) {
    listeners.add(l);
    return () => listeners.delete(l);
  },
};

export function usePaintMode(): boolean {
  return useSyncExternalStore(paintModeStore.subscribe, paintModeStore.get, paintModeStore.get);
}

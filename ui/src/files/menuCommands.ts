// The desktop menu command ids, their dispatcher, and the shortcut labels of the menus.

export interface MenuActions {
  startFresh(): void;
  openProject(): void;
  saveProject(): void;
  saveProjectAs(): void;
  importMidi(): void;
  exportMidi(): void;
  openSettings(): void;
  openShortcuts(): void;
  openAbout(): void;
  openRecent(index: number): void;
  clearRecent(): void;
  testSound(): void;
  openDocumentation(): void;
  toggleTooltips(): void;
  toggleContextualHelp(): void;
  startTutorial(): void;
  undo(): void;
  redo(): void;
  showGrid(): void;
  showScore(): void;
  toggleColorVoices(): void;
}

export const menuCommandIds: Record<string, keyof MenuActions> = {
  "lvx:start-fresh": "startFresh",
  "lvx:open-project": "openProject",
  "lvx:save-project": "saveProject",
  "lvx:save-project-as": "saveProjectAs",
  "lvx:import-midi": "importMidi",
  "lvx:export-midi": "exportMidi",
  "lvx:open-settings": "openSettings",
  "lvx:open-shortcuts": "openShortcuts",
  "lvx:open-about": "openAbout",
  "lvx:test-sound": "testSound",
  "lvx:clear-recent": "clearRecent",
  "lvx:open-documentation": "openDocumentation",
  "lvx:toggle-tooltips": "toggleTooltips",
  "lvx:toggle-contextual-help": "toggleContextualHelp",
  "lvx:start-tutorial": "startTutorial",
  "lvx:undo": "undo",
  "lvx:redo": "redo",
  "lvx:show-grid": "showGrid",
  "lvx:show-score": "showScore",
  "lvx:color-voices": "toggleColorVoices",
};

const RECENT_PREFIX = "lvx:open-recent:";

export function dispatchMenuCommand(id: string, actions: MenuActions): boolean {
  if (id.startsWith(RECENT_PREFIX)) {
    const rest = id.slice(RECENT_PREFIX.length);
    if (!/^\d+$/.test(rest) || Number(rest) >= 8) return false;
    actions.openRecent(Number(rest));
    return true;
  }
  const action = menuCommandIds[id];
  if (!action) return false;
  (actions[action] as () => void)();
  return true;
}

export function shortcutLabel(key: string, { shift = false, userAgent = "" }: { shift?: boolean; userAgent?: string } = {}): string {
  if (userAgent.includes("Mac")) return `⌘${shift ? "⇧" : ""}${key}`;
  return `Ctrl+${shift ? "Shift+" : ""}${key}`;
}

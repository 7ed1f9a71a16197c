// What the menus do (the in-window File menu, the native menus on a Mac, the shell's menu
// commands): file actions, dialogs, help switches, the tour, undo and the view.
import { inDesktopShell, invoke } from "../bridge/shell";
import { testSound } from "../actions/testSound";
import { clearRecentProjects, recentProjects } from "../autosave/recentProjects";
import type { MenuActions } from "../files/menuCommands";
import type { FileControlsHandle } from "../midi/FileControls";
import { openExportDialog, toggleColorVoices } from "../score/ScorePanel";
import { storeContextualHelpOn, storeTooltipsOn } from "../settings/helpPrefs";
import * as actions from "./actions";
import { appState, useAppStore } from "./appStore";
import { redo, undo } from "./history";
import { setView } from "./view";

export function createMenuActions(importer: { current: FileControlsHandle | null }, startTutorial: () => void): MenuActions {
  return {
    startFresh: () => void actions.startFresh(),
    openProject: () => void actions.openProject(),
    saveProject: () => void actions.saveProject(),
    saveProjectAs: () => void actions.saveProjectAs(),
    importMidi: () => importer.current?.openImportPicker(),
    exportMidi: openExportDialog,
    openSettings: () => useAppStore.setState({ settingsOpen: true }),
    openShortcuts: () => useAppStore.setState({ shortcutsOpen: true }),
    openAbout: () => useAppStore.setState({ aboutOpen: true }),
    openRecent: (index: number) => {
      const entry = recentProjects()[index];
      if (entry) void actions.openProject(entry.path);
    },
    clearRecent: () => clearRecentProjects(),
    testSound: () => void testSound({ desktop: inDesktopShell(), invoke, onStatus: (t) => appState().showStatus(t), onError: (t) => appState().showError(t) }),
    openDocumentation: () => useAppStore.setState({ helpArticle: "what-lumivox-is" }),
    toggleTooltips: () => {
      const on = !appState().tooltips;
      storeTooltipsOn(on);
      useAppStore.setState({ tooltips: on });
    },
    toggleContextualHelp: () => {
      const on = !appState().contextualHelp;
      storeContextualHelpOn(on);
      useAppStore.setState({ contextualHelp: on });
    },
    startTutorial,
    undo,
    redo,
    showGrid: () => setView(false),
    showScore: () => setView(true),
    toggleColorVoices,
  };
}

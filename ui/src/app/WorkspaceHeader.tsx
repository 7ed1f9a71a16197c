// The workspace's header: the brand, the File menu (the native menus serve on a Mac), undo and
// redo, the view switch, help, the status line, import, the MIDI drag-out, Export, and the end
// group with Clear All (and, where native menus serve, a Help Center button).
import { CircleHelp, Grid3x3, Music, Redo2, Undo2 } from "lucide-react";
import { inDesktopShell } from "../bridge/shell";
import { clearRecentProjects, recentProjectLabels, type RecentProject } from "../autosave/recentProjects";
import { BrandLockup } from "../files/BrandLockup";
import { ClearAllButton } from "../generation/GenerateControls";
import { FileMenu } from "../files/FileMenu";
import type { MenuActions } from "../files/menuCommands";
import { HelpLayer } from "../help/HelpLayer";
import { FileControls, type FileControlsHandle } from "../midi/FileControls";
import { MidiDragOut } from "../midi/MidiDragOut";
import { StatusLine } from "../notices/StatusLine";
import { useProjectStore } from "../project/projectStore";
import { openExportDialog } from "../score/ScorePanel";
import * as actions from "./actions";
import { appState, openHelpArticle, useAppStore } from "./appStore";
import { redo, undo } from "./history";
import { hostCapabilities, nativeMenuMode } from "./platform";
import { setView } from "./view";

export interface WorkspaceHeaderProps {
  menuActions: MenuActions;
  importRef: React.RefObject<FileControlsHandle>;
  recent: RecentProject[];
  onShowTutorial(): void;
  onResetTutorial(): void;
}

export function WorkspaceHeader({ menuActions, importRef, recent, onShowTutorial, onResetTutorial }: WorkspaceHeaderProps) {
  const project = useProjectStore((s) => s.project);
  const app = useAppStore();
  const mac = nativeMenuMode();
  const hasNotes = project.tracks.some((t) => t.notes.length > 0);
  const recentForMenu = inDesktopShell() && hostCapabilities.ownsProjectFiles ? recentProjectLabels(recent).map((label, i) => ({ label, path: recent[i].path })) : undefined;
  const tips = app.tooltips;
  const undoTitle = `${app.history.undoLabel ? `Undo ${app.history.undoLabel}` : "Undo"} (${mac ? "Cmd+Z" : "Ctrl+Z"})`;
  const redoTitle = `${app.history.redoLabel ? `Redo ${app.history.redoLabel}` : "Redo"} (${mac ? "Cmd+Shift+Z" : "Ctrl+Shift+Z"})`;
  return (
    <header className="app-header">
      <BrandLockup height={28} className="app-logo" />
      <div className="app-header-divider app-hide-narrow" />
      {!mac && (
        <FileMenu
          onSave={menuActions.saveProject}
          onSaveAs={menuActions.saveProjectAs}
          onLoad={menuActions.openProject}
          onResetSession={menuActions.startFresh}
          onShowSettings={menuActions.openSettings}
          onShowShortcuts={menuActions.openShortcuts}
          onShowAbout={menuActions.openAbout}
          helpModeEnabled={tips}
          recentProjects={recentForMenu}
          onOpenRecent={recentForMenu ? (p) => void actions.openProject(p) : undefined}
          onClearRecent={recentForMenu ? clearRecentProjects : undefined}
        />
      )}
      <button type="button" className="header-icon-btn" aria-label={undoTitle} data-tooltip={tips ? undoTitle : undefined} disabled={!app.history.canUndo} onClick={undo} data-testid="undo">
        <Undo2 size={16} aria-hidden="true" />
      </button>
      <button type="button" className="header-icon-btn" aria-label={redoTitle} data-tooltip={tips ? redoTitle : undefined} disabled={!app.history.canRedo} onClick={redo} data-testid="redo">
        <Redo2 size={16} aria-hidden="true" />
      </button>
      <button
        type="button"
        className="header-icon-btn"
        aria-pressed={app.scoreShown}
        aria-label={app.scoreShown ? "Show the grid" : "Show the score"}
        onClick={() => setView(!app.scoreShown)}
        data-testid="view-toggle"
      >
        {app.scoreShown ? <Grid3x3 size={16} aria-hidden="true" /> : <Music size={16} aria-hidden="true" />}
      </button>
      <HelpLayer showMenu={!mac} onStatus={(t) => appState().showStatus(t)} onShowTutorial={onShowTutorial} onResetTutorial={onResetTutorial} onShowAbout={menuActions.openAbout} />
      <div className="app-header-middle">
        <StatusLine />
      </div>
      <FileControls
        ref={importRef}
        onLoaded={actions.onImportSuccess}
        onError={actions.onImportError}
        onWarning={actions.onImportWarning}
        confirmReplace={actions.confirmReplace}
        helpModeEnabled={tips}
        contextualHelpEnabled={app.contextualHelp}
        onOpenHelpArticle={openHelpArticle}
      />
      <MidiDragOut
        onGenerateMidi={actions.dragOutBytes}
        fileName={actions.dragOutFileName()}
        disabled={!hasNotes}
        helpModeEnabled={tips}
        contextualHelpEnabled={app.contextualHelp}
        onOpenHelpArticle={openHelpArticle}
      />
      <button
        type="button"
        className="header-btn header-btn-export"
        data-tooltip={tips ? "Export the project as MIDI, PDF or MusicXML" : undefined}
        data-tutorial="export-button"
        disabled={!hasNotes}
        onClick={openExportDialog}
        data-testid="export-midi"
      >
        Export
      </button>
      <div className="app-header-end">
        <div className="app-header-divider" />
        <ClearAllButton helpMode={tips} />
        {mac && (
          <button
            type="button"
            className="header-icon-btn"
            aria-label="Help Center"
            data-tooltip={tips ? "Help Center (Cmd+Shift+/)" : undefined}
            onClick={menuActions.openDocumentation}
            data-testid="help-center-button"
          >
            <CircleHelp size={16} aria-hidden="true" />
          </button>
        )}
      </div>
    </header>
  );
}

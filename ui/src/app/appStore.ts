// The pieces of state the application root owns (no other store holds them): the status line,
// the notice slots, which dialogs are open, the view, the published history and the saved-work
// baseline. Kept in a store so the actions outside components can reach them.
import { create } from "zustand";
import { shortened } from "../text/characters";
import type { PublishedHistory } from "./editHistory";
import type { CountInBeat } from "../recording/takeBuilder";

// The status line holds a line or two; a longer message (a load that mended many things, whose
// report says all) is cut there, at whole characters.
export const STATUS_LENGTH = 1000;

export interface StatusMessage {
  message: string;
  tone: "info" | "hint";
  key?: string;
  id: number;
}

export interface ImportReport {
  title: string;
  body: string;
  lostNotes: boolean;
}

export interface RecoveryToast {
  timeAgo?: string;
  skipped: number;
}

export interface ReplaceRequest {
  fileName: string;
  fromLumivox: boolean;
}

export interface AppState {
  status: StatusMessage | null;
  importReport: ImportReport | null;
  importTitle: string | null;
  generateNudge: string | null;
  clearUndo: string | null;
  missingRecent: { path: string; text: string } | null;
  error: string | null;
  settingsOpen: boolean;
  shortcutsOpen: boolean;
  aboutOpen: boolean;
  exportOpen: boolean;
  helpArticle: string | null;
  scoreShown: boolean;
  viewSwitches: number;
  colorByVoice: boolean;
  tooltips: boolean;
  contextualHelp: boolean;
  generating: boolean;
  // The transport's playback engine is loading its sounds.
  soundsLoading: boolean;
  history: PublishedHistory;
  baseline: string | null;
  restoreToast: boolean;
  recoveryToast: RecoveryToast | null;
  saveChangesName: string | null;
  quitOpen: boolean;
  replaceRequest: ReplaceRequest | null;
  quitting: boolean;
  // The beat a recording counts in on, while it counts in.
  countInBeat: CountInBeat | null;
  showStatus(message: string, tone?: "info" | "hint", key?: string): void;
  clearStatus(): void;
  showError(text: string | null): void;
}

let statusId = 0;

export const useAppStore = create<AppState>()((set) => ({
  status: null,
  importReport: null,
  importTitle: null,
  generateNudge: null,
  clearUndo: null,
  missingRecent: null,
  error: null,
  settingsOpen: false,
  shortcutsOpen: false,
  aboutOpen: false,
  exportOpen: false,
  helpArticle: null,
  scoreShown: false,
  viewSwitches: 0,
  colorByVoice: false,
  tooltips: true,
  contextualHelp: false,
  generating: false,
  soundsLoading: false,
  history: { canUndo: false, canRedo: false, undoLabel: null, redoLabel: null },
  baseline: null,
  restoreToast: false,
  recoveryToast: null,
  saveChangesName: null,
  quitOpen: false,
  replaceRequest: null,
  quitting: false,
  countInBeat: null,
  showStatus: (message, tone = "info", key) => set({ status: { message: shortened(message, STATUS_LENGTH), tone, key, id: ++statusId } }),
  clearStatus: () => set({ status: null }),
  showError: (error) => set({ error }),
}));

export function appState(): AppState {
  return useAppStore.getState();
}

export function showStatus(message: string, tone: "info" | "hint" = "info"): void {
  appState().showStatus(message, tone);
}

// Every contextual help button opens its article in the Help Center through here.
export function openHelpArticle(id: string): void {
  useAppStore.setState({ helpArticle: id });
}

export function showError(text: string | null): void {
  appState().showError(text);
}

// The autosave: a copy of the project in local storage 5 s after each change and at the chosen
// interval, recovered at the next start until a save to a file or a fresh start clears it.
import { create } from "zustand";
import { useEffect, useRef, useState } from "react";
import { documentFields, projectState, subscribeProjectFields, type ProjectState } from "../project/projectStore";
import { loadNotices } from "../project/projectFile";
import { settings, useSettingsStore } from "../settings/settingsStore";
import { overlayHarmonySettings } from "../styles/harmonySettings";
import { readingTime } from "../notices/readingTime";
import { laterWrite } from "./waitingWrites";
import { readKey, removeKey, writeKey } from "../settings/safeStorage";
import {
  AUTOSAVE_CURRENT_KEY,
  autosaveContentKey,
  clearAutosave,
  readAutosave,
  readAutosaveTime,
  readIdentity,
  readStoredProject,
  timeAgo,
  writeAutosave,
  type AutosaveContent,
  type DocumentIdentity,
} from "./records";

interface AutosaveStatus {
  lastSavedAt: Date | null;
  hasRecoveryData: boolean;
  recoveryDroppedNoteCount: number;
  // What the recovery says beside its toast, which counts the notes it skipped.
  recoveryNotices: string[];
  lastSaveError: string | null;
  // Why, in a few words ("the space for autosave copies is full"), for texts that say more.
  lastSaveReason: string | null;
  // Whether the last page held the recovered copy's work unchanged when it went.
  recoveredUnchanged: boolean;
}

export const useAutosaveStatus = create<AutosaveStatus>()(() => ({
  lastSavedAt: readAutosaveTime(),
  hasRecoveryData: !!readAutosave(),
  recoveryDroppedNoteCount: 0,
  recoveryNotices: [],
  lastSaveError: null,
  lastSaveReason: null,
  recoveredUnchanged: false,
}));

// The fields the copy holds: a change of any of them leaves the copy behind the work.
const COPY_FIELDS: (keyof ProjectState)[] = [...documentFields, "keyConfidence"];

// Which copy held the work when the page before this one went (its time), read before this page
// changes anything. Kept in storage because a page whose process ends says nothing as it goes.
const currentWhenLoaded = readKey(AUTOSAVE_CURRENT_KEY);
let currentMarked = currentWhenLoaded !== null;

function markCopyCurrent(savedAt: string): void {
  currentMarked = writeKey(AUTOSAVE_CURRENT_KEY, savedAt);
}

subscribeProjectFields(COPY_FIELDS, () => {
  if (!currentMarked) return;
  removeKey(AUTOSAVE_CURRENT_KEY);
  currentMarked = false;
});

// Why a copy could not be stored, in the user's words: the browser's own text names its API.
export function storageFailureReason(error: unknown): string {
  const name = error instanceof Error ? error.name : "";
  const message = error instanceof Error ? error.message : String(error);
  if (name === "QuotaExceededError" || /quota/i.test(message)) return "the space for autosave copies is full";
  return "the storage for autosave copies is not available";
}

let lastKey: string | null = null;
let lastKeySavedAt = "";

function content(): AutosaveContent {
  const s = projectState();
  return {
    project: s.project,
    harmonySettings: s.harmonySettings,
    scaleLockEnabled: s.scaleLockEnabled,
    keySource: s.keySource,
    lastDetectedFingerprint: s.lastDetectedFingerprint,
    keyConfidence: s.keyConfidence,
    ...documentIdentity(),
  };
}

// The open document's identity, as the autosave and the session backup keep it.
export function documentIdentity(): DocumentIdentity {
  const s = projectState();
  return {
    projectName: s.projectName,
    currentProjectPath: s.currentProjectPath,
    projectCreatedAt: s.projectCreatedAt,
    generationConfig: s.generationConfig,
    selectedInstrument: s.selectedInstrument,
  };
}

// Puts back what a stored record kept of the document's identity, so a restored session is titled
// by its file and saves back to it.
export function restoreDocumentIdentity(record: Partial<Record<keyof DocumentIdentity, unknown>>): void {
  const d = readIdentity(record);
  const s = projectState();
  if (d.projectName !== undefined) s.setProjectName(d.projectName);
  if (d.currentProjectPath !== undefined) s.setCurrentProjectPath(d.currentProjectPath);
  if (d.projectCreatedAt !== undefined) s.setProjectCreatedAt(d.projectCreatedAt);
  if (d.generationConfig) s.setGenerationConfig(d.generationConfig);
  if (d.selectedInstrument) s.setSelectedInstrument(d.selectedInstrument);
}

// Writes the autosave now unless nothing changed since the last one. True when it is stored.
export function saveNow(): boolean {
  const c = content();
  const key = autosaveContentKey(c);
  if (key === lastKey) {
    markCopyCurrent(lastKeySavedAt);
    return true;
  }
  try {
    const savedAt = writeAutosave(c);
    lastKey = key;
    lastKeySavedAt = savedAt;
    markCopyCurrent(savedAt);
    useAutosaveStatus.setState({ lastSavedAt: new Date(savedAt), lastSaveError: null, lastSaveReason: null });
    return true;
  } catch (error) {
    console.error("Auto-save failed:", error);
    // The earlier copy stays as it was, and the project itself is still open.
    const reason = storageFailureReason(error);
    useAutosaveStatus.setState({
      lastSaveError: `Autosave could not keep a copy of this project: ${reason}. Your project is still open here: File > Save Project keeps it in a file.`,
      lastSaveReason: reason,
    });
    return false;
  }
}

export function recover(): boolean {
  const record = readAutosave();
  if (!record) return false;
  const read = readStoredProject(record);
  if (!read.success) return false;
  const { project, harmonySettings, appState } = read.data;
  const unchanged = currentWhenLoaded !== null && currentWhenLoaded === record.savedAt;
  const s = projectState();
  s.replaceProject(project);
  s.replaceHarmonySettings(overlayHarmonySettings(harmonySettings));
  s.setScaleLockEnabled(appState.scaleLockEnabled);
  s.setKeySource(appState.keySource);
  s.setLastDetectedFingerprint(appState.lastDetectedFingerprint);
  s.setKeyConfidence(appState.keyConfidence);
  restoreDocumentIdentity(record);
  useAutosaveStatus.setState({
    hasRecoveryData: false,
    recoveryDroppedNoteCount: read.data.droppedNoteCount,
    recoveryNotices: loadNotices(read, "The autosave", "recovered", { skipped: null, changes: false }),
    recoveredUnchanged: unchanged,
  });
  // The page now holds what the copy does.
  if (typeof record.savedAt === "string") markCopyCurrent(record.savedAt);
  return true;
}

export function clearRecoveryData(): void {
  clearAutosave();
  useAutosaveStatus.setState({ hasRecoveryData: false, lastSavedAt: null });
}

export function clearSaveError(): void {
  useAutosaveStatus.setState({ lastSaveError: null, lastSaveReason: null });
}

export function getTimeAgo(): string | undefined {
  return timeAgo(useAutosaveStatus.getState().lastSavedAt);
}

// Runs the two timers while auto-save is on.
export function useAutosave() {
  const status = useAutosaveStatus();
  const enabled = useSettingsStore((s) => s.autoSave);
  const interval = useSettingsStore((s) => s.autoSaveInterval);
  useEffect(() => {
    if (!enabled) return;
    const repeat = setInterval(saveNow, Math.max(1, interval) * 60 * 1000);
    // Written at once instead when the page goes away before the five seconds are up.
    const later = laterWrite(saveNow, 5000);
    later.restart();
    const unsubscribe = subscribeProjectFields(COPY_FIELDS, later.restart);
    return () => {
      clearInterval(repeat);
      later.cancel();
      unsubscribe();
    };
  }, [enabled, interval]);
  return {
    ...status,
    getTimeAgo,
    saveNow,
    recover,
    clearRecoveryData,
    autoSaveEnabled: enabled && settings().autoSave,
    clearSaveError,
  };
}

// Whether the "Saved …" indicator shows: after each new save, for the reading time of "Saved just now".
export function useSavedFlash(lastSavedAt: Date | null): boolean {
  const initial = useRef(lastSavedAt?.getTime() ?? null);
  const [on, setOn] = useState(false);
  useEffect(() => {
    const t = lastSavedAt?.getTime() ?? null;
    if (t === null || t === initial.current) return;
    setOn(true);
    const timer = setTimeout(() => setOn(false), readingTime("Saved just now"));
    return () => clearTimeout(timer);
  }, [lastSavedAt]);
  return on;
}

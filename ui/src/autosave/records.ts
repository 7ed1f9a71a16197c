// The stored records of the autosave and the session backup, and the time-ago text.
import { readKey, removeKey, storageAvailable, writeKeyOrThrow, writeKey } from "../settings/safeStorage";
import type { GenerationConfig, HarmonySettings } from "../styles/harmonySettings";
import type { KeySource, Project } from "../project/types";
import { PROJECT_FILE_TYPE, PROJECT_FORMAT_VERSION, readProjectValue, type ProjectReading } from "../project/projectFile";

export const AUTOSAVE_KEY = "cw-autosave-v1";
export const AUTOSAVE_TIME_KEY = "cw-autosave-timestamp";
export const SESSION_KEY = "cw-session-v1";
// The time of the autosave copy that holds the work as the page has it, while nothing was changed
// after it; gone with the first change.
export const AUTOSAVE_CURRENT_KEY = "cw-autosave-current";

// What makes a restored session the same document again: its name, its file, when that file was
// first saved, and the members the file holds that no editor shows. Records written before these
// were kept lack them.
export interface DocumentIdentity {
  projectName: string;
  currentProjectPath: string | null;
  projectCreatedAt: string | null;
  generationConfig: GenerationConfig;
  selectedInstrument: string;
}

// The identity travels with the record but is no part of its content key: a save, which clears
// the record, changes the path and the creation time, and must not bring the record back.
export interface AutosaveContent extends Partial<DocumentIdentity> {
  project: Project;
  harmonySettings: HarmonySettings;
  scaleLockEnabled: boolean;
  keySource: KeySource;
  lastDetectedFingerprint: string;
  keyConfidence: number | null;
}

export interface AutosaveRecord extends AutosaveContent {
  version: 1;
  savedAt: string;
}

export function autosaveContentKey(c: AutosaveContent): string {
  return JSON.stringify({
    project: c.project,
    harmonySettings: c.harmonySettings,
    scaleLockEnabled: c.scaleLockEnabled,
    keySource: c.keySource,
    lastDetectedFingerprint: c.lastDetectedFingerprint,
    keyConfidence: c.keyConfidence,
  });
}

const textOrNull = (v: unknown): v is string | null => v === null || typeof v === "string";

// The members of a stored record's identity that are of their kind; the others are left out.
export function readIdentity(r: Partial<Record<keyof DocumentIdentity, unknown>>): Partial<DocumentIdentity> {
  const out: Partial<DocumentIdentity> = {};
  if (typeof r.projectName === "string") out.projectName = r.projectName;
  if (textOrNull(r.currentProjectPath)) out.currentProjectPath = r.currentProjectPath;
  if (textOrNull(r.projectCreatedAt)) out.projectCreatedAt = r.projectCreatedAt;
  if (r.generationConfig && typeof r.generationConfig === "object" && !Array.isArray(r.generationConfig)) out.generationConfig = r.generationConfig as GenerationConfig;
  if (typeof r.selectedInstrument === "string" && r.selectedInstrument) out.selectedInstrument = r.selectedInstrument;
  return out;
}

// Throws when the storage refuses the write (for instance when it is full).
export function writeAutosave(c: AutosaveContent, now = new Date()): string {
  const savedAt = now.toISOString();
  const record: AutosaveRecord = { version: 1, savedAt, ...c };
  writeKeyOrThrow(AUTOSAVE_KEY, JSON.stringify(record));
  writeKeyOrThrow(AUTOSAVE_TIME_KEY, savedAt);
  return savedAt;
}

const hasTrackList = (p: unknown) => !!p && typeof p === "object" && Array.isArray((p as Project).tracks);

export function readAutosave(): AutosaveRecord | undefined {
  const text = readKey(AUTOSAVE_KEY);
  if (!text) return undefined;
  try {
    const r = JSON.parse(text) as AutosaveRecord;
    return r && r.version === 1 && hasTrackList(r.project) ? r : undefined;
  } catch {
    return undefined;
  }
}

export function readAutosaveTime(): Date | null {
  return storedTime(readKey(AUTOSAVE_TIME_KEY));
}

// A stored record's ISO time, or null when it is none.
export function storedTime(text: unknown): Date | null {
  const d = typeof text === "string" && text ? new Date(text) : null;
  return d && !Number.isNaN(d.getTime()) ? d : null;
}

export function clearAutosave(): void {
  removeKey(AUTOSAVE_KEY);
  removeKey(AUTOSAVE_TIME_KEY);
  removeKey(AUTOSAVE_CURRENT_KEY);
}

export function timeAgo(then: Date | null, now = new Date()): string | undefined {
  if (!then) return undefined;
  const seconds = (now.getTime() - then.getTime()) / 1000;
  if (seconds < 60) return "just now";
  const minutes = Math.floor(seconds / 60);
  if (minutes < 60) return `${minutes} ${minutes === 1 ? "minute" : "minutes"} ago`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours} ${hours === 1 ? "hour" : "hours"} ago`;
  return then.toLocaleDateString();
}

export interface SessionBackup extends Partial<DocumentIdentity> {
  schemaVersion: 1;
  savedAt: string;
  project: Project;
  harmonySettings: HarmonySettings;
  keySource: KeySource;
  lastDetectedFingerprint: string;
  scaleLockEnabled: boolean;
  projectName: string;
  currentProjectPath: string | null;
}

// Marked at once by the first change after the session backup was written, and cleared as it is
// written again (250 ms after the last change): a page whose process ends in between leaves the
// mark, and the page loaded after it knows that the backup misses that change. A key of its own,
// so that the record stays as older copies read it.
export const SESSION_BEHIND_KEY = "cw-session-behind";

const behindWhenLoaded = readKey(SESSION_BEHIND_KEY) !== null;
let behindMarked = behindWhenLoaded;

export function markSessionBackupBehind(): void {
  if (!behindMarked) behindMarked = writeKey(SESSION_BEHIND_KEY, new Date().toISOString());
}

// The backup holds the work as the page has it (written, removed, or just brought back).
export function markSessionBackupCurrent(): void {
  removeKey(SESSION_BEHIND_KEY);
  behindMarked = false;
}

// Whether the page before this one changed its work after its last session backup.
export function sessionBackupWasBehind(): boolean {
  return behindWhenLoaded;
}

export function writeSessionBackup(record: SessionBackup): boolean {
  if (!storageAvailable()) return false;
  const written = writeKey(SESSION_KEY, JSON.stringify(record));
  if (written) markSessionBackupCurrent();
  return written;
}

// A backup of this schema with a track list; its settings are read as a project file's, each
// member of the wrong kind mended by itself.
export function validSessionBackup(r: unknown): r is SessionBackup {
  if (!r || typeof r !== "object") return false;
  const b = r as SessionBackup;
  return b.schemaVersion === 1 && hasTrackList(b.project);
}

export function readSessionBackup(): SessionBackup | undefined {
  if (!storageAvailable()) return undefined;
  const text = readKey(SESSION_KEY);
  if (!text) return undefined;
  try {
    const r = JSON.parse(text);
    return validSessionBackup(r) ? r : undefined;
  } catch {
    return undefined;
  }
}

export function deleteSessionBackup(): void {
  removeKey(SESSION_KEY);
  markSessionBackupCurrent();
}

// Reads a stored record's project and settings by the project file's rules, as the file that
// holds them would be read.
export function readStoredProject(r: Partial<AutosaveContent>): ProjectReading {
  return readProjectValue({
    fileType: PROJECT_FILE_TYPE,
    version: PROJECT_FORMAT_VERSION,
    name: "",
    createdAt: "",
    savedAt: "",
    project: r.project,
    harmonySettings: r.harmonySettings,
    generationConfig: r.generationConfig ?? {},
    appState: {
      scaleLockEnabled: r.scaleLockEnabled,
      keySource: r.keySource,
      lastDetectedFingerprint: r.lastDetectedFingerprint,
      keyConfidence: r.keyConfidence,
      selectedInstrument: r.selectedInstrument,
    },
  });
}

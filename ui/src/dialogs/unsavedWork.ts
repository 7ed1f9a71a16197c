// When work counts as unsaved (the saved-work signature), the document name and the window title.
import type { HarmonySettings } from "../styles/harmonySettings";
import type { KeySource, Project } from "../project/types";
import { readKey, writeKey } from "../settings/safeStorage";
import { isolated, shortName } from "../text/characters";
import { lastPathPart } from "../files/paths";

export const SAVED_SIGNATURE_KEY = "lv-saved-work-signature-v1";

export interface SignatureInput {
  project: Project;
  harmonySettings: HarmonySettings;
  keySource: KeySource;
  scaleLockEnabled: boolean;
}

export function savedWorkSignature({ project, harmonySettings, keySource, scaleLockEnabled }: SignatureInput): string {
  return JSON.stringify({
    tempo: project.tempo,
    meter: project.timeSignature ?? null,
    loop: project.loopRangeBeats ?? null,
    key: keySource === "manual" ? [project.key ?? null, project.scale ?? null] : null,
    keySource,
    scaleLock: scaleLockEnabled,
    harmony: harmonySettings,
    tracks: project.tracks.map((t) => [
      t.id,
      t.name ?? null,
      t.type ?? null,
      t.instrument ?? null,
      !!t.muted,
      !!t.solo,
      t.visible !== false,
      t.notes.map((n) => [n.pitch, n.start, n.duration, n.velocity ?? null]),
    ]),
  });
}

export function hasWork(project: Project): boolean {
  return project.tracks.some((t) => t.notes.length > 0);
}

export function isUnsaved(state: SignatureInput, baseline: string | null): boolean {
  return hasWork(state.project) && savedWorkSignature(state) !== baseline;
}

export function storeSavedSignature(text: string): void {
  writeKey(SAVED_SIGNATURE_KEY, text);
}

export function readSavedSignature(): string | undefined {
  return readKey(SAVED_SIGNATURE_KEY) ?? undefined;
}

// The document as the window's title and the unsaved-work question name it: its file's name, else
// the project's name (cut as a notice cuts names), else "Untitled".
export function documentName({ path, projectName }: { path: string | null; projectName: string }): string {
  if (path) {
    const file = lastPathPart(path);
    const dot = file.lastIndexOf(".");
    const name = (dot > 0 ? file.slice(0, dot) : file).trim();
    if (name) return name;
  }
  const trimmed = (projectName ?? "").trim();
  if (trimmed && trimmed !== "Untitled Project") return shortName(trimmed);
  return "Untitled";
}

export function windowTitle({ name, unsaved, mac }: { name: string; unsaved: boolean; mac: boolean }): string {
  if (mac) return name;
  return `${isolated(name)}${unsaved ? "*" : ""} - Lumivox`;
}

export function shouldAskBeforeReplacing({ fromLumivox, askBeforeReplacingNotes }: { fromLumivox: boolean; askBeforeReplacingNotes: boolean }): boolean {
  return fromLumivox || askBeforeReplacingNotes;
}

export function offerDontAskAgain(fromLumivox: boolean): boolean {
  return !fromLumivox;
}

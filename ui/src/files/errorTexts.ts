// Failures of reading and writing turned into sentences that say what happened and what to do.
import { isLinuxUserAgent, isMacUserAgent, userAgent } from "../app/platform";
import { folderOfPath, lastPathPart } from "./paths";
import { isolated } from "../text/characters";
import { ChosenFileError } from "./chosenFile";

export type Platform = "mac" | "linux" | "windows";

export function platformOf(ua = userAgent()): Platform {
  if (isMacUserAgent(ua)) return "mac";
  if (isLinuxUserAgent(ua)) return "linux";
  return "windows";
}

function osError(text: string, ...codes: number[]): boolean {
  return codes.some((c) => new RegExp(`os error ${c}\\b`).test(text));
}

function quoted(path: string): string {
  return `"${isolated(lastPathPart(path) || path)}"`;
}

// The file operations reach only the home folder; the back end says so in these words.
const outsideHome = (text: string) => text.includes("outside the allowed folders");

// The system's reason at the end of a back-end sentence ("could not write PATH: Not a directory"),
// lower-cased, or nothing.
function systemReason(text: string): string | undefined {
  if (!/^(could not (write|create|rename|remove|read) |the folder of )/.test(text)) return undefined;
  const at = text.lastIndexOf(": ");
  return at >= 0 && at + 2 < text.length ? text.slice(at + 2) : undefined;
}

// A write of a new file found its name taken (the system's "File exists").
export function isNameTakenError(error: unknown): boolean {
  const text = String(error instanceof Error ? error.message : error).toLowerCase();
  return osError(text, 17) || text.endsWith(": file exists");
}

export function saveErrorText(error: unknown, path: string, kind: "save" | "export" = "save", platform = platformOf()): string {
  const text = String(error instanceof Error ? error.message : error).toLowerCase();
  const chosen = error instanceof ChosenFileError ? error.path : undefined;
  const q = quoted(chosen ?? path);
  const chosenFolder = chosen === undefined ? undefined : folderOfPath(chosen);
  const verb = kind;
  const hint = kind === "save" ? "Try File > Save As and pick another folder." : "Pick another location and export again.";
  if (outsideHome(text)) {
    return kind === "save"
      ? `Could not save ${q} — Lumivox saves files only inside your home folder. Use File > Save As and pick a folder there.`
      : `Could not export ${q} — Lumivox exports files only inside your home folder. Pick a folder there and export again.`;
  }
  if (osError(text, 30) || text.includes("read-only")) {
    const folder = chosenFolder === undefined ? "that folder" : `the folder "${isolated(chosenFolder)}"`;
    return `Could not ${verb} ${q} — ${folder} is read-only. ${hint}`;
  }
  if (osError(text, 13, 1) || text.includes("permission") || text.includes("denied")) {
    const platformHint =
      platform === "mac"
        ? ", or allow access in System Settings > Privacy & Security > Files and Folders."
        : platform === "linux"
          ? ", or check in your file manager that you may write into that folder."
          : ". If Controlled folder access is turned on in Windows Security, allow Lumivox through it.";
    return `Lumivox does not have permission to save into that folder. ${kind === "save" ? "Try File > Save As and pick another one" : "Pick another location"}${platformHint}`;
  }
  if (osError(text, 28) || text.includes("no space")) {
    return `Could not ${verb} ${q} — the disk is full. Free some space, ${kind === "save" ? "or use File > Save As to save somewhere else." : "or export somewhere else."}`;
  }
  // The browser bridge takes requests up to a size ("the request is larger than 16 MiB").
  const tooLarge = /the request is larger than (\d+) mib/.exec(text);
  if (tooLarge) {
    const limit = `${tooLarge[1]} MiB`;
    return kind === "save"
      ? `Could not save ${q} — at more than ${limit} it is larger than the browser page can hand to Lumivox. Nothing was written. Save it from the desktop window, or make it smaller (fewer notes or tracks).`
      : `Could not export ${q} — at more than ${limit} the file is larger than the browser page can hand to Lumivox. Nothing was written. Export it from the desktop window.`;
  }
  // Another folder does not make a name shorter: the advice is to shorten it.
  if (osError(text, 36) || text.includes("file name too long")) {
    return `Could not ${verb} ${q} — its name is longer than a file name can be. ${kind === "save" ? "Use File > Save As and give it a shorter name." : "Pick a shorter name and export again."}`;
  }
  if (osError(text, 2) || text.includes("no such file")) {
    return `Could not ${verb} ${q} — the folder it was in no longer exists. ${kind === "save" ? "Use File > Save As to pick a new one." : "Pick a new location and export again."}`;
  }
  const reason = systemReason(text);
  return reason ? `Could not ${verb} ${q}: ${reason}. ${hint}` : `Could not ${verb} ${q}. ${hint}`;
}

export function readErrorText(error: unknown, path: string, platform = platformOf()): string {
  const text = String(error instanceof Error ? error.message : error).toLowerCase();
  const q = quoted(path);
  if (osError(text, 2) || text.includes("no such file")) {
    return `${q} could not be found. It may have been moved, renamed, or deleted since you last opened it.`;
  }
  if (osError(text, 1, 13) || text.includes("permission") || text.includes("access is denied")) {
    if (platform === "mac") {
      return `Lumivox does not have permission to read ${q}. Check System Settings > Privacy & Security > Files and Folders, and allow Lumivox access to the folder it is in.`;
    }
    if (platform === "linux") {
      return `Lumivox does not have permission to read ${q}. Check in your file manager that you may read it, or move the file to another folder.`;
    }
    return `Lumivox does not have permission to read ${q}. If Controlled folder access is turned on in Windows Security, allow Lumivox through it, or move the file to another folder.`;
  }
  if (outsideHome(text)) {
    return `${q} lies outside your home folder. Lumivox opens such a file only when you pick it: use File > Open Project… and choose it there.`;
  }
  if (osError(text, 21) || text.includes("is a directory")) return `${q} is a folder, not a project file.`;
  if (osError(text, 5) || text.includes("input/output")) {
    return `${q} could not be read. If it is on an external or network drive, check that the drive is still connected.`;
  }
  return `${q} could not be read.`;
}

export function isMissingFileError(error: unknown): boolean {
  const text = String(error instanceof Error ? error.message : error).toLowerCase();
  return osError(text, 2) || text.includes("no such file") || text.includes("cannot find");
}

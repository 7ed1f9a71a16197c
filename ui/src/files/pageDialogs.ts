// The dialogs the page shows itself in the browser, where the back end has no window for its own:
// saving into a folder, choosing a folder, a question and a message. Each dialog command is
// turned into one request; the open dialog answers it as the back end's dialog would.
import { create } from "zustand";
import type { CommandName, Json } from "../bridge/shell";
import { joinPath, lastPathPart } from "./paths";

export interface ListedProject {
  file: string;
  savedAt: string;
}

// The answer of the project list that asks for the system's open dialog instead.
export { OPEN_ELSEWHERE } from "../bridge/plugin";

export type PageDialogRequest =
  | { kind: "save"; title: string; folder: string; name: string; extension: string }
  | { kind: "projects"; title: string; folder: string; projects: ListedProject[] }
  | { kind: "folder"; title: string; path: string }
  | { kind: "ask"; title: string; message: string; okLabel: string; cancelLabel: string; tone: string }
  | { kind: "message"; title: string; message: string; tone: string };

interface PageDialogState {
  request: PageDialogRequest | null;
}

export const usePageDialog = create<PageDialogState>()(() => ({ request: null }));

let resolveOpen: ((answer: Json) => void) | null = null;

function ask(request: PageDialogRequest): Promise<Json> {
  // A dialog still open is cancelled by the next.
  const open = usePageDialog.getState().request;
  resolveOpen?.(open?.kind === "ask" ? false : null);
  usePageDialog.setState({ request });
  return new Promise((resolve) => (resolveOpen = resolve));
}

// Closes the dialog with the answer the dialog command gives back.
export function answerPageDialog(answer: Json): void {
  const resolve = resolveOpen;
  resolveOpen = null;
  usePageDialog.setState({ request: null });
  resolve?.(answer);
}

const text = (v: unknown, fallback: string) => (typeof v === "string" && v ? v : fallback);

function folderOf(path: string): string {
  const slash = path.lastIndexOf("/");
  return slash > 0 ? path.slice(0, slash) : "/";
}

// The first extension of the first filter, with its dot ("" without filters).
function firstExtension(filters: unknown): string {
  const first = Array.isArray(filters) ? (filters[0] as { extensions?: unknown } | undefined) : undefined;
  const ext = Array.isArray(first?.extensions) ? first.extensions[0] : undefined;
  return typeof ext === "string" && ext ? `.${ext.replace(/^\./, "")}` : "";
}

// A save dialog's file name with the filter's extension, or null when it cannot name a file in the
// folder (see `unsavedNameReason`).
export function savedFileName(typed: string, extension: string): string | null {
  if (unsavedNameReason(typed, extension)) return null;
  const name = typed.trim();
  return extension && !name.toLowerCase().endsWith(extension.toLowerCase()) ? `${name}${extension}` : name;
}

// Why a typed name is not saved: empty, a path of its own, or a hidden file (a name starting with a
// dot, the extension alone among them), which Open does not list; null for a name that is saved.
export function unsavedNameReason(typed: string, extension: string): string | null {
  const name = typed.trim();
  if (!name || /[/\0]/.test(name) || /^\.+$/.test(name)) return "Type a name for the file, without slashes.";
  if (!name.startsWith(".")) return null;
  if (extension && name.toLowerCase() === extension.toLowerCase()) {
    return `“${name}” alone names no file. Type a name before it, such as “Song${extension}”.`;
  }
  return "A name that starts with a dot saves a hidden file, which Open does not list. Type the name without the dot in front.";
}

export function savedPath(folder: string, typed: string, extension: string): string | null {
  const name = savedFileName(typed, extension);
  return name ? joinPath(folder, name) : null;
}

// The dialog commands' arguments as the page's requests; answers as the back end gives them
// (a path or null, [folder] or null, true or false, null).
export function answerInPage(command: CommandName, args: Record<string, unknown>): Promise<Json> {
  const title = (fallback: string) => text(args.title, fallback);
  switch (command) {
    case "dialog_save": {
      const path = text(args.defaultPath, "");
      const folder = path.includes("/") ? folderOf(path) : "";
      return ask({ kind: "save", title: title("Save"), folder, name: lastPathPart(path), extension: firstExtension(args.filters) });
    }
    case "dialog_open":
      // The plug-in hands over its project folder's list: the page shows it (a project's name, or
      // OPEN_ELSEWHERE for the system's dialog).
      if (Array.isArray(args.projects)) {
        const projects = (args.projects as { file?: unknown; savedAt?: unknown }[])
          .filter((p) => p && typeof p.file === "string")
          .map((p) => ({ file: p.file as string, savedAt: typeof p.savedAt === "string" ? p.savedAt : "" }));
        return ask({ kind: "projects", title: title("Open Project"), folder: text(args.folder, ""), projects });
      }
      // Files are opened with the browser's own picker; only folders are chosen here.
      if (args.directory !== true) return Promise.resolve(null);
      return ask({ kind: "folder", title: title("Choose a Folder"), path: text(args.defaultPath, "") }).then((p) => (typeof p === "string" ? [p] : null));
    case "dialog_ask":
    case "dialog_confirm":
      return ask({
        kind: "ask",
        title: title("Lumivox"),
        message: text(args.message, ""),
        okLabel: text(args.okLabel, "OK"),
        cancelLabel: text(args.cancelLabel, "Cancel"),
        tone: text(args.kind, "info"),
      });
    case "dialog_message":
      return ask({ kind: "message", title: title("Lumivox"), message: text(args.message, ""), tone: text(args.kind, "info") }).then(() => null);
    default:
      return Promise.reject(new Error(`command ${command} is not a dialog`));
  }
}

// Every file the interface reads or writes goes through here. In the desktop runtime: the shell's
// dialogs and its scoped file operations, with saves written beside the target and renamed over
// it. In a plain browser: the file-system access pickers, a hidden input, or a download.
import { backEndDialogs, inDesktopShell, invoke, type CommandName } from "../bridge/shell";
import { readErrorText, saveErrorText, isMissingFileError, isNameTakenError } from "./errorTexts";
import { isolated } from "../text/characters";
import { folderPrefix, joinPath, lastPathPart, splitExtension } from "./paths";

export interface SaveOptions {
  bytes: Uint8Array;
  suggestedName: string;
  currentPath: string | null;
  defaultDir: string | null;
  description: string;
  extension: string;
  mimeType: string;
  autoNumberIfExists: boolean;
}

export type SaveResult = { success: true; path?: string } | { success: false; cancelled: true } | { success: false; error: string };

export interface OpenOptions {
  description: string;
  extensions: string[];
  mimeType: string;
  defaultDir: string | null;
}

export interface OpenedFile {
  bytes: Uint8Array;
  name: string;
  path?: string;
}

export class FileReadError extends Error {
  missing: boolean;
  constructor(message: string, cause: unknown, missing: boolean) {
    super(message);
    this.cause = cause;
    this.missing = missing;
  }
}

let tempCounter = 0;

// The bytes a file name holds at most on the file systems the back end writes to.
const NAME_BYTES = 255;

// The first whole pieces of a file's name that fit in `room` of the name's own bytes: its code
// points, and the pairs in which the back end gives a byte that is not UTF-8 text (U+FFFD and the
// variation selector U+E0100 + the byte - 0x80, which name the file again), each one byte.
export function nameHeadWithin(name: string, room: number): string {
  let used = 0;
  let end = 0;
  while (end < name.length) {
    const pair = name.charCodeAt(end) === 0xfffd && name.charCodeAt(end + 1) === 0xdb40 && (name.charCodeAt(end + 2) & 0xff80) === 0xdd00;
    const point = name.codePointAt(end)!;
    used += pair ? 1 : point < 0x80 ? 1 : point < 0x800 ? 2 : point < 0x10000 ? 3 : 4;
    if (used > room) break;
    end += pair ? 3 : point > 0xffff ? 2 : 1;
  }
  return name.slice(0, end);
}

// "<target>.lv-save-<time>-<n>.tmp" beside the target. Where that would pass NAME_BYTES the
// target's name in it is cut to the first whole pieces that leave room for the rest, so that a
// name the system takes never fails for its copy; the back end knows such a copy by the same rule.
export function tempSaveName(target: string, now = Date.now()): string {
  const tail = `.lv-save-${now}-${tempCounter++}.tmp`;
  const folder = folderPrefix(target);
  return folder + nameHeadWithin(target.slice(folder.length), NAME_BYTES - tail.length) + tail;
}

async function writeBytes(path: string, bytes: Uint8Array): Promise<void> {
  await invoke("fs_write_file", { path, data: bytes });
}

// Writes beside the target and renames over it: the target is either untouched or complete.
export async function safeWrite(target: string, bytes: Uint8Array): Promise<void> {
  const temp = tempSaveName(target);
  try {
    await writeBytes(temp, bytes);
  } catch (error) {
    await invoke("fs_remove", { path: temp }).catch(() => {});
    throw error;
  }
  try {
    await invoke("fs_rename", { from: temp, to: target });
  } catch (error) {
    await invoke("fs_remove", { path: temp }).catch(() => {});
    throw error;
  }
}

// How far numbering goes before an export is refused: "<base> 9999<ext>".
export const LAST_NUMBER = 9999;

// "name" for 1, "<base> <n><ext>" past it ("Song 2.pdf").
export function numberedName(name: string, n: number): string {
  if (n <= 1) return name;
  const [base, ext] = splitExtension(name);
  return `${base} ${n}${ext}`;
}

type Call = <T>(command: CommandName, args?: Record<string, unknown>) => Promise<T>;
type IsTaken = (path: string) => Promise<boolean>;

// Whether a path in the folder is taken, from one listing of the folder however many names are
// looked at; where the folder cannot be listed, each path is looked up by itself.
async function takenInFolder(folder: string, call: Call = invoke): Promise<IsTaken> {
  const names = await call<unknown>("fs_read_dir", { path: folder }).catch(() => null);
  if (Array.isArray(names)) {
    const held = new Set(names);
    return async (path) => held.has(lastPathPart(path));
  }
  return async (path) => (await call<boolean>("fs_exists", { path })) === true;
}

// The first number from `from` on whose name the folder does not hold, or nothing once every name
// up to LAST_NUMBER is taken. A look that fails counts its name as free: the write decides.
async function firstFreeNumber(folder: string, name: string, isTaken: IsTaken, from = 1): Promise<number | undefined> {
  for (let n = from; n <= LAST_NUMBER; n++) {
    const taken = await isTaken(joinPath(folder, numberedName(name, n))).catch(() => false);
    if (!taken) return n;
  }
  return undefined;
}

// The first of "name", "<base> 2<ext>", "<base> 3<ext>" … that the folder does not hold; the
// suggested name when every one is taken.
export async function firstFreeName(folder: string, name: string, isTaken?: IsTaken): Promise<string> {
  const n = await firstFreeNumber(folder, name, isTaken ?? (await takenInFolder(folder)));
  return n === undefined ? name : numberedName(name, n);
}

// Every name from `name` to its LAST_NUMBER is taken in the folder; the message names them.
export class NamesTakenError extends Error {}

// What a write answers: nothing where the file was written as asked; in the plug-in, whose save
// dialog lets the user put an export elsewhere or cancel it, where it went or that it was cancelled.
type WriteAnswer = { path?: unknown; cancelled?: unknown } | null;

export type NewFile = { name: string; path: string } | { cancelled: true };

// Writes an export as a new file in the folder, under the first free name from `name` on, so that
// nothing there is written over, not even a file another export makes meanwhile: a name taken
// between the look and the write sends the write on to the next free one. Answers the file written
// (its name and path), or that its save dialog was cancelled.
export async function writeNewFile(folder: string, name: string, bytes: Uint8Array, call: Call = invoke): Promise<NewFile> {
  const isTaken = await takenInFolder(folder, call);
  for (let from = 1; ; ) {
    const n = await firstFreeNumber(folder, name, isTaken, from);
    if (n === undefined) {
      throw new NamesTakenError(`Could not export "${isolated(name)}" — that folder already holds it and every numbered copy up to "${isolated(numberedName(name, LAST_NUMBER))}". Pick another location and export again.`);
    }
    const written = numberedName(name, n);
    try {
      const answer = await call<WriteAnswer>("fs_write_file", { path: joinPath(folder, written), data: bytes, createNew: true });
      if (answer?.cancelled === true) return { cancelled: true };
      const path = typeof answer?.path === "string" ? answer.path : joinPath(folder, written);
      return { name: lastPathPart(path), path };
    } catch (error) {
      if (!isNameTakenError(error)) throw error;
      from = n + 1;
    }
  }
}

export async function documentsFolder(): Promise<string | null> {
  try {
    return await invoke<string>("path_documents_dir");
  } catch {
    return null;
  }
}

// "Lumivox" in Documents, created when needed; nothing when it cannot be.
export async function defaultProjectFolder(): Promise<string | null> {
  const docs = await documentsFolder();
  if (!docs) return null;
  const folder = joinPath(docs, "Lumivox");
  try {
    await invoke("fs_mkdir", { path: folder, recursive: true });
    return folder;
  } catch {
    return null;
  }
}

export const NO_EXPORT_FOLDER = "Lumivox could not find or make a folder to export into. Pick a folder in the Export dialog and export again.";

// The default export folder (the back end makes Downloads when it is missing, else answers the home folder).
export async function downloadsFolder(call: <T>(command: CommandName) => Promise<T> = invoke): Promise<string> {
  try {
    return await call<string>("path_downloads_dir");
  } catch (error) {
    console.warn("No default export folder:", error);
    throw new Error(NO_EXPORT_FOLDER);
  }
}

export async function saveFile(options: SaveOptions): Promise<SaveResult> {
  if (!inDesktopShell()) {
    const r = await browserSaveOrDownload({
      fileName: options.suggestedName,
      data: options.bytes,
      mimeType: options.mimeType,
      description: options.description,
      suggestedExtension: options.extension,
    });
    if (r.success) return { success: true };
    if (r.error === "User cancelled") return { success: false, cancelled: true };
    return { success: false, error: r.error ?? "Could not save the file." };
  }
  // The file a failure is about: the one chosen in the dialog once there is one.
  let chosen: string | null = null;
  try {
    if (options.currentPath) {
      await safeWrite(options.currentPath, options.bytes);
      return { success: true, path: options.currentPath };
    }
    const folder = options.defaultDir ?? (await defaultProjectFolder());
    let name = options.suggestedName;
    if (options.autoNumberIfExists && folder) name = await firstFreeName(folder, name);
    chosen = await invoke<string | null>("dialog_save", {
      defaultPath: folder ? joinPath(folder, name) : name,
      filters: [{ name: options.description, extensions: [options.extension.replace(/^\./, "")] }],
    });
    if (!chosen) return { success: false, cancelled: true };
    await safeWrite(chosen, options.bytes);
    return { success: true, path: chosen };
  } catch (error) {
    return { success: false, error: saveErrorText(error, chosen || options.currentPath || options.suggestedName) };
  }
}

export async function readFileAtPath(path: string): Promise<OpenedFile> {
  try {
    const data = await invoke<number[]>("fs_read_file", { path });
    return { bytes: Uint8Array.from(data), name: lastPathPart(path), path };
  } catch (error) {
    throw new FileReadError(readErrorText(error, path), error, isMissingFileError(error));
  }
}

export async function openFile(options: OpenOptions): Promise<OpenedFile | undefined> {
  if (inDesktopShell() && backEndDialogs()) {
    let chosen: unknown;
    try {
      chosen = await invoke<string[] | null>("dialog_open", {
        defaultPath: options.defaultDir ?? undefined,
        directory: false,
        multiple: false,
        filters: [{ name: options.description, extensions: options.extensions.map((e) => e.replace(/^\./, "")) }],
      });
    } catch {
      return undefined;
    }
    const path = Array.isArray(chosen) ? chosen[0] : chosen;
    if (typeof path !== "string" || !path) return undefined;
    return readFileAtPath(path);
  }
  return browserOpen(options);
}

interface PickerWindow {
  showOpenFilePicker?: (o: unknown) => Promise<{ getFile(): Promise<File> }[]>;
  showSaveFilePicker?: (o: unknown) => Promise<{ name: string; createWritable(): Promise<{ write(d: unknown): Promise<void>; close(): Promise<void> }> }>;
  showDirectoryPicker?: () => Promise<{ name: string }>;
}

async function browserOpen(options: OpenOptions): Promise<OpenedFile | undefined> {
  const w = window as unknown as PickerWindow;
  // Beside the back end the page opens files with the browser's own picker.
  if (w.showOpenFilePicker && !inDesktopShell()) {
    try {
      const [handle] = await w.showOpenFilePicker({
        multiple: false,
        types: [{ description: options.description, accept: { [options.mimeType]: options.extensions } }],
      });
      const file = await handle.getFile();
      return { bytes: new Uint8Array(await file.arrayBuffer()), name: file.name };
    } catch (error) {
      if ((error as Error)?.name === "AbortError") return undefined;
      console.warn("File System Access API failed, falling back to input:", error);
    }
  }
  return new Promise((resolve) => {
    const input = document.createElement("input");
    input.type = "file";
    input.accept = options.extensions.join(",");
    input.style.display = "none";
    document.body.appendChild(input);
    input.addEventListener("change", async () => {
      const file = input.files?.[0];
      input.remove();
      if (!file) return resolve(undefined);
      try {
        resolve({ bytes: new Uint8Array(await file.arrayBuffer()), name: file.name });
      } catch (error) {
        console.warn("Failed to read file:", error);
        resolve(undefined);
      }
    });
    input.addEventListener("cancel", () => {
      input.remove();
      resolve(undefined);
    });
    input.click();
  });
}

export interface FolderWriteResult {
  name: string;
  success: boolean;
  path?: string;
  error?: string;
  cancelled?: boolean;
}

// Exports go beside whatever is there already: a taken name gets the next free number, and each
// file is made new, whole or not at all, so nothing is overwritten. A cancelled save dialog (the
// plug-in's) ends the export there, its result the last.
export async function writeFilesToFolder(files: { name: string; bytes: Uint8Array }[], folder?: string | null): Promise<FolderWriteResult[]> {
  if (!inDesktopShell()) throw new Error("writeFilesToFolder is desktop-only");
  const dir = folder || (await downloadsFolder());
  const results: FolderWriteResult[] = [];
  for (const f of files) {
    try {
      const file = await writeNewFile(dir, f.name, f.bytes);
      if ("cancelled" in file) {
        results.push({ name: f.name, success: false, cancelled: true });
        break;
      }
      results.push({ name: file.name, success: true, path: file.path });
    } catch (error) {
      results.push({ name: f.name, success: false, error: error instanceof NamesTakenError ? error.message : saveErrorText(error, f.name, "export") });
    }
  }
  return results;
}

// Writes a new file into a folder the browser's directory picker gave, under the first free name
// from `name` on, as the back end's exports do; answers the name written.
export async function writeIntoDirectory(folder: FileSystemDirectoryHandle, name: string, bytes: Uint8Array): Promise<string> {
  const free = await firstFreeName("", name, (p) => folder.getFileHandle(lastPathPart(p)).then(() => true, (e) => (e as Error)?.name !== "NotFoundError"));
  const handle = await folder.getFileHandle(free, { create: true });
  const writable = await handle.createWritable();
  await writable.write(bytes);
  await writable.close();
  return free;
}

export async function pickFolder(defaultPath?: string | null): Promise<string | undefined> {
  if (inDesktopShell()) {
    try {
      const r = await invoke<string[] | string | null>("dialog_open", { defaultPath: defaultPath ?? undefined, directory: true, multiple: false });
      const p = Array.isArray(r) ? r[0] : r;
      return typeof p === "string" ? p : undefined;
    } catch {
      return undefined;
    }
  }
  const w = window as unknown as PickerWindow;
  if (!w.showDirectoryPicker) return undefined;
  try {
    return (await w.showDirectoryPicker()).name;
  } catch (error) {
    if ((error as Error)?.name !== "AbortError") console.warn("Directory picker failed:", error);
    return undefined;
  }
}

export interface BrowserSaveRequest {
  fileName: string;
  data: Uint8Array;
  mimeType?: string;
  description?: string;
  suggestedExtension?: string;
}

export async function browserSaveOrDownload(req: BrowserSaveRequest): Promise<{ success: boolean; method: "file-picker" | "download"; fileName?: string; error?: string }> {
  const mimeType = req.mimeType ?? "audio/midi";
  const description = req.description ?? "MIDI Files";
  const ext = req.suggestedExtension ?? ".mid";
  const w = window as unknown as PickerWindow;
  if (w.showSaveFilePicker) {
    try {
      const handle = await w.showSaveFilePicker({ suggestedName: req.fileName, types: [{ description, accept: { [mimeType]: [ext] } }] });
      const writable = await handle.createWritable();
      await writable.write(req.data);
      await writable.close();
      return { success: true, method: "file-picker", fileName: handle.name };
    } catch (error) {
      if ((error as Error)?.name === "AbortError") return { success: false, method: "file-picker", error: "User cancelled" };
      console.warn("File System Access API failed, falling back to download:", error);
    }
  }
  try {
    const url = URL.createObjectURL(new Blob([req.data as BlobPart], { type: mimeType }));
    const a = document.createElement("a");
    a.href = url;
    a.download = req.fileName;
    a.style.display = "none";
    document.body.appendChild(a);
    a.click();
    setTimeout(() => {
      a.remove();
      URL.revokeObjectURL(url);
    }, 10000);
    return { success: true, method: "download", fileName: req.fileName };
  } catch (error) {
    return { success: false, method: "download", error: String((error as Error)?.message ?? error) };
  }
}

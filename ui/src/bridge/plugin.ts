// Inside the plug-in's editor the page has no desktop back end: the editor's helper script gives
// it `window.__JUCE__.backend`, through which the plug-in's native functions answer and its
// events arrive. This transport answers the desktop commands the page sends with those native
// functions, so that no other module needs to know where the page runs.
import type { CommandName } from "./commands";
import { charCodesText } from "../music/lists";
import { RELEASE_HISTORY_URL } from "../app/maker";
import { folderPrefix, lastPathPart, withoutTrailingSlashes } from "../files/paths";
import { ChosenFileError } from "../files/chosenFile";

export interface JuceBackend {
  addEventListener(event: string, fn: (payload: unknown) => void): unknown;
  removeEventListener(token: unknown): void;
  emitEvent(event: string, payload: unknown): void;
}

export function juceBackend(): JuceBackend | undefined {
  if (typeof window === "undefined") return undefined;
  return (window as unknown as { __JUCE__?: { backend?: JuceBackend } }).__JUCE__?.backend;
}

let nextResultId = 1;
const pendingResults = new Map<number, (value: unknown) => void>();
let completionListening = false;

// Calls one native function; settles with its value (native functions never reject).
export function callNative(name: string, ...params: unknown[]): Promise<unknown> {
  const backend = juceBackend();
  if (!backend) return Promise.reject(new Error("The plug-in panel is not available."));
  if (!completionListening) {
    completionListening = true;
    backend.addEventListener("__juce__complete", (payload) => {
      const { promiseId, result } = (payload ?? {}) as { promiseId?: number; result?: unknown };
      const resolve = promiseId !== undefined ? pendingResults.get(promiseId) : undefined;
      if (resolve) {
        pendingResults.delete(promiseId!);
        resolve(result);
      }
    });
  }
  const resultId = nextResultId++;
  return new Promise((resolve) => {
    pendingResults.set(resultId, resolve);
    backend.emitEvent("__juce__invoke", { name, params, resultId });
  });
}

export function listenNative(event: string, handler: (payload: unknown) => void): () => void {
  const backend = juceBackend();
  if (!backend) return () => {};
  const token = backend.addEventListener(event, handler);
  return () => backend.removeEventListener(token);
}

type Args = Record<string, unknown>;
export type NativeCall = (name: string, ...params: unknown[]) => Promise<unknown>;

// The desktop's file commands name paths; the plug-in keeps projects by name in its own folder and
// saves everything else through its export dialog. The page is given these folders instead of
// real ones, and the translation maps each path back.
export const PLUGIN_DOCUMENTS_FOLDER = "/Documents";
export const PLUGIN_PROJECT_FOLDER = `${PLUGIN_DOCUMENTS_FOLDER}/Lumivox`;
export const PLUGIN_EXPORT_FOLDER = "/Lumivox exports";
const IMPORT_FOLDER = "/Imported";
// The plug-in downloads nothing itself: the installer comes through the browser.
const UPDATE_THROUGH_BROWSER = "(browser download)";

// The page's safe saves write beside the target under this suffix and rename over it; the
// plug-in's own writes are already whole-or-nothing, so such a file is only held here until the
// rename names its target.
const STAGED_SUFFIX = /\.lv-save-\d+-\d+\.tmp$/;

// The kinds the plug-in's export dialog takes (file extension, compared without letter case).
const EXPORT_KINDS = new Set(["pdf", "musicxml", "mid", "lvx"]);
const CLICK_CHANNEL = 9;
const ALL_VOICES = -1;

export function notAvailable(command: string): Error {
  return new Error(`${command} is not available in the plug-in`);
}

// The panel's folders are its own, named with "/" as the page names every path.
function splitPath(path: string): { folder: string; name: string } {
  const folder = folderPrefix(path);
  return folder ? { folder: withoutTrailingSlashes(folder), name: lastPathPart(path) } : { folder: "", name: path };
}

function extensionOf(name: string): string {
  const dot = name.lastIndexOf(".");
  return dot > 0 ? name.slice(dot + 1).toLowerCase() : "";
}

// Standard base64 with "=" fill and no line breaks, which is what the plug-in reads.
export function toBase64(bytes: Uint8Array): string {
  return btoa(charCodesText(bytes));
}

export function fromBase64(text: string): Uint8Array {
  const raw = atob(text);
  const out = new Uint8Array(raw.length);
  for (let i = 0; i < raw.length; i++) out[i] = raw.charCodeAt(i);
  return out;
}

function bytesArg(value: unknown): Uint8Array {
  if (!Array.isArray(value)) return new Uint8Array();
  return Uint8Array.from(value.map((b) => Number(b) & 0xff));
}

function textArg(value: unknown): string {
  return typeof value === "string" ? value : "";
}

function num(value: unknown, fallback: number): number {
  const n = Number(value);
  return Number.isFinite(n) ? n : fallback;
}

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

// "2.4.0"-style: three parts of digits, compared numerically.
function versionParts(version: string): number[] | undefined {
  return /^\d+\.\d+\.\d+$/.test(version) ? version.split(".").map(Number) : undefined;
}

function newer(a: number[], b: number[]): boolean {
  for (let i = 0; i < 3; i++) if (a[i] !== b[i]) return a[i] > b[i];
  return false;
}

// The editor tells the panel of a link in a page (a licence's home page) that the user's browser or
// mail program did not open.
export const OPEN_FAILED_EVENT = "cwOpenFailed";

export function openFailedText(address: string): string {
  return address.startsWith("mailto:")
    ? `Lumivox could not open your mail program. Write to ${address.slice("mailto:".length).split("?")[0]}.`
    : `Lumivox could not open your browser. The page is at ${address}.`;
}

// A JSON text that native functions answer with, parsed; an "error" member becomes the
// command's error.
function parseAnswer(text: unknown): unknown {
  const value = JSON.parse(String(text)) as unknown;
  if (value && typeof value === "object" && !Array.isArray(value) && typeof (value as { error?: unknown }).error === "string") {
    throw new Error((value as { error: string }).error);
  }
  return value;
}

interface DesktopNote {
  channel?: unknown;
  key?: unknown;
  velocity?: unknown;
  start_seconds?: unknown;
  duration_seconds?: unknown;
}

interface DesktopArrangement {
  notes?: DesktopNote[];
  program_changes?: { channel?: unknown; program?: unknown }[];
  control_changes?: { channel?: unknown; controller?: unknown; value?: unknown }[];
  click_muted?: unknown;
}

// The plug-in's controllers of a part, in the order its part mix takes them.
const PART_MIX_CONTROLLERS = [7, 10, 91, 93];

// The desktop plays arrangements timed in seconds on channels; the plug-in's preview is timed in
// beats on parts. At 60 beats per minute a beat is a second, and each channel is a part of its own.
export function previewArrangementText(payload: DesktopArrangement, gain: number, mask: number): string {
  const notes = (Array.isArray(payload.notes) ? payload.notes : []).map((n) => ({
    pitch: Math.round(num(n.key, 60)),
    startBeats: Math.max(0, num(n.start_seconds, 0)),
    durationBeats: Math.max(0, num(n.duration_seconds, 0)),
    velocity: clamp(num(n.velocity, 100) / 127, 0, 1),
    voice: clamp(Math.trunc(num(n.channel, 0)), 0, 15),
  }));
  return JSON.stringify({ tempoBpm: 60, loop: false, masterGain: gain, midiOut: false, perPartChannels: true, activeMask: mask, notes });
}

function arrangementSeconds(payload: DesktopArrangement): number {
  let end = 0;
  for (const n of Array.isArray(payload.notes) ? payload.notes : []) {
    end = Math.max(end, Math.max(0, num(n.start_seconds, 0)) + Math.max(0, num(n.duration_seconds, 0)));
  }
  return end;
}

type Answer = (args: Args) => Promise<unknown>;
type WrittenElsewhere = { path: string } | { cancelled: true };
// The page's own dialogs, for the questions the plug-in has no dialog of its own for.
export type AskPage = (command: CommandName, args: Args) => Promise<unknown>;
// The answer of the page's project list that asks for the system's open dialog instead (the
// page's dialogs give the same text).
export const OPEN_ELSEWHERE = "\u0000elsewhere";
// The project folder as the page names it to the user.
const PROJECT_FOLDER_LABEL = "Documents/Lumivox";

// The desktop commands of the page, answered with the plug-in's native functions. One instance
// per page; `call` reaches the native functions and `now` is the page clock in milliseconds.
export function createPluginCommands(call: NativeCall, now: () => number = () => Date.now(), askPage?: AskPage): Record<string, Answer> {
  const staged = new Map<string, Uint8Array>();
  const imported = new Map<string, Uint8Array>();
  // The preview's gain and whether its click part sounds: the mix call sets both at once.
  let gain = 0.8;
  let clickOn = true;
  let generation = 0;
  // The plug-in answers false when no opener took the address, which the caller reports.
  const openLink = async (key: string) => {
    if ((await call("cwOpenUrl", key)) !== true) throw new Error("Lumivox could not open your browser");
  };
  let arrangementUntil = 0;
  let previewKey: number | undefined;

  // A staged name the page no longer holds names nothing: the plug-in never sees such names.
  const missingStaged = (path: string) => {
    if (STAGED_SUFFIX.test(path)) throw new Error(`No such file: ${splitPath(path).name}`);
  };
  const mask = () => (clickOn ? ALL_VOICES : ~(1 << CLICK_CHANNEL));
  const inProjectFolder = (folder: string) => folder === PLUGIN_PROJECT_FOLDER;
  const arrangementPlaying = () => now() < arrangementUntil;

  async function projectList(): Promise<{ file: string; savedAt: string }[]> {
    let list: unknown;
    try {
      list = JSON.parse(String((await call("cwProjectList")) || "[]"));
    } catch {
      return [];
    }
    if (!Array.isArray(list)) return [];
    return list
      .filter((e) => e && typeof e === "object" && typeof (e as { file?: unknown }).file === "string")
      .map((e) => ({ file: (e as { file: string }).file, savedAt: String((e as { savedAt?: unknown }).savedAt ?? "") }))
      .sort((a, b) => (a.savedAt < b.savedAt ? 1 : a.savedAt > b.savedAt ? -1 : 0));
  }

  async function projectNames(): Promise<string[]> {
    return (await projectList()).map((e) => e.file);
  }

  const listedPath = (name: string, multiple: boolean) => {
    const path = `${PLUGIN_PROJECT_FOLDER}/${name}`;
    return multiple ? [path] : path;
  };

  // A fresh name in the project folder for a project imported from elsewhere, so that saving it
  // later writes a project of its own instead of over one that is there.
  async function freeProjectName(): Promise<string> {
    const taken = new Set((await projectNames()).map((n) => n.toLowerCase()));
    for (let i = 1; i < 1000; i++) {
      const name = i === 1 ? "Imported project.lvx" : `Imported project ${i}.lvx`;
      if (!taken.has(name.toLowerCase()) && !imported.has(`${PLUGIN_PROJECT_FOLDER}/${name}`)) return name;
    }
    return `Imported project ${now()}.lvx`;
  }

  // Saves through the plug-in's save dialog; answers where the file went, or that the dialog was
  // cancelled. A file that could not be written throws the plug-in's reason.
  async function exportFile(name: string, bytes: Uint8Array): Promise<WrittenElsewhere> {
    const kind = extensionOf(name);
    if (!EXPORT_KINDS.has(kind)) throw new Error(`Saving .${kind || "?"} files is not available in the plug-in`);
    const data = toBase64(bytes);
    const saved = kind === "mid" ? await call("cwExportMidi", data, name) : await call("cwExportFile", data, name, kind);
    if (typeof saved === "string" && saved) return { path: saved };
    if (saved === false) return { cancelled: true };
    const { error: why, path: chosen } = (saved ?? {}) as { error?: unknown; path?: unknown };
    const message = typeof why === "string" && why ? why : `could not write ${name}: the plug-in did not save it`;
    throw typeof chosen === "string" && chosen ? new ChosenFileError(message, chosen) : new Error(message);
  }

  // A whole file for its final place: a project of the folder, or an export through the dialog.
  async function writeFinal(path: string, bytes: Uint8Array): Promise<WrittenElsewhere | null> {
    const { folder, name } = splitPath(path);
    if (inProjectFolder(folder)) {
      imported.delete(path);
      if ((await call("cwProjectWrite", name, new TextDecoder().decode(bytes))) !== true) {
        throw new Error(`Could not save ${name} in the plug-in's project folder.`);
      }
      return null;
    }
    return exportFile(name, bytes);
  }

  // Notes asked for in one turn (a chord held in the chord readout's list, each voice on its own
  // instrument) gather here and sound as one preview, a part for each program.
  type Gathered = { notes: DesktopNote[]; parts: Map<number, number> };
  let gathering: Gathered | null = null;

  async function previewNote(channel: number, key: number, velocity: number, seconds: number, program: number): Promise<null> {
    // The plug-in plays one preview at a time: a note must not cut the arrangement that plays.
    if (arrangementPlaying()) return null;
    previewKey = key;
    const first = gathering === null;
    const batch: Gathered = (gathering ??= { notes: [], parts: new Map() });
    let part = batch.parts.get(program);
    if (part === undefined) {
      const taken = new Set(batch.parts.values());
      part = taken.size === 0 ? channel : [...Array(16).keys()].find((c) => c !== CLICK_CHANNEL && !taken.has(c)) ?? channel;
      batch.parts.set(program, part);
    }
    batch.notes.push({ channel: part, key, velocity, start_seconds: 0, duration_seconds: seconds });
    if (!first) return null;
    await new Promise((resolve) => setTimeout(resolve, 0));
    gathering = null;
    for (const [p, c] of batch.parts) await call("cwProgramChange", c, p);
    await call("cwPreviewStart", previewArrangementText({ notes: batch.notes }, gain, ALL_VOICES));
    return null;
  }

  const nothing: Answer = async () => null;

  const commands = {
    plan_generate_full: async (args) => parseAnswer(await call("cwGenerate", JSON.stringify(args.request ?? null))),
    cantor_core_info: async () => ({ version: await call("cwEngineVersion") }),
    take_opened_files: async () => [],
    plugins_in_use: async () => [],
    // Window and menu commands of the desktop have nothing to do in a host's plug-in window.
    set_document_state: nothing,
    sync_edit_menu: nothing,
    sync_view_menu: nothing,
    sync_help_toggles: nothing,
    sync_recent_projects: nothing,
    window_set_theme: nothing,
    window_set_zoom: nothing,
    window_hold_close: nothing,
    media_set_now_playing: nothing,
    media_set_playback: nothing,
    media_clear: nothing,

    // Playback: the preview functions.
    audio_init: async () => parseAnswer(await call("cwPreviewVoice")),
    audio_play_arrangement: async (args) => {
      const payload = (args.payload ?? {}) as DesktopArrangement;
      for (const p of Array.isArray(payload.program_changes) ? payload.program_changes : []) {
        await call("cwProgramChange", Math.trunc(num(p.channel, -1)), Math.trunc(num(p.program, 0)));
      }
      const mixes = new Map<number, number[]>();
      for (const c of Array.isArray(payload.control_changes) ? payload.control_changes : []) {
        const slot = PART_MIX_CONTROLLERS.indexOf(Math.trunc(num(c.controller, -1)));
        if (slot < 0) continue;
        const channel = Math.trunc(num(c.channel, -1));
        const mix = mixes.get(channel) ?? [-1, -1, -1, -1];
        mix[slot] = clamp(Math.trunc(num(c.value, 0)), 0, 127);
        mixes.set(channel, mix);
      }
      for (const [channel, mix] of mixes) await call("cwPartMix", channel, mix[0], mix[1], mix[2], mix[3]);
      clickOn = payload.click_muted !== true;
      previewKey = undefined;
      const seconds = arrangementSeconds(payload);
      await call("cwPreviewStart", previewArrangementText(payload, gain, mask()));
      arrangementUntil = now() + seconds * 1000;
      generation += 1;
      return { duration_seconds: seconds, generation };
    },
    audio_stop_arrangement: async (args) => {
      // A stop for an earlier run leaves a later one playing.
      if (args.generation !== undefined && args.generation !== generation) return null;
      arrangementUntil = 0;
      await call("cwPreviewStop");
      return null;
    },
    audio_set_playback_click: async (args) => {
      clickOn = args.enabled === true;
      await call("cwPreviewSetMix", gain, mask());
      return null;
    },
    audio_set_master_volume: async (args) => {
      gain = clamp(num(args.volume, 1), 0, 1);
      await call("cwPreviewSetMix", gain, mask());
      return null;
    },
    audio_preview_note: async (args) =>
      previewNote(
        clamp(Math.trunc(num(args.channel, 0)), 0, 15),
        clamp(Math.round(num(args.key, 60)), 0, 127),
        num(args.velocity, 100),
        Math.max(0.001, num(args.durationMs, 400) / 1000),
        clamp(Math.trunc(num(args.program, 0)), 0, 127),
      ),
    audio_note_off_live: async (args) => {
      // Only the held preview note can be released: the plug-in has no single note-off.
      if (previewKey === undefined || previewKey !== Math.round(num(args.key, -1)) || arrangementPlaying()) return null;
      previewKey = undefined;
      await call("cwPreviewStop");
      return null;
    },
    audio_metronome_click: async (args) => {
      if (arrangementPlaying()) return null;
      previewKey = undefined;
      const notes = [{ channel: CLICK_CHANNEL, key: args.strong === true ? 76 : 77, velocity: num(args.velocity, 100), start_seconds: 0, duration_seconds: 0.06 }];
      await call("cwPreviewStart", previewArrangementText({ notes }, gain, ALL_VOICES));
      return null;
    },
    audio_test_tone: async () => {
      await previewNote(0, 60, 100, 0.5, 0);
      return { scheduled_note: 60, duration_ms: 500 };
    },

    // Projects and exports: the project folder's functions, the import dialogs and the export dialog.
    path_documents_dir: async () => PLUGIN_DOCUMENTS_FOLDER,
    path_downloads_dir: async () => PLUGIN_EXPORT_FOLDER,
    fs_mkdir: async (args) => {
      const path = withoutTrailingSlashes(textArg(args.path));
      if (path === PLUGIN_PROJECT_FOLDER || path === PLUGIN_DOCUMENTS_FOLDER) {
        await call("cwProjectList"); // the plug-in creates its folder when it is asked for it
        return null;
      }
      if (path === PLUGIN_EXPORT_FOLDER) return null;
      throw notAvailable("fs_mkdir");
    },
    fs_exists: async (args) => {
      const path = textArg(args.path);
      if (staged.has(path) || imported.has(path)) return true;
      const { folder, name } = splitPath(path);
      if (inProjectFolder(folder)) return (await projectNames()).includes(name);
      // Exports never replace a file silently: the save dialog asks.
      return false;
    },
    // What fs_exists answers true for, of one folder.
    fs_read_dir: async (args) => {
      const folder = withoutTrailingSlashes(textArg(args.path));
      const held = [...staged.keys(), ...imported.keys()].map(splitPath).filter((p) => p.folder === folder).map((p) => p.name);
      return inProjectFolder(folder) ? [...(await projectNames()), ...held] : held;
    },
    // An export answers where its dialog put the file, or that it was cancelled (fileAccess's
    // WriteAnswer); the desktop writes where it is asked and answers nothing.
    fs_write_file: async (args) => {
      const path = textArg(args.path);
      const bytes = bytesArg(args.data);
      if (STAGED_SUFFIX.test(path)) {
        staged.set(path, bytes);
        return null;
      }
      return writeFinal(path, bytes);
    },
    fs_rename: async (args) => {
      const from = textArg(args.from);
      const to = textArg(args.to);
      const bytes = staged.get(from);
      if (bytes) {
        staged.delete(from);
        await writeFinal(to, bytes);
        return null;
      }
      missingStaged(from);
      const a = splitPath(from);
      const b = splitPath(to);
      if (inProjectFolder(a.folder) && inProjectFolder(b.folder)) {
        if ((await call("cwProjectRename", a.name, b.name)) !== true) throw new Error(`Could not rename ${a.name} to ${b.name}.`);
        return null;
      }
      throw notAvailable("fs_rename");
    },
    fs_remove: async (args) => {
      const path = textArg(args.path);
      if (staged.delete(path) || imported.delete(path)) return null;
      missingStaged(path);
      const { folder, name } = splitPath(path);
      if (inProjectFolder(folder)) {
        if ((await call("cwProjectDelete", name)) !== true) throw new Error(`No such file: ${name}`);
        return null;
      }
      throw notAvailable("fs_remove");
    },
    fs_read_file: async (args) => {
      const path = textArg(args.path);
      const held = staged.get(path) ?? imported.get(path);
      if (held) return Array.from(held);
      missingStaged(path);
      const { folder, name } = splitPath(path);
      if (!inProjectFolder(folder)) throw notAvailable("fs_read_file");
      const text = String((await call("cwProjectRead", name)) ?? "");
      // The plug-in never writes an empty project, so nothing means no such project.
      if (!text) throw new Error(`No such file: ${name}`);
      return Array.from(new TextEncoder().encode(text));
    },
    dialog_open: async (args) => {
      if (args.directory === true) throw notAvailable("dialog_open");
      const filters = Array.isArray(args.filters) ? (args.filters as { extensions?: unknown }[]) : [];
      const extensions = filters.flatMap((f) => (Array.isArray(f?.extensions) ? f.extensions.map((e) => String(e).toLowerCase()) : []));
      let path: string;
      let data: unknown;
      if (extensions.includes("lvx")) {
        // The page lists the project folder's projects; any other file comes through the
        // system's open dialog.
        const choice = askPage ? await askPage("dialog_open", { ...args, projects: await projectList(), folder: PROJECT_FOLDER_LABEL }) : OPEN_ELSEWHERE;
        if (typeof choice === "string" && choice !== OPEN_ELSEWHERE) return listedPath(choice, args.multiple === true);
        if (choice !== OPEN_ELSEWHERE) return null;
        data = await call("cwImportProject");
        if (!data) return null;
        path = `${PLUGIN_PROJECT_FOLDER}/${await freeProjectName()}`;
      } else if (extensions.includes("mid") || extensions.includes("midi")) {
        data = await call("cwImportMidi");
        if (!data) return null;
        path = `${IMPORT_FOLDER}/Imported melody.mid`;
      } else {
        throw notAvailable("dialog_open");
      }
      imported.set(path, fromBase64(String(data)));
      return args.multiple === true ? [path] : path;
    },
    dialog_save: async (args) => {
      // The plug-in keeps projects in its own folder: a project is saved there under the name
      // the page proposes (the page has already made it free).
      const filters = Array.isArray(args.filters) ? (args.filters as { extensions?: unknown }[]) : [];
      const project = filters.some((f) => Array.isArray(f?.extensions) && f.extensions.some((e) => String(e).toLowerCase() === "lvx"));
      if (!project) throw notAvailable("dialog_save");
      const name = splitPath(textArg(args.defaultPath)).name || "Untitled.lvx";
      return `${PLUGIN_PROJECT_FOLDER}/${/\.lvx$/i.test(name) ? name : `${name}.lvx`}`;
    },
    start_midi_drag_export: async (args) => {
      await call("cwStartMidiDrag", toBase64(bytesArg(args.midiData)), textArg(args.fileName));
      return null;
    },

    // Updates: the plug-in fetches the manifest; the installer opens in the browser.
    updater_check: async () => {
      const text = String((await call("cwCheckForUpdate")) ?? "");
      if (!text) throw new Error("could not fetch the update manifest");
      let manifest: { version?: unknown; notes?: unknown; error?: unknown };
      try {
        manifest = JSON.parse(text) as typeof manifest;
      } catch {
        throw new Error("the update manifest is malformed");
      }
      // A build that offers no updates refuses the check, in the desktop's words.
      if (manifest && typeof manifest === "object" && typeof manifest.error === "string") throw new Error(manifest.error);
      if (!manifest || typeof manifest !== "object" || typeof manifest.version !== "string") throw new Error("the update manifest is malformed");
      const offered = versionParts(manifest.version);
      if (!offered) throw new Error("the update manifest names no valid version");
      const running = versionParts(String(await call("cwEngineVersion")));
      if (running && !newer(offered, running)) return null;
      return { version: manifest.version, notes: typeof manifest.notes === "string" ? manifest.notes : "" };
    },
    updater_enabled: async () => (await call("cwUpdatesEnabled")) === true,
    download_update_package: async () => ({ path: UPDATE_THROUGH_BROWSER, bytes: 0 }),
    launch_update_package: async () => {
      await openLink("update");
      return null;
    },
    // The panel has no native dialogs: its questions and messages use the web view's own.
    dialog_ask: async (args) => window.confirm(textArg(args.message)),
    dialog_confirm: async (args) => window.confirm(textArg(args.message)),
    dialog_message: async (args) => {
      window.alert(textArg(args.message));
      return null;
    },
    opener_open_url: async (args) => {
      // Only the plug-in's own links open, by their keys: the support mail and the release history.
      const url = textArg(args.url);
      if (url.startsWith("mailto:")) await openLink("support");
      else if (url === RELEASE_HISTORY_URL) await openLink("releases");
      else throw notAvailable("opener_open_url");
      return null;
    },
  } satisfies Partial<Record<CommandName, Answer>>;
  return commands;
}

let pageCommands: Record<string, Answer> | undefined;

// The commands this transport answers (for tests and the page's own checks).
export function pluginCommands(): string[] {
  return Object.keys(createPluginCommands(callNative));
}

// Answers one desktop command with the plug-in's native functions; resolves with the answer's
// JSON text, rejects with the error text.
export async function invokeInPlugin(command: string, argsJson: string, askPage?: AskPage): Promise<string> {
  pageCommands ??= createPluginCommands(callNative, undefined, askPage);
  const answer = Object.hasOwn(pageCommands, command) ? pageCommands[command] : undefined;
  if (!answer) throw notAvailable(command);
  const value = await answer(JSON.parse(argsJson) as Args);
  return JSON.stringify(value ?? null);
}

// Desktop events the plug-in sends under other names do not exist; the page's listeners for
// the plug-in's own events use listenNative.
export function connectPlugin(): void {}

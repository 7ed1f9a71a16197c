// The one module that talks to the desktop back end. Inside the desktop window the shell's
// start-up script provides `window.__LUMIVOX_SHELL__` (commands over the web view's message
// handler, events pushed by the back end); in the browser bridge the same object speaks HTTP to
// 127.0.0.1 with the run's token. In the plug-in's panel the same commands are answered by the
// plug-in's native functions (./plugin.ts). Outside all three, `inDesktopShell()` is false and
// invoke rejects.

import { isDialogCommand, type CommandName } from "./commands";
import { callNative, connectPlugin, invokeInPlugin, juceBackend, listenNative } from "./plugin";

export type { CommandName } from "./commands";

export type Json = null | boolean | number | string | Json[] | { [key: string]: Json };
export type EventHandler = (payload: Json) => void;
export type Unlisten = () => void;

// One argument's bytes, sent apart from the other arguments' JSON (see `invoke`).
export interface ByteArgument {
  key: string;
  data: Uint8Array;
}

export interface ShellTransport {
  kind: "webkit" | "http" | "plugin";
  // Sends one command; resolves with the answer's JSON text, rejects with the error text. The
  // browser bridge's transport takes `bytes` as they are; the others are never given any.
  invoke(command: string, argsJson: string, bytes?: ByteArgument): Promise<string>;
  // Called by the bridge to start hearing events (the transport calls `deliver` for each).
  connect(deliver: (event: string, payloadJson: string) => void): void;
  // The desktop window's: why it loaded the page again after the page's process ended.
  reloaded?: PageReload | null;
}

// Why the window loaded the page again: its process crashed, ran out of memory, or was ended.
export type PageReload = "crashed" | "memory" | "ended";

declare global {
  interface Window {
    __LUMIVOX_SHELL__?: ShellTransport;
    __LUMIVOX_DESKTOP__?: boolean;
    // Browser tests answer the native dialogs from this queue (the user's part of a flow);
    // every other command still reaches the real back end.
    __LUMIVOX_TEST_DIALOGS__?: Json[];
  }
}

// Answers a dialog command in the page: the browser bridge has no window to put a dialog on.
export type PageDialogs = (command: CommandName, args: Record<string, unknown>) => Promise<Json>;
let pageDialogs: PageDialogs | null = null;

// The root installs its in-page dialogs once it is mounted.
export function setPageDialogs(handler: PageDialogs | null): void {
  pageDialogs = handler;
}

const CHANNEL_EVENT = "lvx:channel";
// What a command gives when the browser bridge cannot be reached any more.
export const BRIDGE_STOPPED_TEXT = "Lumivox has stopped; start it again with ./run.sh --browser";
const listeners = new Map<string, Set<EventHandler>>();
const channels = new Map<number, (message: Json) => void>();
let nextChannelId = 1;
let connected = false;

// The plug-in has no window for some questions (its project list): the page's dialogs answer them.
const pluginTransport: ShellTransport = {
  kind: "plugin",
  invoke: (command, argsJson) => invokeInPlugin(command, argsJson, (c, a) => (pageDialogs ? pageDialogs(c, a) : Promise.resolve(null))),
  connect: connectPlugin,
};

function transport(): ShellTransport | undefined {
  if (typeof window === "undefined") return undefined;
  if (window.__LUMIVOX_SHELL__) return window.__LUMIVOX_SHELL__;
  return juceBackend() ? pluginTransport : undefined;
}

// True when the page runs inside the desktop application (window or browser bridge) or the
// plug-in's panel, whose transport answers the same commands.
export function inDesktopShell(): boolean {
  if (typeof window === "undefined") return false;
  if (window.__LUMIVOX_DESKTOP__ === true && !!window.__LUMIVOX_SHELL__) return true;
  return !!juceBackend();
}

// "webkit" in the desktop window (whose shell reports file drops itself), "http" in the browser
// bridge, "plugin" in the plug-in's panel.
export function shellKind(): "webkit" | "http" | "plugin" | undefined {
  return inDesktopShell() ? transport()!.kind : undefined;
}

// Why this load of the page follows the end of the last one's process; null for an ordinary load.
export function pageReloadReason(): PageReload | null {
  const reason = shellKind() === "webkit" ? transport()!.reloaded : null;
  return reason === "crashed" || reason === "memory" || reason === "ended" ? reason : null;
}

function deliver(event: string, payloadJson: string): void {
  let payload: Json = null;
  try {
    payload = JSON.parse(payloadJson) as Json;
  } catch {
    return;
  }
  if (event === CHANNEL_EVENT && payload && typeof payload === "object" && !Array.isArray(payload)) {
    const handler = channels.get(Number(payload.id));
    if (handler) handler(payload.message ?? null);
    return;
  }
  for (const handler of listeners.get(event) ?? []) {
    try {
      handler(payload);
    } catch (error) {
      console.error(error);
    }
  }
}

function ensureConnected(): void {
  const t = transport();
  if (!t || connected) return;
  connected = true;
  t.connect(deliver);
}

// A message channel to pass as a command argument (for example "onEvent" of "midi_start").
export class Channel<T = Json> {
  readonly id: number;
  onmessage: (message: T) => void = () => {};
  constructor() {
    this.id = nextChannelId++;
    channels.set(this.id, (m) => this.onmessage(m as T));
    ensureConnected();
  }
  close(): void {
    channels.delete(this.id);
  }
  toJSON(): Json {
    return { __lvxChannel: this.id };
  }
}

// A list of numbers is how every back end reads bytes; the browser bridge also reads one argument
// of raw bytes beside the JSON, which keeps a large file's save inside its request limit (the list
// is several times the file).
function listOfNumbers(_key: string, value: unknown): unknown {
  return value instanceof Uint8Array ? Array.from(value) : value;
}

function encodeArgs(kind: ShellTransport["kind"], args: Record<string, unknown>): { argsJson: string; bytes?: ByteArgument } {
  if (kind === "http") {
    const key = Object.keys(args).find((k) => args[k] instanceof Uint8Array);
    if (key !== undefined) {
      const { [key]: data, ...rest } = args;
      return { argsJson: JSON.stringify(rest, listOfNumbers), bytes: { key, data: data as Uint8Array } };
    }
  }
  return { argsJson: JSON.stringify(args, listOfNumbers) };
}

// Invokes a back-end command. Resolves with the parsed answer; rejects with an Error whose
// message is the command's error text. A byte argument may be given as a Uint8Array.
export async function invoke<T = Json>(command: CommandName, args: Record<string, unknown> = {}): Promise<T> {
  const t = transport();
  if (!t) throw new Error("The desktop back end is not available.");
  const answers = window.__LUMIVOX_TEST_DIALOGS__;
  if (answers && isDialogCommand(command)) {
    if (answers.length === 0) throw new Error(`no test answer for ${command}`);
    return answers.shift() as T;
  }
  if (t.kind === "http" && pageDialogs && isDialogCommand(command)) return (await pageDialogs(command, args)) as T;
  ensureConnected();
  let text: string;
  try {
    const { argsJson, bytes } = encodeArgs(t.kind, args);
    text = await (bytes ? t.invoke(command, argsJson, bytes) : t.invoke(command, argsJson));
  } catch (error) {
    // fetch rejects with a TypeError ("Failed to fetch") when nothing listens any more.
    if (t.kind === "http" && error instanceof TypeError) throw new Error(BRIDGE_STOPPED_TEXT);
    // An error of the plug-in's own kind (a file chosen in its save dialog) keeps its kind.
    throw error instanceof Error ? error : new Error(String(error));
  }
  return JSON.parse(text) as T;
}

// Listens for a back-end event; answers the function that stops listening.
export function listen(event: string, handler: EventHandler): Unlisten {
  ensureConnected();
  let set = listeners.get(event);
  if (!set) {
    set = new Set();
    listeners.set(event, set);
  }
  set.add(handler);
  return () => {
    set?.delete(handler);
  };
}

// Whether the file, question and message dialogs are the back end's own (the desktop window's,
// the plug-in's, or a test's answers); in the browser the page shows them and the browser's
// own picker opens files.
export function backEndDialogs(): boolean {
  const kind = shellKind();
  return kind === "webkit" || kind === "plugin" || (kind === "http" && !!window.__LUMIVOX_TEST_DIALOGS__);
}

// For tests: forget listeners, channels and the connection.
export function resetBridgeForTests(): void {
  listeners.clear();
  channels.clear();
  connected = false;
  nextChannelId = 1;
}

// Inside the plug-in's editor panel the native functions and events of the plug-in serve instead.
export function inPluginPanel(): boolean {
  return !!juceBackend();
}

export function listenPlugin(event: string, handler: (payload: unknown) => void): Unlisten {
  return listenNative(event, handler);
}

export function callPluginFunction(name: string, ...params: unknown[]): Promise<unknown> {
  return callNative(name, ...params);
}

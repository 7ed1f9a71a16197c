// Inside the plug-in's editor the page has no desktop back end: the editor's helper script gives
// it `window.__JUCE__.backend`, through which the plug-in's native functions answer and its
// events arrive. This transport answers the desktop commands the page sends with those native
// functions, so that no other module needs to know where the page runs.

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
type Answer = (args: Args) => Promise<unknown>;

// Window and menu commands of the desktop have nothing to do in a host's plug-in window.
const nothing: Answer = async () => null;

// A JSON text that native functions answer with, parsed; an "error" member becomes the
// command's error.
function parseAnswer(text: unknown): unknown {
  const value = JSON.parse(String(text)) as unknown;
  if (value && typeof value === "object" && !Array.isArray(value) && typeof (value as { error?: unknown }).error === "string") {
    throw new Error((value as { error: string }).error);
  }
  return value;
}

const COMMANDS: Record<string, Answer> = {
  plan_generate_full: async (args) => parseAnswer(await callNative("cwGenerate", JSON.stringify(args.request ?? null))),
  cantor_core_info: async () => ({ version: await callNative("cwEngineVersion") }),
  take_opened_files: async () => [],
  plugins_in_use: async () => [],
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
};

// The commands this transport answers (for tests and the page's own checks).
export function pluginCommands(): string[] {
  return Object.keys(COMMANDS);
}

// Answers one desktop command with the plug-in's native functions; resolves with the answer's
// JSON text, rejects with the error text.
export async function invokeInPlugin(command: string, argsJson: string): Promise<string> {
  const answer = COMMANDS[command];
  if (!answer) throw new Error(`${command} is not available in the plug-in`);
  const value = await answer(JSON.parse(argsJson) as Args);
  return JSON.stringify(value ?? null);
}

// Desktop events the plug-in sends under other names do not exist; the page's listeners for
// the plug-in's own events use listenNative.
export function connectPlugin(): void {}

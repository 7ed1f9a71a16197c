import { afterEach, beforeEach, describe, expect, it } from "vitest";
import {
  BRIDGE_STOPPED_TEXT,
  Channel,
  inDesktopShell,
  invoke,
  listen,
  resetBridgeForTests,
  setPageDialogs,
  type CommandName,
  type ShellTransport,
} from "./shell";

function fakeTransport(answers: Record<string, { ok: boolean; text: string }>) {
  const sent: { command: string; args: unknown }[] = [];
  let deliver: (event: string, payload: string) => void = () => {};
  const t: ShellTransport = {
    kind: "webkit",
    invoke(command, argsJson) {
      sent.push({ command, args: JSON.parse(argsJson) });
      const a = answers[command];
      return a?.ok ? Promise.resolve(a.text) : Promise.reject(new Error(a?.text ?? "no such command"));
    },
    connect(d) {
      deliver = d;
    },
  };
  return { t, sent, push: (e: string, p: string) => deliver(e, p) };
}

describe("shell bridge", () => {
  beforeEach(() => resetBridgeForTests());
  afterEach(() => {
    delete window.__LUMIVOX_SHELL__;
    delete window.__LUMIVOX_DESKTOP__;
    delete window.__LUMIVOX_TEST_DIALOGS__;
    setPageDialogs(null);
  });

  it("knows whether it runs in the desktop shell", () => {
    expect(inDesktopShell()).toBe(false);
    window.__LUMIVOX_SHELL__ = fakeTransport({}).t;
    window.__LUMIVOX_DESKTOP__ = true;
    expect(inDesktopShell()).toBe(true);
  });

  it("invokes commands and passes error texts unchanged", async () => {
    const f = fakeTransport({
      cantor_core_info: { ok: true, text: '{"crate":"cantor-core","protocol":1,"version":"0.3.0"}' },
      audio_test_tone: { ok: false, text: "audio engine not initialized; call audio_init first" },
    });
    window.__LUMIVOX_SHELL__ = f.t;
    await expect(invoke("cantor_core_info")).resolves.toEqual({ crate: "cantor-core", protocol: 1, version: "0.3.0" });
    await expect(invoke("audio_test_tone")).rejects.toThrow("audio engine not initialized; call audio_init first");
    await expect(invoke("cantor_core_info", { extra: 1 })).resolves.toBeTruthy();
    expect(f.sent[2]).toEqual({ command: "cantor_core_info", args: { extra: 1 } });
  });

  it.each([
    { kind: "http" as const, data: undefined, bytes: { key: "data", data: [1, 2, 255] } },
    { kind: "webkit" as const, data: [1, 2, 255], bytes: undefined },
    { kind: "plugin" as const, data: [1, 2, 255], bytes: undefined },
  ])("in the $kind shell a byte argument goes as $bytes.key raw bytes or as a list", async ({ kind, data, bytes }) => {
    const sent: unknown[] = [];
    window.__LUMIVOX_SHELL__ = {
      kind,
      invoke(command, argsJson, b) {
        sent.push({ command, args: JSON.parse(argsJson), bytes: b && { key: b.key, data: Array.from(b.data) } });
        return Promise.resolve("null");
      },
      connect() {},
    };
    await invoke("fs_write_file", { path: "/home/u/a.lvx", data: new Uint8Array([1, 2, 255]) });
    expect(sent).toEqual([{ command: "fs_write_file", args: { path: "/home/u/a.lvx", ...(data && { data }) }, bytes }]);
  });

  it("says the bridge has stopped when it cannot be reached, and passes its own errors unchanged", async () => {
    const failures: Record<string, Error> = {
      gone: new TypeError("Failed to fetch"),
      refused: new Error("command refused: not from the application's page"),
    };
    const http: ShellTransport = {
      kind: "http",
      invoke: (command) => Promise.reject(failures[command]),
      connect() {},
    };
    window.__LUMIVOX_SHELL__ = http;
    // Stand-ins for any command; the table does not hold them.
    const gone = "gone" as CommandName;
    const refused = "refused" as CommandName;
    await expect(invoke(gone)).rejects.toThrow(new Error(BRIDGE_STOPPED_TEXT));
    expect(BRIDGE_STOPPED_TEXT).toBe("Lumivox has stopped; start it again with ./run.sh --browser");
    await expect(invoke(refused)).rejects.toThrow("command refused: not from the application's page");
    // Inside the desktop window there is no bridge to start again.
    window.__LUMIVOX_SHELL__ = { ...http, kind: "webkit" };
    await expect(invoke(gone)).rejects.toThrow("Failed to fetch");
  });

  // The browser bridge's back end has no window: there the page answers the dialog commands.
  it.each([
    { kind: "http" as const, queued: false, answeredBy: "page" },
    { kind: "http" as const, queued: true, answeredBy: "test" },
    { kind: "webkit" as const, queued: false, answeredBy: "back end" },
  ])("in the $kind shell (test answers: $queued) a dialog is answered by the $answeredBy", async ({ kind, queued, answeredBy }) => {
    const f = fakeTransport({ dialog_save: { ok: true, text: '"back end"' }, fs_exists: { ok: true, text: "true" } });
    window.__LUMIVOX_SHELL__ = { ...f.t, kind };
    if (queued) window.__LUMIVOX_TEST_DIALOGS__ = ["test"];
    const asked: unknown[] = [];
    setPageDialogs(async (command, args) => {
      asked.push({ command, args });
      return "page";
    });
    await expect(invoke("dialog_save", { defaultPath: "/home/u/a.lvx" })).resolves.toBe(answeredBy);
    expect(asked).toEqual(answeredBy === "page" ? [{ command: "dialog_save", args: { defaultPath: "/home/u/a.lvx" } }] : []);
    // Other commands always go to the back end.
    await expect(invoke("fs_exists", { path: "/home/u/a.lvx" })).resolves.toBe(true);
    expect(f.sent.map((c) => c.command)).toEqual(answeredBy === "back end" ? ["dialog_save", "fs_exists"] : ["fs_exists"]);
  });

  it("delivers events to listeners until they unlisten, and channel messages to their channel", () => {
    const f = fakeTransport({});
    window.__LUMIVOX_SHELL__ = f.t;
    const heard: unknown[] = [];
    const stop = listen("lvx:opened-files", (p) => heard.push(p));
    const channel = new Channel<{ kind: string }>();
    const messages: unknown[] = [];
    channel.onmessage = (m) => messages.push(m);
    expect(JSON.parse(JSON.stringify({ onEvent: channel }))).toEqual({ onEvent: { __lvxChannel: channel.id } });
    f.push("lvx:opened-files", "null");
    f.push("lvx:channel", JSON.stringify({ id: channel.id, message: { kind: "noteOn" } }));
    f.push("lvx:channel", JSON.stringify({ id: 999, message: { kind: "lost" } }));
    stop();
    f.push("lvx:opened-files", "null");
    expect(heard).toEqual([null]);
    expect(messages).toEqual([{ kind: "noteOn" }]);
  });

  it("takes only the names of the command table", () => {
    // The check is the compiler's: the build fails when a misspelt name compiles.
    // @ts-expect-error "audio_int" is no command
    const misspelt = () => invoke("audio_int");
    expect(misspelt).toBeTypeOf("function");
  });
});

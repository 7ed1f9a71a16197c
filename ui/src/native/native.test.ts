import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { resetBridgeForTests, type ShellTransport } from "../bridge/shell";
import { applyMediaAction, onMediaControl, setMediaPlayback } from "./mediaBridge";
import { setMidiMonitoring, startMidiInput, stopMidiInput } from "./midiInput";

let calls: [string, unknown][] = [];
let deliver: (event: string, payload: string) => void = () => {};
const transport: ShellTransport = {
  kind: "http",
  invoke: async (command, args) => {
    calls.push([command, JSON.parse(args)]);
    if (command === "media_set_playback") throw new Error("no media controls");
    return "null";
  },
  connect: (d) => (deliver = d),
};

beforeEach(() => {
  calls = [];
  resetBridgeForTests();
  window.__LUMIVOX_SHELL__ = transport;
  window.__LUMIVOX_DESKTOP__ = true;
});
afterEach(() => {
  delete window.__LUMIVOX_SHELL__;
  delete window.__LUMIVOX_DESKTOP__;
});

describe("MIDI input client", () => {
  it("opens a port with its own channel; events reach only the newest handler", async () => {
    const first: number[] = [];
    const second: number[] = [];
    await startMidiInput("Keys", (e) => first.push(e.note), false);
    await startMidiInput("Keys", (e) => second.push(e.note));
    expect(calls.map((c) => c[0])).toEqual(["midi_start", "midi_start"]);
    expect(calls[1][1]).toEqual({ portId: "Keys", onEvent: { __lvxChannel: 2 }, monitor: true });
    deliver("lvx:channel", JSON.stringify({ id: 2, message: { kind: "noteOn", note: 60, velocity: 90, deviceId: "Keys", tsUs: 1 } }));
    expect([first, second]).toEqual([[], [60]]);
  });
  it("monitoring around a take and stop", async () => {
    await setMidiMonitoring(true);
    await setMidiMonitoring(false);
    await stopMidiInput();
    expect(calls).toEqual([
      ["midi_set_monitoring", { enabled: true }],
      ["midi_set_monitoring", { enabled: false }],
      ["midi_stop", {}],
    ]);
  });
});

describe("media bridge", () => {
  it("swallows a failing report and maps control presses", async () => {
    setMediaPlayback({ state: "playing", positionSeconds: 30 });
    await Promise.resolve();
    const actions: string[] = [];
    const off = onMediaControl((a) => actions.push(a));
    deliver("media://control", JSON.stringify({ action: "previous" }));
    off();
    deliver("media://control", JSON.stringify({ action: "stop" }));
    expect(actions).toEqual(["previous"]);
    const done: string[] = [];
    const controls = { toggle: () => done.push("toggle"), restart: () => done.push("restart"), stop: () => done.push("stop") };
    for (const a of ["play", "pause", "toggle", "previous", "stop", "next"]) applyMediaAction(a, controls);
    expect(done).toEqual(["toggle", "toggle", "toggle", "restart", "stop"]);
  });
  it("does nothing outside the desktop", () => {
    delete window.__LUMIVOX_DESKTOP__;
    setMediaPlayback({ state: "stopped", positionSeconds: 0 });
    expect(onMediaControl(() => {})).toBeTypeOf("function");
    expect(calls).toEqual([]);
  });
});

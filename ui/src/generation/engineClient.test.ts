import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { resetBridgeForTests, type ShellTransport } from "../bridge/shell";
import { generateOnWorker, mapGenerationAnswer, resetEngineFlagsForTests } from "./engineClient";
import { buildGenerationInput, normalizeGenerationInput } from "./normalize";

const notes = [60, 62, 64, 65, 67].map((pitch, i) => ({ pitch, start: i, duration: 1, velocity: 0.8 }));
const input = (melody = notes) =>
  normalizeGenerationInput(buildGenerationInput({ melody: { notes: melody, tempo: 120, meter: "4/4", ppq: 480 }, harmonySettings: { preset: "basic-triads" }, tempo: 120 }));
const answer = { output: { voices: [{ id: "v1", notes: [{ pitch: 48, start: 0, duration: 1 }] }], qualityScore: { overall: 1 } }, route: "shell-fill", draws: 4 };

let commands: string[];
function shell(flagsText: string | null) {
  commands = [];
  const t: ShellTransport = {
    kind: "webkit",
    invoke(command, argsJson) {
      commands.push(command);
      if (command === "path_app_config_dir") return Promise.resolve(JSON.stringify("/home/u/.config/app"));
      if (command === "fs_read_file") {
        if (flagsText === null) return Promise.reject(new Error("No such file"));
        expect(JSON.parse(argsJson).path).toBe("/home/u/.config/app/engine-flags.json");
        return Promise.resolve(JSON.stringify([...new TextEncoder().encode(flagsText)]));
      }
      return Promise.resolve(JSON.stringify(answer));
    },
    connect() {},
  };
  window.__LUMIVOX_SHELL__ = t;
  window.__LUMIVOX_DESKTOP__ = true;
}

beforeEach(() => {
  resetBridgeForTests();
  resetEngineFlagsForTests();
  vi.spyOn(console, "info").mockImplementation(() => {});
});
afterEach(() => {
  delete window.__LUMIVOX_SHELL__;
  delete window.__LUMIVOX_DESKTOP__;
  delete window.__LUMIVOX_ENGINE_ROAD__;
  vi.restoreAllMocks();
});

describe("engine flags", () => {
  it.each([
    { text: null, warnings: 0, road: true },
    { text: '{ "rustGenerate": false }', warnings: 0, road: false },
    { text: '{ "rustGenerate": "yes" }', warnings: 1, road: true, warning: '[EngineFlags] engine-flags.json: "rustGenerate" must be true or false — ignored (got "yes")' },
    { text: "[]", warnings: 1, road: true, warning: "[EngineFlags] engine-flags.json exists but could not be applied — NO overrides in effect:" },
    { text: "{ not json", warnings: 1, road: true },
    { text: '{ "other": 1 }', warnings: 0, road: true },
  ])("flags file $text", async ({ text, warnings, road, warning }) => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    shell(text);
    const result = await generateOnWorker(input());
    await generateOnWorker(input());
    expect(warn).toHaveBeenCalledTimes(warnings);
    if (warning) expect(warn.mock.calls[0][0]).toBe(warning);
    expect(commands.filter((c) => c === "fs_read_file")).toHaveLength(1);
    expect(commands.filter((c) => c === "plan_generate_full")).toHaveLength(road ? 2 : 0);
    expect(result.voices).toHaveLength(road ? 1 : 0);
  });
});

describe("generateOnWorker", () => {
  it("an empty melody in the desktop shell gives no voices and sends nothing", async () => {
    shell(null);
    expect(await generateOnWorker(input([]))).toEqual({ voices: [] });
    expect(commands).not.toContain("plan_generate_full");
  });

  it("outside the desktop shell it refuses, and a forced road says how to undo it", async () => {
    await expect(generateOnWorker(input())).rejects.toThrow("Harmony generation requires the Lumivox desktop app.");
    window.__LUMIVOX_ENGINE_ROAD__ = true;
    await expect(generateOnWorker(input())).rejects.toThrow(/__LUMIVOX_ENGINE_ROAD__/);
  });

  it("maps the answer, leaving out absent and null fields", () => {
    expect(mapGenerationAnswer({ output: { voices: [], chordRoots: [0], qualityScore: null }, route: "r", draws: 1 } as never)).toEqual({ voices: [], chordRoots: [0], resolvedRoute: "r" });
  });

  it.each([
    { name: "a clause becomes a sentence", notice: "2 of the three voices asked for were written", shown: "2 of the three voices asked for were written." },
    {
      name: "joined notices keep their order",
      notice: "where the melody goes too low, the voices placed below sound above it instead; 1 of the two voices asked for were written",
      shown: "Where the melody goes too low, the voices placed below sound above it instead; 1 of the two voices asked for were written.",
    },
    { name: "a finished sentence is kept", notice: " Written as asked. ", shown: "Written as asked." },
    { name: "blank is none", notice: "  ", shown: undefined },
    { name: "null is none", notice: null, shown: undefined },
  ])("the answer's notice: $name", ({ notice, shown }) => {
    expect(mapGenerationAnswer({ output: { voices: [] }, route: "r", draws: 0, notice } as never).notice).toBe(shown);
  });
});

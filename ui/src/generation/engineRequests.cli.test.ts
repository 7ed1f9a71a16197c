// @vitest-environment node
// Sends the request the interface builds, for every style, through the real engine entry and
// checks that the engine reads it and answers with voices (the command-line runner is given by
// CANTOR_CLI; the build's test run always sets it).
import { describe, expect, it } from "vitest";
import { buildGenerationInput, normalizeGenerationInput, type MelodyNote } from "./normalize";
import { buildGenerationRequest } from "./engineClient";
import { STYLES, panelMaxVoices } from "./styles";

// Node's modules are reached untyped: the interface's type set is the browser's.
const nodeProcess = (globalThis as { process?: { env: Record<string, string | undefined> } }).process;
const cli = nodeProcess?.env.CANTOR_CLI;
const childProcess = "node:child_process";
const { execFileSync } = (await import(/* @vite-ignore */ childProcess)) as {
  execFileSync(file: string, args: string[], options: Record<string, unknown>): string;
};

const melody: MelodyNote[] = [60, 60, 67, 67, 69, 69, 67, 65, 65, 64, 64, 62, 62, 60].map((pitch, i) => ({
  pitch,
  start: i + (i >= 7 ? 1 : 0),
  duration: i === 6 || i === 13 ? 2 : 1,
  velocity: 0.8,
}));

function run(request: unknown): { ok: true; answer: { output: { voices: { notes: unknown[] }[]; chordRoots?: number[] }; route: string } } | { ok: false; error: string } {
  try {
    const out = execFileSync(cli!, ["plan_generate_full"], { input: JSON.stringify({ request }), encoding: "utf8", stdio: ["pipe", "pipe", "pipe"] });
    return { ok: true, answer: JSON.parse(out) };
  } catch (error) {
    const e = error as { stderr?: string; message: string };
    return { ok: false, error: e.stderr || e.message };
  }
}

const cases = STYLES.flatMap((style) => {
  const counts = [...new Set([1, panelMaxVoices(style.id), style.defaultVoices])];
  return counts.flatMap((voices) =>
    (["above", "below", "both"] as const)
      .filter((placement) => voices > 1 || placement !== "both")
      .map((placement) => ({ style: style.id, voices, placement })),
  );
});

describe.skipIf(!cli)("the engine reads the request the interface builds", () => {
  it.each(cases)("$style with $voices voice(s) $placement", async ({ style, voices, placement }) => {
    const input = normalizeGenerationInput(
      buildGenerationInput({
        melody: { notes: melody, tempo: 96, meter: "4/4", ppq: 480 },
        harmonySettings: { preset: style, voices, placement, resultHandling: "replace" },
        scalePitchClasses: [0, 2, 4, 5, 7, 9, 11],
        tempo: 96,
      }),
    );
    const result = run(await buildGenerationRequest(input));
    if (!result.ok) throw new Error(`the engine refused the ${style} request: ${result.error}`);
    expect(result.answer.output.voices.length).toBeGreaterThan(0);
    expect(result.answer.output.voices.every((v) => v.notes.length > 0)).toBe(true);
    expect(typeof result.answer.route).toBe("string");
  });

  it("a refused request reaches the caller as the engine's own error text", () => {
    const result = run({ input: { melodyNotes: [] }, phrases: [], phraseDetection: { method: "fallback", confidence: 1, modelLoaded: false } });
    expect(result.ok).toBe(false);
    if (!result.ok) expect(result.error.trim().length).toBeGreaterThan(0);
  });
});

// @vitest-environment node
// The melodies on each side of the engine's bounds, sent as the interface builds the request
// through the real engine entry (CANTOR_CLI; the build's test run always sets it): the engine
// refuses exactly those the interface refuses in its own words, so the two bounds cannot drift.
import { describe, expect, it } from "vitest";
import { buildGenerationInput, normalizeGenerationInput, type MelodyNote } from "./normalize";
import { buildGenerationRequest } from "./engineClient";
import { melodyPastBound } from "./melodyBounds";

const nodeProcess = (globalThis as { process?: { env: Record<string, string | undefined> } }).process;
const cli = nodeProcess?.env.CANTOR_CLI;
const childProcess = "node:child_process";
const { execFileSync } = (await import(/* @vite-ignore */ childProcess)) as {
  execFileSync(file: string, args: string[], options: Record<string, unknown>): string;
};

const note = (pitch: number, start: number, duration: number): MelodyNote => ({ pitch, start, duration, velocity: 0.8 });
// A line of eighths stepping through the C major scale.
const line = (count: number) => Array.from({ length: count }, (_, i) => note([60, 62, 64, 65, 67, 69, 71, 72][i % 8], i * 0.5, 0.5));
// `count` notes struck together on beat 0: 400 sound 400 each at their start, the most the engine takes.
const stacked = (count: number) => Array.from({ length: count }, (_, i) => note(40 + (i % 60), 0, 1));

const CASES: [string, MelodyNote[], string | undefined][] = [
  ["1,000 notes", line(1000), undefined],
  ["1,001 notes", line(1001), "notes"],
  ["a last note ending on beat 2,000", [...line(8), note(60, 1996, 4)], undefined],
  ["a last note ending just after beat 2,000", [...line(8), note(60, 1996, 4.25)], "end"],
  ["400 notes struck together", stacked(400), undefined],
  ["401 notes struck together", stacked(401), "overlap"],
];

function engineRefuses(notes: MelodyNote[]): Promise<string | null> {
  const input = normalizeGenerationInput(
    buildGenerationInput({
      melody: { notes, tempo: 120, meter: "4/4", ppq: 480 },
      harmonySettings: { preset: "simple-harmony-3rds", voices: 1, placement: "below", resultHandling: "replace" },
      scalePitchClasses: [0, 2, 4, 5, 7, 9, 11],
      tempo: 120,
    }),
  );
  return buildGenerationRequest(input).then((request) => {
    try {
      execFileSync(cli!, ["plan_generate_full"], { input: JSON.stringify({ request }), encoding: "utf8", stdio: ["pipe", "pipe", "pipe"], maxBuffer: 1 << 26 });
      return null;
    } catch (error) {
      return (error as { stderr?: string }).stderr ?? String(error);
    }
  });
}

describe.skipIf(!cli)("the interface's melody bounds are the engine's", () => {
  it.each(CASES)("%s", async (_name, notes, bound) => {
    const refused = await engineRefuses(notes);
    expect([melodyPastBound(notes)?.bound, refused !== null]).toEqual([bound, bound !== undefined]);
  });
});

// Engraves and exports what the real engine answers for every style, at every voice count and
// placement the panel offers, on tunes with pickups, ties over the bar line, triplets, rests and
// held notes (the command-line runner is given by CANTOR_CLI; the build's test run sets it).
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { schemaErrorsOfFiles } from "../../tests/support/score-tools.mjs";
import { TUNES, type Tune } from "../../tests/support/tunes.mjs";
import { exportScoreAction, type ScoreExportProject } from "../actions/scoreExport";
import { buildGenerationRequest } from "../generation/engineClient";
import { buildGenerationInput, normalizeGenerationInput, scaleForKey } from "../generation/normalize";
import { STYLES, panelVoiceCounts, type Placement } from "../generation/styles";
import { deriveNotationKey } from "../music";
import { engraveScore } from "./engrave";

const nodeProcess = (globalThis as { process?: { env: Record<string, string | undefined> } }).process;
const cli = nodeProcess?.env.CANTOR_CLI;
const childProcess = "node:child_process";
const { execFileSync } = (await import(/* @vite-ignore */ childProcess)) as {
  execFileSync(file: string, args: string[], options: Record<string, unknown>): string;
};

// The voice counts and placements the panel offers for a style.
function panelChoices(style: (typeof STYLES)[number]): { voices: number; placement: Placement }[] {
  const counts = panelVoiceCounts(style.id);
  return counts.flatMap((voices) => {
    const placements: Placement[] = !style.placementControl && style.id !== "open-harmony-3rds" ? ["below"] : voices === 1 || style.id === "open-harmony-3rds" ? ["above", "below"] : ["above", "below", "both"];
    return placements.map((placement) => ({ voices, placement }));
  });
}

async function engineAnswer(tune: Tune, style: string, voices: number, placement: Placement, seed: number): Promise<{ pitch: number; start: number; duration: number }[][]> {
  const input = normalizeGenerationInput(
    buildGenerationInput({
      melody: { notes: tune.notes, tempo: tune.tempo, meter: `${tune.meter[0]}/${tune.meter[1]}`, ppq: 480 },
      harmonySettings: { preset: style, voices, placement, resultHandling: "replace" },
      scalePitchClasses: scaleForKey(tune.key.key, tune.key.scale),
      tempo: tune.tempo,
    }),
  );
  // A seed of its own for each case, so the set covers many of the engine's answers, the same each run.
  const request = { ...(await buildGenerationRequest(input)), seed };
  const out = execFileSync(cli!, ["plan_generate_full"], { input: JSON.stringify({ request }), encoding: "utf8", stdio: ["pipe", "pipe", "pipe"] });
  return (JSON.parse(out) as { output: { voices: { notes: { pitch: number; start: number; duration: number }[] }[] } }).output.voices.map((v) => v.notes);
}

const work = mkdtempSync(join(tmpdir(), "lumivox-engine-scores-"));
const musicXmlFiles: string[] = [];
afterAll(() => rmSync(work, { recursive: true, force: true }));
beforeAll(() => {
  HTMLCanvasElement.prototype.getContext = (() => null) as never;
  vi.spyOn(console, "warn").mockImplementation(() => {});
  // jsdom lays out no text; the PDF writer only needs a box to place it.
  (SVGElement.prototype as unknown as { getBBox(): DOMRect }).getBBox = () => ({ x: 0, y: 0, width: 0, height: 0 }) as DOMRect;
  // jsdom's Blob has no arrayBuffer(); the browser's has.
  Blob.prototype.arrayBuffer ??= function (this: Blob) {
    return new Promise<ArrayBuffer>((resolve) => {
      const reader = new FileReader();
      reader.onload = () => resolve(reader.result as ArrayBuffer);
      reader.readAsArrayBuffer(this);
    });
  };
  // The PDF writer fetches the music font by its page URL; here it lies in the package folder.
  vi.stubGlobal("fetch", async (url: string) => new Response(readFileSync(join(nodeProcess!.env.PWD ?? ".", String(url)))));
});

describe.skipIf(!cli)("every engine answer engraves and exports", () => {
  const cases = TUNES
    .flatMap((tune) => STYLES.flatMap((style) => panelChoices(style).map((c) => ({ tune, style: style.id, ...c }))))
    .map((c, i) => ({ ...c, seed: 1 + i }));

  it.each(cases)("$tune.id, $style, $voices voice(s) $placement", async ({ tune, style, voices, placement, seed }) => {
    const harmony = await engineAnswer(tune, style, voices, placement, seed);
    const project: ScoreExportProject = {
      tempo: tune.tempo,
      timeSignature: tune.meter,
      key: tune.key.key,
      scale: tune.key.scale,
      tracks: [
        { id: "melody-1", name: "Melody", notes: tune.notes },
        ...harmony.map((notes, i) => ({ id: `harmony-${i + 1}`, name: `Harmony ${i + 1}`, notes })),
      ],
    };
    const container = document.createElement("div");
    document.body.appendChild(container);
    const key = deriveNotationKey(project.key ?? undefined, project.scale ?? undefined);
    const drawn = engraveScore(container, project.tracks.map((t) => t.notes), { meter: `${tune.meter[0]}/${tune.meter[1]}`, key, tempo: tune.tempo, availableWidth: 1248 });
    expect(drawn.noteCount).toBeGreaterThan(0);
    container.remove();

    const files: Record<string, Uint8Array> = {};
    const errors: string[] = [];
    for (const format of ["musicxml", "pdf"] as const) {
      await exportScoreAction(
        { project, desktop: false, invoke: async () => undefined as never, onStatus: () => {}, onError: (text) => errors.push(text), download: (bytes, name) => (files[name] = bytes) },
        format,
        `${tune.id}-${style}-${voices}-${placement}`,
        [],
      );
    }
    expect(errors).toEqual([]);
    const xml = new TextDecoder().decode(Object.entries(files).find(([name]) => name.endsWith(".musicxml"))![1]);
    expect(xml).toContain(`<sound tempo="${tune.tempo}"/>`);
    expect(xml).toContain('<score-instrument id="P1-I1">');
    const pdf = Object.entries(files).find(([name]) => name.endsWith(".pdf"))![1];
    expect(new TextDecoder().decode(pdf.subarray(0, 5))).toBe("%PDF-");
    const path = join(work, `${tune.id}-${style}-${voices}-${placement}.musicxml`);
    writeFileSync(path, xml);
    musicXmlFiles.push(path);
    // Each case runs the engine's command-line tool, which a loaded machine (the whole suite at once)
    // may hold up for seconds.
  }, 60_000);

  it("writes schema-valid MusicXML for all of them", () => {
    expect(schemaErrorsOfFiles(musicXmlFiles)).toEqual([]);
  }, 120_000);
});

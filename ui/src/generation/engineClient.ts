// The interface's only road to the harmony engine: detects the melody's phrases, draws a seed,
// invokes "plan_generate_full" and maps the answer. An optional per-installation flags file can
// switch the engine road off.
import { inDesktopShell, invoke } from "../bridge/shell";
import { errorText } from "../app/errorText";
import { joinPath } from "../files/paths";
import type { GenerationInput, MelodyNote } from "./normalize";
import { PhraseDetector, type PhraseBoundary } from "./phraseDetection";
import { heardLine } from "../theory/onsets";

export interface EngineVoice {
  id: string;
  notes: MelodyNote[];
}

export interface GenerationResult {
  voices: EngineVoice[];
  chordRoots?: number[];
  chordQualities?: string[];
  chordPitchClassesByPosition?: number[][];
  qualityScore?: Record<string, unknown>;
  resolvedRoute?: string;
  // What the engine tells the user about an answer that differs from the ask, as a sentence.
  notice?: string;
}

export interface GenerationRequest {
  input: GenerationInput;
  phrases: PhraseBoundary[];
  phraseDetection: { method: string; confidence: number; modelLoaded: boolean };
  seed: number;
}

interface GenerateAnswer {
  output: {
    voices: EngineVoice[];
    chordRoots?: number[] | null;
    chordQualities?: string[] | null;
    chordPitchClassesByPosition?: number[][] | null;
    qualityScore?: Record<string, unknown> | null;
  };
  route: string;
  draws: number | null;
  notice?: string | null;
}

declare global {
  interface Window {
    // Forces the engine road on or off for development; the flags file wins over it.
    __LUMIVOX_ENGINE_ROAD__?: boolean;
  }
}

export type EngineFlagKey = "rustTier1" | "rustPipeline" | "rustGenerate";
type EngineFlags = Partial<Record<EngineFlagKey, boolean>>;

const FLAG_KEYS: EngineFlagKey[] = ["rustTier1", "rustPipeline", "rustGenerate"];
const FLAGS_FILE = "engine-flags.json";

// Validates the flags file's text; warnings go to the console, never to the user.
export function parseEngineFlags(text: string): EngineFlags {
  let value: unknown;
  try {
    value = JSON.parse(text);
    if (!value || typeof value !== "object" || Array.isArray(value)) throw new Error(`${FLAGS_FILE} must contain a JSON object`);
  } catch (error) {
    console.warn(`[EngineFlags] ${FLAGS_FILE} exists but could not be applied — NO overrides in effect:`, error);
    return {};
  }
  const record = value as Record<string, unknown>;
  const flags: EngineFlags = {};
  for (const key of FLAG_KEYS) {
    if (!(key in record)) continue;
    const v = record[key];
    if (typeof v === "boolean") flags[key] = v;
    else console.warn(`[EngineFlags] ${FLAGS_FILE}: "${key}" must be true or false — ignored (got ${JSON.stringify(v)})`);
  }
  if (Object.keys(flags).length) console.info(`[EngineFlags] runtime overrides loaded from ${FLAGS_FILE}:`, flags);
  return flags;
}

async function readFlagsFile(): Promise<EngineFlags> {
  if (!inDesktopShell()) return {};
  let text: string;
  try {
    const dir = await invoke<string>("path_app_config_dir");
    const bytes = await invoke<number[]>("fs_read_file", { path: joinPath(dir, FLAGS_FILE) });
    text = new TextDecoder("utf-8").decode(Uint8Array.from(bytes));
  } catch {
    return {};
  }
  return parseEngineFlags(text);
}

let flagsRead: Promise<EngineFlags> | null = null;

async function engineFlag(key: EngineFlagKey): Promise<boolean | undefined> {
  flagsRead ??= readFlagsFile();
  return (await flagsRead)[key];
}

// For tests: read the flags file again on the next call.
export function resetEngineFlagsForTests(): void {
  flagsRead = null;
}

async function engineRoadOn(): Promise<boolean> {
  const flag = await engineFlag("rustGenerate");
  if (typeof flag === "boolean") return flag;
  const override = typeof window === "undefined" ? undefined : window.__LUMIVOX_ENGINE_ROAD__;
  if (typeof override === "boolean") return override;
  return inDesktopShell();
}

// A fresh unsigned 32-bit seed per call.
export function drawSeed(): number {
  const c = globalThis.crypto;
  if (c && typeof c.getRandomValues === "function") return c.getRandomValues(new Uint32Array(1))[0];
  return Math.floor(Math.random() * 2147483648);
}

// Builds the request the engine reads: the input unchanged, its phrases and a new seed. The phrases are
// found on the line the engine harmonises (heardLine: a note rolled into an onset struck with it, a double
// stop's lower note and a drone beside the line left out); each boundary names its line note in the input's
// melody.
export async function buildGenerationRequest(input: GenerationInput): Promise<GenerationRequest> {
  const modelLoaded = PhraseDetector.isModelLoaded();
  const line = heardLine(input.melodyNotes, input.tempo);
  const detection = await PhraseDetector.detect(line.notes);
  const phrases = line.whole ? detection.boundaries : detection.boundaries.map((b) => ({ ...b, noteIndex: line.indices[b.noteIndex] }));
  return {
    input,
    phrases,
    phraseDetection: { method: detection.method, confidence: detection.confidence, modelLoaded },
    seed: drawSeed(),
  };
}

// The engine's notice as the panel shows it: a sentence with a capital and a full stop.
export function noticeSentence(text: string): string | undefined {
  const t = text.trim();
  if (!t) return undefined;
  const capital = t[0].toUpperCase() + t.slice(1);
  return /[.!?]$/.test(capital) ? capital : `${capital}.`;
}

// The engine's refusal as the user reads it: the back end's wrapper names the command and its
// argument, which mean nothing to the user. The engine's own text, for its callers, is left as it is.
export function engineRefusalText(text: string): string {
  const m = /^invalid args `[^`]*` for command `[^`]*`: ([\s\S]+)$/.exec(text.trim());
  if (!m) return text;
  const reason = m[1].trim();
  return `Harmony could not be written: ${reason}${/[.!?]$/.test(reason) ? "" : "."}`;
}

export function mapGenerationAnswer(answer: GenerateAnswer): GenerationResult {
  const out = answer.output;
  const result: GenerationResult = { voices: out.voices };
  if (out.chordRoots != null) result.chordRoots = out.chordRoots;
  if (out.chordQualities != null) result.chordQualities = out.chordQualities;
  if (out.chordPitchClassesByPosition != null) result.chordPitchClassesByPosition = out.chordPitchClassesByPosition;
  if (out.qualityScore != null) result.qualityScore = out.qualityScore;
  result.resolvedRoute = answer.route;
  const notice = typeof answer.notice === "string" ? noticeSentence(answer.notice) : undefined;
  if (notice) result.notice = notice;
  return result;
}

export async function generateOnWorker(input: GenerationInput, _options?: unknown): Promise<GenerationResult> {
  const road = await engineRoadOn();
  const shell = inDesktopShell();
  if (!road || input.melodyNotes.length === 0) {
    if (shell) return { voices: [] };
    throw new Error("Harmony generation requires the Lumivox desktop app.");
  }
  if (!shell)
    throw new Error("The engine road was forced on outside the Lumivox desktop app. Remove the __LUMIVOX_ENGINE_ROAD__ override from the page.");
  const request = await buildGenerationRequest(input);
  let answer: GenerateAnswer;
  try {
    answer = await invoke<GenerateAnswer>("plan_generate_full", { request });
  } catch (error) {
    throw new Error(engineRefusalText(errorText(error)));
  }
  console.info(
    `[Engine] route ${answer.route}, ${answer.output.voices.length} voice(s), ${answer.draws ?? 0} draws, seed ${request.seed}, preset ${input.preset}`,
  );
  return mapGenerationAnswer(answer);
}

// Turns the melody, the harmony settings, the key's scale and the tempo into the input record the
// engine reads: defaults, clamps, the style profile, placement and the four-part role.
import { isScaleType, parsePitchName, scalePitchClasses } from "../theory/scales";
import { compareNotes } from "../project/sanitize";
import type { Note } from "../project/types";
import { resolveShaping, type HarmonySettings, type ResolvedShaping } from "./shaping";
import { resolveFourPartPlacement, type RoleSetting } from "./fourPart";
import { styleProfileFor, type StyleProfile } from "./styleProfiles";
import { defaultVoicesFor, styleFamily, type Placement } from "./styles";

export interface MelodyNote {
  pitch: number;
  start: number;
  duration: number;
  velocity: number;
  [key: string]: unknown;
}

export interface MelodyRecord {
  notes: MelodyNote[];
  tempo: number;
  meter: string;
  ppq: number;
}

export interface RawGenerationInput {
  melody: MelodyRecord;
  preset: string;
  voices?: number;
  scalePitchClasses?: number[];
  scaleLock?: boolean;
  durationMode?: string;
  humanizeLevel?: string;
  tempo?: number;
  placement?: Placement;
  picardyThirdOverride?: boolean | null;
  fourPartRole?: string;
  advancedShaping?: ResolvedShaping;
  skeletonMode?: string;
  heldChordRhythm?: boolean;
  harmonicPace?: string;
  comeHome?: boolean;
}

export interface GenerationInput {
  melodyNotes: MelodyNote[];
  melodyPitches: number[];
  voiceCount: number;
  scalePitchClasses: number[];
  tonic: number;
  isMinor: boolean;
  style: string;
  styleProfile: StyleProfile;
  preset: string;
  scaleLock: boolean;
  durationMode: string;
  humanizeLevel: string;
  tempo: number;
  skeletonMode: string;
  heldChordRhythm?: boolean;
  harmonicPace?: string;
  comeHome: boolean;
  meter: string;
  placement: Placement;
  aboveVoiceCount?: number;
  picardyThirdOverride?: boolean;
  fourPartRole: string;
  resolvedFourPartRole?: string;
  advancedShaping: ResolvedShaping;
}

const C_MAJOR = [0, 2, 4, 5, 7, 9, 11];

// The pitch classes of a key and scale, tonic first; undefined without a readable key.
export function scaleForKey(key: string | null | undefined, scale: string | null | undefined): number[] | undefined {
  if (!key) return undefined;
  let name = key;
  let type = isScaleType(scale) ? (scale as string) : "major";
  if (name.endsWith("m")) {
    name = name.slice(0, -1);
    type = "minor";
  }
  const tonic = parsePitchName(name);
  if (tonic < 0) return undefined;
  return scalePitchClasses(tonic, type);
}

export function buildGenerationInput(args: {
  melody: MelodyRecord;
  harmonySettings: HarmonySettings;
  scalePitchClasses?: number[];
  tempo: number;
}): RawGenerationInput {
  const settings = args.harmonySettings;
  // Every generation sends the normal spread, whatever is stored.
  const advanced = settings.advancedShaping ?? {};
  const shaping = resolveShaping({ ...settings, advancedShaping: { ...advanced, shared: { ...(advanced.shared ?? {}), spread: 0.5 } } });
  const pace = settings.harmonicPace;
  const raw: RawGenerationInput = {
    melody: args.melody,
    preset: settings.preset,
    voices: settings.voices,
    scalePitchClasses: args.scalePitchClasses,
    scaleLock: args.scalePitchClasses !== undefined,
    durationMode: shaping.shared.articulation,
    humanizeLevel: shaping.shared.humanize,
    tempo: args.tempo > 0 ? args.tempo : 120,
    placement: settings.placement,
    picardyThirdOverride: settings.picardyThirdOverride,
    fourPartRole: shaping.presetSpecific.fourPartRole,
    advancedShaping: shaping,
    harmonicPace: pace ?? "busy",
    comeHome: true,
  };
  if (pace === "held" || pace === "moderate") raw.skeletonMode = "melody-aligned";
  if (pace === "held") raw.heldChordRhythm = true;
  return raw;
}

export function normalizeGenerationInput(raw: RawGenerationInput): GenerationInput {
  const scale = raw.scalePitchClasses ?? C_MAJOR;
  const tonic = scale.length ? scale[0] : 0;
  const isMinor = scale.length >= 3 && (scale[2] - scale[0] + 12) % 12 === 3;
  const melodyNotes = [...(raw.melody?.notes ?? [])].sort((a, b) => compareNotes(a as Note, b as Note));
  const preset = raw.preset;

  let voiceCount =
    typeof raw.voices === "number" && Number.isFinite(raw.voices)
      ? Math.min(6, Math.max(1, Math.trunc(raw.voices)))
      : defaultVoicesFor(preset) ?? 1;
  const shaping = raw.advancedShaping ?? resolveShaping({ preset, durationMode: raw.durationMode, fourPartRole: raw.fourPartRole });

  const stored = styleProfileFor(preset);
  if (!stored) throw new Error(`The style "${preset}" is not one Lumivox knows. Pick a style in the Harmony Preset list and press Generate again.`);
  const profile: StyleProfile =
    preset === "open-harmony-3rds" && raw.placement === "above"
      ? { ...stored, voiceLeading: { ...stored.voiceLeading, voiceIntervals: [7, 2] } }
      : stored;
  const max = profile.voiceLeading.maxVoices;
  if (typeof max === "number") voiceCount = Math.min(voiceCount, max);

  const skeletonMode = raw.skeletonMode ?? profile.voiceLeading.skeletonMode ?? "rhythmic";
  const requested: Placement =
    raw.placement ?? (voiceCount === 1 || (preset === "simple-harmony-octaves-fifths" && voiceCount === 2) ? "below" : "both");

  const fourPartRole = shaping.presetSpecific.fourPartRole;
  let placement: Placement;
  let aboveVoiceCount: number | undefined;
  let resolvedFourPartRole: string | undefined;
  if (preset === "open-harmony-3rds") placement = "both";
  else if (preset === "four-part-satb") {
    const r = resolveFourPartPlacement({
      melodyNotes,
      requestedPlacement: requested,
      requestedVoices: voiceCount,
      roleSetting: fourPartRole as RoleSetting,
    });
    placement = r.actualPlacement;
    aboveVoiceCount = r.aboveVoiceCount;
    resolvedFourPartRole = r.resolvedRole;
  } else placement = (profile.voiceLeading.defaultPlacement as Placement | undefined) ?? requested;

  const input: GenerationInput = {
    melodyNotes,
    melodyPitches: melodyNotes.map((n) => n.pitch),
    voiceCount,
    scalePitchClasses: scale,
    tonic,
    isMinor,
    style: styleFamily(preset),
    styleProfile: profile,
    preset,
    scaleLock: raw.scaleLock ?? true,
    durationMode: shaping.shared.articulation,
    humanizeLevel: raw.humanizeLevel ?? "off",
    tempo: raw.tempo ?? 120,
    skeletonMode,
    comeHome: true,
    meter: raw.melody?.meter,
    placement,
    fourPartRole,
    advancedShaping: shaping,
  };
  if (raw.heldChordRhythm) input.heldChordRhythm = true;
  if (raw.harmonicPace !== undefined) input.harmonicPace = raw.harmonicPace;
  if (aboveVoiceCount !== undefined) input.aboveVoiceCount = aboveVoiceCount;
  if (typeof raw.picardyThirdOverride === "boolean") input.picardyThirdOverride = raw.picardyThirdOverride;
  if (resolvedFourPartRole !== undefined) input.resolvedFourPartRole = resolvedFourPartRole;
  return input;
}

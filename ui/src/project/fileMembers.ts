// The members of a project file inside its frame (project, tracks, harmony settings, app state):
// which must be there, which take their default when missing, and what each may hold. The reader
// names each value of the wrong kind as a problem; the project reader mends it by itself.
import { isScaleType, parsePitchName, scaleTypes } from "../theory/scales";
import { ARTICULATIONS, HUMANIZE_LEVELS, PACES, ROLE_SETTINGS } from "../generation/shaping";
import { STYLES } from "../generation/styles";
import { defaultHarmonySettings } from "../styles/harmonySettings";
import { isStandardMeter } from "../playback/projectTypes";
import { fewNamed, listed } from "./noticeLists";
import type { KeySource } from "./types";

export interface AppState {
  scaleLockEnabled: boolean;
  keySource: KeySource;
  lastDetectedFingerprint: string;
  keyConfidence: number | null;
  selectedInstrument: string;
}

export const defaultAppState = (): AppState => ({
  scaleLockEnabled: false,
  keySource: "auto",
  lastDetectedFingerprint: "",
  keyConfidence: null,
  selectedInstrument: "piano",
});

export interface MemberProblem {
  code: "MISSING_REQUIRED_FIELD" | "INVALID_VALUE";
  message: string;
  field: string;
}

interface Rule {
  valid: (v: unknown) => boolean;
  must: string; // completes "<field> must be …"
}

// "required": refused when missing; "optional": may be missing; a function: the default a
// missing member takes (the reader names it in its notice).
type Missing = "required" | "optional" | (() => unknown);

type Members = [key: string, rule: Rule, missing: Missing][];

const isObject = (v: unknown): v is Record<string, unknown> => !!v && typeof v === "object" && !Array.isArray(v);
const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
const quoted = (options: readonly string[]) => listed(options.map((o) => `"${o}"`), "or");

const oneOf = (options: readonly string[]): Rule => ({
  valid: (v) => typeof v === "string" && options.includes(v),
  must: `one of ${quoted(options)}`,
});
const text: Rule = { valid: (v) => typeof v === "string", must: "a text" };
const boolean: Rule = { valid: (v) => typeof v === "boolean", must: "true or false" };
const fraction: Rule = { valid: (v) => finite(v) && v >= 0 && v <= 1, must: "a number from 0 to 1" };
const object: Rule = { valid: isObject, must: "an object" };

export const TRACK_TYPES = ["melody", "harmony", "counter"] as const;

const keyName: Rule = {
  valid: (v) => v === null || (typeof v === "string" && parsePitchName(v.replace(/m$/, "")) >= 0),
  must: 'a key name such as "C", "F#" or "Bbm", or null',
};
const scaleId: Rule = {
  valid: (v) => v === null || isScaleType(v),
  must: `null or one of ${quoted(scaleTypes.map((s) => s.id))}`,
};

const chordSegment = (s: unknown) =>
  isObject(s) &&
  finite(s.startBeat) &&
  finite(s.endBeat) &&
  finite(s.rootPitchClass) &&
  Array.isArray(s.pitchClasses) &&
  s.pitchClasses.every(finite) &&
  (s.quality === undefined || typeof s.quality === "string");

const PROJECT: Members = [
  ["key", keyName, () => null],
  ["scale", scaleId, () => null],
];

const TRACK: Members = [
  ["id", { valid: (v) => typeof v === "string" && v !== "", must: "a text that is not empty" }, "required"],
  ["type", oneOf(TRACK_TYPES), "required"],
  ["name", text, "required"],
  ["muted", boolean, () => false],
  ["solo", boolean, () => false],
  ["visible", boolean, "optional"],
  ["preSoloMute", boolean, "optional"],
  ["instrument", text, "optional"],
  ["generatedBy", text, "optional"],
  [
    "chordTimeline",
    {
      valid: (v) => Array.isArray(v) && v.every(chordSegment),
      must: "a list of chord segments, each with startBeat, endBeat, rootPitchClass and a list pitchClasses",
    },
    "optional",
  ],
];

// The settings the harmony panel and the request normalisation read; others travel unchanged.
const defaults = defaultHarmonySettings();
const HARMONY: Members = [
  ["preset", oneOf(STYLES.map((s) => s.id)), () => defaults.preset],
  ["resultHandling", oneOf(["replace", "layer"]), () => defaults.resultHandling],
  [
    "voices",
    { valid: (v) => Number.isInteger(v) && (v as number) >= 1 && (v as number) <= 6, must: "a whole number from 1 to 6" },
    () => defaults.voices,
  ],
  ["placement", oneOf(["above", "below", "both"]), () => defaults.placement],
  ["fullness", fraction, "optional"],
  ["movement", fraction, "optional"],
  ["range", fraction, "optional"],
  ["durationMode", oneOf(ARTICULATIONS), "optional"],
  ["harmonicPace", oneOf(PACES.map((p) => p.id)), "optional"],
  ["picardyThirdOverride", { valid: (v) => v === null || typeof v === "boolean", must: "true, false or null" }, "optional"],
  ["fourPartRole", oneOf(ROLE_SETTINGS), "optional"],
  ["advancedShaping", object, "optional"],
];

const SHAPING: Members = [
  ["shared", object, "optional"],
  ["presetSpecific", object, "optional"],
];

const SHARED_SHAPING: Members = [
  ["articulation", oneOf(ARTICULATIONS), "optional"],
  [
    "activity",
    {
      valid: (v) => isObject(v) && fraction.valid(v.coverageDensity) && fraction.valid(v.refreshRate),
      must: "an object with coverageDensity and refreshRate from 0 to 1",
    },
    "optional",
  ],
  ["spread", fraction, "optional"],
  ["closeness", fraction, "optional"],
  ["humanize", oneOf(HUMANIZE_LEVELS), "optional"],
];

const SPECIFIC_SHAPING: Members = [["fourPartRole", oneOf(ROLE_SETTINGS), "optional"]];

const appDefaults = defaultAppState();
const APP_STATE: Members = [
  ["scaleLockEnabled", boolean, () => appDefaults.scaleLockEnabled],
  ["keySource", oneOf(["auto", "manual"]), () => appDefaults.keySource],
  ["lastDetectedFingerprint", text, () => appDefaults.lastDetectedFingerprint],
  ["keyConfidence", { valid: (v) => v === null || fraction.valid(v), must: "a number from 0 to 1, or null" }, () => appDefaults.keyConfidence],
  ["selectedInstrument", { valid: (v) => typeof v === "string" && v !== "", must: "an instrument id" }, () => appDefaults.selectedInstrument],
];

export interface MemberReading {
  problems: MemberProblem[];
  // The members that took their default, by path, in file order.
  defaulted: string[];
  // Copies of the file's objects with the defaults in place (only meaningful without problems).
  project: Record<string, unknown>;
  harmonySettings: Record<string, unknown>;
  appState: Record<string, unknown>;
}

// Reads the members of a file whose frame (the objects and the lists themselves) is sound.
export function readMembers(file: { project: Record<string, unknown>; harmonySettings: Record<string, unknown>; appState: Record<string, unknown> }): MemberReading {
  const problems: MemberProblem[] = [];
  const defaulted: string[] = [];
  const read = (given: Record<string, unknown>, path: string, members: Members): Record<string, unknown> => {
    const out = { ...given };
    for (const [key, rule, missing] of members) {
      const field = `${path}.${key}`;
      if (out[key] === undefined) {
        if (missing === "required") problems.push({ code: "MISSING_REQUIRED_FIELD", message: `Missing required field: ${field}`, field });
        else if (missing !== "optional") {
          out[key] = missing();
          defaulted.push(field);
        }
      } else if (!rule.valid(out[key])) {
        problems.push({ code: "INVALID_VALUE", message: `${field} must be ${rule.must}.`, field });
      }
    }
    return out;
  };

  const project = read(file.project, "project", PROJECT);
  if (project.timeSignature === undefined) {
    project.timeSignature = [4, 4];
    defaulted.unshift("project.timeSignature");
  } else if (!isStandardMeter(project.timeSignature)) {
    problems.push({
      code: "INVALID_VALUE",
      message: "project.timeSignature must be whole numbers, a numerator from 1 to 64 over 1, 2, 4, 8, 16, 32 or 64, like [4, 4].",
      field: "project.timeSignature",
    });
  }
  const ids = new Set<unknown>();
  project.tracks = (project.tracks as Record<string, unknown>[]).map((track, i) => {
    const path = `project.tracks[${i}]`;
    const out = read(track, path, TRACK);
    if (typeof out.id === "string" && ids.has(out.id)) {
      problems.push({ code: "INVALID_VALUE", message: `${path}.id must be a text that no other track uses.`, field: `${path}.id` });
    }
    ids.add(out.id);
    return out;
  });

  const harmonySettings = read(file.harmonySettings, "harmonySettings", HARMONY);
  if (isObject(harmonySettings.advancedShaping)) {
    const shaping = read(harmonySettings.advancedShaping, "harmonySettings.advancedShaping", SHAPING);
    if (isObject(shaping.shared)) read(shaping.shared, "harmonySettings.advancedShaping.shared", SHARED_SHAPING);
    if (isObject(shaping.presetSpecific)) read(shaping.presetSpecific, "harmonySettings.advancedShaping.presetSpecific", SPECIFIC_SHAPING);
  }
  // The older flat fields and the rest travel as stored; the defaults lie under them.
  const fullSettings = { ...defaults, ...harmonySettings };

  const appState = read(file.appState, "appState", APP_STATE);
  return { problems, defaulted, project, harmonySettings: fullSettings, appState };
}

// The notice of a load that filled in defaults.
export function defaultedMembersWarning(fields: string[]): string {
  return `The file lacked ${fewNamed(fields)}; Lumivox used the defaults.`;
}

// The notice of a load that mended values it could not keep.
export function mendedMembersWarning(fields: string[]): string {
  return `The file held values out of range in ${fewNamed(fields)}; Lumivox brought them into range or left them out.`;
}

// What a member takes when it is missing, by the path a problem names ("harmonySettings.preset",
// "project.tracks[2].muted"): its default, "optional" (it may stay missing), "required", or
// nothing for a path no table holds.
export function memberDefault(field: string): { value: unknown } | "optional" | "required" | undefined {
  const at = field.lastIndexOf(".");
  const owner = field.slice(0, at).replace(/\[\d+\]$/, "[]");
  const key = field.slice(at + 1);
  const tables: Record<string, Members> = {
    project: PROJECT,
    "project.tracks[]": TRACK,
    harmonySettings: HARMONY,
    "harmonySettings.advancedShaping": SHAPING,
    "harmonySettings.advancedShaping.shared": SHARED_SHAPING,
    "harmonySettings.advancedShaping.presetSpecific": SPECIFIC_SHAPING,
    appState: APP_STATE,
  };
  const row = tables[owner]?.find(([k]) => k === key);
  if (!row) return owner === "project" && key === "timeSignature" ? { value: [4, 4] } : undefined;
  const missing = row[2];
  return typeof missing === "function" ? { value: missing() } : missing;
}

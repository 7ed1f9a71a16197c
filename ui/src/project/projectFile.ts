// The project file: one JSON document (".lvx"; older ".cwz" files and their type marker are still
// opened) holding the project, its harmony settings, generation configuration and key bookkeeping.
import { cutTracksWarning, sanitizeProject, defaultedVelocityWarning, type CutTrack } from "./sanitize";
import { MendNotes, TrackMends, mendFrame, mendMember } from "./mendMembers";
import { defaultAppState, defaultedMembersWarning, mendedMembersWarning, readMembers, type AppState } from "./fileMembers";
import { MAX_FILE_DEPTH } from "./limits";
import { counted } from "./noticeLists";
import { nameInText } from "../text/characters";
import { appendAll } from "../music/lists";
import type { GenerationConfig, HarmonySettings } from "../styles/harmonySettings";
import type { Project } from "./types";

export const PROJECT_FORMAT_VERSION = "1.0.0";
export const PROJECT_FILE_TYPE = "lumivox-project";
export const ACCEPTED_FILE_TYPES = ["lumivox-project", "chordwell-project"];
export const PROJECT_EXTENSION = ".lvx";
export const PROJECT_EXTENSIONS = [".lvx", ".cwz"];
export const PROJECT_MIME = "application/json";
export const PROJECT_DESCRIPTION = "Lumivox Project";

export { defaultAppState, type AppState } from "./fileMembers";

export interface ProjectFile {
  version: string;
  fileType: string;
  name: string;
  createdAt: string;
  savedAt: string;
  project: Project;
  harmonySettings: HarmonySettings;
  generationConfig: GenerationConfig;
  appState: AppState;
}

export interface ProjectFileInput {
  name: string;
  project: Project;
  harmonySettings: HarmonySettings;
  generationConfig: GenerationConfig;
  appState: Partial<AppState>;
  existingCreatedAt?: string | null;
}

export interface LoadedProject {
  name: string;
  createdAt: string;
  project: Project;
  harmonySettings: HarmonySettings;
  generationConfig: GenerationConfig;
  appState: AppState;
  droppedNoteCount: number;
}

// `lost` is true when the load left out notes, tracks or values it could not read.
export type ParseResult = { success: true; data: LoadedProject; warnings?: string[]; lost?: boolean } | { success: false; error: string };

export interface ValidationError {
  code: string;
  message: string;
  field?: string;
}

function withDefinedMembers<T extends object>(base: T, given: Partial<T> | undefined): T {
  const out = { ...base };
  for (const [k, v] of Object.entries(given ?? {})) if (v !== undefined) (out as Record<string, unknown>)[k] = v;
  return out;
}

export function buildProjectFile(input: ProjectFileInput, now = new Date()): ProjectFile {
  const iso = now.toISOString();
  return {
    version: PROJECT_FORMAT_VERSION,
    fileType: PROJECT_FILE_TYPE,
    name: input.name,
    createdAt: input.existingCreatedAt ?? iso,
    savedAt: iso,
    project: input.project,
    harmonySettings: input.harmonySettings,
    generationConfig: input.generationConfig,
    appState: withDefinedMembers(defaultAppState(), input.appState),
  };
}

export function projectFileBytes(file: ProjectFile): Uint8Array {
  return new TextEncoder().encode(JSON.stringify(file, null, 2));
}

const RESERVED = new Set(["con", "prn", "aux", "nul", ...Array.from({ length: 9 }, (_, i) => `com${i + 1}`), ...Array.from({ length: 9 }, (_, i) => `lpt${i + 1}`)]);

export function projectFileName(name: string): string {
  const trimmed = (name ?? "").trim();
  if (!trimmed || trimmed === "Untitled Project") return "Untitled Project.lvx";
  let clean = trimmed.replace(/[<>:"/\\|?*\u0000-\u001f]/g, " ").replace(/\s+/g, " ").trim();
  clean = clean.replace(/[. ]+$/, "").slice(0, 60).trim();
  if (!clean) return "Untitled Project.lvx";
  if (RESERVED.has(clean.toLowerCase())) clean += " project";
  return `${clean}.lvx`;
}

const VERSION_RE = /^(\d+)\.(\d+)\.(\d+)$/;

// Negative when a is older than b; a text that is not a version compares equal to everything.
export function compareVersions(a: string, b: string): number {
  const ma = VERSION_RE.exec(a);
  const mb = VERSION_RE.exec(b);
  if (!ma || !mb) return 0;
  for (let i = 1; i <= 3; i++) {
    const d = Number(ma[i]) - Number(mb[i]);
    if (d !== 0) return d;
  }
  return 0;
}

function majorOf(v: string): number | undefined {
  const m = VERSION_RE.exec(v);
  return m ? Number(m[1]) : undefined;
}

const isObject = (v: unknown): v is Record<string, unknown> => !!v && typeof v === "object" && !Array.isArray(v);
const positiveFinite = (v: unknown) => typeof v === "number" && Number.isFinite(v) && v > 0;

type FramedFile = Parameters<typeof readMembers>[0];

// The file's frame: its type, version, identity and the objects and lists it is made of.
function frameErrors(data: unknown): ValidationError[] {
  if (!isObject(data)) return [{ code: "INVALID_STRUCTURE", message: "Project file must be a JSON object." }];
  if (typeof data.fileType !== "string" || !ACCEPTED_FILE_TYPES.includes(data.fileType)) {
    return [{ code: "NOT_PROJECT_FILE", message: "This file doesn't appear to be a Lumivox project." }];
  }
  if (typeof data.version !== "string") return [{ code: "MISSING_VERSION", message: "Project file is missing version information." }];
  // Files of a newer minor or patch version still open (with a warning); only a newer major is refused.
  const major = majorOf(data.version);
  const ownMajor = majorOf(PROJECT_FORMAT_VERSION)!;
  if (major !== undefined && major > ownMajor) {
    return [
      {
        code: "NEWER_VERSION",
        message: `This project requires Lumivox version ${nameInText(data.version)} or later. Please update the app to open this file.`,
      },
    ];
  }
  const errors: ValidationError[] = [];
  for (const member of ["name", "createdAt", "savedAt"]) {
    if (typeof data[member] !== "string") errors.push({ code: "MISSING_REQUIRED_FIELD", message: `Missing required field: ${member}`, field: member });
  }
  const project = data.project;
  if (!isObject(project)) {
    errors.push({ code: "MISSING_REQUIRED_FIELD", message: "Project data is missing.", field: "project" });
  } else {
    if (!positiveFinite(project.tempo)) {
      errors.push({ code: "INVALID_STRUCTURE", message: "Project tempo must be a number greater than zero.", field: "project.tempo" });
    }
    const ts = project.timeSignature;
    if (ts !== undefined && !(Array.isArray(ts) && ts.length === 2 && ts.every(positiveFinite))) {
      errors.push({
        code: "INVALID_STRUCTURE",
        message: "Project time signature must be two numbers greater than zero, like [4, 4].",
        field: "project.timeSignature",
      });
    }
    if (Array.isArray(project.tracks)) {
      project.tracks.forEach((t, i) => {
        if (!isObject(t) || !Array.isArray(t.notes)) {
          errors.push({ code: "INVALID_STRUCTURE", message: "Track notes must be an array.", field: `project.tracks[${i}].notes` });
        }
      });
    } else {
      errors.push({ code: "INVALID_STRUCTURE", message: "Project tracks must be an array.", field: "project.tracks" });
    }
  }
  if (!isObject(data.harmonySettings)) errors.push({ code: "MISSING_REQUIRED_FIELD", message: "Harmony settings are missing.", field: "harmonySettings" });
  if (!isObject(data.generationConfig)) errors.push({ code: "MISSING_REQUIRED_FIELD", message: "Generation config is missing.", field: "generationConfig" });
  if (!isObject(data.appState)) errors.push({ code: "MISSING_REQUIRED_FIELD", message: "App state is missing.", field: "appState" });
  return errors;
}

export function userMessage(error: ValidationError | undefined): string {
  if (!error) return "Invalid project file.";
  switch (error.code) {
    case "INVALID_JSON":
      return "The project file is corrupted and couldn't be read.";
    case "INVALID_STRUCTURE":
      return "The project file contains invalid data.";
    case "NOT_PROJECT_FILE":
      return "This file doesn't appear to be a Lumivox project.";
    case "MISSING_VERSION":
      return "The project file is invalid (missing version).";
    case "NEWER_VERSION":
      return error.message;
    case "MISSING_REQUIRED_FIELD":
      return `The project file is incomplete (missing ${error.field}).`;
    case "INVALID_VALUE":
      return `The project file contains invalid data: ${error.message}`;
    default:
      return "An unknown error occurred while reading the project file.";
  }
}

// How many levels of lists and objects a value nests (a number or a text is 0), counted without
// recursion and no further than `limit`.
export function nestingDepth(value: unknown, limit = Infinity): number {
  let deepest = 0;
  const stack: [unknown, number][] = [[value, 1]];
  while (stack.length > 0) {
    const [v, depth] = stack.pop()!;
    if (!v || typeof v !== "object") continue;
    deepest = Math.max(deepest, depth);
    if (deepest >= limit) return deepest;
    for (const child of Array.isArray(v) ? v : Object.values(v)) if (child && typeof child === "object") stack.push([child, depth + 1]);
  }
  return deepest;
}

// What a project text gives: the project, the clauses naming what had to be mended (null when
// nothing was), the tracks whose last notes went, whether an empty melody track was put in, and the
// notices of what was brought into range or filled in.
export type ProjectReading =
  | { success: true; data: LoadedProject; damage: string[] | null; cutTracks: CutTrack[]; addedMelody: boolean; changes: string[] }
  | { success: false; error: string };

type Reading = Extract<ProjectReading, { success: true }>;

export const ADDED_MELODY = "With no melody track to read, the project opens with an empty one.";

const skippedNotesNotice = (n: number) => `Skipped ${counted(n)} ${n === 1 ? "note" : "notes"} with invalid pitch or timing.`;

// How a place tells a load beyond who was read and what was done with it.
export interface NoticeWording {
  // Its own sentence for the notes left out, or null where it counts them elsewhere.
  skipped?: ((n: number) => string) | null;
  // False where only what was lost, mended or put in is told.
  changes?: boolean;
}

// The notices of a load in the order every reader tells them: what was left out of the notes (the
// notes skipped, then those past what a track keeps) first, for a status line shows the first; then
// what was mended, e.g. ("The file", "opened"); an empty melody track put in; then what was brought
// into range or filled in, and the version.
export function loadNotices(reading: Reading, whose: string, done: string, wording: NoticeWording = {}): string[] {
  const skipped = wording.skipped === undefined ? skippedNotesNotice : wording.skipped;
  const n = reading.data.droppedNoteCount;
  const notices: string[] = [];
  if (n > 0 && skipped) notices.push(skipped(n));
  if (reading.cutTracks.length > 0) notices.push(cutTracksWarning(reading.cutTracks));
  if (reading.damage) notices.push(damageNotice(whose, done, reading.damage));
  if (reading.addedMelody) notices.push(ADDED_MELODY);
  if (wording.changes !== false) appendAll(notices, reading.changes);
  return notices;
}

// The notice of a load that mended what it could not read, e.g. ("The file", "opened").
export function damageNotice(whose: string, done: string, damage: string[]): string {
  return damage.length > 0
    ? `${whose} was damaged, and the rest of it was ${done}: ${damage.join("; ")}.`
    : `${whose} was damaged; what could be read of it was ${done}.`;
}

export function parseProjectFile(bytes: Uint8Array): ParseResult {
  let data: unknown;
  try {
    data = JSON.parse(new TextDecoder("utf-8", { fatal: true }).decode(bytes));
  } catch {
    return { success: false, error: "The project file is corrupted and couldn't be read." };
  }
  if (!data) return { success: false, error: "Failed to parse project file." };
  const r = readProjectValue(data);
  if (!r.success) return r;
  const warnings = loadNotices(r, "The file", "opened");
  if (warnings.length === 0) return { success: true, data: r.data };
  const lost = r.data.droppedNoteCount > 0 || r.cutTracks.length > 0 || r.damage !== null;
  return { success: true, data: r.data, warnings, ...(lost ? { lost } : {}) };
}

// The one reader of every project text (a file, the session backup, the autosave, the plug-in's
// saved state). It refuses, with its reason, what is not a project of this format or nests too
// deep to save again, and a text without a project object; everything else opens, a member of the
// wrong kind mended or left out by itself.
export function readProjectValue(value: unknown): ProjectReading {
  // Whatever opens must save again: the writer and the engine read only so many levels.
  if (nestingDepth(value, MAX_FILE_DEPTH) >= MAX_FILE_DEPTH) {
    return {
      success: false,
      error: userMessage({
        code: "INVALID_VALUE",
        message: `its lists and objects nest ${MAX_FILE_DEPTH} levels deep or more, and Lumivox reads at most ${MAX_FILE_DEPTH - 1}.`,
      }),
    };
  }
  // The frame's faults that name no field say the text is not a project of this format.
  const refusal = frameErrors(value).find((e) => !e.field);
  if (refusal) return { success: false, error: userMessage(refusal) };
  if (!isObject((value as Record<string, unknown>).project)) return { success: false, error: userMessage({ code: "MISSING_REQUIRED_FIELD", message: "", field: "project" }) };

  const data = structuredClone(value) as Record<string, unknown>;
  const notes = new MendNotes();
  let damaged = mendFrame(data, notes);
  // Each round mends all the reader refuses; a mend may bring another to light (an id made anew),
  // and a member once mended reads, so the rounds end.
  for (let round = 0; ; round++) {
    const problems = readMembers(data as unknown as FramedFile).problems;
    if (problems.length === 0) break;
    if (round === 8) return { success: false, error: userMessage(problems[0]) };
    damaged = true;
    // A track whose kind cannot be read goes whole; its other faults are not told apart.
    const trackOf = (field: string) => /^project\.tracks\[(\d+)\]/.exec(field)?.[1];
    const doomed = new Set(problems.filter((p) => /^project\.tracks\[\d+\]\.type$/.test(p.field)).map((p) => trackOf(p.field)));
    const mends = new TrackMends((data.project as Record<string, unknown>).tracks as unknown[], notes);
    for (const p of problems) {
      if (doomed.has(trackOf(p.field)) && !p.field.endsWith(".type")) continue;
      if (!mendMember(data, p.field, mends)) return { success: false, error: userMessage(p) };
    }
    mends.finish();
  }
  return { ...readSoundFile(data as unknown as ProjectFile), damage: damaged ? notes.clauses() : null };
}

// Reads a file whose frame and members are sound.
function readSoundFile(file: ProjectFile): Omit<Reading, "damage"> {
  const members = readMembers(file as unknown as FramedFile);
  const appState = members.appState as unknown as AppState;
  const repaired = sanitizeProject(members.project as unknown as Project, appState.selectedInstrument);
  const project = {
    ...repaired.project,
    tracks: repaired.project.tracks.map((t) => (t.instrument ? t : { ...t, instrument: appState.selectedInstrument })),
  };
  // What was changed comes before what was filled in.
  const changes: string[] = [];
  if (repaired.mended.length > 0) changes.push(mendedMembersWarning(repaired.mended));
  if (repaired.defaultedVelocityCount > 0) changes.push(defaultedVelocityWarning(repaired.defaultedVelocityCount));
  if (members.defaulted.length > 0) changes.push(defaultedMembersWarning(members.defaulted));
  if (file.version !== PROJECT_FORMAT_VERSION && majorOf(file.version) === majorOf(PROJECT_FORMAT_VERSION)) {
    changes.push(`Project was created with version ${nameInText(file.version)}. Some settings may have been updated.`);
  }
  const loaded: LoadedProject = {
    name: file.name,
    createdAt: file.createdAt,
    project,
    harmonySettings: members.harmonySettings as HarmonySettings,
    generationConfig: file.generationConfig,
    appState,
    droppedNoteCount: repaired.droppedNoteCount,
  };
  return { success: true, data: loaded, cutTracks: repaired.cutTracks, addedMelody: repaired.addedMelody, changes };
}

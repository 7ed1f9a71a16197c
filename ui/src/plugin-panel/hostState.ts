// The panel's project as the plug-in keeps it with the host's session: the text of a project file
// (the writer and reader of File > Save and Open), with where the panel last saved it. Reading
// gives back what reads of an older or damaged text and names what it left out.
import {
  buildProjectFile,
  parseProjectFile,
  validateProjectFile,
  PROJECT_FILE_TYPE,
  PROJECT_FORMAT_VERSION,
  type LoadedProject,
  type ProjectFileInput,
} from "../project/projectFile";
import { defaultAppState, memberDefault } from "../project/fileMembers";
import { defaultGenerationConfig, defaultHarmonySettings } from "../styles/harmonySettings";
import { styleName } from "../generation/styles";

// What the state text holds beside the project file's own members.
export interface PanelExtras {
  // The project-folder path the project was last opened from or saved to, or null.
  projectPath: string | null;
  // Whether the project was as last saved there when the text was written.
  saved: boolean;
  // The digest of the live arrangement the plug-in held from the panel then, when known.
  live?: string;
}

export const EXTRAS_MEMBER = "pluginPanel";

export function hostStateText(input: ProjectFileInput, extras: PanelExtras, now = new Date()): string {
  return JSON.stringify({ ...buildProjectFile(input, now), [EXTRAS_MEMBER]: extras });
}

export type HostStateReading =
  // Nothing kept: a new instance, or a session saved before the panel kept its project.
  | { kind: "empty" }
  | { kind: "restored"; data: LoadedProject; extras: PanelExtras; notes: string[] }
  | { kind: "unreadable"; notes: string[] };

const UNREADABLE = "The project the panel kept with the host's session could not be read, so the panel starts with a new project.";

type Obj = Record<string, unknown>;
const isObject = (v: unknown): v is Obj => !!v && typeof v === "object" && !Array.isArray(v);
const positiveFinite = (v: unknown) => typeof v === "number" && Number.isFinite(v) && v > 0;
const encode = (v: unknown) => new TextEncoder().encode(JSON.stringify(v));

function readExtras(v: unknown): PanelExtras {
  const e = isObject(v) ? v : {};
  return {
    projectPath: typeof e.projectPath === "string" && e.projectPath ? e.projectPath : null,
    saved: e.saved === true,
    ...(typeof e.live === "string" ? { live: e.live } : {}),
  };
}

// What a setting is called in the restore notice, by its path.
const SETTING_LABELS: Record<string, string> = {
  "project.tempo": "the tempo",
  "project.timeSignature": "the time signature",
  "project.key": "the key",
  "project.scale": "the scale",
  "project.tracks": "the tracks",
  harmonySettings: "the harmony settings",
  "harmonySettings.preset": "the style",
  "harmonySettings.voices": "the number of voices",
  "harmonySettings.placement": "the placement",
  "harmonySettings.resultHandling": "what Generate does with earlier harmony",
  generationConfig: "the generation settings",
  appState: "the key and instrument settings",
  "appState.keySource": "where the key comes from",
  "appState.selectedInstrument": "the instrument",
  "appState.scaleLockEnabled": "the scale lock",
  "appState.keyConfidence": "how sure the key detection was",
  "appState.lastDetectedFingerprint": "the melody the key was detected from",
};
const TRACK_MEMBER_LABELS: Record<string, string> = {
  muted: "mute",
  solo: "solo",
  visible: "visibility",
  preSoloMute: "mute before solo",
  instrument: "instrument",
  generatedBy: "style it was made with",
  chordTimeline: "chord timeline",
};

const settingLabel = (field: string) => SETTING_LABELS[field] ?? `the setting “${field.slice(field.lastIndexOf(".") + 1)}”`;

// A value as the notice shows what a setting fell back to.
function shownValue(field: string, value: unknown): string {
  if (field.endsWith(".preset")) return `“${styleName(String(value))}”`;
  if (field === "project.tempo") return `${value} BPM`;
  if (field === "project.timeSignature" && Array.isArray(value)) return value.join("/");
  if (value === null) return "none";
  if (typeof value === "boolean") return value ? "on" : "off";
  if (typeof value === "string") return `“${value}”`;
  return String(value);
}

// The name a track of its kind and place is given when it has none of its own.
function defaultTrackName(tracks: unknown[], index: number): string {
  const typeOf = (t: unknown) => (isObject(t) ? t.type : undefined);
  const type = typeOf(tracks[index]);
  if (type === "melody") return "Melody";
  if (type === "counter") return "Counter Melody";
  if (type === "harmony") return `Harmony ${tracks.slice(0, index + 1).filter((t) => typeOf(t) === "harmony").length}`;
  return `Track ${index + 1}`;
}

// A track's name as the user sees it: its text, a number or a truth value read as text, else
// the name of its kind and place.
function shownTrackName(tracks: unknown[], index: number): string {
  const t = tracks[index];
  const name = isObject(t) ? t.name : undefined;
  if (typeof name === "string" && name.trim()) return name;
  if ((typeof name === "number" && Number.isFinite(name)) || typeof name === "boolean") return String(name);
  return defaultTrackName(tracks, index);
}

// Mends the member a reader's problem names ("harmonySettings.preset", "project.tracks[2].name"):
// a member of the wrong kind takes its default, or goes when it may be missing; a track's name is
// read as text or takes its default, a track's id is made anew; only a track whose kind cannot be
// read goes whole. Gives the notice's clause, or nothing when the path names nothing to mend.
function mendMember(file: Obj, field: string): string | undefined {
  const project = file.project as Obj;
  const tracks = project.tracks as unknown[];
  const inTrack = /^project\.tracks\[(\d+)\](?:\.(\w+))?$/.exec(field);
  if (inTrack) {
    const index = Number(inTrack[1]);
    const track = tracks[index];
    const member = inTrack[2];
    if (!isObject(track)) return undefined;
    const name = shownTrackName(tracks, index);
    if (member === "name") {
      const given = track.name;
      track.name = name;
      return typeof given === "number" || typeof given === "boolean"
        ? `the name of the track “${name}” was written as a ${typeof given === "number" ? "number" : "truth value"} and is read as text`
        : `the name of a track could not be read and fell back to “${name}”`;
    }
    if (member === "id") {
      const ids = new Set(tracks.map((t) => (isObject(t) ? t.id : undefined)));
      let id = `track-${index + 1}`;
      for (let n = 2; ids.has(id); n++) id = `track-${index + 1}-${n}`;
      track.id = id;
      return `the identity of the track “${name}” could not be read and was made anew`;
    }
    // A track without an instrument takes the project's, as the reader gives it.
    const appInstrument = isObject(file.appState) && typeof file.appState.selectedInstrument === "string" && file.appState.selectedInstrument;
    const kept = member === "instrument" ? { value: appInstrument || defaultAppState().selectedInstrument } : member ? memberDefault(field) : undefined;
    if (member && kept && kept !== "required" && member in track) {
      if (kept === "optional") delete track[member];
      else track[member] = kept.value;
      const what = `the ${TRACK_MEMBER_LABELS[member] ?? member} of the track “${name}” could not be read and`;
      return kept === "optional" ? `${what} was left out` : `${what} fell back to ${shownValue(field, kept.value)}`;
    }
    tracks.splice(index, 1);
    return `the track “${name}” could not be read and was left out`;
  }
  const parts = field.split(".");
  let owner: unknown = file;
  for (const part of parts.slice(0, -1)) owner = isObject(owner) ? owner[part] : undefined;
  const last = parts[parts.length - 1];
  if (!isObject(owner) || !(last in owner)) return undefined;
  const kept = memberDefault(field);
  if (kept && kept !== "optional" && kept !== "required") {
    owner[last] = kept.value;
    return `${settingLabel(field)} could not be read and fell back to ${shownValue(field, kept.value)}`;
  }
  delete owner[last];
  return `${settingLabel(field)} could not be read and was left out`;
}

// Puts back the frame a damaged text lost (the reader refuses a file without it), noting each.
function mendFrame(file: Obj, told: string[]): void {
  if (file.fileType !== PROJECT_FILE_TYPE && file.fileType !== "chordwell-project") file.fileType = PROJECT_FILE_TYPE;
  if (typeof file.version !== "string" || !/^1\.\d+\.\d+$/.test(file.version)) file.version = PROJECT_FORMAT_VERSION;
  const now = new Date().toISOString();
  if (typeof file.name !== "string") file.name = "Untitled Project";
  for (const member of ["createdAt", "savedAt"]) if (typeof file[member] !== "string") file[member] = now;
  if (!isObject(file.project)) {
    file.project = { tempo: 120, tracks: [] };
    told.push("the project's tracks, tempo and key could not be read and were left out");
  }
  const project = file.project as Obj;
  if (!positiveFinite(project.tempo)) {
    project.tempo = 120;
    told.push(`${settingLabel("project.tempo")} could not be read and fell back to ${shownValue("project.tempo", 120)}`);
  }
  const ts = project.timeSignature;
  if (ts !== undefined && !(Array.isArray(ts) && ts.length === 2 && ts.every(positiveFinite))) {
    project.timeSignature = [4, 4];
    told.push(`${settingLabel("project.timeSignature")} could not be read and fell back to 4/4`);
  }
  if (!Array.isArray(project.tracks)) {
    project.tracks = [];
    told.push("the tracks could not be read and were left out");
  }
  const tracks = project.tracks as unknown[];
  for (let i = tracks.length - 1; i >= 0; i--) {
    const t = tracks[i];
    if (!isObject(t) || !Array.isArray(t.notes)) told.push(mendMember(file, `project.tracks[${i}]`) ?? `the track number ${i + 1} was left out`);
  }
  const defaults: [string, () => Obj][] = [
    ["harmonySettings", () => ({ ...defaultHarmonySettings() })],
    ["generationConfig", () => ({ ...defaultGenerationConfig() })],
    ["appState", () => ({ ...defaultAppState() })],
  ];
  for (const [member, fresh] of defaults) {
    if (isObject(file[member])) continue;
    file[member] = fresh();
    told.push(
      member === "harmonySettings"
        ? `the harmony settings could not be read and fell back to the defaults, with the style ${shownValue("harmonySettings.preset", defaultHarmonySettings().preset)}`
        : `${settingLabel(member)} could not be read and fell back to the defaults`,
    );
  }
}

// Reads the text that cwGetState gives back.
export function readHostState(text: string): HostStateReading {
  if (!text.trim()) return { kind: "empty" };
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return { kind: "unreadable", notes: [UNREADABLE] };
  }
  if (!isObject(value)) return { kind: "unreadable", notes: [UNREADABLE] };
  if (Object.keys(value).length === 0) return { kind: "empty" };
  const extras = readExtras(value[EXTRAS_MEMBER]);
  const whole = parseProjectFile(encode(value));
  if (whole.success) return { kind: "restored", data: whole.data, extras, notes: whole.warnings ?? [] };
  // A text that holds no project at all is not the panel's.
  if (!("project" in value) && value.fileType !== PROJECT_FILE_TYPE) return { kind: "unreadable", notes: [UNREADABLE] };

  const file = structuredClone(value);
  const told: string[] = [];
  mendFrame(file, told);
  // Each round mends what the reader refuses first, until nothing is refused; a member is mended
  // once, so the rounds end. Only then is the whole text read, once.
  for (let round = 0; round < 200; round++) {
    const field = firstProblemField(file);
    if (field === undefined) {
      const attempt = parseProjectFile(encode(file));
      if (!attempt.success) break;
      const notice = told.length > 0
        ? `The project the panel kept with the host's session was damaged, and the rest of it was restored: ${told.join("; ")}.`
        : "The project the panel kept with the host's session was damaged; what could be read of it was restored.";
      return { kind: "restored", data: attempt.data, extras, notes: [notice, ...(attempt.warnings ?? [])] };
    }
    const clause = mendMember(file, field);
    if (!clause) break;
    told.push(clause);
  }
  return { kind: "unreadable", notes: [UNREADABLE] };
}

// The first field the reader refuses once the frame is sound.
function firstProblemField(file: Obj): string | undefined {
  return validateProjectFile(file).find((p) => typeof p.field === "string")?.field;
}


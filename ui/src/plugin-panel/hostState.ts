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

// Removes the member a reader's problem names ("harmonySettings.preset", "project.tracks[2].name");
// a problem inside a track leaves the whole track out. Gives what was left out, or nothing when
// the path names nothing that can go.
function leaveOut(file: Obj, field: string): string | undefined {
  const track = /^project\.tracks\[(\d+)\]/.exec(field);
  const project = file.project as Obj;
  if (track) {
    const tracks = project.tracks as unknown[];
    const index = Number(track[1]);
    if (index >= tracks.length) return undefined;
    const [gone] = tracks.splice(index, 1);
    const name = isObject(gone) && typeof gone.name === "string" && gone.name ? gone.name : `number ${index + 1}`;
    return `the track “${name}”`;
  }
  const parts = field.split(".");
  let owner: unknown = file;
  for (const part of parts.slice(0, -1)) owner = isObject(owner) ? owner[part] : undefined;
  const last = parts[parts.length - 1];
  if (!isObject(owner) || !(last in owner)) return undefined;
  delete owner[last];
  return field;
}

// Puts back the frame a damaged text lost (the reader refuses a file without it), noting each.
function mendFrame(file: Obj, left: string[]): void {
  if (file.fileType !== PROJECT_FILE_TYPE && file.fileType !== "chordwell-project") file.fileType = PROJECT_FILE_TYPE;
  if (typeof file.version !== "string" || !/^1\.\d+\.\d+$/.test(file.version)) file.version = PROJECT_FORMAT_VERSION;
  const now = new Date().toISOString();
  if (typeof file.name !== "string") file.name = "Untitled Project";
  for (const member of ["createdAt", "savedAt"]) if (typeof file[member] !== "string") file[member] = now;
  if (!isObject(file.project)) {
    file.project = { tempo: 120, tracks: [] };
    left.push("the project's tracks, tempo and key");
  }
  const project = file.project as Obj;
  if (!positiveFinite(project.tempo)) {
    project.tempo = 120;
    left.push("project.tempo");
  }
  const ts = project.timeSignature;
  if (ts !== undefined && !(Array.isArray(ts) && ts.length === 2 && ts.every(positiveFinite))) {
    delete project.timeSignature;
    left.push("project.timeSignature");
  }
  if (!Array.isArray(project.tracks)) {
    project.tracks = [];
    left.push("project.tracks");
  }
  const tracks = project.tracks as unknown[];
  for (let i = tracks.length - 1; i >= 0; i--) {
    const t = tracks[i];
    if (!isObject(t) || !Array.isArray(t.notes)) left.push(leaveOut(file, `project.tracks[${i}]`)!);
  }
  for (const member of ["harmonySettings", "generationConfig", "appState"]) {
    if (!isObject(file[member])) {
      file[member] = {};
      left.push(member);
    }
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
  const left: string[] = [];
  mendFrame(file, left);
  // Each round leaves out what the reader refuses first, until it reads; a member can go only once.
  for (let round = 0; round < 200; round++) {
    const attempt = parseProjectFile(encode(file));
    if (attempt.success) {
      const notes = [
        left.length > 0
          ? `The project the panel kept with the host's session was damaged: ${listed(left)} could not be read and ${left.length === 1 ? "was" : "were"} left out or set to the defaults.`
          : "The project the panel kept with the host's session was damaged; what could be read of it was restored.",
      ];
      return { kind: "restored", data: attempt.data, extras, notes: [...notes, ...(attempt.warnings ?? [])] };
    }
    const field = firstProblemField(file);
    const gone = field ? leaveOut(file, field) : undefined;
    if (!gone) break;
    left.push(gone);
  }
  return { kind: "unreadable", notes: [UNREADABLE] };
}

// The first field the reader refuses once the frame is sound.
function firstProblemField(file: Obj): string | undefined {
  return validateProjectFile(file).find((p) => typeof p.field === "string")?.field;
}

function listed(items: string[]): string {
  return items.length > 1 ? `${items.slice(0, -1).join(", ")} and ${items[items.length - 1]}` : items[0];
}

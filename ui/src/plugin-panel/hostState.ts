// The panel's project as the plug-in keeps it with the host's session: the text of a project file
// (the writer and reader of File > Save and Open), with where the panel last saved it. Reading
// gives back what reads of an older or damaged text and names what it left out.
import {
  buildProjectFile,
  loadNotices,
  readProjectValue,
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
  // The digest of the live arrangement the plug-in held from the panel then, when known: a panel
  // that opens later tells by it the arrangement it sent itself from one it never sent.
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

function readExtras(v: unknown): PanelExtras {
  const e = isObject(v) ? v : {};
  return {
    projectPath: typeof e.projectPath === "string" && e.projectPath ? e.projectPath : null,
    saved: e.saved === true,
    ...(typeof e.live === "string" ? { live: e.live } : {}),
  };
}

// An older save wrote the project without the file's frame; the panel's text is always its own,
// so the frame is put back without a word beyond the notice that it was damaged.
function mendFrame(file: Obj): boolean {
  let changed = false;
  if (file.fileType !== PROJECT_FILE_TYPE && file.fileType !== "chordwell-project") {
    file.fileType = PROJECT_FILE_TYPE;
    changed = true;
  }
  if (typeof file.version !== "string" || !/^1\.\d+\.\d+$/.test(file.version)) {
    file.version = PROJECT_FORMAT_VERSION;
    changed = true;
  }
  return changed;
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
  // A text that holds no project at all is not the panel's.
  if (!isObject(value.project)) return { kind: "unreadable", notes: [UNREADABLE] };
  const file = { ...value };
  const framed = mendFrame(file);
  const r = readProjectValue(file);
  if (!r.success) return { kind: "unreadable", notes: [UNREADABLE] };
  // A frame put back with nothing else mended is told as damage that names nothing.
  const reading = { ...r, damage: r.damage ?? (framed ? [] : null) };
  const notes = loadNotices(reading, "The project the panel kept with the host's session", "restored");
  return { kind: "restored", data: r.data, extras, notes };
}

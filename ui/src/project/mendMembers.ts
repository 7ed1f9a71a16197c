// Mending a project text's members one by one: a member of the wrong kind takes its default, or
// goes when it may be missing; a track's name is read as text or takes its default, a track's id
// is made anew; only a track whose kind or notes cannot be read goes whole. Each mend gives the
// clause the notice shows, naming tracks as the workspace shows them.
import { defaultAppState, memberDefault } from "./fileMembers";
import { defaultGenerationConfig, defaultHarmonySettings } from "../styles/harmonySettings";
import { styleName } from "../generation/styles";
import { appendAll } from "../music/lists";

type Obj = Record<string, unknown>;
const isObject = (v: unknown): v is Obj => !!v && typeof v === "object" && !Array.isArray(v);
const positiveFinite = (v: unknown) => typeof v === "number" && Number.isFinite(v) && v > 0;

// What a setting is called in the notice, by its path.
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
  if (value === null || value === "") return "none";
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

// Mends the member a reader's problem names ("harmonySettings.preset", "project.tracks[2].name").
// Gives the notice's clause, or nothing when the path names nothing to mend.
export function mendMember(file: Obj, field: string): string | undefined {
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

// Puts back the frame's members inside a project object (its tempo, meter and track list, the
// settings objects), noting each; the name and times take their fallbacks without a word. Answers
// whether anything changed.
export function mendFrame(file: Obj, told: string[], now = new Date()): boolean {
  let changed = false;
  if (typeof file.name !== "string") {
    file.name = "Untitled Project";
    changed = true;
  }
  for (const member of ["createdAt", "savedAt"]) {
    if (typeof file[member] === "string") continue;
    file[member] = now.toISOString();
    changed = true;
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
  const lost: string[] = [];
  for (let i = tracks.length - 1; i >= 0; i--) {
    const t = tracks[i];
    if (isObject(t) && Array.isArray(t.notes)) continue;
    if (isObject(t)) lost.unshift(mendMember(file, `project.tracks[${i}]`)!);
    else {
      tracks.splice(i, 1);
      lost.unshift(`the track number ${i + 1} could not be read and was left out`);
    }
  }
  appendAll(told, lost);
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
  return changed || told.length > 0;
}

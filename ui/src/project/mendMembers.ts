// Mending a project text's members one by one: a member of the wrong kind takes its default, or
// goes when it may be missing; a track's name is read as text or takes its default, a track's id
// is made anew; only a track whose kind or notes cannot be read goes whole. Each mend is noted for
// the notice, naming tracks as the workspace shows them. A file may hold any number of tracks, so
// every step takes the same time for each track whatever their number.
import { defaultAppState, memberDefault } from "./fileMembers";
import { defaultGenerationConfig, defaultHarmonySettings } from "../styles/harmonySettings";
import { styleName } from "../generation/styles";
import { counted, fewNamed } from "./noticeLists";
import { nameInText } from "../text/characters";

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
  if (typeof value === "string") return `“${nameInText(value)}”`;
  return String(value);
}

// What the notice says of the mends, in the order they were made: each setting's clause, and the
// tracks mended alike gathered into one clause that names a few of them ("the mute of the tracks
// “Alto”, “Tenor”, “Bass” and 4 more could not be read and fell back to off").
export class MendNotes {
  private readonly order: (string | TrackGroup)[] = [];
  private readonly groups = new Map<string, TrackGroup>();

  setting(clause: string): void {
    this.order.push(clause);
  }

  // `kind` tells which tracks are mended alike; `say` words the clause for the tracks' list and
  // their number.
  track(kind: string, name: string, say: (tracks: string, count: number) => string): void {
    let group = this.groups.get(kind);
    if (!group) {
      group = { names: [], say };
      this.groups.set(kind, group);
      this.order.push(group);
    }
    group.names.push(name);
  }

  get empty(): boolean {
    return this.order.length === 0;
  }

  clauses(): string[] {
    return this.order.map((o) => (typeof o === "string" ? o : o.say(fewNamed(o.names), o.names.length)));
  }
}

interface TrackGroup {
  names: string[];
  say: (tracks: string, count: number) => string;
}

const quotedName = (name: string) => `“${nameInText(name)}”`;
// "the track “Alto”" or "the tracks “Alto” and “Tenor”".
const theTracks = (tracks: string, count: number) => `the ${count === 1 ? "track" : "tracks"} ${tracks}`;

// One pass of mends over a project's tracks. The tracks that go are taken out together when the
// pass ends (`finish`), so that the paths still to mend keep their places; what the names and new
// ids are made from is gathered once.
export class TrackMends {
  private readonly leaving = new Set<number>();
  private harmonyOrdinals: number[] | undefined;
  private ids: Set<unknown> | undefined;

  constructor(private readonly tracks: unknown[], readonly notes: MendNotes) {}

  // The name a track of its kind and place is given when it has none of its own.
  defaultName(index: number): string {
    const type = typeOf(this.tracks[index]);
    if (type === "melody") return "Melody";
    if (type === "counter") return "Counter Melody";
    if (type === "harmony") {
      if (!this.harmonyOrdinals) {
        let n = 0;
        this.harmonyOrdinals = this.tracks.map((t) => (typeOf(t) === "harmony" ? ++n : n));
      }
      return `Harmony ${this.harmonyOrdinals[index]}`;
    }
    return `Track ${index + 1}`;
  }

  // A track's name as the user sees it: its text, a number or a truth value read as text, else
  // the name of its kind and place.
  shownName(index: number): string {
    const t = this.tracks[index];
    const name = isObject(t) ? t.name : undefined;
    if (typeof name === "string" && name.trim()) return name;
    if ((typeof name === "number" && Number.isFinite(name)) || typeof name === "boolean") return String(name);
    return this.defaultName(index);
  }

  // An id no track holds, from the track's place.
  freshId(index: number): string {
    this.ids ??= new Set(this.tracks.map((t) => (isObject(t) ? t.id : undefined)));
    let id = `track-${index + 1}`;
    for (let n = 2; this.ids.has(id); n++) id = `track-${index + 1}-${n}`;
    this.ids.add(id);
    return id;
  }

  leave(index: number): void {
    this.leaving.add(index);
  }

  // Takes out the tracks that go.
  finish(): void {
    if (this.leaving.size === 0) return;
    let kept = 0;
    for (let i = 0; i < this.tracks.length; i++) if (!this.leaving.has(i)) this.tracks[kept++] = this.tracks[i];
    this.tracks.length = kept;
    this.leaving.clear();
  }
}

const typeOf = (t: unknown) => (isObject(t) ? t.type : undefined);

// Mends the member a reader's problem names ("harmonySettings.preset", "project.tracks[2].name")
// and notes it. False when the path names nothing to mend. A track that goes is taken out when
// the pass of `mends` ends.
export function mendMember(file: Obj, field: string, mends: TrackMends): boolean {
  const notes = mends.notes;
  const project = file.project as Obj;
  const tracks = project.tracks as unknown[];
  const inTrack = /^project\.tracks\[(\d+)\](?:\.(\w+))?$/.exec(field);
  if (inTrack) {
    const index = Number(inTrack[1]);
    const track = tracks[index];
    const member = inTrack[2];
    if (!isObject(track)) return false;
    const name = mends.shownName(index);
    if (member === "name") {
      const given = track.name;
      track.name = name;
      if (typeof given === "number" || typeof given === "boolean") {
        const kind = typeof given === "number" ? "number" : "truth value";
        notes.track(`name as ${kind}`, quotedName(name), (list, n) =>
          n === 1
            ? `the name of the track ${list} was written as a ${kind} and is read as text`
            : `the names of the tracks ${list} were written as ${kind}s and are read as text`,
        );
      } else {
        notes.track("name", quotedName(name), (list, n) =>
          n === 1 ? `the name of a track could not be read and fell back to ${list}` : `the names of ${counted(n)} tracks could not be read and fell back to ${list}`,
        );
      }
      return true;
    }
    if (member === "id") {
      track.id = mends.freshId(index);
      notes.track("id", quotedName(name), (list, n) => `the ${n === 1 ? "identity" : "identities"} of ${theTracks(list, n)} could not be read and ${n === 1 ? "was" : "were"} made anew`);
      return true;
    }
    // A track without an instrument takes the project's, as the reader gives it.
    const appInstrument = isObject(file.appState) && typeof file.appState.selectedInstrument === "string" && file.appState.selectedInstrument;
    const kept = member === "instrument" ? { value: appInstrument || defaultAppState().selectedInstrument } : member ? memberDefault(field) : undefined;
    if (member && kept && kept !== "required" && member in track) {
      if (kept === "optional") delete track[member];
      else track[member] = kept.value;
      const label = TRACK_MEMBER_LABELS[member] ?? member;
      const outcome = kept === "optional" ? "was left out" : `fell back to ${shownValue(field, kept.value)}`;
      notes.track(`${member} ${outcome}`, quotedName(name), (list, n) => `the ${label} of ${theTracks(list, n)} could not be read and ${outcome}`);
      return true;
    }
    mends.leave(index);
    notes.track("track", quotedName(name), (list, n) => `${theTracks(list, n)} could not be read and ${n === 1 ? "was" : "were"} left out`);
    return true;
  }
  const parts = field.split(".");
  let owner: unknown = file;
  for (const part of parts.slice(0, -1)) owner = isObject(owner) ? owner[part] : undefined;
  const last = parts[parts.length - 1];
  if (!isObject(owner) || !(last in owner)) return false;
  const kept = memberDefault(field);
  if (kept && kept !== "optional" && kept !== "required") {
    owner[last] = kept.value;
    notes.setting(`${settingLabel(field)} could not be read and fell back to ${shownValue(field, kept.value)}`);
    return true;
  }
  delete owner[last];
  notes.setting(`${settingLabel(field)} could not be read and was left out`);
  return true;
}

// Puts back the frame's members inside a project object (its tempo, meter and track list, the
// settings objects), noting each; the name and times take their fallbacks without a word. Answers
// whether anything changed.
export function mendFrame(file: Obj, notes: MendNotes, now = new Date()): boolean {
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
    notes.setting(`${settingLabel("project.tempo")} could not be read and fell back to ${shownValue("project.tempo", 120)}`);
  }
  const ts = project.timeSignature;
  if (ts !== undefined && !(Array.isArray(ts) && ts.length === 2 && ts.every(positiveFinite))) {
    project.timeSignature = [4, 4];
    notes.setting(`${settingLabel("project.timeSignature")} could not be read and fell back to 4/4`);
  }
  if (!Array.isArray(project.tracks)) {
    project.tracks = [];
    notes.setting("the tracks could not be read and were left out");
  }
  const tracks = project.tracks as unknown[];
  const mends = new TrackMends(tracks, notes);
  tracks.forEach((t, i) => {
    if (isObject(t) && Array.isArray(t.notes)) return;
    if (isObject(t)) mendMember(file, `project.tracks[${i}]`, mends);
    else {
      mends.leave(i);
      notes.track("track number", counted(i + 1), (list, n) =>
        n === 1 ? `the track number ${list} could not be read and was left out` : `the tracks numbered ${list} could not be read and were left out`,
      );
    }
  });
  mends.finish();
  const defaults: [string, () => Obj][] = [
    ["harmonySettings", () => ({ ...defaultHarmonySettings() })],
    ["generationConfig", () => ({ ...defaultGenerationConfig() })],
    ["appState", () => ({ ...defaultAppState() })],
  ];
  for (const [member, fresh] of defaults) {
    if (isObject(file[member])) continue;
    file[member] = fresh();
    notes.setting(
      member === "harmonySettings"
        ? `the harmony settings could not be read and fell back to the defaults, with the style ${shownValue("harmonySettings.preset", defaultHarmonySettings().preset)}`
        : `${settingLabel(member)} could not be read and fell back to the defaults`,
    );
  }
  return changed || !notes.empty;
}

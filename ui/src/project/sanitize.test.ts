import { buildProjectFile, parseProjectFile, projectFileBytes } from "./projectFile";
import { cutTracksWarning, sanitizeProject } from "./sanitize";
import { MAX_NOTES_PER_TRACK } from "./limits";
import { hostStateText, readHostState } from "../plugin-panel/hostState";
import { recover } from "../autosave/autosave";
import { writeAutosave } from "../autosave/records";
import { projectState } from "./projectStore";
import { defaultGenerationConfig, defaultHarmonySettings } from "../styles/harmonySettings";
import type { Note, Project, Track } from "./types";

const notes = (count: number, pitch = 60): Note[] =>
  Array.from({ length: count }, (_, i) => ({ pitch: pitch + (i % 7), start: (count - 1 - i) * 0.25, duration: 0.25, velocity: 0.8 }));
const track = (id: string, type: Track["type"], name: string, n: Note[]): Track =>
  ({ id, type, name, notes: n, muted: false, solo: false, visible: true, instrument: "violin" });
const project = (tracks: Track[]): Project => ({ tempo: 100, timeSignature: [3, 4], key: null, scale: null, tracks });
const input = (p: Project) => ({ name: "Waltz", project: p, harmonySettings: defaultHarmonySettings(), generationConfig: defaultGenerationConfig(), appState: { selectedInstrument: "flute" } });

// Every way a project text comes in: a file, the plug-in's saved state, the autosave (the session
// backup is read by the same repair). Each gives the project and the notes it tells of.
const readers: [string, (p: Project) => { project: Project; told: string[] }][] = [
  ["a project file", (p) => {
    const r = parseProjectFile(projectFileBytes(buildProjectFile(input(p))));
    if (!r.success) throw new Error(r.error);
    return { project: r.data.project, told: r.warnings ?? [] };
  }],
  ["the plug-in's saved state", (p) => {
    const r = readHostState(hostStateText(input(p), { projectPath: null, saved: false }));
    if (r.kind !== "restored") throw new Error(r.kind);
    return { project: r.data.project, told: r.notes };
  }],
  ["the autosave", (p) => {
    writeAutosave({ project: p, harmonySettings: defaultHarmonySettings(), scaleLockEnabled: false, keySource: "auto", lastDetectedFingerprint: "", keyConfidence: null, selectedInstrument: "flute" });
    expect(recover()).toBe(true);
    return { project: projectState().project, told: [] };
  }],
];

const shape = (p: Project) => p.tracks.map((t) => [t.id, t.type, t.name, t.notes.length]);

describe.each(readers)("what %s opens with", (reader, read) => {
  beforeEach(() => localStorage.clear());

  it.each([
    ["no tracks at all", [], [["melody", "melody", "Melody", 0]]],
    ["only its harmony track", [track("harmony-1", "harmony", "Alto", notes(5))], [["melody", "melody", "Melody", 0], ["harmony-1", "harmony", "Alto", 5]]],
    ["a harmony track whose id is melody", [track("melody", "harmony", "Alto", notes(2))], [["melody-2", "melody", "Melody", 0], ["melody", "harmony", "Alto", 2]]],
  ])("adds an empty melody track to %s and keeps the harmony", (_name, tracks, want) => {
    const r = read(project(tracks));
    expect(shape(r.project)).toEqual(want);
    const melody = r.project.tracks[0];
    expect(melody).toMatchObject({ muted: false, solo: false, visible: true });
    // A file and the plug-in's state give it the file's instrument; the autosave its record's.
    expect(melody.instrument).toBe("flute");
  });

  it("keeps the first 10,000 notes of each long track and says what it left out", () => {
    const r = read(project([track("melody", "melody", "Lead", notes(25_000)), track("harmony-1", "harmony", "Harmony 1", notes(MAX_NOTES_PER_TRACK + 1, 48)), track("harmony-2", "harmony", "Alto", notes(10))]));
    expect(shape(r.project)).toEqual([["melody", "melody", "Lead", 10_000], ["harmony-1", "harmony", "Harmony 1", 10_000], ["harmony-2", "harmony", "Alto", 10]]);
    const kept = r.project.tracks[0].notes;
    expect([kept[0].start, kept[kept.length - 1].start]).toEqual([0, 2499.75]);
    if (reader !== "the autosave") expect(r.told).toContain("A track keeps at most 10,000 notes: the last 15,000 notes of “Lead” and 1 of “Harmony 1” were left out.");
  });
});

describe("the notice of long tracks", () => {
  it.each([
    [[{ name: "Melody", leftOut: 1 }], "A track keeps at most 10,000 notes: the last 1 note of “Melody” was left out."],
    [[{ name: "", leftOut: 2500 }], "A track keeps at most 10,000 notes: the last 2,500 notes of a track without a name were left out."],
    [[{ name: "A", leftOut: 3 }, { name: "B", leftOut: 1 }, { name: "C", leftOut: 2 }], "A track keeps at most 10,000 notes: the last 3 notes of “A”, 1 of “B” and 2 of “C” were left out."],
    [[{ name: "A", leftOut: 3 }, { name: "B", leftOut: 1 }, { name: "C", leftOut: 2 }, { name: "D", leftOut: 5 }], "A track keeps at most 10,000 notes: the last 3 notes of “A”, 1 of “B”, 2 of “C” and 5 of 1 more track were left out."],
    [Array.from({ length: 20000 }, (_, i) => ({ name: `H${i}`, leftOut: 2 })), "A track keeps at most 10,000 notes: the last 2 notes of “H0”, 2 of “H1”, 2 of “H2” and 39,994 of 19,997 more tracks were left out."],
  ])("reads %j as %j", (cut, text) => expect(cutTracksWarning(cut)).toBe(text));

  it("leaves a project of short tracks as it is", () => {
    const r = sanitizeProject(project([track("melody", "melody", "Melody", notes(MAX_NOTES_PER_TRACK))]));
    expect([r.cutTracks, r.project.tracks.length, r.project.tracks[0].notes.length]).toEqual([[], 1, MAX_NOTES_PER_TRACK]);
  });
});

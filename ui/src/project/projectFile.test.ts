import { buildProjectFile, parseProjectFile, projectFileBytes, projectFileName } from "./projectFile";
import { defaultGenerationConfig, defaultHarmonySettings } from "../styles/harmonySettings";
import type { Project } from "./types";

const project: Project = {
  tempo: 96,
  timeSignature: [3, 4],
  key: "D",
  scale: "minor",
  tracks: [
    { id: "melody", type: "melody", name: "Melody", muted: false, solo: false, visible: true, instrument: "flute", notes: [{ pitch: 62, start: 0, duration: 1, velocity: 0.8 }, { pitch: 65, start: 1, duration: 0.5, velocity: 0.6, articulation: "staccato" }] },
  ],
  loopRangeBeats: { start: 0, end: 4 },
};

function file(change: (f: Record<string, any>) => void = () => {}): Uint8Array {
  const f = JSON.parse(JSON.stringify(buildProjectFile({ name: "Song", project, harmonySettings: defaultHarmonySettings(), generationConfig: defaultGenerationConfig(), appState: { keySource: "manual", selectedInstrument: "flute" } })));
  change(f);
  return new TextEncoder().encode(JSON.stringify(f));
}

const text = (t: string) => new TextEncoder().encode(t);

describe("project file", () => {
  it("a file written by this version opens without warnings and gives back the same project", () => {
    const built = buildProjectFile({ name: "Song", project, harmonySettings: defaultHarmonySettings(), generationConfig: defaultGenerationConfig(), appState: { keySource: "manual", keyConfidence: 0.5 } });
    expect(Object.keys(built)).toEqual(["version", "fileType", "name", "createdAt", "savedAt", "project", "harmonySettings", "generationConfig", "appState"]);
    expect(built.createdAt).toBe(built.savedAt);
    const r = parseProjectFile(projectFileBytes(built));
    expect(r.success).toBe(true);
    if (!r.success) return;
    expect(r.warnings).toBeUndefined();
    expect(r.data.project).toEqual(project);
    expect(r.data.harmonySettings).toEqual(defaultHarmonySettings());
    expect(r.data.appState).toEqual({ scaleLockEnabled: false, keySource: "manual", lastDetectedFingerprint: "", keyConfidence: 0.5, selectedInstrument: "piano" });
  });

  it("writes two-space JSON and keeps an existing creation time", () => {
    const built = buildProjectFile({ name: "x", project, harmonySettings: defaultHarmonySettings(), generationConfig: defaultGenerationConfig(), appState: {}, existingCreatedAt: "2020-01-01T00:00:00.000Z" }, new Date("2024-05-01T10:00:00Z"));
    expect(built.createdAt).toBe("2020-01-01T00:00:00.000Z");
    expect(built.savedAt).toBe("2024-05-01T10:00:00.000Z");
    expect(new TextDecoder().decode(projectFileBytes(built)).split("\n")[1]).toBe('  "version": "1.0.0",');
  });

  const refusals: [string, Uint8Array, string][] = [
    ["the text null", text("null"), "Failed to parse project file."],
    ["an unfinished object", text("{"), "The project file is corrupted and couldn't be read."],
    ["bytes that are not UTF-8", new Uint8Array([0x7b, 0xff, 0xfe, 0x7d]), "The project file is corrupted and couldn't be read."],
    ["a list", text("[1]"), "The project file contains invalid data."],
    ["another file type", file((f) => (f.fileType = "other")), "This file doesn't appear to be a Lumivox project."],
    ["no version", file((f) => delete f.version), "The project file is invalid (missing version)."],
    ["a newer major version", file((f) => (f.version = "2.0.0")), "This project requires Lumivox version 2.0.0 or later. Please update the app to open this file."],
    ["no name and no app state (the first record decides)", file((f) => { delete f.name; delete f.appState; }), "The project file is incomplete (missing name)."],
    ["tempo 0", file((f) => (f.project.tempo = 0)), "The project file contains invalid data."],
    ["a meter of one number", file((f) => (f.project.timeSignature = [4])), "The project file contains invalid data."],
    ["a track without notes", file((f) => delete f.project.tracks[0].notes), "The project file contains invalid data."],
    ["no project", file((f) => delete f.project), "The project file is incomplete (missing project)."],
    ["no generation config", file((f) => delete f.generationConfig), "The project file is incomplete (missing generationConfig)."],
  ];
  it.each(refusals)("refuses %s", (_name, bytes, message) => {
    expect(parseProjectFile(bytes)).toEqual({ success: false, error: message });
  });

  const versions: [string, string[] | undefined][] = [
    ["1.2.0", ["Project was created with version 1.2.0. Some settings may have been updated."]],
    ["1.0.1", ["Project was created with version 1.0.1. Some settings may have been updated."]],
    ["0.9.0", undefined],
    ["beta", undefined],
  ];
  it.each(versions)("version %s opens", (version, warnings) => {
    const r = parseProjectFile(file((f) => (f.version = version)));
    expect(r.success && r.warnings).toEqual(warnings ?? undefined);
  });

  it("opens the older type marker", () => {
    expect(parseProjectFile(file((f) => (f.fileType = "chordwell-project"))).success).toBe(true);
  });

  it("repairs notes: drops bad timing, keeps a note without velocity at 0.8 with a warning, fills instruments", () => {
    const r = parseProjectFile(
      file((f) => {
        f.appState = {};
        delete f.project.tracks[0].instrument;
        f.project.tracks[0].notes = [
          { pitch: 60, start: -1, duration: 1, velocity: 1 },
          { pitch: 60, start: -2, duration: 1, velocity: 1 },
          { pitch: 64, start: 2, duration: 1 },
          { pitch: 62, start: 0, duration: 1, velocity: 1.5 },
        ];
      }),
    );
    expect(r.success).toBe(true);
    if (!r.success) return;
    expect(r.warnings).toEqual(["Skipped 2 notes with invalid pitch or timing.", "1 note had no velocity and was given the default of 0.8."]);
    expect(r.data.project.tracks[0].instrument).toBe("piano");
    expect(r.data.project.tracks[0].notes).toEqual([{ pitch: 62, start: 0, duration: 1, velocity: 1 }, { pitch: 64, start: 2, duration: 1, velocity: 0.8 }]);
    expect(r.data.droppedNoteCount).toBe(2);
  });

  it.each([
    ["My Song", "My Song.lvx"],
    ["a<b>:c", "a b c.lvx"],
    ["con", "con project.lvx"],
    ["...", "Untitled Project.lvx"],
    ["  Untitled Project ", "Untitled Project.lvx"],
    ["x".repeat(100), `${"x".repeat(60)}.lvx`],
    ["tabs\tand\nlines. ", "tabs and lines.lvx"],
  ])("proposes %j as %j", (name, expected) => {
    expect(projectFileName(name)).toBe(expected);
  });
});

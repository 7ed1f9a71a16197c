import { buildProjectFile, parseProjectFile, projectFileBytes, projectFileName, type LoadedProject } from "./projectFile";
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
    ["a newer major version a megabyte long, named cut", file((f) => (f.version = "2" + "0".repeat(1 << 20) + ".0.0")),
      `This project requires Lumivox version 2${"0".repeat(62)}… or later. Please update the app to open this file.`],
    ["no project", file((f) => delete f.project), "The project file is incomplete (missing project)."],
    ["a project that is a list", file((f) => (f.project = [f.project])), "The project file is incomplete (missing project)."],
    ["lists nested past what a save writes", file((f) => (f.project.tracks[0].deep = JSON.parse("[".repeat(200) + "]".repeat(200)))),
      "The project file contains invalid data: its lists and objects nest 128 levels deep or more, and Lumivox reads at most 127."],
  ];
  it.each(refusals)("refuses %s", (_name, bytes, message) => {
    expect(parseProjectFile(bytes)).toEqual({ success: false, error: message });
  });

  // A field of the wrong kind costs itself, never the track or the file around it: the file opens
  // with its notes, and the notice names the track as the workspace shows it and what a setting
  // fell back to.
  const harmony = (f: Record<string, any>) => ({ ...f.project.tracks[0], id: "harmony-1", type: "harmony", name: "Harmony 1" });
  const fieldMends: [string, (f: Record<string, any>) => void, string, (d: LoadedProject) => unknown, unknown][] = [
    ["a track name written as a number", (f) => f.project.tracks.push({ ...harmony(f), name: 42 }),
      "the name of the track “42” was written as a number and is read as text", (d) => d.project.tracks.map((t) => [t.name, t.notes.length]), [["Melody", 2], ["42", 2]]],
    ["a track name that is a list", (f) => f.project.tracks.push({ ...harmony(f), name: ["Alto"] }),
      "the name of a track could not be read and fell back to “Harmony 1”", (d) => d.project.tracks.map((t) => [t.name, t.notes.length]), [["Melody", 2], ["Harmony 1", 2]]],
    ["a track without an id", (f) => delete f.project.tracks[0].id,
      "the identity of the track “Melody” could not be read and was made anew", (d) => d.project.tracks.map((t) => [t.id, t.notes.length]), [["track-1", 2]]],
    ["two tracks with one id", (f) => f.project.tracks.push({ ...harmony(f), id: "melody" }),
      "the identity of the track “Harmony 1” could not be read and was made anew", (d) => d.project.tracks.map((t) => t.id), ["melody", "track-2"]],
    ["a mute switch that is a text", (f) => f.project.tracks.push({ ...harmony(f), muted: "no" }),
      "the mute of the track “Harmony 1” could not be read and fell back to off", (d) => d.project.tracks.map((t) => [t.muted, t.notes.length]), [[false, 2], [false, 2]]],
    // A name that would turn the words after it around is set apart from them.
    ["a mute switch that is a text, on a track named with a right-to-left override", (f) => f.project.tracks.push({ ...harmony(f), name: "Alto \u202eevil", muted: "no" }),
      "the mute of the track “\u2068Alto \u202eevil\u2069” could not be read and fell back to off", (d) => d.project.tracks.map((t) => t.name), ["Melody", "Alto \u202eevil"]],
    ["chord segments without pitch classes", (f) => (f.project.tracks[0].chordTimeline = [{ startBeat: 0, endBeat: 4, rootPitchClass: 0, quality: "maj" }]),
      "the chord timeline of the track “Melody” could not be read and was left out", (d) => "chordTimeline" in d.project.tracks[0], false],
    ["a track of type drums, the only one that goes whole", (f) => f.project.tracks.push({ ...harmony(f), type: "drums" }),
      "the track “Harmony 1” could not be read and was left out", (d) => d.project.tracks.map((t) => t.name), ["Melody"]],
    ["a track without notes", (f) => f.project.tracks.push({ ...harmony(f), notes: undefined }),
      "the track “Harmony 1” could not be read and was left out", (d) => d.project.tracks.map((t) => t.name), ["Melody"]],
    ["a track that is no object", (f) => f.project.tracks.push(null),
      "the track number 2 could not be read and was left out", (d) => d.project.tracks.map((t) => t.name), ["Melody"]],
    ["tempo 0", (f) => (f.project.tempo = 0), "the tempo could not be read and fell back to 120 BPM", (d) => d.project.tempo, 120],
    ["a tempo written as a text", (f) => (f.project.tempo = "96"), "the tempo could not be read and fell back to 120 BPM", (d) => d.project.tempo, 120],
    ["a meter of one number", (f) => (f.project.timeSignature = [4]), "the time signature could not be read and fell back to 4/4", (d) => d.project.timeSignature, [4, 4]],
    ["a meter of 7/6", (f) => (f.project.timeSignature = [7, 6]), "the time signature could not be read and fell back to 4/4", (d) => d.project.timeSignature, [4, 4]],
    ["a key that names no note", (f) => (f.project.key = "H"), "the key could not be read and fell back to none", (d) => d.project.key, null],
    ["a scale of another kind", (f) => (f.project.scale = 7), "the scale could not be read and fell back to none", (d) => d.project.scale, null],
    ["a style written as a number", (f) => (f.harmonySettings.preset = 3),
      "the style could not be read and fell back to “Classic Harmony (Thirds)”", (d) => d.harmonySettings.preset, "simple-harmony-3rds"],
    ["a style this version does not know", (f) => { f.harmonySettings.preset = "polka"; f.harmonySettings.voices = 3; },
      "the style could not be read and fell back to “Classic Harmony (Thirds)”", (d) => [d.harmonySettings.preset, d.harmonySettings.voices], ["simple-harmony-3rds", 3]],
    ["voices 2.5", (f) => (f.harmonySettings.voices = 2.5), "the number of voices could not be read and fell back to 1", (d) => d.harmonySettings.voices, 1],
    ["a placement of sideways", (f) => (f.harmonySettings.placement = "sideways"), "the placement could not be read and fell back to “below”", (d) => d.harmonySettings.placement, "below"],
    ["a shaping list in place of its record", (f) => (f.harmonySettings.advancedShaping = { presetSpecific: [], shared: { spread: 0.5 } }),
      "the setting “presetSpecific” could not be read and was left out", (d) => d.harmonySettings.advancedShaping, { shared: { spread: 0.5 } }],
    ["no harmony settings", (f) => delete f.harmonySettings,
      "the harmony settings could not be read and fell back to the defaults, with the style “Classic Harmony (Thirds)”", (d) => d.harmonySettings, defaultHarmonySettings()],
    ["a scale lock of yes", (f) => (f.appState.scaleLockEnabled = "yes"), "the scale lock could not be read and fell back to off", (d) => d.appState.scaleLockEnabled, false],
    ["a key source of 5", (f) => (f.appState.keySource = 5), "where the key comes from could not be read and fell back to “auto”", (d) => d.appState.keySource, "auto"],
    ["a key confidence of 2", (f) => (f.appState.keyConfidence = 2), "how sure the key detection was could not be read and fell back to none", (d) => d.appState.keyConfidence, null],
    ["an empty instrument", (f) => (f.appState.selectedInstrument = ""), "the instrument could not be read and fell back to “piano”", (d) => d.appState.selectedInstrument, "piano"],
    ["no generation config", (f) => delete f.generationConfig, "the generation settings could not be read and fell back to the defaults", (d) => d.generationConfig, defaultGenerationConfig()],
    ["no name and no app state", (f) => { delete f.name; delete f.appState; },
      "the key and instrument settings could not be read and fell back to the defaults", (d) => [d.name, d.appState.keySource], ["Untitled Project", "auto"]],
  ];
  it.each(fieldMends)("opens a file with %s, mending that alone and saying so", (_name, change, clause, read, want) => {
    const r = parseProjectFile(file(change));
    if (!r.success) throw new Error(r.error);
    expect(r.warnings?.[0]).toBe(`The file was damaged, and the rest of it was opened: ${clause}.`);
    expect(read(r.data)).toEqual(want);
    // The mended project saves and reopens as it is, without a word.
    const again = parseProjectFile(projectFileBytes(buildProjectFile({ ...r.data, existingCreatedAt: r.data.createdAt })));
    expect(again).toEqual({ success: true, data: r.data });
  });

  it("mends every faulty field of a file at once, naming each in the order it reads them", () => {
    const r = parseProjectFile(file((f) => {
      f.project.tempo = null;
      f.project.tracks.push({ ...harmony(f), id: "melody", name: 7, solo: 1 }, { ...harmony(f), id: "h2", name: "Tenor", type: "bass" });
      f.harmonySettings.preset = false;
    }));
    if (!r.success) throw new Error(r.error);
    expect(r.data.project.tracks.map((t) => [t.id, t.name, t.solo, t.notes.length])).toEqual([["melody", "Melody", false, 2], ["track-2", "7", false, 2]]);
    expect(r.warnings?.[0]).toBe(
      "The file was damaged, and the rest of it was opened: the tempo could not be read and fell back to 120 BPM; " +
        "the name of the track “7” was written as a number and is read as text; the solo of the track “7” could not be read and fell back to off; " +
        "the identity of the track “7” could not be read and was made anew; the track “Tenor” could not be read and was left out; " +
        "the style could not be read and fell back to “Classic Harmony (Thirds)”.",
    );
  });

  // Every notice a load can give, in the order it is told: what was left out of the notes first,
  // then what was mended, then what was filled in, and the version last.
  const damaged = (clauses: string) => `The file was damaged, and the rest of it was opened: ${clauses}.`;
  const melodyOf = (count: number, start: (i: number) => unknown = (i) => i) =>
    Array.from({ length: count }, (_, i) => ({ pitch: 60 + (i % 12), start: start(i), duration: 1, velocity: 0.8 }));
  const loads: [string, (f: Record<string, any>) => void, string[]][] = [
    ["a bad key and 100 of 130 notes whose start is text", (f) => {
      f.project.key = "H";
      f.project.tracks[0].notes = melodyOf(130, (i) => (i < 100 ? `${i}` : i));
    }, ["Skipped 100 notes with invalid pitch or timing.", damaged("the key could not be read and fell back to none")]],
    ["a bad mute and a 12,000-note melody", (f) => {
      f.project.tracks[0].muted = "no";
      f.project.tracks[0].notes = melodyOf(12000);
    }, ["A track keeps at most 10,000 notes: the last 2,000 notes of “Melody” were left out.", damaged("the mute of the track “Melody” could not be read and fell back to off")]],
    ["a bad pitch, a negative start and the tempo fast", (f) => {
      f.project.tempo = "fast";
      f.project.tracks[0].notes.push({ pitch: 200, start: 2, duration: 1, velocity: 0.8 }, { pitch: 60, start: -1, duration: 1, velocity: 0.8 });
    }, ["Skipped 2 notes with invalid pitch or timing.", damaged("the tempo could not be read and fell back to 120 BPM")]],
    ["a melody track that cannot be read", (f) => (f.project.tracks[0].type = "lead"),
      [damaged("the track “Melody” could not be read and was left out"), "With no melody track to read, the project opens with an empty one."]],
    ["only harmony", (f) => (f.project.tracks[0].type = "harmony"), ["With no melody track to read, the project opens with an empty one."]],
    ["every fault at once", (f) => {
      f.version = "1.3.0";
      f.project.tempo = 5000;
      f.project.key = 12;
      delete f.project.scale;
      f.project.tracks[0].type = "harmony";
      f.project.tracks[0].notes = [...melodyOf(10001), { pitch: 60, start: 0, duration: 1 }, { pitch: 60.5, start: 0, duration: 1, velocity: 0.8 }];
    }, [
      "Skipped 1 note with invalid pitch or timing.",
      "A track keeps at most 10,000 notes: the last 2 notes of “Melody” were left out.",
      damaged("the key could not be read and fell back to none"),
      "With no melody track to read, the project opens with an empty one.",
      "The file held values out of range in project.tempo; Lumivox brought them into range or left them out.",
      "1 note had no velocity and was given the default of 0.8.",
      "The file lacked project.scale; Lumivox used the defaults.",
      "Project was created with version 1.3.0. Some settings may have been updated.",
    ]],
  ];
  it.each(loads)("opens a file with %s, telling what it left out first", (_name, change, warnings) => {
    const r = parseProjectFile(file(change));
    if (!r.success) throw new Error(r.error);
    expect(r.warnings).toEqual(warnings);
  });

  // However many tracks a fault touches, the notice names a few and counts the rest, and opening
  // takes time in step with the tracks (the benchmark measures it).
  const many = (count: number, track: (i: number) => unknown) => (f: Record<string, any>) =>
    (f.project.tracks = [f.project.tracks[0], ...Array.from({ length: count }, (_, i) => track(i))]);
  const harmonyTrack = (f: Record<string, any>, i: number, change: Record<string, unknown> = {}) =>
    ({ ...f.project.tracks[0], id: `h${i}`, type: "harmony", name: `Harmony ${i + 1}`, ...change });
  const crowds: [string, (f: Record<string, any>) => void, string, number][] = [
    ["5,000 tracks sharing the melody's id", (f) => many(5000, (i) => harmonyTrack(f, i, { id: "melody" }))(f),
      "the identities of the tracks “Harmony 1”, “Harmony 2”, “Harmony 3” and 4,997 more could not be read and were made anew", 5001],
    ["5,000 tracks muted with a text", (f) => many(5000, (i) => harmonyTrack(f, i, { muted: "yes" }))(f),
      "the mute of the tracks “Harmony 1”, “Harmony 2”, “Harmony 3” and 4,997 more could not be read and fell back to off", 5001],
    ["two tracks named with numbers", (f) => many(2, (i) => harmonyTrack(f, i, { name: i + 7 }))(f),
      "the names of the tracks “7” and “8” were written as numbers and are read as text", 3],
    ["four tracks named with lists", (f) => many(4, (i) => harmonyTrack(f, i, { name: [] }))(f),
      "the names of 4 tracks could not be read and fell back to “Harmony 1”, “Harmony 2”, “Harmony 3” and 1 more", 5],
    ["5,000 tracks of a kind it does not know", (f) => many(5000, (i) => harmonyTrack(f, i, { type: "drums" }))(f),
      "the tracks “Harmony 1”, “Harmony 2”, “Harmony 3” and 4,997 more could not be read and were left out", 1],
    ["5,000 tracks without notes", (f) => many(5000, (i) => harmonyTrack(f, i, { notes: null }))(f),
      "the tracks “Harmony 1”, “Harmony 2”, “Harmony 3” and 4,997 more could not be read and were left out", 1],
    ["5,000 tracks that are numbers", (f) => many(5000, () => 0)(f),
      "the tracks numbered 2, 3, 4 and 4,997 more could not be read and were left out", 1],
  ];
  it.each(crowds)("opens a file with %s, naming three in the notice", (_name, change, clause, tracks) => {
    const r = parseProjectFile(file(change));
    if (!r.success) throw new Error(r.error);
    expect([r.warnings, r.data.project.tracks.length]).toEqual([[damaged(clause)], tracks]);
    expect(new Set(r.data.project.tracks.map((t) => t.id)).size).toBe(tracks);
  });

  it("fills in the members that have defaults, with one notice naming them", () => {
    const r = parseProjectFile(
      file((f) => {
        delete f.project.timeSignature;
        delete f.project.key;
        delete f.project.scale;
        delete f.project.tracks[0].muted;
        delete f.project.tracks[0].solo;
        delete f.harmonySettings.voices;
        f.appState = { keySource: "manual" };
      }),
    );
    expect(r.success).toBe(true);
    if (!r.success) return;
    expect(r.warnings).toEqual([
      "The file lacked project.timeSignature, project.key, project.scale and 7 more; Lumivox used the defaults.",
    ]);
    expect(r.data.project).toMatchObject({ timeSignature: [4, 4], key: null, scale: null });
    expect(r.data.project.tracks[0]).toMatchObject({ muted: false, solo: false });
    expect(r.data.harmonySettings.voices).toBe(1);
    expect(r.data.appState).toEqual({ scaleLockEnabled: false, keySource: "manual", lastDetectedFingerprint: "", keyConfidence: null, selectedInstrument: "piano" });
    const one = parseProjectFile(file((f) => delete f.project.timeSignature));
    expect(one.success && one.warnings).toEqual(["The file lacked project.timeSignature; Lumivox used the defaults."]);
  });

  it("drops notes whose pitch is a fraction or whose end is beyond any number", () => {
    const r = parseProjectFile(
      file((f) => (f.project.tracks[0].notes = [
        { pitch: 60.5, start: 0, duration: 1, velocity: 0.8 },
        { pitch: 60, start: 1e308, duration: 1e308, velocity: 0.8 },
        { pitch: 62, start: 2, duration: 1, velocity: 0.8 },
      ])),
    );
    expect(r.success && r.warnings).toEqual(["Skipped 2 notes with invalid pitch or timing."]);
    expect(r.success && r.data.project.tracks[0].notes).toEqual([{ pitch: 62, start: 2, duration: 1, velocity: 0.8 }]);
  });

  // Nested lists, `levels` deep.
  const nested = (levels: number): unknown => {
    let v: unknown = [];
    for (let i = 1; i < levels; i++) v = [v];
    return v;
  };
  const outOfRange = (fields: string) => `The file held values out of range in ${fields}; Lumivox brought them into range or left them out.`;
  const timeline = (segments: unknown[]) => (f: Record<string, any>) => (f.project.tracks[0].chordTimeline = segments);
  const chord = (startBeat: number, endBeat: number, rootPitchClass: number, pitchClasses: number[]) => ({ startBeat, endBeat, rootPitchClass, quality: "major", pitchClasses });
  const notes = (...starts: number[]) => (f: Record<string, any>) => (f.project.tracks[0].notes = starts.map((start) => ({ pitch: 62, start, duration: 1, velocity: 0.8 })));
  const mends: { name: string; change: (f: Record<string, any>) => void; read: (d: LoadedProject) => unknown; want: unknown; warnings: string[] }[] = [
    { name: "tempo 1e-300 becomes 20", change: (f) => (f.project.tempo = 1e-300), read: (d) => d.project.tempo, want: 20, warnings: [outOfRange("project.tempo")] },
    { name: "tempo 5000 becomes 300", change: (f) => (f.project.tempo = 5000), read: (d) => d.project.tempo, want: 300, warnings: [outOfRange("project.tempo")] },
    { name: "tempo 1e308 becomes 300", change: (f) => (f.project.tempo = 1e308), read: (d) => d.project.tempo, want: 300, warnings: [outOfRange("project.tempo")] },
    {
      name: "pitch classes 1e9, -5 and 0.5 become 4 and 7",
      change: timeline([chord(0, 4, 0, [1e9, -5, 0.5])]),
      read: (d) => d.project.tracks[0].chordTimeline,
      want: [chord(0, 4, 0, [4, 7])],
      warnings: [outOfRange("project.tracks[0].chordTimeline")],
    },
    {
      name: "a segment that ends before it starts, or has no pitch class left, is dropped",
      change: timeline([chord(4, 2, 0, [0, 4, 7]), chord(0, 4, 7, [0.5]), chord(4, 8, 5, [5, 9, 0])]),
      read: (d) => d.project.tracks[0].chordTimeline,
      want: [chord(4, 8, 5, [5, 9, 0])],
      warnings: [outOfRange("project.tracks[0].chordTimeline")],
    },
    {
      name: "a loop ending at beat 1e308 is removed",
      change: (f) => (f.project.loopRangeBeats = { start: 0, end: 1e308 }),
      read: (d) => d.project.loopRangeBeats,
      want: undefined,
      warnings: [outOfRange("project.loopRangeBeats")],
    },
    {
      name: "notes at beats 1e6 and 1e300 are skipped",
      change: notes(0, 1e6, 1e300),
      read: (d) => d.project.tracks[0].notes.map((n) => n.start),
      want: [0],
      warnings: ["Skipped 2 notes with invalid pitch or timing."],
    },
    { name: "a note ending at beat 100,000 is kept", change: notes(99999), read: (d) => d.project.tracks[0].notes.map((n) => n.start), want: [99999], warnings: [] },
    {
      name: "lists nested 127 levels deep in all open",
      change: (f) => (f.generationConfig.extra = nested(125)),
      read: (d) => (d.generationConfig as unknown as Record<string, unknown>).extra,
      want: nested(125),
      warnings: [],
    },
  ];
  it.each(mends)("$name, with a notice, and saves and opens again unchanged", ({ change, read, want, warnings }) => {
    const r = parseProjectFile(file(change));
    if (!r.success) throw new Error(r.error);
    expect([read(r.data), r.warnings ?? []]).toEqual([want, warnings]);
    const again = parseProjectFile(projectFileBytes(buildProjectFile({ ...r.data, existingCreatedAt: r.data.createdAt })));
    expect(again.success && [again.data.project, again.data.generationConfig, again.warnings]).toEqual([r.data.project, r.data.generationConfig, undefined]);
  });

  it.each([128, 5000])("refuses lists nested %i levels deep in all, with the reason", (levels) => {
    // Written as text: the JSON writer itself cannot go that deep.
    const text = new TextDecoder().decode(file((f) => (f.generationConfig.extra = "deep"))).replace('"deep"', "[".repeat(levels - 2) + "]".repeat(levels - 2));
    expect(parseProjectFile(new TextEncoder().encode(text))).toEqual({
      success: false,
      error: "The project file contains invalid data: its lists and objects nest 128 levels deep or more, and Lumivox reads at most 127.",
    });
  });

  const versions: [string, string[] | undefined][] = [
    ["1.2.0", ["Project was created with version 1.2.0. Some settings may have been updated."]],
    ["1.0.1", ["Project was created with version 1.0.1. Some settings may have been updated."]],
    ["0.9.0", undefined],
    ["beta", undefined],
    // A notice gives a version from the file as it gives a name: cut after 63 characters.
    [`1.0.${"0".repeat(1 << 20)}1`, [`Project was created with version 1.0.${"0".repeat(59)}…. Some settings may have been updated.`]],
  ];
  it.each(versions.map(([v, w]) => [v.slice(0, 12), v, w] as const))("version %s opens", (_shown, version, warnings) => {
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
    expect(r.warnings).toEqual([
      "Skipped 2 notes with invalid pitch or timing.",
      "1 note had no velocity and was given the default of 0.8.",
      "The file lacked appState.scaleLockEnabled, appState.keySource, appState.lastDetectedFingerprint and 2 more; Lumivox used the defaults.",
    ]);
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

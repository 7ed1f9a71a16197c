import { readAutosave, readSessionBackup, readStoredProject, timeAgo, writeAutosave, AUTOSAVE_KEY, SESSION_KEY } from "./records";
import { addRecentProject, recentProjectLabels, recentProjects, resetRecentProjectsForTests, RECENT_KEY } from "./recentProjects";
import { recover, saveNow, useAutosaveStatus } from "./autosave";
import { projectState } from "../project/projectStore";
import { defaultHarmonySettings } from "../styles/harmonySettings";

beforeEach(() => {
  localStorage.clear();
  resetRecentProjectsForTests();
  projectState().resetSession();
});

const emptyProject = () => ({ tempo: 120, timeSignature: [4, 4] as [number, number], key: null, scale: null, tracks: [] });

describe("autosave records", () => {
  it.each([
    [30, "just now"],
    [90, "1 minute ago"],
    [150, "2 minutes ago"],
    [2 * 3600 + 5, "2 hours ago"],
    [3600, "1 hour ago"],
  ])("%i seconds after a save reads %j", (seconds, text) => {
    const then = new Date("2024-01-01T10:00:00Z");
    expect(timeAgo(then, new Date(then.getTime() + seconds * 1000))).toBe(text);
  });

  it("ignores a record of another version", () => {
    localStorage.setItem(AUTOSAVE_KEY, JSON.stringify({ version: 2, project: emptyProject() }));
    expect(readAutosave()).toBeUndefined();
  });

  it("recovers without a damaged note and counts it", () => {
    writeAutosave({
      project: { ...emptyProject(), tracks: [{ id: "melody", type: "melody", name: "Melody", muted: false, solo: false, instrument: "piano", notes: [{ pitch: 60, start: -1, duration: 1, velocity: 1 }, { pitch: 62, start: 0, duration: 1, velocity: 1 }] }] },
      harmonySettings: defaultHarmonySettings(),
      scaleLockEnabled: false,
      keySource: "auto",
      lastDetectedFingerprint: "",
      keyConfidence: null,
    });
    expect(recover()).toBe(true);
    expect(projectState().project.tracks[0].notes.map((n) => n.pitch)).toEqual([62]);
    expect(useAutosaveStatus.getState().recoveryDroppedNoteCount).toBe(1);
  });

  // The autosave and the session backup are read by the project file's rules: a field of the
  // wrong kind costs only itself, and the recovery says what it mended.
  const melody = (notes: number) => ({ id: "melody", type: "melody", name: "Melody", muted: false, solo: false, instrument: "piano",
    notes: Array.from({ length: notes }, (_, i) => ({ pitch: 60 + (i % 7), start: i, duration: 1, velocity: 0.8 })) });
  const stored = (change: (r: Record<string, any>) => void) => {
    const r: Record<string, any> = { project: { ...emptyProject(), tracks: [melody(3), { ...melody(5), id: "h1", type: "harmony", name: "Alto" }] },
      harmonySettings: defaultHarmonySettings(), scaleLockEnabled: true, keySource: "manual", lastDetectedFingerprint: "", keyConfidence: null };
    change(r);
    return r;
  };
  it.each([
    ["a track name written as a number", (r: Record<string, any>) => (r.project.tracks[1].name = 42), (s: ReturnType<typeof projectState>) => s.project.tracks.map((t) => [t.name, t.notes.length]),
      [["Melody", 3], ["42", 5]], "the name of the track “42” was written as a number and is read as text"],
    ["a style written as a number", (r: Record<string, any>) => (r.harmonySettings.preset = 3), (s: ReturnType<typeof projectState>) => s.harmonySettings.preset,
      "simple-harmony-3rds", "the style could not be read and fell back to “Classic Harmony (Thirds)”"],
    ["a key source written as detected", (r: Record<string, any>) => (r.keySource = "detected"), (s: ReturnType<typeof projectState>) => [s.keySource, s.scaleLockEnabled],
      ["auto", true], "where the key comes from could not be read and fell back to “auto”"],
    ["a tempo written as a text", (r: Record<string, any>) => (r.project.tempo = "96"), (s: ReturnType<typeof projectState>) => [s.project.tempo, s.project.tracks[1].notes.length],
      [120, 5], "the tempo could not be read and fell back to 120 BPM"],
  ])("recovers an autosave with %s, mending that alone", (_n, change, read, want, clause) => {
    localStorage.setItem(AUTOSAVE_KEY, JSON.stringify({ version: 1, savedAt: "x", ...stored(change) }));
    expect(recover()).toBe(true);
    expect(read(projectState())).toEqual(want);
    expect(useAutosaveStatus.getState().recoveryNotices).toEqual([`The autosave was damaged, and the rest of it was recovered: ${clause}.`]);
  });

  it("reads a session backup by the same rules, and an undamaged one without a word", () => {
    const backup = { schemaVersion: 1, savedAt: "x", projectName: "n", currentProjectPath: null, ...stored((r) => { r.project.tracks[1].muted = "yes"; delete r.scaleLockEnabled; }) };
    localStorage.setItem(SESSION_KEY, JSON.stringify(backup));
    const read = readStoredProject(readSessionBackup()!);
    if (!read.success) throw new Error(read.error);
    expect(read.data.project.tracks.map((t) => [t.name, t.muted, t.notes.length])).toEqual([["Melody", false, 3], ["Alto", false, 5]]);
    expect(read.data.appState.scaleLockEnabled).toBe(false);
    expect(read.damage).toEqual(["the mute of the track “Alto” could not be read and fell back to off"]);
    const sound = readStoredProject(stored(() => {}));
    expect(sound.success && sound.damage).toBeNull();
  });

  it("saves once per content and reports a storage that refuses", () => {
    expect(saveNow()).toBe(true);
    const first = localStorage.getItem(AUTOSAVE_KEY);
    expect(saveNow()).toBe(true);
    expect(localStorage.getItem(AUTOSAVE_KEY)).toBe(first);
    projectState().setTempo(90);
    const setItem = Storage.prototype.setItem;
    // The browser's own words name its API; the notice says what happened instead.
    Storage.prototype.setItem = () => {
      throw new DOMException("Failed to execute 'setItem' on 'Storage': Setting the value of 'x' exceeded the quota.", "QuotaExceededError");
    };
    try {
      expect(saveNow()).toBe(false);
    } finally {
      Storage.prototype.setItem = setItem;
    }
    expect(useAutosaveStatus.getState().lastSaveError).toBe(
      "Autosave could not keep a copy of this project: the space for autosave copies is full. Your project is still open here: File > Save Project keeps it in a file.",
    );
    // The copy kept before stays.
    expect(localStorage.getItem(AUTOSAVE_KEY)).toBe(first);
  });

  it("keeps the document's file with its content, and a save's new path brings no cleared record back", async () => {
    const { clearRecoveryData } = await import("./autosave");
    projectState().setProjectName("Carol");
    projectState().setCurrentProjectPath("/home/u/Carol.lvx");
    projectState().setTempo(90);
    expect(saveNow()).toBe(true);
    expect([readAutosave()?.projectName, readAutosave()?.currentProjectPath]).toEqual(["Carol", "/home/u/Carol.lvx"]);
    // Save As: the record is cleared, then the document takes its new file.
    clearRecoveryData();
    projectState().setCurrentProjectPath("/home/u/Carol 2.lvx");
    projectState().setProjectCreatedAt("2025-01-01T00:00:00.000Z");
    expect(saveNow()).toBe(true);
    expect(readAutosave()).toBeUndefined();
    projectState().setTempo(91);
    saveNow();
    expect(readAutosave()?.currentProjectPath).toBe("/home/u/Carol 2.lvx");
  });

  it.each([
    ["another schema", { schemaVersion: 2 }],
    ["no track list", { project: { tempo: 120 } }],
  ])("ignores a session backup with %s", (_n, change) => {
    const good = { schemaVersion: 1, savedAt: "x", project: emptyProject(), harmonySettings: { preset: "p" }, keySource: "auto", lastDetectedFingerprint: "", scaleLockEnabled: false, projectName: "n", currentProjectPath: null };
    localStorage.setItem(SESSION_KEY, JSON.stringify(good));
    expect(readSessionBackup()).toBeTruthy();
    localStorage.setItem(SESSION_KEY, JSON.stringify({ ...good, ...change }));
    expect(readSessionBackup()).toBeUndefined();
  });
});

describe("recent projects", () => {
  it("keeps eight, most recent first, each path once", () => {
    for (let i = 1; i <= 9; i++) addRecentProject(`/p/${i}.lvx`);
    expect(recentProjects().map((r) => r.path)).toEqual([9, 8, 7, 6, 5, 4, 3, 2].map((i) => `/p/${i}.lvx`));
    addRecentProject("/p/7.lvx");
    expect(recentProjects()[0].path).toBe("/p/7.lvx");
    expect(JSON.parse(localStorage.getItem(RECENT_KEY)!)).toHaveLength(8);
  });

  it("labels equal names by their folder, where only a slash parts folders", () => {
    expect(recentProjectLabels([{ path: "/m/A/Song.lvx" }, { path: "/m/B/Song.lvx" }, { path: "/x/Other.lvx" }])).toEqual(["Song (A)", "Song (B)", "Other"]);
    expect(recentProjectLabels([{ path: "/m/AC\\DC.lvx" }, { path: "/n/DC.lvx" }])).toEqual(["AC\\DC", "DC"]);
  });

  it("reads only entries with a text path", () => {
    localStorage.setItem(RECENT_KEY, JSON.stringify([{ path: "/a.lvx" }, { path: 3 }, "x"]));
    resetRecentProjectsForTests();
    expect(recentProjects()).toEqual([{ path: "/a.lvx" }]);
  });
});

describe("keep-alive sound", () => {
  it("is one second of 8-bit mono silence at 8000 samples per second", async () => {
    const { silentWav } = await import("./pageAudio");
    const wav = silentWav();
    const view = new DataView(wav.buffer);
    expect(wav.length).toBe(8044);
    expect(String.fromCharCode(...wav.subarray(0, 4), ...wav.subarray(8, 16))).toBe("RIFFWAVEfmt ");
    expect([view.getUint16(20, true), view.getUint16(22, true), view.getUint32(24, true), view.getUint32(28, true), view.getUint16(32, true), view.getUint16(34, true)]).toEqual([1, 1, 8000, 8000, 1, 8]);
    expect(wav.subarray(44).every((b) => b === 128)).toBe(true);
  });
});

import { readAutosave, readSessionBackup, timeAgo, writeAutosave, AUTOSAVE_KEY, SESSION_KEY } from "./records";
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

  it("saves once per content and reports a storage that refuses", () => {
    expect(saveNow()).toBe(true);
    const first = localStorage.getItem(AUTOSAVE_KEY);
    expect(saveNow()).toBe(true);
    expect(localStorage.getItem(AUTOSAVE_KEY)).toBe(first);
    projectState().setTempo(90);
    const setItem = Storage.prototype.setItem;
    Storage.prototype.setItem = () => {
      throw new Error("QuotaExceededError");
    };
    try {
      expect(saveNow()).toBe(false);
    } finally {
      Storage.prototype.setItem = setItem;
    }
    expect(useAutosaveStatus.getState().lastSaveError).toBe("Auto-save failed: QuotaExceededError");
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
    ["a detected key source", { keySource: "detected" }],
    ["no scale lock", { scaleLockEnabled: undefined }],
    ["another schema", { schemaVersion: 2 }],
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

  it("labels equal names by their folder", () => {
    expect(recentProjectLabels([{ path: "C:\\A\\Song.lvx" }, { path: "C:\\B\\Song.lvx" }, { path: "/x/Other.lvx" }])).toEqual(["Song (A)", "Song (B)", "Other"]);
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

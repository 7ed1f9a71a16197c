import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { startUpsOfThisTest } from "./testStartUps";

// Each test starts the page afresh: the application's modules imported anew and its start-up run,
// which takes seconds on a busy machine.
const freshPage = { timeout: 60_000 };

beforeEach(() => {
  localStorage.clear();
  vi.resetModules();
});
afterEach(() => {
  vi.useRealTimers();
  document.body.replaceChildren();
  delete (window as unknown as { __JUCE__?: unknown }).__JUCE__;
});

// A project opened from a file and changed afterwards, as the page holds it when the tab closes.
async function openedAndChanged() {
  const { projectState } = await import("../project/projectStore");
  const s = projectState();
  s.setProject({
    ...s.project,
    tracks: [{ id: "melody", type: "melody", name: "Melody", muted: false, solo: false, visible: true, instrument: "flute", notes: [{ pitch: 64, start: 0, duration: 1, velocity: 0.8 }] }],
  });
  s.setProjectName("Carol");
  s.setCurrentProjectPath("/home/me/Documents/Lumivox/Carol.lvx");
  s.setProjectCreatedAt("2024-12-01T09:00:00.000Z");
  s.setGenerationConfig({ density: "sparse" });
  s.setSelectedInstrument("flute");
}

describe("a session brought back at start", freshPage, () => {
  it.each([
    {
      name: "the autosave, restored by default",
      keep: async () => (await import("../autosave/autosave")).saveNow(),
      restoreOnLaunch: false,
    },
    {
      name: "the session backup, restored when the setting asks",
      keep: async () => {
        const { writeSessionBackup } = await import("../autosave/records");
        const { sessionBackupRecord } = await import("./crashRecovery");
        writeSessionBackup(sessionBackupRecord());
      },
      restoreOnLaunch: true,
    },
  ])("from $name is the same document: titled by its file, saving back to it", async ({ keep, restoreOnLaunch }) => {
    const started = startUpsOfThisTest();
    await openedAndChanged();
    await keep();
    // The next start, in a fresh page.
    vi.resetModules();
    const { useSettingsStore } = await import("../settings/settingsStore");
    useSettingsStore.setState({ restoreSessionOnLaunch: restoreOnLaunch });
    const { startUp } = await import("./startup");
    const { projectState } = await import("../project/projectStore");
    const { projectFileInput } = await import("./actions");
    const { documentName } = await import("../dialogs/unsavedWork");
    const stop = started(() => startUp({} as never, () => {}));
    const s = projectState();
    expect(s.project.tracks[0].notes.map((n) => n.pitch)).toEqual([64]);
    expect(documentName({ path: s.currentProjectPath, projectName: s.projectName })).toBe("Carol");
    expect(s.currentProjectPath).toBe("/home/me/Documents/Lumivox/Carol.lvx");
    const input = projectFileInput();
    expect([input.name, input.existingCreatedAt, input.generationConfig.density, input.appState.selectedInstrument]).toEqual(["Carol", "2024-12-01T09:00:00.000Z", "sparse", "flute"]);
    stop();
  });

  it("from a record kept before the document's identity was, keeps what it has", async () => {
    const started = startUpsOfThisTest();
    const { AUTOSAVE_KEY } = await import("../autosave/records");
    const { defaultHarmonySettings } = await import("../styles/harmonySettings");
    const project = { tempo: 100, timeSignature: [4, 4], key: null, scale: null, tracks: [{ id: "melody", type: "melody", name: "Melody", muted: false, solo: false, instrument: "piano", notes: [{ pitch: 60, start: 0, duration: 1, velocity: 1 }] }] };
    localStorage.setItem(AUTOSAVE_KEY, JSON.stringify({ version: 1, savedAt: "2024-01-01T00:00:00.000Z", project, harmonySettings: defaultHarmonySettings(), scaleLockEnabled: false, keySource: "auto", lastDetectedFingerprint: "", keyConfidence: null }));
    vi.resetModules();
    const { startUp } = await import("./startup");
    const { projectState } = await import("../project/projectStore");
    const stop = started(() => startUp({} as never, () => {}));
    expect([projectState().project.tempo, projectState().projectName, projectState().currentProjectPath]).toEqual([100, "Untitled Project", null]);
    stop();
  });

  // What comes back says what it left out first, then what it mended, then the melody track it
  // put in. A melody longer than a track keeps, with one note whose start is text and a mute
  // switch that is a text; and a record whose one track is a harmony, with a tempo of "fast" and a
  // negative start.
  const note = (i: number) => ({ pitch: 60 + (i % 12), start: i * 0.5, duration: 0.5, velocity: 0.8 });
  const longMelody = {
    tempo: 100, timeSignature: [4, 4], key: null, scale: null,
    tracks: [{ id: "melody", type: "melody", name: "Melody", muted: "yes", solo: false, visible: true, instrument: "piano",
      notes: [...Array.from({ length: 12000 }, (_, i) => note(i)), { ...note(0), start: "1" }] }],
  };
  const harmonyOnly = {
    tempo: "fast", timeSignature: [4, 4], key: null, scale: null,
    tracks: [{ id: "h1", type: "harmony", name: "Alto", muted: false, solo: false, visible: true, instrument: "piano",
      notes: [note(0), note(1), { ...note(2), start: -1 }] }],
  };
  const cut = "A track keeps at most 10,000 notes: the last 2,000 notes of “Melody” were left out.";
  const mute = "the mute of the track “Melody” could not be read and fell back to off";
  const tempo = "the tempo could not be read and fell back to 120 BPM";
  const added = "With no melody track to read, the project opens with an empty one.";
  const autosave = {
    restoreOnLaunch: false,
    keep: async (project: unknown, harmonySettings: unknown) => {
      const { AUTOSAVE_KEY } = await import("../autosave/records");
      localStorage.setItem(AUTOSAVE_KEY, JSON.stringify({ version: 1, savedAt: "2024-01-01T00:00:00.000Z", project, harmonySettings,
        scaleLockEnabled: false, keySource: "auto", lastDetectedFingerprint: "", keyConfidence: null }));
    },
  };
  const session = {
    restoreOnLaunch: true,
    keep: async (project: unknown, harmonySettings: unknown) => {
      const { SESSION_KEY } = await import("../autosave/records");
      localStorage.setItem(SESSION_KEY, JSON.stringify({ schemaVersion: 1, savedAt: "2024-01-01T00:00:00.000Z", project, harmonySettings,
        keySource: "auto", lastDetectedFingerprint: "", scaleLockEnabled: false, projectName: "Long", currentProjectPath: null }));
    },
  };
  // The autosave's toast counts the skipped notes; its status says the rest.
  it.each([
    { name: "the autosave, restored by default", of: "a long melody", place: autosave, project: longMelody, tracks: [["Melody", 10000]],
      toastSkipped: 1, told: `${cut} The autosave was damaged, and the rest of it was recovered: ${mute}.` },
    { name: "the session backup, restored when the setting asks", of: "a long melody", place: session, project: longMelody, tracks: [["Melody", 10000]],
      told: `Session restored. 1 damaged note was skipped. ${cut} The session backup was damaged, and the rest of it was restored: ${mute}.` },
    { name: "the autosave, restored by default", of: "no melody track", place: autosave, project: harmonyOnly, tracks: [["Melody", 0], ["Alto", 2]],
      toastSkipped: 1, told: `The autosave was damaged, and the rest of it was recovered: ${tempo}. ${added}` },
    { name: "the session backup, restored when the setting asks", of: "no melody track", place: session, project: harmonyOnly, tracks: [["Melody", 0], ["Alto", 2]],
      told: `Session restored. 1 damaged note was skipped. The session backup was damaged, and the rest of it was restored: ${tempo}. ${added}` },
  ])("from $name of $of says what it left out first", async ({ place, project, tracks, toastSkipped, told }) => {
    const started = startUpsOfThisTest();
    const { defaultHarmonySettings } = await import("../styles/harmonySettings");
    await place.keep(project, defaultHarmonySettings());
    vi.resetModules();
    const { useSettingsStore } = await import("../settings/settingsStore");
    useSettingsStore.setState({ restoreSessionOnLaunch: place.restoreOnLaunch });
    const { startUp } = await import("./startup");
    const { projectState } = await import("../project/projectStore");
    const { useAppStore } = await import("./appStore");
    const stop = started(() => startUp({} as never, () => {}));
    expect(projectState().project.tracks.map((t) => [t.name, t.notes.length])).toEqual(tracks);
    expect(useAppStore.getState().status?.message).toBe(told);
    if (toastSkipped !== undefined) expect(useAppStore.getState().recoveryToast?.skipped).toBe(toastSkipped);
    stop();
  });

  it.each([
    { name: "the autosave, restored by default", restoreOnLaunch: false },
    { name: "the session backup, restored when the setting asks", restoreOnLaunch: true },
  ])("from $name holds the last edit when the page was reloaded right after it", async ({ restoreOnLaunch }) => {
    const started = startUpsOfThisTest();
    const pitches = async () => (await import("../project/projectStore")).projectState().project.tracks.flatMap((t) => t.notes.map((n) => n.pitch));
    const run = async () => {
      vi.resetModules();
      const { useSettingsStore } = await import("../settings/settingsStore");
      useSettingsStore.setState({ restoreSessionOnLaunch: restoreOnLaunch });
      const { startUp } = await import("./startup");
      const { useAutosaveErrors, useSessionBackup } = await import("./useDocumentSync");
      const { renderHook } = await import("@testing-library/react");
      const stop = started(() => startUp({} as never, () => {}));
      const hooks = renderHook(() => {
        useAutosaveErrors();
        useSessionBackup();
      });
      return () => {
        hooks.unmount();
        stop();
      };
    };
    vi.useFakeTimers();
    try {
      const end = await run();
      const { projectState } = await import("../project/projectStore");
      const note = (pitch: number, start: number) => ({ pitch, start, duration: 1, velocity: 0.8 });
      projectState().setNotes("melody", [note(60, 0)]);
      // Both copies are written; then an edit, and the page is reloaded a moment later.
      vi.advanceTimersByTime(6000);
      projectState().setNotes("melody", [note(60, 0), note(62, 1)]);
      vi.advanceTimersByTime(100);
      window.dispatchEvent(new Event("pagehide"));
      end();
      const next = await run();
      expect(await pitches()).toEqual([60, 62]);
      next();
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("a start after the window loaded the page again because its process ended", freshPage, () => {
  afterEach(() => {
    delete (window as { __LUMIVOX_SHELL__?: unknown }).__LUMIVOX_SHELL__;
    delete (window as { __LUMIVOX_DESKTOP__?: unknown }).__LUMIVOX_DESKTOP__;
  });
  const crashed = "The page in this window stopped unexpectedly, and Lumivox loaded it again.";
  const reloadedInWebkit = (reloaded: string | null) =>
    Object.assign(window, {
      __LUMIVOX_DESKTOP__: true,
      __LUMIVOX_SHELL__: { kind: "webkit", reloaded, connect: () => {}, invoke: (c: string) => Promise.resolve(c === "take_opened_files" ? "[]" : "null") },
    });
  // The autosave holds the first note, the session backup the second edit too (or, with no edit
  // after the copies, both hold the first note only).
  it.each([
    { name: "brings the session backup back, though the setting says start fresh", keep: ["autosave", "session"], edit: true, reloaded: "crashed",
      pitches: [64, 67], report: { title: "Lumivox reloaded this window", body: `${crashed} Your project “Carol” is back as it was just before.`, lostNotes: false } },
    { name: "falls back to the autosave copy and says what was lost", keep: ["autosave"], edit: true, reloaded: "crashed",
      pitches: [64], report: { title: "Lumivox reloaded this window", body: `${crashed} Your project “Carol” is back as it was autosaved just now; changes made after that were lost.`, lostNotes: true } },
    { name: "brings the autosave copy back and loses nothing when nothing changed after it", keep: ["autosave"], edit: false, reloaded: "crashed",
      pitches: [64], report: { title: "Lumivox reloaded this window", body: `${crashed} Your project “Carol” is back as it was just before.`, lostNotes: false } },
    { name: "with nothing kept, says so", keep: [], edit: true, reloaded: "crashed",
      pitches: [], report: { title: "Lumivox reloaded this window", body: `${crashed} No copy of the work was kept, so the project starts empty.`, lostNotes: true } },
    { name: "is an ordinary start when the window loaded the page for itself", keep: ["autosave", "session"], edit: true, reloaded: null,
      pitches: [64], report: null },
  ])("$name", async ({ keep, edit, reloaded, pitches, report }) => {
    const started = startUpsOfThisTest();
    await openedAndChanged();
    if (keep.includes("autosave")) (await import("../autosave/autosave")).saveNow();
    const { projectState: before } = await import("../project/projectStore");
    if (edit) before().setNotes("melody", [...before().project.tracks[0].notes, { pitch: 67, start: 1, duration: 1, velocity: 0.8 }]);
    if (keep.includes("session")) {
      const { writeSessionBackup } = await import("../autosave/records");
      const { sessionBackupRecord } = await import("./crashRecovery");
      writeSessionBackup(sessionBackupRecord());
    }
    vi.resetModules();
    reloadedInWebkit(reloaded);
    const { startUp } = await import("./startup");
    const { projectState } = await import("../project/projectStore");
    const { useAppStore } = await import("./appStore");
    started(() => startUp({} as never, () => {}));
    expect(projectState().project.tracks.flatMap((t) => t.notes.map((n) => n.pitch))).toEqual(pitches);
    expect(useAppStore.getState().importReport).toEqual(report);
  });

  // The welcome turned down once is offered again at the next start, never over a reload of the
  // same run (the window's, or the error screen's).
  it.each([
    { name: "a first start", skipped: false, reloaded: null, fromErrorScreen: false, offered: true },
    { name: "a first start's page the window loaded again", skipped: false, reloaded: "crashed", fromErrorScreen: false, offered: true },
    { name: "the next start after a skip", skipped: true, reloaded: null, fromErrorScreen: false, offered: true },
    { name: "the window's reload after a skip", skipped: true, reloaded: "ended", fromErrorScreen: false, offered: false },
    { name: "the error screen's reload after a skip", skipped: true, reloaded: null, fromErrorScreen: true, offered: false },
  ])("on $name, the tour is offered: $offered", async ({ skipped, reloaded, fromErrorScreen, offered }) => {
    const started = startUpsOfThisTest();
    if (skipped) (await import("../tutorial/store")).tutorialStore.recordDismissal();
    vi.resetModules();
    reloadedInWebkit(reloaded);
    if (fromErrorScreen) localStorage.setItem((await import("./crashRecovery")).RESTORE_AFTER_RELOAD_KEY, "1");
    const { startUp, offerTourToNewUser } = await import("./startup");
    started(() => startUp({} as never, () => {}));
    vi.useFakeTimers();
    const startTutorial = vi.fn();
    const stop = offerTourToNewUser(startTutorial);
    vi.advanceTimersByTime(500);
    stop();
    expect(startTutorial.mock.calls.length > 0).toBe(offered);
  });

  // An edit the session backup holds, then another, and the page ends as a process does, writing
  // nothing as it goes: within the backup's quarter second the second edit is not in it.
  it.each([
    { name: "a tenth of a second", afterMs: 100, pitches: [60, 62], told: "Your project “Carol” is back as its backup kept it just now; changes made after that were lost.", lost: true },
    { name: "a third of a second", afterMs: 300, pitches: [60, 62, 64], told: "Your project “Carol” is back as it was just before.", lost: false },
  ])("after a page that ended $name after its last edit, says whether the backup it brings back holds it", async ({ afterMs, pitches, told, lost }) => {
    const started = startUpsOfThisTest();
    const note = (pitch: number, i: number) => ({ pitch, start: i, duration: 1, velocity: 0.8 });
    vi.useFakeTimers();
    try {
      const page = async (reloaded: string | null) => {
        vi.resetModules();
        reloadedInWebkit(reloaded);
        const { startUp } = await import("./startup");
        const { useSessionBackup } = await import("./useDocumentSync");
        const { renderHook } = await import("@testing-library/react");
        const stop = started(() => startUp({} as never, () => {}));
        const hooks = renderHook(() => useSessionBackup());
        return {
          store: (await import("../project/projectStore")).projectState,
          report: (await import("./appStore")).useAppStore.getState().importReport,
          end: () => (hooks.unmount(), stop()),
        };
      };
      const first = await page(null);
      first.store().setProjectName("Carol");
      first.store().setNotes("melody", [60, 62].map(note));
      vi.advanceTimersByTime(300);
      first.store().setNotes("melody", [60, 62, 64].map(note));
      vi.advanceTimersByTime(afterMs);
      first.end();
      const next = await page("crashed");
      const got = { told: next.report?.body.replace(`${crashed} `, ""), lost: next.report?.lostNotes, pitches: next.store().project.tracks.flatMap((t) => t.notes.map((n) => n.pitch)) };
      next.end();
      // Nothing changed on the reloaded page: a third page says nothing was lost.
      const third = await page("crashed");
      third.end();
      expect([got, third.report?.body.replace(`${crashed} `, "")]).toEqual([{ told, lost, pitches }, "Your project “Carol” is back as it was just before."]);
    } finally {
      vi.useRealTimers();
    }
  });

  // A start brings the autosave copy back and keeps one of its own five seconds later; each page
  // then ends as a process does, writing nothing as it goes.
  it("says changes were lost only when something changed after the copy it brought back", async () => {
    const started = startUpsOfThisTest();
    await openedAndChanged();
    (await import("../autosave/autosave")).saveNow();
    const page = async (reloaded: string | null, editAtTheEnd?: number[]) => {
      vi.resetModules();
      reloadedInWebkit(reloaded);
      const { startUp } = await import("./startup");
      const { useAutosaveErrors, useSessionBackup } = await import("./useDocumentSync");
      const { projectState } = await import("../project/projectStore");
      const { useAppStore } = await import("./appStore");
      const { renderHook } = await import("@testing-library/react");
      const stop = started(() => startUp({} as never, () => {}));
      const hooks = renderHook(() => {
        useAutosaveErrors();
        useSessionBackup();
      });
      const report = useAppStore.getState().importReport;
      const pitches = projectState().project.tracks.flatMap((t) => t.notes.map((n) => n.pitch));
      vi.advanceTimersByTime(6000);
      if (editAtTheEnd) projectState().setNotes("melody", editAtTheEnd.map((pitch, i) => ({ pitch, start: i, duration: 1, velocity: 0.8 })));
      hooks.unmount();
      stop();
      return { told: report?.body.replace(`${crashed} `, ""), lost: report?.lostNotes, pitches };
    };
    const whole = { told: "Your project “Carol” is back as it was just before.", lost: false, pitches: [64] };
    vi.useFakeTimers();
    try {
      expect(await page(null)).toEqual({ told: undefined, lost: undefined, pitches: [64] });
      expect(await page("crashed")).toEqual(whole);
      expect(await page("crashed", [64, 65])).toEqual(whole);
      expect(await page("crashed")).toEqual({ told: "Your project “Carol” is back as it was autosaved just now; changes made after that were lost.", lost: true, pitches: [64] });
      expect(await page("crashed")).toEqual(whole);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("the click that brings the window back", freshPage, () => {
  // A desktop window swallows it; a plug-in panel, whose focus goes to the host with every click
  // there, lets it act.
  it.each([
    { where: "the desktop window", plugin: false, acts: false },
    { where: "a host's plug-in window", plugin: true, acts: true },
  ])("in $where acts: $acts", async ({ plugin, acts }) => {
    const started = startUpsOfThisTest();
    if (plugin) {
      const backend = { addEventListener: () => null, removeEventListener: () => {}, emitEvent: () => {} };
      (window as unknown as { __JUCE__: unknown }).__JUCE__ = { backend };
    }
    const { startUp } = await import("./startup");
    started(() => startUp({} as never, () => {}));
    window.dispatchEvent(new Event("blur"));
    window.dispatchEvent(new Event("focus"));
    const button = document.body.appendChild(document.createElement("button"));
    const clicked = vi.fn();
    button.addEventListener("click", clicked);
    const press = new MouseEvent("click", { bubbles: true, cancelable: true });
    button.dispatchEvent(press);
    expect(clicked).toHaveBeenCalledTimes(acts ? 1 : 0);
    expect(press.defaultPrevented).toBe(!acts);
  });
});

describe("a link of the panel that the user's programs did not open", freshPage, () => {
  // The editor tells the panel; the panel says what did not open and where it is.
  it.each([
    { address: "https://www.fluidsynth.org/", told: "Lumivox could not open your browser. The page is at https://www.fluidsynth.org/." },
    { address: "mailto:help@example.com?subject=Lumivox", told: "Lumivox could not open your mail program. Write to help@example.com." },
  ])("$address is said", async ({ address, told }) => {
    const started = startUpsOfThisTest();
    const listeners = new Map<string, (payload: unknown) => void>();
    const backend = {
      addEventListener: (event: string, handler: (payload: unknown) => void) => listeners.set(event, handler) && event,
      removeEventListener: (event: string) => listeners.delete(event),
      emitEvent: () => {},
    };
    (window as unknown as { __JUCE__: unknown }).__JUCE__ = { backend };
    const { startUp } = await import("./startup");
    const { appState } = await import("./appStore");
    const stop = started(() => startUp({} as never, () => {}));
    listeners.get("cwOpenFailed")?.(address);
    expect(appState().error).toBe(told);
    stop();
    expect(listeners.has("cwOpenFailed")).toBe(false);
  });
});

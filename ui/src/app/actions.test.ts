import { vi } from "vitest";

// A desktop back end over a folder that already holds some files; an export's write makes a new
// file only, as the back end's does, and answers a turn later, as a write in flight does. Queued
// answers stand for the plug-in's save dialog, one a file: where it put the file, a cancel, or
// why it could not write.
const files = new Set<string>();
const dialogAnswers: ({ path: string } | { cancelled: true } | Error)[] = [];
vi.mock("../bridge/shell", async (original) => ({
  ...(await original<typeof import("../bridge/shell")>()),
  inDesktopShell: () => true,
  invoke: async (command: string, args: Record<string, unknown> = {}) => {
    const path = args.path as string;
    if (command === "fs_read_dir") return [...files].filter((f) => f.startsWith(`${path}/`)).map((f) => f.slice(path.length + 1));
    if (command === "fs_write_file" && dialogAnswers.length) {
      const answer = dialogAnswers.shift()!;
      if (answer instanceof Error) throw answer;
      if ("path" in answer) files.add(answer.path);
      return answer;
    }
    if (command === "fs_write_file") {
      await new Promise((r) => setTimeout(r, 0));
      if (args.createNew !== true) throw new Error(`could not write ${path}: an export replaced a file`);
      if (files.has(path)) throw new Error(`could not write ${path}: File exists`);
      files.add(path);
    }
    if (command === "path_downloads_dir") return "/home/u/Downloads";
    return null;
  },
}));

const { exportMidi } = await import("./actions");
const { appState, useAppStore } = await import("./appStore");
const { projectState } = await import("../project/projectStore");

describe("exporting MIDI in the desktop window", () => {
  beforeEach(() => {
    files.clear();
    const s = projectState();
    s.setProject({ ...s.project, tracks: [{ ...s.project.tracks[0], notes: [{ pitch: 60, start: 0, duration: 1, velocity: 0.8 }] }] });
  });

  it.each([
    { name: "a free name is written as it is", taken: [], want: "Exported separate tracks: Lumivox · 1 file · in Downloads", path: "/home/u/Downloads/Lumivox.mid" },
    {
      name: "a taken name is numbered, and the status names the numbered file",
      taken: ["/home/u/Downloads/Lumivox.mid"],
      want: "Exported separate tracks: Lumivox 2 · 1 file · in Downloads",
      path: "/home/u/Downloads/Lumivox 2.mid",
    },
    {
      name: "past 99 the numbers go on, and nothing is replaced",
      taken: ["/home/u/Downloads/Lumivox.mid", ...Array.from({ length: 98 }, (_, i) => `/home/u/Downloads/Lumivox ${i + 2}.mid`)],
      want: "Exported separate tracks: Lumivox 100 · 1 file · in Downloads",
      path: "/home/u/Downloads/Lumivox 100.mid",
    },
  ])("$name", async ({ taken, want, path }) => {
    taken.forEach((p) => files.add(p));
    useAppStore.setState({ error: null });
    await exportMidi("separate-tracks", "Lumivox");
    expect([appState().error, appState().status?.message]).toEqual([null, want]);
    expect(files.has(path)).toBe(true);
  });

  it("a name cut just after a gap gives each file of a part one dash", async () => {
    const s = projectState();
    const notes = [{ pitch: 60, start: 0, duration: 1, velocity: 0.8 }];
    s.setProject({ ...s.project, tracks: [{ ...s.project.tracks[0], name: "Melody", notes }, { ...s.project.tracks[0], id: "h1", type: "harmony", name: "Harmony", notes }] });
    await exportMidi("separate-files", "a".repeat(63) + " b");
    expect([...files].sort()).toEqual([`/home/u/Downloads/${"a".repeat(63)}-Harmony.mid`, `/home/u/Downloads/${"a".repeat(63)}-Melody.mid`]);
  });

  it.each([
    {
      name: "each file goes where its dialog put it, and the status names that folder",
      answers: [{ path: "/home/u/Music/Take-Melody.mid" }, { path: "/home/u/Music/Take-Harmony.mid" }],
      error: null,
      status: "Exported separate files: Take · 2 files · in Music",
    },
    { name: "a cancelled dialog ends the export without a word", answers: [{ cancelled: true as const }], error: null, status: "before" },
    {
      name: "files that could not be written say why",
      answers: [new Error("could not write /home/u/Music/Take-Melody.mid: No space left on device"), new Error("could not write /home/u/Music/Take-Harmony.mid: No space left on device")],
      error: 'Failed to export 2 file(s). Could not export "Take-Melody.mid" — the disk is full. Free some space, or export somewhere else.',
      status: "before",
    },
  ])("through a save dialog: $name", async ({ answers, error, status }) => {
    const s = projectState();
    const notes = [{ pitch: 60, start: 0, duration: 1, velocity: 0.8 }];
    s.setProject({ ...s.project, tracks: [{ ...s.project.tracks[0], name: "Melody", notes }, { ...s.project.tracks[0], id: "h1", type: "harmony", name: "Harmony", notes }] });
    dialogAnswers.splice(0, dialogAnswers.length, ...answers);
    useAppStore.setState({ error: null });
    appState().showStatus("before");
    await exportMidi("separate-files", "Take", { desktopFolderPath: "/Lumivox exports" });
    expect([appState().error, appState().status?.message, dialogAnswers.length]).toEqual([error, status, 0]);
  });

  it("two exports in flight write two files", async () => {
    await Promise.all([exportMidi("separate-tracks", "Lumivox"), exportMidi("separate-tracks", "Lumivox")]);
    expect([...files].sort()).toEqual(["/home/u/Downloads/Lumivox 2.mid", "/home/u/Downloads/Lumivox.mid"]);
  });

  it("with every name taken, refuses in words and writes nothing", async () => {
    files.add("/home/u/Downloads/Lumivox.mid");
    for (let n = 2; n <= 9999; n++) files.add(`/home/u/Downloads/Lumivox ${n}.mid`);
    const before = files.size;
    await exportMidi("separate-tracks", "Lumivox");
    expect(appState().error).toBe('Could not export "Lumivox.mid" — that folder already holds it and every numbered copy up to "Lumivox 9999.mid". Pick another location and export again.');
    expect(files.size).toBe(before);
  });
});

// A damaged project whose names and version are a megabyte each, with every track member of the
// wrong kind; with long tracks the notes left out are told first, without them the mends are.
function megabyteProject(longTracks: boolean): Uint8Array {
  const MB = 1 << 20;
  const notes = (n: number) => Array.from({ length: n }, (_, i) => ({ pitch: 60, start: i, duration: 1, velocity: 0.8 }));
  const broken = { muted: "x", solo: 3, visible: "no", preSoloMute: "q", instrument: 5, generatedBy: 9, chordTimeline: 4 };
  const tracks: unknown[] = [{ id: "melody", type: "melody", name: "M".repeat(MB), notes: notes(4), ...broken }];
  for (let i = 0; i < 6; i++) tracks.push({ id: i % 2 ? 7 : `h${i}`, type: "harmony", name: String.fromCharCode(65 + i).repeat(MB), notes: notes(longTracks ? 10002 : 4), ...broken });
  for (let i = 0; i < 4; i++) tracks.push({ id: `l${i}`, type: "lead", name: "L".repeat(MB), notes: [] }, { id: `n${i}`, type: "harmony", name: 1e21 + i, notes: [] }, 7);
  const file = {
    version: `1.0.${"0".repeat(MB)}1`, fileType: "lumivox-project", name: "N".repeat(MB), createdAt: "2025-01-01T00:00:00.000Z", savedAt: "2025-01-01T00:00:00.000Z",
    project: { tempo: "fast", timeSignature: "9", key: 5, scale: 6, tracks },
    harmonySettings: { preset: 5, resultHandling: 2, voices: "x", placement: 1 },
    generationConfig: {},
    appState: { keySource: 3, selectedInstrument: 4, scaleLockEnabled: "y", keyConfidence: "z", lastDetectedFingerprint: 5 },
  };
  return new TextEncoder().encode(JSON.stringify(file));
}

describe("opening a damaged project with megabyte names", () => {
  it.each([
    ["long tracks", true],
    ["no long tracks", false],
  ])("with %s, the status line and the report stay short, each name cut", async (_name, longTracks) => {
    const { openProject, startFreshNow } = await import("./actions");
    startFreshNow();
    await openProject({ bytes: megabyteProject(longTracks) });
    const status = appState().status?.message ?? "";
    const report = useAppStore.getState().importReport;
    expect(status.startsWith("Project loaded. ")).toBe(true);
    expect(status.length).toBeLessThan(2000);
    expect(report!.title).toBe(`Opened “${"N".repeat(63)}…”`);
    expect(report!.title.length + report!.body.length).toBeLessThan(20000);
    // Each name is given by its first 63 letters and "…", the version likewise.
    for (const letter of "MABL") expect(report!.body).toContain(`“${letter.repeat(63)}…”`);
    expect(report!.body).not.toMatch(/(.)\1{64}/);
    expect(report!.body).toContain(`version 1.0.${"0".repeat(59)}…`);
  });
});

import { vi } from "vitest";

// A desktop back end over a folder that already holds some files.
const files = new Set<string>();
vi.mock("../bridge/shell", async (original) => ({
  ...(await original<typeof import("../bridge/shell")>()),
  inDesktopShell: () => true,
  invoke: async (command: string, args: Record<string, unknown> = {}) => {
    if (command === "fs_exists") return files.has(args.path as string);
    if (command === "fs_rename") files.add(args.to as string);
    if (command === "path_downloads_dir") return "/home/u/Downloads";
    return null;
  },
}));

const { exportMidi } = await import("./actions");
const { appState } = await import("./appStore");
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
  ])("$name", async ({ taken, want, path }) => {
    taken.forEach((p) => files.add(p));
    await exportMidi("separate-tracks", "Lumivox");
    expect(appState().status?.message).toBe(want);
    expect(files.has(path)).toBe(true);
  });
});

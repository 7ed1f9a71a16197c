import { vi } from "vitest";
import { readErrorText, saveErrorText } from "./errorTexts";
import { ChosenFileError } from "./chosenFile";
import { dispatchMenuCommand, menuCommandIds, shortcutLabel, type MenuActions } from "./menuCommands";

const calls: { command: string; args: Record<string, unknown> }[] = [];
let fail: Record<string, string> = {};
let answers: Record<string, unknown> = {};
const files = new Set<string>();
// Made by someone else just before the write of that name.
const appears = new Set<string>();

vi.mock("../bridge/shell", () => ({
  inDesktopShell: () => true,
  invoke: async (command: string, args: Record<string, unknown> = {}) => {
    calls.push({ command, args });
    if (fail[command]) throw new Error(fail[command]);
    if (command in answers) return answers[command];
    if (command === "fs_write_file") {
      const path = args.path as string;
      if (appears.delete(path)) files.add(path);
      if (args.createNew === true && files.has(path)) throw new Error(`could not write ${path}: File exists`);
      files.add(path);
    }
    if (command === "fs_read_dir") {
      const folder = `${(args.path as string).replace(/\/+$/, "")}/`;
      return [...files].filter((f) => f.startsWith(folder) && !f.slice(folder.length).includes("/")).map((f) => f.slice(folder.length));
    }
    if (command === "fs_rename") {
      files.delete(args.from as string);
      files.add(args.to as string);
    }
    if (command === "fs_remove") files.delete(args.path as string);
    if (command === "fs_exists") return files.has(args.path as string);
    if (command === "fs_read_file") return [1, 2, 3];
    if (command === "path_downloads_dir") return "/home/u/Downloads";
    return null;
  },
}));

const { safeWrite, firstFreeName, saveFile, readFileAtPath, tempSaveName, writeFilesToFolder, writeNewFile, FileReadError } = await import("./fileAccess");
const { utf8Length } = await import("../text/characters");

beforeEach(() => {
  calls.length = 0;
  fail = {};
  answers = {};
  files.clear();
  appears.clear();
});

// The page's text for the byte 0xE9 of a name that is not UTF-8 (the back end's name_as_text).
const LATIN1_E = "\uFFFD\u{E0169}";

describe("safe write", () => {
  it("writes beside the target and renames over it", async () => {
    files.add("/home/u/Song.lvx");
    await safeWrite("/home/u/Song.lvx", new Uint8Array([1]));
    const temp = calls[0].args.path as string;
    expect(temp).toMatch(/^\/home\/u\/Song\.lvx\.lv-save-\d+-\d+\.tmp$/);
    expect(calls.map((c) => c.command)).toEqual(["fs_write_file", "fs_rename"]);
    expect(calls[1].args).toEqual({ from: temp, to: "/home/u/Song.lvx" });
    expect([...files]).toEqual(["/home/u/Song.lvx"]);
  });

  // The copy's name keeps as much of the file's name as leaves room for its own end, in whole
  // code points, so a name of up to 255 bytes in any script saves.
  it.each([
    ["a short name", "Song.lvx", "Song.lvx"],
    ["80 CJK letters (244 bytes)", "雪".repeat(80) + ".lvx", "雪".repeat(75)],
    ["255 bytes of Latin letters", "a".repeat(251) + ".lvx", "a".repeat(227)],
    ["accented Latin letters", "é".repeat(125) + ".lvx", "é".repeat(113)],
    ["emoji", "🎻".repeat(62) + ".lvx", "🎻".repeat(56)],
    ["the longest name that keeps its copy whole", "a".repeat(223) + ".lvx", "a".repeat(223) + ".lvx"],
    ["a name holding a backslash, a letter of the name", "AC\\DC " + "a".repeat(240) + ".lvx", "AC\\DC " + "a".repeat(221)],
    // A byte that is not UTF-8 text comes as U+FFFD and a selector, the one byte it is, never cut apart.
    ["251 Latin-1 bytes", LATIN1_E.repeat(251) + ".lvx", LATIN1_E.repeat(227)],
    ["Latin-1 bytes after accented letters", "é".repeat(113) + LATIN1_E.repeat(2) + ".lvx", "é".repeat(113) + LATIN1_E],
  ])("the save copy of %s fits a file name", (_what, name, kept) => {
    const copy = tempSaveName(`/home/u/${name}`, 1700000000000).slice("/home/u/".length);
    expect(copy).toMatch(/\.lv-save-1700000000000-\d\.tmp$/);
    expect(copy.slice(0, copy.indexOf(".lv-save-"))).toBe(kept);
    expect(utf8Length(copy.replaceAll(LATIN1_E, "x"))).toBeLessThanOrEqual(255);
  });

  it("a failed rename leaves the previous file and no temporary file", async () => {
    files.add("/home/u/Song.lvx");
    fail.fs_rename = "could not rename: Read-only file system";
    const r = await saveFile({ bytes: new Uint8Array([1]), suggestedName: "Song.lvx", currentPath: "/home/u/Song.lvx", defaultDir: null, description: "Lumivox Project", extension: ".lvx", mimeType: "application/json", autoNumberIfExists: true });
    expect(r).toEqual({ success: false, error: 'Could not save "Song.lvx" — that folder is read-only. Try File > Save As and pick another folder.' });
    expect([...files]).toEqual(["/home/u/Song.lvx"]);
  });

  const readOnly = (name: string) => `Could not save "${name}" — that folder is read-only. Try File > Save As and pick another folder.`;
  it.each([
    ["the path chosen in Save As", { currentPath: null, chosen: "/media/ro/Waltz RO.lvx", failing: "fs_write_file" }, readOnly("Waltz RO.lvx")],
    ["the file being saved again", { currentPath: "/home/u/Waltz.lvx", chosen: "/media/ro/Other.lvx", failing: "fs_rename" }, readOnly("Waltz.lvx")],
    ["the proposed name when the dialog itself fails", { currentPath: null, chosen: null, failing: "dialog_save" }, readOnly("Waltz.lvx")],
  ])("a failed save names %s", async (_name, { currentPath, chosen, failing }, error) => {
    answers.dialog_save = chosen;
    fail[failing] = "Read-only file system (os error 30)";
    const r = await saveFile({ bytes: new Uint8Array([1]), suggestedName: "Waltz.lvx", currentPath, defaultDir: "/home/u", description: "Lumivox Project", extension: ".lvx", mimeType: "application/json", autoNumberIfExists: true });
    expect(r).toEqual({ success: false, error });
  });

  it("proposes the first free number", async () => {
    files.add("/home/u/Song.lvx");
    files.add("/home/u/Song 2.lvx");
    expect(await firstFreeName("/home/u", "Song.lvx")).toBe("Song 3.lvx");
    expect(await firstFreeName("/home/u/", ".hidden")).toBe(".hidden");
  });

  it("a new file goes through the save dialog in the default folder", async () => {
    files.add("/home/u/p/Song.lvx");
    const dialogAnswer = vi.fn();
    fail = {};
    const r = await saveFile({ bytes: new Uint8Array([1]), suggestedName: "Song.lvx", currentPath: null, defaultDir: "/home/u/p", description: "Lumivox Project", extension: ".lvx", mimeType: "application/json", autoNumberIfExists: true });
    dialogAnswer();
    const dialog = calls.find((c) => c.command === "dialog_save")!;
    expect(dialog.args).toEqual({ defaultPath: "/home/u/p/Song 2.lvx", filters: [{ name: "Lumivox Project", extensions: ["lvx"] }] });
    expect(r).toEqual({ success: false, cancelled: true });
  });

  it("exports never overwrite: a taken name is numbered", async () => {
    files.add("/home/u/Downloads/Lumivox.mid");
    const r = await writeFilesToFolder([{ name: "Lumivox.mid", bytes: new Uint8Array([1]) }]);
    expect(r).toEqual([{ name: "Lumivox 2.mid", success: true, path: "/home/u/Downloads/Lumivox 2.mid" }]);
  });

  const copies = (from: number, to: number) => Array.from({ length: to - from + 1 }, (_, i) => `/home/u/Downloads/Reel${i + from > 1 ? ` ${i + from}` : ""}.mid`);
  it.each([
    { name: "beside 300 copies, from one listing", held: copies(1, 300), late: [], unlisted: false,
      written: "Reel 301.mid", looks: ["fs_read_dir", "fs_write_file"] },
    { name: "past a gap, the first free number", held: [...copies(1, 4), ...copies(6, 9)], late: [], unlisted: false,
      written: "Reel 5.mid", looks: ["fs_read_dir", "fs_write_file"] },
    { name: "a name taken after the listing sends the write on to the next, with no second listing", held: copies(1, 2), late: copies(3, 4), unlisted: false,
      written: "Reel 5.mid", looks: ["fs_read_dir", "fs_write_file", "fs_write_file", "fs_write_file"] },
    { name: "a folder that cannot be listed is looked into name by name", held: copies(1, 2), late: [], unlisted: true,
      written: "Reel 3.mid", looks: ["fs_read_dir", "fs_exists", "fs_exists", "fs_exists", "fs_write_file"] },
  ])("finds the next free name $name", async ({ held, late, unlisted, written, looks }) => {
    for (const f of [...held, "/home/u/Downloads/Reel 7.pdf", "/home/u/Downloads/Old/Reel.mid"]) files.add(f);
    for (const f of late) appears.add(f);
    if (unlisted) fail.fs_read_dir = "could not read /home/u/Downloads: Permission denied";
    expect(await writeNewFile("/home/u/Downloads", "Reel.mid", new Uint8Array([1]))).toEqual({ name: written, path: `/home/u/Downloads/${written}` });
    expect(calls.map((c) => c.command)).toEqual(looks);
    expect(files.has(`/home/u/Downloads/${written}`)).toBe(true);
  });

  it("beside every numbered copy, refuses from the one listing, writing nothing", async () => {
    for (const f of copies(1, 9999)) files.add(f);
    const error = await writeNewFile("/home/u/Downloads", "Reel.mid", new Uint8Array([1])).catch((e: unknown) => e);
    expect((error as Error).message).toBe('Could not export "Reel.mid" — that folder already holds it and every numbered copy up to "Reel 9999.mid". Pick another location and export again.');
    expect(calls.map((c) => c.command)).toEqual(["fs_read_dir"]);
  });

  it("a missing file reads as missing with the sentence", async () => {
    fail.fs_read_file = "could not read /home/u/Gone.lvx: No such file or directory";
    const e = await readFileAtPath("/home/u/Gone.lvx").catch((x) => x);
    expect(e).toBeInstanceOf(FileReadError);
    expect(e.message).toBe('"Gone.lvx" could not be found. It may have been moved, renamed, or deleted since you last opened it.');
    expect(e.missing).toBe(true);
  });
});

describe("error texts", () => {
  it.each([
    ["Read-only file system", "save", 'Could not save "Song.lvx" — that folder is read-only. Try File > Save As and pick another folder.'],
    ["Read-only file system", "export", 'Could not export "Song.lvx" — that folder is read-only. Pick another location and export again.'],
    ["Permission denied", "save", "Lumivox does not have permission to save into that folder. Try File > Save As and pick another one, or check in your file manager that you may write into that folder."],
    ["No space left on device", "save", 'Could not save "Song.lvx" — the disk is full. Free some space, or use File > Save As to save somewhere else.'],
    ["os error 2", "export", 'Could not export "Song.lvx" — the folder it was in no longer exists. Pick a new location and export again.'],
    ["os error 20", "save", 'Could not save "Song.lvx". Try File > Save As and pick another folder.'],
    ["the path is outside the allowed folders: /media/stick/Song.lvx", "save", 'Could not save "Song.lvx" — Lumivox saves files only inside your home folder. Use File > Save As and pick a folder there.'],
    ["the path is outside the allowed folders: /media/stick/Song.lvx", "export", 'Could not export "Song.lvx" — Lumivox exports files only inside your home folder. Pick a folder there and export again.'],
    ["could not write /home/u/Song.lvx: Not a directory", "save", 'Could not save "Song.lvx": not a directory. Try File > Save As and pick another folder.'],
    ["could not create /home/u/Documents: Read-only file system", "save", 'Could not save "Song.lvx" — that folder is read-only. Try File > Save As and pick another folder.'],
    ["the request is larger than 16 MiB", "save", 'Could not save "Song.lvx" — at more than 16 MiB it is larger than the browser page can hand to Lumivox. Nothing was written. Save it from the desktop window, or make it smaller (fewer notes or tracks).'],
    ["could not rename /home/u/Song.lvx.lv-save-1-0.tmp to /home/u/Song.lvx: File name too long", "save", 'Could not save "Song.lvx" — its name is longer than a file name can be. Use File > Save As and give it a shorter name.'],
    ["os error 36", "export", 'Could not export "Song.lvx" — its name is longer than a file name can be. Pick a shorter name and export again.'],
    ["the request is larger than 16 MiB", "export", 'Could not export "Song.lvx" — at more than 16 MiB the file is larger than the browser page can hand to Lumivox. Nothing was written. Export it from the desktop window.'],
  ])("save error %s (%s)", (error, kind, text) => {
    expect(saveErrorText(new Error(error), "/home/u/Song.lvx", kind as "save" | "export", "linux")).toBe(text);
  });

  it("a file chosen in the plug-in's save dialog is the one the refusal names, with its folder where read-only", () => {
    const chosen = (error: string) => new ChosenFileError(error, "/home/u/Archive/Chosen.mid");
    expect(saveErrorText(chosen("could not write /home/u/Archive/Chosen.mid: Read-only file system"), "ReadOnly.mid", "export", "linux")).toBe(
      'Could not export "Chosen.mid" — the folder "/home/u/Archive" is read-only. Pick another location and export again.',
    );
    expect(saveErrorText(chosen("could not write /home/u/Archive/Chosen.mid: Not a directory"), "ReadOnly.mid", "export", "linux")).toBe(
      'Could not export "Chosen.mid": not a directory. Pick another location and export again.',
    );
    // A "\\" is a letter of the file's name, not a folder of its own.
    const named = new ChosenFileError("Read-only file system", "/home/u/Archive/AC\\DC Live.mid");
    expect(saveErrorText(named, "ReadOnly.mid", "export", "linux")).toBe(
      'Could not export "AC\\DC Live.mid" — the folder "/home/u/Archive" is read-only. Pick another location and export again.',
    );
  });

  it("keeps the Windows and Mac hints for those platforms", () => {
    expect(saveErrorText("permission denied", "x", "save", "windows")).toMatch(/Windows Security/);
    expect(saveErrorText("permission denied", "x", "save", "mac")).toMatch(/System Settings/);
    expect(readErrorText("Permission denied", "/a/B.lvx", "linux")).toBe('Lumivox does not have permission to read "B.lvx". Check in your file manager that you may read it, or move the file to another folder.');
  });

  it.each([
    ["Is a directory", '"B.lvx" is a folder, not a project file.'],
    ["Input/output error", '"B.lvx" could not be read. If it is on an external or network drive, check that the drive is still connected.'],
    ["something else", '"B.lvx" could not be read.'],
    ["the path is outside the allowed folders: /media/stick/B.lvx", '"B.lvx" lies outside your home folder. Lumivox opens such a file only when you pick it: use File > Open Project… and choose it there.'],
  ])("read error %s", (error, text) => expect(readErrorText(error, "/home/u/a/B.lvx", "linux")).toBe(text));
});

describe("menu commands", () => {
  const actions = () => {
    const a = {} as Record<string, ReturnType<typeof vi.fn>>;
    for (const name of Object.values(menuCommandIds)) a[name] = vi.fn();
    a.openRecent = vi.fn();
    return a as unknown as MenuActions & Record<string, ReturnType<typeof vi.fn>>;
  };
  it("opens the fourth recent project and refuses odd indexes", () => {
    const a = actions();
    expect(dispatchMenuCommand("lvx:open-recent:3", a)).toBe(true);
    expect(a.openRecent).toHaveBeenCalledWith(3);
    for (const id of ["lvx:open-recent:8", "lvx:open-recent:-1", "lvx:open-recent:x", "lvx:nothing"]) expect(dispatchMenuCommand(id, a)).toBe(false);
    expect(dispatchMenuCommand("lvx:save-project-as", a)).toBe(true);
    expect(a.saveProjectAs).toHaveBeenCalled();
  });
  it("labels shortcuts by platform", () => {
    expect(shortcutLabel("S", { shift: true, userAgent: "Macintosh; Mac OS X" })).toBe("⌘⇧S");
    expect(shortcutLabel("S", { shift: true, userAgent: "X11; Linux x86_64" })).toBe("Ctrl+Shift+S");
  });
});

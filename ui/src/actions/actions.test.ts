import { describe, expect, it, vi } from "vitest";
import { exportTitle, fileBaseName } from "./names";
import { parentFolderName } from "../files/paths";
import { exportScoreAction, NO_VOICES, scoreExportMessage, type ScoreExportContext } from "./scoreExport";
import { testSound } from "./testSound";
import { NO_EXPORT_FOLDER } from "../files/fileAccess";
import { seeded } from "../../tests/support/seeded.mjs";
import { WARN } from "../score/quantize";

describe("export names", () => {
  it.each([
    ["  My Song: Take 2!  ", "My-Song-Take-2"],
    ["***", "Lumivox"],
    ["", "Lumivox"],
    ["Ünïcode name", "Ünïcode-name"],
    ["x".repeat(80), "x".repeat(64)],
    // A cut just after a run of other characters leaves no "-" at the end.
    ["a".repeat(63) + " b", "a".repeat(63)],
    ["雪".repeat(39) + " 雪", "雪".repeat(39)],
    // Letters and digits of every script are kept, a letter whole with its accents.
    ["Müller's Reel", "Müller-s-Reel"],
    ["春の歌", "春の歌"],
    ["أغنية الصيف ٢", "أغنية-الصيف-٢"],
    ["שיר ערש", "שיר-ערש"],
    ["नमस्ते दुनिया", "नमस्ते-दुनिया"],
    ["Calon Lân (e\u0301te\u0301)", "Calon-Lân-e\u0301te\u0301"],
    ["🎻 Reel 🎶", "Reel"],
    ["Reel\u202eevil", "Reel-evil"],
    ["\u0301\u0301", "Lumivox"],
    // At most 120 bytes, so that "<base>-<part> 99.mid" fits the 255 bytes of a file name.
    ["雪".repeat(64), "雪".repeat(40)],
    ["a" + "\u0301".repeat(100_000), "a" + "\u0301".repeat(31)],
    // Read as far as the cut, whatever stands before it or runs on past where reading starts.
    ["Reel " + "\u0301".repeat(5) + "a" + "\u0301".repeat(400_000) + " Air", "Reel-a" + "\u0301".repeat(31)],
    ["-".repeat(5000) + "Reel", "Reel"],
    [" ".repeat(262) + "e\u0301\u0301\u0301z", "e\u0301\u0301\u0301z"],
  ])("%j has the base name %s", (text, base) => expect(fileBaseName(text)).toBe(base));

  it("gives ASCII names the names they had", () => {
    const random = seeded(85);
    const pool = "aZ09 -_.'!/\\:\t";
    for (let i = 0; i < 2000; i++) {
      const text = Array.from({ length: Math.floor(random() * 90) }, () => pool[Math.floor(random() * pool.length)]).join("");
      const before = text.trim().replace(/[^A-Za-z0-9]+/g, "-").replace(/^-+|-+$/g, "").slice(0, 64).replace(/-+$/, "") || "Lumivox";
      expect([text, fileBaseName(text)]).toEqual([text, before]);
    }
  });

  it("keeps a title as typed, trimmed and cut after 64 whole characters", () => {
    expect(exportTitle("  Nocturne  ")).toBe("Nocturne");
    expect(exportTitle("   ")).toBe("Lumivox");
    expect(exportTitle("a".repeat(63) + "😀 and more")).toBe("a".repeat(63) + "😀");
    expect(exportTitle("a".repeat(63) + "👨‍👩‍👧")).toBe("a".repeat(63) + "👨‍👩‍👧");
    expect(parentFolderName("/home/me/Downloads/a.pdf")).toBe("Downloads");
    expect(parentFolderName("/home/me/AC\\DC/a.pdf")).toBe("AC\\DC");
    expect(parentFolderName("a.pdf")).toBeUndefined();
  });

  const rounded = (bar: number) => ({ bar, reason: WARN.offGrid });
  const cut = (bar: number) => ({ bar, reason: WARN.cutShort });
  it.each([
    ["pdf", 1, [], false, "Downloads", 0, "Exported sheet music (PDF): Song · 1 voice · in Downloads"],
    ["musicxml", 3, [rounded(0), rounded(2)], false, null, 0, "Exported sheet music (MusicXML): Song · 3 voices · 2 rounded"],
    ["pdf", 2, [], true, "Downloads", 0, "Sent to print: Song · 2 voices"],
    ["pdf", 2, [rounded(1)], false, "Downloads", 1, "Exported sheet music (PDF): Song · 2 voices · 1 rounded · 1 title character printed as □ · in Downloads"],
    ["pdf", 2, [], true, null, 3, "Sent to print: Song · 2 voices · 3 title characters printed as □"],
    ["musicxml", 1, [cut(0)], false, "Downloads", 0, "Exported sheet music (MusicXML): Song · 1 voice · 1 held note cut short in bar 1 · in Downloads"],
    ["pdf", 2, [rounded(3), cut(4), cut(2), cut(4)], false, null, 0, "Exported sheet music (PDF): Song · 2 voices · 1 rounded · 3 held notes cut short in bars 3 and 5"],
  ] as const)("reports a %s export", (format, voices, warnings, print, folder, standIns, text) => {
    expect(scoreExportMessage(format, "Song", voices, [...warnings], print, folder, standIns)).toBe(text);
  });
});

function context(overrides: Partial<ScoreExportContext> = {}) {
  const calls: [string, Record<string, unknown> | undefined][] = [];
  const ctx: ScoreExportContext = {
    project: {
      tempo: 100,
      timeSignature: [4, 4],
      key: "F",
      scale: "major",
      tracks: [
        { id: "m", name: "Melody", notes: [{ pitch: 70, start: 0, duration: 1 }] },
        { id: "h", name: "Harmony", notes: [{ pitch: 53, start: 0, duration: 1 }] },
        { id: "e", name: "Empty", notes: [] },
      ],
    },
    desktop: true,
    invoke: (async (command: string, args?: Record<string, unknown>) => {
      calls.push([command, args]);
      return command === "path_downloads_dir" ? "/home/me/Downloads" : null;
    }) as ScoreExportContext["invoke"],
    onStatus: vi.fn(),
    onError: vi.fn(),
    ...overrides,
  };
  return { ctx, calls };
}

describe("score export action", () => {
  it("refuses when every voice is left out", async () => {
    const { ctx, calls } = context();
    await exportScoreAction(ctx, "musicxml", "Song", ["m", "h"]);
    expect(ctx.onError).toHaveBeenCalledWith(NO_VOICES);
    expect(calls).toEqual([]);
  });

  it("writes MusicXML into the Downloads folder on the desktop and reports it", async () => {
    const { ctx, calls } = context();
    await exportScoreAction(ctx, "musicxml", "My Song", ["h"]);
    const write = calls.find(([c]) => c === "fs_write_file")!;
    expect(write[1]!.path).toBe("/home/me/Downloads/My-Song.musicxml");
    const text = new TextDecoder().decode(new Uint8Array(write[1]!.data as number[]));
    expect(text).toContain("<work-title>My Song</work-title>");
    expect(text).toContain("<fifths>-1</fifths>");
    expect(text).not.toContain("<octave>3</octave>");
    expect(ctx.onStatus).toHaveBeenCalledWith("Exported sheet music (MusicXML): My-Song · 1 voice · in Downloads");
  });

  it.each([
    [
      "a chosen folder that is gone",
      "fs_write_file",
      "the folder of /home/me/Scores/Song.musicxml cannot be found: No such file or directory",
      { desktopFolderPath: "/home/me/Scores" },
      'Could not export "Song.musicxml" — the folder it was in no longer exists. Pick a new location and export again.',
    ],
    ["a read-only folder", "fs_write_file", "Read-only file system (os error 30)", { desktopFolderPath: "/home/me/Scores" }, 'Could not export "Song.musicxml" — that folder is read-only. Pick another location and export again.'],
    ["no default folder at all", "path_downloads_dir", "HOME is not set", {}, NO_EXPORT_FOLDER],
  ])("says in a sentence when %s stops the write", async (_name, failing, raw, target, text) => {
    const { ctx } = context({
      invoke: (async (command: string) => {
        if (command === failing) throw new Error(raw);
        return "/home/me/Downloads";
      }) as ScoreExportContext["invoke"],
    });
    vi.spyOn(console, "warn").mockImplementation(() => {});
    await exportScoreAction(ctx, "musicxml", "Song", [], target);
    expect(ctx.onError).toHaveBeenCalledWith(text);
    expect(ctx.onStatus).not.toHaveBeenCalled();
  });

  it.each([
    ["where it put the file, named in the status", { path: "/home/me/Music/Mine.musicxml" }, ["Exported sheet music (MusicXML): Mine · 1 voice · in Music"]],
    ["a cancel, and nothing is said", { cancelled: true }, []],
  ])("through the plug-in's save dialog, the write answers %s", async (_name, answer, told) => {
    const { ctx } = context({
      invoke: (async (command: string) => (command === "fs_write_file" ? answer : command === "path_downloads_dir" ? "/Lumivox exports" : null)) as ScoreExportContext["invoke"],
    });
    await exportScoreAction(ctx, "musicxml", "Song", ["h"]);
    expect((ctx.onStatus as ReturnType<typeof vi.fn>).mock.calls.map((c) => c[0])).toEqual(told);
    expect(ctx.onError).not.toHaveBeenCalled();
  });

  it.each([
    ["My Song", "My-Song", "My Song"],
    ["  drawn score  ", "drawn-score", "drawn score"],
    ["Калинка 雪", "Калинка-雪", "Калинка 雪"],
    ["   ", "Lumivox", "Lumivox"],
  ])("titles the score with the export's name %j", async (name, base, title) => {
    const { ctx, calls } = context();
    await exportScoreAction(ctx, "musicxml", name, []);
    const write = calls.find(([c]) => c === "fs_write_file")!;
    expect(write[1]!.path).toBe(`/home/me/Downloads/${base}.musicxml`);
    expect(new TextDecoder().decode(new Uint8Array(write[1]!.data as number[]))).toContain(`<work-title>${title}</work-title>`);
  });

  it("refuses a score too long to write down, writing nothing", async () => {
    const { ctx, calls } = context();
    ctx.project.tracks[0].notes.push({ pitch: 72, start: 268435455, duration: 1 });
    await exportScoreAction(ctx, "musicxml", "Song", []);
    expect(ctx.onError).toHaveBeenCalledWith("Could not export the score as MusicXML: it is too long to write down. Its notes run to beat 268,435,456, and a score shows at most 4,000 beats. Export the project as MIDI instead.");
    expect(calls.filter(([c]) => c === "fs_write_file")).toEqual([]);
  });

  // The back end's write of a new file fails on a taken name; `appears` is made by someone else
  // just before the write of that name.
  const folder = (taken: string[], appears: string[] = []) => {
    const written = new Set(taken.map((n) => `/home/me/Downloads/${n}`));
    const late = new Set(appears.map((n) => `/home/me/Downloads/${n}`));
    return context({
      invoke: (async (command: string, args?: Record<string, unknown>) => {
        const path = String(args?.path);
        if (command === "fs_read_dir") return [...written].filter((f) => f.startsWith(`${path}/`)).map((f) => f.slice(path.length + 1));
        if (command === "fs_write_file") {
          if (late.delete(path)) written.add(path);
          if (args!.createNew !== true || written.has(path)) throw new Error(`could not write ${path}: File exists`);
          written.add(path);
        }
        return command === "path_downloads_dir" ? "/home/me/Downloads" : null;
      }) as ScoreExportContext["invoke"],
    });
  };

  it.each([
    ["two names of one base give two files", ["Reel-one.musicxml"], [], ["Reel: one", "Reel one"], "Reel-one 3"],
    ["past 99 the numbers go on", ["Reel-one.musicxml", ...Array.from({ length: 98 }, (_, i) => `Reel-one ${i + 2}.musicxml`)], [], ["Reel one"], "Reel-one 100"],
    ["a name taken between the look and the write goes on to the next", [], ["Reel-one.musicxml", "Reel-one 2.musicxml"], ["Reel one"], "Reel-one 3"],
  ])("never writes over a file already there: %s", async (_name, taken, appears, names, last) => {
    const { ctx } = folder(taken, appears);
    for (const name of names) await exportScoreAction(ctx, "musicxml", name, []);
    expect(ctx.onError).not.toHaveBeenCalled();
    expect(ctx.onStatus).toHaveBeenLastCalledWith(`Exported sheet music (MusicXML): ${last} · 2 voices · in Downloads`);
  });

  it("with every name taken, refuses in words", async () => {
    const { ctx } = folder(["Song.musicxml", ...Array.from({ length: 9998 }, (_, i) => `Song ${i + 2}.musicxml`)]);
    vi.spyOn(console, "warn").mockImplementation(() => {});
    await exportScoreAction(ctx, "musicxml", "Song", []);
    expect(ctx.onError).toHaveBeenCalledWith('Could not export "Song.musicxml" — that folder already holds it and every numbered copy up to "Song 9999.musicxml". Pick another location and export again.');
    expect(ctx.onStatus).not.toHaveBeenCalled();
  });

  it("sets the names in its message apart when they can turn it around", () => {
    expect(scoreExportMessage("pdf", "שיר", 2, [], false, "הורדות")).toBe("Exported sheet music (PDF): \u2068שיר\u2069 · 2 voices · in \u2068הורדות\u2069");
  });

  it("downloads in a browser", async () => {
    const download = vi.fn();
    const { ctx } = context({ desktop: false, download });
    await exportScoreAction(ctx, "musicxml", "Song", []);
    expect(download.mock.calls[0][1]).toBe("Song.musicxml");
    expect(ctx.onStatus).toHaveBeenCalledWith("Exported sheet music (MusicXML): Song · 2 voices");
  });
});

describe("sound test", () => {
  it("plays through the native audio engine in the desktop application", async () => {
    const calls: string[] = [];
    const onStatus = vi.fn();
    await testSound({ desktop: true, invoke: (async (c: string) => void calls.push(c)) as never, onStatus, onError: vi.fn() });
    expect(calls).toEqual(["audio_init", "audio_test_tone"]);
    expect(onStatus).toHaveBeenCalledWith("Audio test successful");
  });

  it("reports a failure of the engine", async () => {
    const onError = vi.fn();
    await testSound({ desktop: true, invoke: (async () => { throw new Error("audio engine not initialized; call audio_init first"); }) as never, onStatus: vi.fn(), onError });
    expect(onError).toHaveBeenCalledWith("audio engine not initialized; call audio_init first");
  });
});

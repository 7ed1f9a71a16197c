import { describe, expect, it, vi } from "vitest";
import { isMissingFileError } from "../files/errorTexts";
import { RELEASE_HISTORY_URL } from "../app/maker";
import { ChosenFileError } from "../files/chosenFile";
import {
  createPluginCommands,
  fromBase64,
  invokeInPlugin,
  OPEN_ELSEWHERE,
  PLUGIN_EXPORT_FOLDER,
  PLUGIN_PROJECT_FOLDER,
  previewArrangementText,
  toBase64,
} from "./plugin";

type Replies = Record<string, unknown | ((...params: unknown[]) => unknown)>;

// The native functions as a recorder: each call is kept, each answer comes from the table (a
// function of the parameters, or a fixed value; true when the table names none).
function fakePlugin(replies: Replies = {}, clock = { t: 0 }) {
  const calls: unknown[][] = [];
  const call = async (name: string, ...params: unknown[]) => {
    calls.push([name, ...params]);
    const reply = replies[name];
    return typeof reply === "function" ? reply(...params) : reply === undefined ? true : reply;
  };
  const commands = createPluginCommands(call, () => clock.t);
  const run = (command: string, args: Record<string, unknown> = {}) => {
    const answer = commands[command];
    if (!answer) throw new Error(`${command} is not available in the plug-in`);
    return answer(args);
  };
  return { calls, run, clock };
}

const bytes = (text: string) => Array.from(new TextEncoder().encode(text));
const b64 = (text: string) => btoa(text);
const project = `${PLUGIN_PROJECT_FOLDER}/Song.lvx`;
const CLICK_OFF = ~(1 << 9);

describe("plug-in translation: desktop command to native function", () => {
  const cases: [string, Record<string, unknown>, Replies, unknown[][], unknown][] = [
    ["plan_generate_full", { request: { a: 1 } }, { cwGenerate: '{"output":{"x":1},"route":"r","draws":2}' }, [["cwGenerate", '{"a":1}']], { output: { x: 1 }, route: "r", draws: 2 }],
    ["cantor_core_info", {}, { cwEngineVersion: "1.0.9" }, [["cwEngineVersion"]], { version: "1.0.9" }],
    ["audio_init", {}, { cwPreviewVoice: '{"voice":"sine","detail":"no SoundFont"}' }, [["cwPreviewVoice"]], { voice: "sine", detail: "no SoundFont" }],
    ["audio_set_master_volume", { volume: 0.25 }, {}, [["cwPreviewSetMix", 0.25, -1]], null],
    ["audio_set_master_volume", { volume: 3 }, {}, [["cwPreviewSetMix", 1, -1]], null],
    ["audio_set_playback_click", { enabled: false }, {}, [["cwPreviewSetMix", 0.8, CLICK_OFF]], null],
    ["audio_stop_arrangement", {}, {}, [["cwPreviewStop"]], null],
    ["audio_note_off_live", { channel: 0, key: 60 }, {}, [], null],
    ["path_documents_dir", {}, {}, [], "/Documents"],
    ["path_downloads_dir", {}, {}, [], PLUGIN_EXPORT_FOLDER],
    ["fs_mkdir", { path: PLUGIN_PROJECT_FOLDER, recursive: true }, { cwProjectList: "[]" }, [["cwProjectList"]], null],
    ["fs_exists", { path: project }, { cwProjectList: '[{"file":"Song.lvx","savedAt":"x","size":3}]' }, [["cwProjectList"]], true],
    ["fs_exists", { path: `${PLUGIN_PROJECT_FOLDER}/song.lvx` }, { cwProjectList: '[{"file":"Song.lvx"}]' }, [["cwProjectList"]], false],
    ["fs_exists", { path: `${PLUGIN_EXPORT_FOLDER}/a.pdf` }, {}, [], false],
    ["fs_read_dir", { path: `${PLUGIN_PROJECT_FOLDER}/` }, { cwProjectList: '[{"file":"Song.lvx","savedAt":"b"},{"file":"Tune.lvx","savedAt":"a"}]' }, [["cwProjectList"]], ["Song.lvx", "Tune.lvx"]],
    ["fs_read_dir", { path: PLUGIN_EXPORT_FOLDER }, {}, [], []],
    ["fs_read_file", { path: project }, { cwProjectRead: '{\r\n"a": "é"}' }, [["cwProjectRead", "Song.lvx"]], bytes('{\r\n"a": "é"}')],
    ["fs_write_file", { path: project, data: bytes('{\n"a": "é"}') }, {}, [["cwProjectWrite", "Song.lvx", '{\n"a": "é"}']], null],
    ["fs_remove", { path: project }, {}, [["cwProjectDelete", "Song.lvx"]], null],
    ["fs_rename", { from: project, to: `${PLUGIN_PROJECT_FOLDER}/Tune.lvx` }, {}, [["cwProjectRename", "Song.lvx", "Tune.lvx"]], null],
    // An export answers where the plug-in's save dialog put it, or that it was cancelled.
    ["fs_write_file", { path: `${PLUGIN_EXPORT_FOLDER}/Score.pdf`, data: bytes("%PDF") }, { cwExportFile: "/home/me/Music/Score.pdf" }, [["cwExportFile", b64("%PDF"), "Score.pdf", "pdf"]], { path: "/home/me/Music/Score.pdf" }],
    ["fs_write_file", { path: `${PLUGIN_EXPORT_FOLDER}/Score.MusicXML`, data: bytes("<x/>") }, { cwExportFile: "/media/stick/S.musicxml" }, [["cwExportFile", b64("<x/>"), "Score.MusicXML", "musicxml"]], { path: "/media/stick/S.musicxml" }],
    ["fs_write_file", { path: `/home/me/Music/Song.mid`, data: bytes("MThd") }, { cwExportMidi: false }, [["cwExportMidi", b64("MThd"), "Song.mid"]], { cancelled: true }],
    ["dialog_save", { defaultPath: `${PLUGIN_PROJECT_FOLDER}/Song 2.lvx`, filters: [{ name: "Lumivox Project", extensions: ["lvx"] }] }, {}, [], `${PLUGIN_PROJECT_FOLDER}/Song 2.lvx`],
    ["dialog_save", { defaultPath: "/elsewhere/Song", filters: [{ extensions: ["LVX"] }] }, {}, [], `${PLUGIN_PROJECT_FOLDER}/Song.lvx`],
    ["dialog_open", { filters: [{ extensions: ["mid", "midi"] }] }, { cwImportMidi: "" }, [["cwImportMidi"]], null],
    ["dialog_open", { filters: [{ extensions: ["lvx", "cwz"] }] }, { cwImportProject: "" }, [["cwImportProject"]], null],
    ["start_midi_drag_export", { fileName: "Take", midiData: bytes("MThd") }, {}, [["cwStartMidiDrag", b64("MThd"), "Take"]], null],
    ["updater_enabled", {}, { cwUpdatesEnabled: false }, [["cwUpdatesEnabled"]], false],
    ["updater_enabled", {}, { cwUpdatesEnabled: true }, [["cwUpdatesEnabled"]], true],
    ["updater_check", {}, { cwCheckForUpdate: '{"version":"1.0.10","notes":"Faster"}', cwEngineVersion: "1.0.9" }, [["cwCheckForUpdate"], ["cwEngineVersion"]], { version: "1.0.10", notes: "Faster" }],
    ["updater_check", {}, { cwCheckForUpdate: '{"version":"1.0.9"}', cwEngineVersion: "1.0.9" }, [["cwCheckForUpdate"], ["cwEngineVersion"]], null],
    ["updater_check", {}, { cwCheckForUpdate: '{"version":"0.99.0"}', cwEngineVersion: "1.0.9" }, [["cwCheckForUpdate"], ["cwEngineVersion"]], null],
    // The plug-in downloads nothing: the installer link opens in the browser at launch.
    ["download_update_package", { version: "1.0.10" }, {}, [], { path: "(browser download)", bytes: 0 }],
    ["launch_update_package", { path: "(browser download)" }, {}, [["cwOpenUrl", "update"]], null],
    ["opener_open_url", { url: "mailto:help@example.com" }, {}, [["cwOpenUrl", "support"]], null],
    ["opener_open_url", { url: RELEASE_HISTORY_URL }, {}, [["cwOpenUrl", "releases"]], null],
  ];
  it.each(cases)("%s %j", async (command, args, replies, expectedCalls, expected) => {
    const p = fakePlugin(replies);
    await expect(p.run(command, args)).resolves.toEqual(expected);
    expect(p.calls).toEqual(expectedCalls);
  });
});

describe("plug-in translation: errors", () => {
  const cases: [string, Record<string, unknown>, Replies, string | RegExp, number][] = [
    // [command, args, native answers, error, native calls made]
    ["midi_start", {}, {}, "midi_start is not available in the plug-in", 0],
    ["read_dropped_import_file", { path: "/x.mid" }, {}, "read_dropped_import_file is not available in the plug-in", 0],
    ["dialog_open", { directory: true }, {}, "dialog_open is not available in the plug-in", 0],
    ["dialog_open", { filters: [{ extensions: ["wav"] }] }, {}, "dialog_open is not available in the plug-in", 0],
    ["dialog_save", { defaultPath: "/x/a.pdf", filters: [{ extensions: ["pdf"] }] }, {}, "dialog_save is not available in the plug-in", 0],
    ["opener_open_url", { url: "https://example.com/releases" }, {}, "opener_open_url is not available in the plug-in", 0],
    ["opener_open_url", { url: `${RELEASE_HISTORY_URL}/1.0.9` }, {}, "opener_open_url is not available in the plug-in", 0],
    // No opener took the address: said, not taken for done.
    ["opener_open_url", { url: RELEASE_HISTORY_URL }, { cwOpenUrl: false }, "Lumivox could not open your browser", 1],
    ["launch_update_package", { path: "(browser download)" }, { cwOpenUrl: false }, "Lumivox could not open your browser", 1],
    ["fs_read_file", { path: "/home/me/a.lvx" }, {}, "fs_read_file is not available in the plug-in", 0],
    ["fs_mkdir", { path: "/home/me/new" }, {}, "fs_mkdir is not available in the plug-in", 0],
    ["fs_rename", { from: "/home/me/a.lvx", to: project }, {}, "fs_rename is not available in the plug-in", 0],
    ["plan_generate_full", { request: {} }, { cwGenerate: '{"error":"bad request JSON: x"}' }, "bad request JSON: x", 1],
    ["fs_read_file", { path: project }, { cwProjectRead: "" }, "No such file: Song.lvx", 1],
    ["fs_write_file", { path: project, data: bytes("{}") }, { cwProjectWrite: false }, "Could not save Song.lvx in the plug-in's project folder.", 1],
    ["fs_remove", { path: project }, { cwProjectDelete: false }, "No such file: Song.lvx", 1],
    ["fs_rename", { from: project, to: `${PLUGIN_PROJECT_FOLDER}/Other.lvx` }, { cwProjectRename: false }, "Could not rename Song.lvx to Other.lvx.", 1],
    ["fs_write_file", { path: `${PLUGIN_EXPORT_FOLDER}/a.mid`, data: bytes("MThd") }, { cwExportMidi: { error: "could not create /home/me/Music: Permission denied" } }, "could not create /home/me/Music: Permission denied", 1],
    ["fs_write_file", { path: `${PLUGIN_EXPORT_FOLDER}/a.png`, data: bytes("png") }, {}, "Saving .png files is not available in the plug-in", 0],
    ["updater_check", {}, { cwCheckForUpdate: "" }, "could not fetch the update manifest", 1],
    ["updater_check", {}, { cwCheckForUpdate: '{"error": "no update key is configured in this build, so updates are off"}' }, "no update key is configured in this build, so updates are off", 1],
    ["updater_check", {}, { cwCheckForUpdate: "<html>502</html>" }, "the update manifest is malformed", 1],
    ["updater_check", {}, { cwCheckForUpdate: '{"notes":"x"}' }, "the update manifest is malformed", 1],
    ["updater_check", {}, { cwCheckForUpdate: '{"version":"1.1"}' }, "the update manifest names no valid version", 1],
  ];
  it.each(cases)("%s %j", async (command, args, replies, error, callCount) => {
    const p = fakePlugin(replies);
    await expect(Promise.resolve().then(() => p.run(command, args))).rejects.toThrow(error);
    expect(p.calls).toHaveLength(callCount);
  });

  it.each(["toString", "constructor", "__proto__", "hasOwnProperty"])("%s names no command of the page", async (command) => {
    await expect(invokeInPlugin(command, "{}")).rejects.toThrow(`${command} is not available in the plug-in`);
  });

  it("an export its dialog put where it could not be written says which file was chosen", async () => {
    const why = "could not write /home/me/Archive/Tune.mid: Read-only file system";
    const p = fakePlugin({ cwExportMidi: { error: why, path: "/home/me/Archive/Tune.mid" } });
    const error = await p.run("fs_write_file", { path: `${PLUGIN_EXPORT_FOLDER}/Song.mid`, data: bytes("MThd") }).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(ChosenFileError);
    expect(error).toMatchObject({ message: why, path: "/home/me/Archive/Tune.mid" });
  });

  it("a missing project reads as a missing file to the page", async () => {
    const p = fakePlugin({ cwProjectRead: "" });
    const error = await p.run("fs_read_file", { path: project }).catch((e: unknown) => e);
    expect(isMissingFileError(error)).toBe(true);
  });
});

describe("plug-in translation: flows", () => {
  it("a safe save writes the project once, under its own name, when the rename names it", async () => {
    const p = fakePlugin();
    const temp = `${project}.lv-save-17-0.tmp`;
    await p.run("fs_write_file", { path: temp, data: bytes('{\n"v":1}') });
    expect(p.calls).toEqual([]);
    await expect(p.run("fs_exists", { path: temp })).resolves.toBe(true);
    await p.run("fs_rename", { from: temp, to: project });
    expect(p.calls).toEqual([["cwProjectWrite", "Song.lvx", '{\n"v":1}']]);
    // The staged bytes are gone once used.
    await expect(p.run("fs_read_file", { path: temp })).rejects.toThrow("No such file");
  });

  it("a failed save's staged bytes are dropped by the page's clean-up", async () => {
    const p = fakePlugin({ cwProjectWrite: false });
    const temp = `${project}.lv-save-1-2.tmp`;
    await p.run("fs_write_file", { path: temp, data: bytes("{}") });
    await p.run("fs_remove", { path: temp });
    await expect(p.run("fs_rename", { from: temp, to: project })).rejects.toThrow("No such file");
    expect(p.calls).toEqual([]);
  });

  it("an export through a safe save goes through the export dialog once", async () => {
    const p = fakePlugin({ cwExportMidi: "/home/me/Music/Tune-melody.mid" });
    const target = `${PLUGIN_EXPORT_FOLDER}/Tune-melody.mid`;
    await p.run("fs_write_file", { path: `${target}.lv-save-3-4.tmp`, data: [0x4d, 0x54, 0x68, 0x64] });
    await p.run("fs_rename", { from: `${target}.lv-save-3-4.tmp`, to: target });
    expect(p.calls).toEqual([["cwExportMidi", "TVRoZA==", "Tune-melody.mid"]]);
  });

  it("an imported project opens from a free name of the project folder and is saved there", async () => {
    const content = '{"fileType":"lumivox-project"}';
    const p = fakePlugin({ cwImportProject: b64(content), cwProjectList: '[{"file":"Imported project.lvx"}]' });
    const path = await p.run("dialog_open", { filters: [{ extensions: ["lvx", "cwz"] }], multiple: false });
    expect(path).toBe(`${PLUGIN_PROJECT_FOLDER}/Imported project 2.lvx`);
    await expect(p.run("fs_read_file", { path })).resolves.toEqual(bytes(content));
    expect(p.calls.map((c) => c[0])).toEqual(["cwImportProject", "cwProjectList"]);
    await p.run("fs_write_file", { path, data: bytes("{}") });
    expect(p.calls.at(-1)).toEqual(["cwProjectWrite", "Imported project 2.lvx", "{}"]);
    // A second import takes yet another name.
    const again = await p.run("dialog_open", { filters: [{ extensions: ["lvx"] }], multiple: true });
    expect(again).toEqual([`${PLUGIN_PROJECT_FOLDER}/Imported project 2.lvx`]);
  });

  it("Open Project lists the project folder in the page, newest first, and opens the chosen one", async () => {
    const list = '[{"file":"Old.lvx","savedAt":"2024-01-01T10:00:00.000Z","size":9},{"file":"New.lvx","savedAt":"2025-03-01T10:00:00.000Z","size":9}]';
    const cases: [string, unknown, unknown, string[]][] = [
      ["a listed project", "Old.lvx", `${PLUGIN_PROJECT_FOLDER}/Old.lvx`, ["cwProjectList"]],
      ["another file", OPEN_ELSEWHERE, null, ["cwProjectList", "cwImportProject"]],
      ["nothing (cancelled)", null, null, ["cwProjectList"]],
    ];
    for (const [name, answer, expected, calls] of cases) {
      const asked: unknown[] = [];
      const recorded: string[] = [];
      const call = async (fn: string) => {
        recorded.push(fn);
        return fn === "cwProjectList" ? list : fn === "cwProjectRead" ? "{}" : "";
      };
      const commands = createPluginCommands(call, () => 0, async (command, args) => {
        asked.push([command, args.projects, args.folder]);
        return answer;
      });
      const path = await commands.dialog_open({ filters: [{ extensions: ["lvx", "cwz"] }], multiple: false });
      expect(path, name).toEqual(expected);
      expect(recorded, name).toEqual(calls);
      expect(asked, name).toEqual([
        ["dialog_open", [{ file: "New.lvx", savedAt: "2025-03-01T10:00:00.000Z" }, { file: "Old.lvx", savedAt: "2024-01-01T10:00:00.000Z" }], "Documents/Lumivox"],
      ]);
      if (typeof expected === "string") {
        await commands.fs_read_file({ path: expected });
        expect(recorded.at(-1)).toBe("cwProjectRead");
      }
    }
  });

  it("an imported MIDI file is read back from the import", async () => {
    const p = fakePlugin({ cwImportMidi: "TVRoZAAA" });
    const path = await p.run("dialog_open", { filters: [{ extensions: ["mid", "midi"] }] });
    await expect(p.run("fs_read_file", { path })).resolves.toEqual([0x4d, 0x54, 0x68, 0x64, 0, 0]);
  });

  it("an arrangement becomes one preview: programs, part mixes, then the notes in beats at 60 bpm", async () => {
    const p = fakePlugin();
    await p.run("audio_set_master_volume", { volume: 0.5 });
    p.calls.length = 0;
    const payload = {
      notes: [
        { channel: 0, key: 60, velocity: 127, start_seconds: 0, duration_seconds: 0.5 },
        { channel: 9, key: 76, velocity: 64, start_seconds: 0, duration_seconds: 0.06, click: true },
        { channel: 2, key: 64, velocity: 100, start_seconds: 1.5, duration_seconds: 1 },
      ],
      program_changes: [{ channel: 0, program: 0 }, { channel: 2, program: 48 }],
      control_changes: [
        { channel: 2, controller: 7, value: 127 },
        { channel: 2, controller: 10, value: 44 },
        { channel: 2, controller: 64, value: 127 },
        { channel: 2, controller: 93, value: 22 },
      ],
      click_muted: true,
    };
    await expect(p.run("audio_play_arrangement", { payload })).resolves.toEqual({ duration_seconds: 2.5, generation: 1 });
    expect(p.calls.slice(0, 3)).toEqual([
      ["cwProgramChange", 0, 0],
      ["cwProgramChange", 2, 48],
      ["cwPartMix", 2, 127, 44, -1, 22],
    ]);
    const [name, text] = p.calls[3] as [string, string];
    expect(name).toBe("cwPreviewStart");
    expect(JSON.parse(text)).toEqual({
      tempoBpm: 60,
      loop: false,
      masterGain: 0.5,
      midiOut: false,
      perPartChannels: true,
      activeMask: CLICK_OFF,
      notes: [
        { pitch: 60, startBeats: 0, durationBeats: 0.5, velocity: 1, voice: 0 },
        { pitch: 76, startBeats: 0, durationBeats: 0.06, velocity: 64 / 127, voice: 9 },
        { pitch: 64, startBeats: 1.5, durationBeats: 1, velocity: 100 / 127, voice: 2 },
      ],
    });
  });

  it("while an arrangement plays, previews of single notes and clicks do not cut it; stale stops are ignored", async () => {
    const clock = { t: 1000 };
    const p = fakePlugin({}, clock);
    const payload = { notes: [{ channel: 0, key: 60, velocity: 100, start_seconds: 0, duration_seconds: 2 }] };
    await p.run("audio_play_arrangement", { payload });
    await p.run("audio_play_arrangement", { payload });
    p.calls.length = 0;
    clock.t = 2500;
    await p.run("audio_preview_note", { channel: 15, key: 67, velocity: 90, durationMs: 400, program: 0 });
    await p.run("audio_metronome_click", { strong: true, velocity: 100 });
    await p.run("audio_stop_arrangement", { generation: 1 });
    expect(p.calls).toEqual([]);
    await p.run("audio_stop_arrangement", { generation: 2 });
    expect(p.calls).toEqual([["cwPreviewStop"]]);
    // Stopped: a preview note sounds, and its release stops it; another key's release does nothing.
    p.calls.length = 0;
    await p.run("audio_preview_note", { channel: 0, key: 67, velocity: 127, durationMs: 400, program: 19 });
    expect(p.calls[0]).toEqual(["cwProgramChange", 0, 19]);
    expect(JSON.parse(p.calls[1][1] as string).notes).toEqual([{ pitch: 67, startBeats: 0, durationBeats: 0.4, velocity: 1, voice: 0 }]);
    await p.run("audio_note_off_live", { channel: 0, key: 60 });
    expect(p.calls).toHaveLength(2);
    await p.run("audio_note_off_live", { channel: 0, key: 67 });
    expect(p.calls.at(-1)).toEqual(["cwPreviewStop"]);
    // A run that has reached its end no longer holds previews back.
    await p.run("audio_play_arrangement", { payload });
    clock.t += 2001;
    p.calls.length = 0;
    await p.run("audio_metronome_click", { strong: false, velocity: 127 });
    expect(JSON.parse(p.calls[0][1] as string).notes).toEqual([{ pitch: 77, startBeats: 0, durationBeats: 0.06, velocity: 1, voice: 9 }]);
  });

  it("notes asked for in one turn sound as one preview, a part for each program", async () => {
    const p = fakePlugin();
    // A held chord: the melody on the flute, two voices on the cello, one on the piano.
    await Promise.all([
      p.run("audio_preview_note", { channel: 0, key: 72, velocity: 90, durationMs: 625, program: 73 }),
      p.run("audio_preview_note", { channel: 0, key: 64, velocity: 90, durationMs: 625, program: 42 }),
      p.run("audio_preview_note", { channel: 0, key: 60, velocity: 90, durationMs: 625, program: 42 }),
      p.run("audio_preview_note", { channel: 0, key: 48, velocity: 90, durationMs: 625, program: 0 }),
    ]);
    expect(p.calls.slice(0, 3)).toEqual([
      ["cwProgramChange", 0, 73],
      ["cwProgramChange", 1, 42],
      ["cwProgramChange", 2, 0],
    ]);
    expect(p.calls).toHaveLength(4);
    expect(JSON.parse(p.calls[3][1] as string).notes.map((n: { pitch: number; voice: number }) => [n.pitch, n.voice])).toEqual([
      [72, 0],
      [64, 1],
      [60, 1],
      [48, 2],
    ]);
  });

  it("the click switch and the volume keep each other", async () => {
    const p = fakePlugin();
    await p.run("audio_set_playback_click", { enabled: false });
    await p.run("audio_set_master_volume", { volume: 0.36 });
    await p.run("audio_set_playback_click", { enabled: true });
    expect(p.calls).toEqual([
      ["cwPreviewSetMix", 0.8, CLICK_OFF],
      ["cwPreviewSetMix", 0.36, CLICK_OFF],
      ["cwPreviewSetMix", 0.36, -1],
    ]);
  });
});

describe("plug-in translation: questions and messages", () => {
  it("asks through the web view's own dialogs and makes no native call", async () => {
    const confirm = vi.spyOn(window, "confirm").mockReturnValueOnce(true).mockReturnValueOnce(false);
    const alert = vi.spyOn(window, "alert").mockImplementation(() => {});
    const p = fakePlugin();
    expect(await p.run("dialog_ask", { message: "Export without the muted voices?" })).toBe(true);
    expect(await p.run("dialog_confirm", { message: "Quit?" })).toBe(false);
    expect(await p.run("dialog_message", { message: "Could not quit" })).toBeNull();
    expect(confirm.mock.calls).toEqual([["Export without the muted voices?"], ["Quit?"]]);
    expect(alert).toHaveBeenCalledWith("Could not quit");
    expect(p.calls).toHaveLength(0);
    confirm.mockRestore();
    alert.mockRestore();
  });
});

describe("base64 as the plug-in reads it", () => {
  it("round-trips every byte value and every padding length", () => {
    const all = Uint8Array.from({ length: 256 }, (_, i) => i);
    for (const length of [0, 1, 2, 3, 4, 256]) {
      const data = all.subarray(0, length);
      const text = toBase64(data);
      expect(text).toMatch(/^[A-Za-z0-9+/]*={0,2}$/);
      expect(text.length % 4).toBe(0);
      expect(Array.from(fromBase64(text))).toEqual(Array.from(data));
    }
  });

  it("keeps large files whole", () => {
    const data = Uint8Array.from({ length: 200_000 }, (_, i) => (i * 7) & 0xff);
    expect(Array.from(fromBase64(toBase64(data)))).toEqual(Array.from(data));
  });

  it("a preview text clamps what the plug-in would otherwise misread", () => {
    const text = previewArrangementText({ notes: [{ channel: 40, key: 60.4, velocity: 300, start_seconds: -1, duration_seconds: 0.2 }] }, 0.8, -1);
    expect(JSON.parse(text).notes).toEqual([{ pitch: 60, startBeats: 0, durationBeats: 0.2, velocity: 1, voice: 15 }]);
  });
});

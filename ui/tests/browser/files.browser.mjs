// Files and sound in the browser as a user meets them, against the real back end (browser bridge
// with a home folder of its own and no sound output): Import MIDI and Open Project through the
// browser's own file picker, Save and Save As through the page's dialog into the project folder,
// Export's Browse... through the page's folder dialog, projects without a melody track or with
// a very long one, and Play through web audio.
// Usage: node files.browser.mjs BRIDGE [OUTDIR] (screenshots to OUTDIR)
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { checker, launchChromium, midiFile, PAGE_START_MS, recordCommands, scratchFolder, settled, SHOWN_MS, startBridge } from "./harness.mjs";

const [bridgeBinary, shotsArg] = process.argv.slice(2);
const { check, finish } = checker();
const home = scratchFolder("lumivox-files-");
// The picked files lie outside the home folder: the browser reads them, not the back end.
const elsewhere = scratchFolder("lumivox-picked-");
const music = join(home, "Music");
mkdirSync(music);
// The back end finds no sound output (startBridge).
const env = { HOME: home, XDG_DOWNLOAD_DIR: "", XDG_DOCUMENTS_DIR: "" };
const { child, address } = await startBridge(bridgeBinary, env);

const tune = [60, 62, 64, 65, 67, 65, 64, 62, 60].map((p, i) => [p, i, 1]);
const midiPath = join(elsewhere, "Carol.mid");
writeFileSync(midiPath, midiFile(tune, 100));
const projectFolder = join(home, "Documents", "Lumivox");
const shotsDir = shotsArg ?? join(tmpdir(), "lumivox-screenshots", "files");
mkdirSync(shotsDir, { recursive: true });

let browser;
try {
  browser = await launchChromium({ scrollbars: true });
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.addInitScript(() => {
    window.__CW_TEST__ = true;
  });
  await page.goto(address);
  await page.getByTestId("generation-panel").waitFor({ timeout: PAGE_START_MS });
  const commands = await recordCommands(page);
  const state = () => page.evaluate(() => window.__CW_GET_TEST_STATE__());
  const status = () => page.getByTestId("status").textContent();
  const waitStatus = (text) =>
    page.waitForFunction((t) => document.querySelector("[data-testid=status]")?.textContent === t, text, { timeout: SHOWN_MS }).then(() => true, () => false);
  const menu = async (testId) => {
    await page.getByTestId("file-menu-button").click();
    await page.getByTestId(testId).click();
  };
  // Runs `action` and answers the browser's file picker it opens with `path`.
  const pick = async (action, path) => {
    const chooser = page.waitForEvent("filechooser", { timeout: SHOWN_MS });
    await action();
    await (await chooser).setFiles(path);
  };
  const dialog = page.getByTestId("page-dialog");

  // Import MIDI: the button opens the browser's picker.
  await pick(() => page.getByTestId("import-midi").click(), midiPath);
  const imported = await page
    .waitForFunction(() => (document.querySelector("[data-testid=status]")?.textContent ?? "").startsWith("Imported: Carol ("), null, { timeout: SHOWN_MS })
    .then(() => true, () => false);
  check(imported, `the Import MIDI button imports the picked file (${await status()})`);
  check((await state()).melodyNotes.length === tune.length, "with its notes");

  // Ctrl+S on a new project: the page's dialog names the file in the project folder.
  await page.keyboard.press("Control+s");
  await dialog.waitFor({ timeout: SHOWN_MS });
  const folder = await page.getByTestId("page-dialog-folder").textContent();
  check(folder === projectFolder, `the save dialog saves into the project folder (${folder})`);
  await page.getByTestId("page-dialog-name").fill("Carol");
  await page.getByTestId("page-dialog-ok").click();
  check(await waitStatus("Project saved as Carol.lvx"), `Ctrl+S saves through the page's dialog (${await status()})`);
  const saved = join(projectFolder, "Carol.lvx");
  check(existsSync(saved) && JSON.parse(readFileSync(saved, "utf8")).project.tracks[0].notes.length === tune.length, "the file holds the project");
  check(await page.waitForFunction(() => document.title === "Carol - Lumivox", null, { timeout: SHOWN_MS }).then(() => true, () => false), `the title names the file (${await page.title()})`);

  // A second Ctrl+S writes the same file without asking.
  await page.evaluate(() => window.__CW_SET_MELODY__([60, 64, 67, 72].map((pitch, i) => ({ pitch, start: i, duration: 1, velocity: 0.8 }))));
  await page.keyboard.press("Control+s");
  check(await waitStatus("Project saved"), "Ctrl+S saves again to the same file");
  check(JSON.parse(readFileSync(saved, "utf8")).project.tracks[0].notes.length === 4 && (await dialog.count()) === 0, "without a dialog");

  // Save As to a name that is taken asks before replacing; cancelling changes nothing.
  await menu("menu-save-as");
  await dialog.waitFor({ timeout: SHOWN_MS });
  await page.getByTestId("page-dialog-name").fill("Carol");
  await page.getByTestId("page-dialog-ok").click();
  await page.getByText("“Carol.lvx” already exists. Replace it?").waitFor({ timeout: SHOWN_MS });
  check((await page.getByTestId("page-dialog-ok").textContent()) === "Replace", "a taken name asks before replacing");
  await page.getByTestId("page-dialog-name").fill("Carol, second take");
  await page.getByTestId("page-dialog-ok").click();
  check(await waitStatus("Project saved as Carol, second take.lvx"), `Save As writes a new file (${await status()})`);
  check(existsSync(join(projectFolder, "Carol, second take.lvx")), "beside the first");
  await menu("menu-save-as");
  await dialog.waitFor({ timeout: SHOWN_MS });
  await page.getByTestId("page-dialog-cancel").click();
  check((await dialog.count()) === 0 && (await state()).currentProjectPath === join(projectFolder, "Carol, second take.lvx"), "a cancelled Save As leaves the document's file as it was");

  // A save onto a folder of the file's name fails, and the notice reads the name and the reason
  // as one sentence.
  mkdirSync(join(projectFolder, "Dir Target.lvx"));
  await menu("menu-save-as");
  await dialog.waitFor({ timeout: SHOWN_MS });
  await page.getByTestId("page-dialog-name").fill("Dir Target");
  await page.getByTestId("page-dialog-ok").click();
  await page.getByText("“Dir Target.lvx” already exists. Replace it?").waitFor({ timeout: SHOWN_MS });
  await page.getByTestId("page-dialog-ok").click();
  const folderError = await page.getByTestId("error-notice").getByRole("alert").textContent({ timeout: SHOWN_MS }).catch(() => null);
  check(folderError === 'Could not save "Dir Target.lvx": is a directory. Try File > Save As and pick another folder.',
    `a save onto a folder names the file and the reason apart (${folderError})`);
  await page.screenshot({ path: join(shotsDir, "save-onto-folder.png") });
  await page.getByRole("button", { name: "Dismiss error" }).click();

  // Names of up to the 255 bytes a file name holds, in any script, save through the page's dialog,
  // again over themselves, and open again from Open Recent; the save's copy leaves nothing behind.
  const longNames = [
    ["80 CJK letters", "\u66f2".repeat(80)],
    ["accented Latin letters, composed and not", "\u00e9t\u00e9 ".repeat(37) + "e\u0301".repeat(9) + "ab"],
    ["emoji", "\u{1f3bb}".repeat(62)],
    ["255 bytes of Latin letters", "a".repeat(251)],
  ];
  for (const [what, name] of longNames) {
    const file = `${name}.lvx`;
    const path = join(projectFolder, file);
    await menu("menu-save-as");
    await dialog.waitFor({ timeout: SHOWN_MS });
    await page.getByTestId("page-dialog-name").fill(name);
    await page.getByTestId("page-dialog-ok").click();
    const savedAs = await waitStatus(`Project saved as ${file}`);
    await page.evaluate(() => window.__CW_SET_MELODY__([62, 65, 69].map((pitch, i) => ({ pitch, start: i, duration: 1, velocity: 0.8 }))));
    await page.keyboard.press("Control+s");
    const savedAgain = await waitStatus("Project saved");
    const left = readdirSync(projectFolder).filter((f) => f.includes(".lv-save-") || f.includes(".lvx-tmp-"));
    const refused = (await page.getByTestId("error-notice").count()) ? await page.getByTestId("error-notice").textContent() : "";
    check(savedAs && savedAgain && existsSync(path) && left.length === 0 && !refused,
      `a name of ${what} (${Buffer.byteLength(file)} bytes) saves, and saves again (${await status()}${refused}; left: ${left.length})`);
    await menu("menu-start-fresh");
    await waitStatus("Started fresh session");
    await page.getByTestId("file-menu-button").click();
    await page.getByTestId("menu-open-recent").click();
    await page.getByTestId("recent-menu").getByRole("menuitem").first().click();
    const reopened = await page
      .waitForFunction(() => /^Loaded/.test(document.querySelector("[data-testid=status]")?.textContent ?? ""), null, { timeout: SHOWN_MS })
      .then(() => true, () => false);
    const s = await state();
    check(reopened && s.currentProjectPath === path && JSON.stringify(s.melodyNotes.map((n) => n.pitch)) === "[62,65,69]",
      `and opens again from Open Recent (${await status()}; ${s.currentProjectPath === path ? "its path" : s.currentProjectPath})`);
  }
  await page.screenshot({ path: join(shotsDir, "long-name-reopened.png") });

  // A name longer than a file name holds (86 CJK letters, 262 bytes with its extension; 252 Latin
  // letters, which fit only without it) is refused with advice to shorten it, and nothing is left
  // in the folder.
  for (const tooLong of ["\u66f2".repeat(86), "a".repeat(252)]) {
    await menu("menu-save-as");
    await dialog.waitFor({ timeout: SHOWN_MS });
    await page.getByTestId("page-dialog-name").fill(tooLong);
    await page.getByTestId("page-dialog-ok").click();
    const tooLongRefusal = await page.getByTestId("error-notice").getByRole("alert").textContent({ timeout: SHOWN_MS }).catch(() => null);
    const leftBehind = readdirSync(projectFolder).filter((f) => f.includes(".lv-save-") || f.includes(".lvx-tmp-") || f.startsWith(tooLong));
    check(tooLongRefusal === `Could not save "${tooLong}.lvx" — its name is longer than a file name can be. Use File > Save As and give it a shorter name.` && leftBehind.length === 0,
      `a name of ${Buffer.byteLength(tooLong)} bytes, ${Buffer.byteLength(`${tooLong}.lvx`)} with its extension, is refused with advice to shorten it (${tooLongRefusal}; left: ${leftBehind.length})`);
    // A name without spaces breaks inside its card, which stays within the window.
    await settled(page);
    const card = await page.getByTestId("error-notice").evaluate((el) => {
      const r = el.getBoundingClientRect();
      const text = el.querySelector(".nt-message");
      return { left: Math.round(r.left), right: Math.round(r.right), window: innerWidth, inside: text.scrollWidth <= text.clientWidth + 1 };
    });
    check(card.left >= 0 && card.right <= card.window && card.inside, `the refusal of a name without spaces wraps inside its card (${JSON.stringify(card)})`);
    await page.screenshot({ path: join(shotsDir, `too-long-${tooLong.length}.png`) });
    await page.getByRole("button", { name: "Dismiss error" }).click();
  }

  // The extension alone, or any name with a dot in front, would save a hidden file that Open does
  // not list: the dialog says so and saves nothing.
  for (const [typed, reason] of [
    [".lvx", "“.lvx” alone names no file. Type a name before it, such as “Song.lvx”."],
    [".tune", "A name that starts with a dot saves a hidden file, which Open does not list. Type the name without the dot in front."],
  ]) {
    const before = readdirSync(projectFolder).sort().join("|");
    await menu("menu-save-as");
    await dialog.waitFor({ timeout: SHOWN_MS });
    await page.getByTestId("page-dialog-name").fill(typed);
    await page.getByTestId("page-dialog-ok").click();
    const problem = await page.locator(".page-dialog-problem").textContent({ timeout: SHOWN_MS }).catch(() => null);
    check(problem === reason && readdirSync(projectFolder).sort().join("|") === before, `the page's save dialog refuses "${typed}" with its reason (${problem})`);
    await page.getByTestId("page-dialog-cancel").click();
    await dialog.waitFor({ state: "detached", timeout: SHOWN_MS });
  }

  // Open Project: after a fresh start, the browser's picker opens the first file again.
  await menu("menu-start-fresh");
  await waitStatus("Started fresh session");
  await pick(() => menu("menu-open"), saved);
  const loaded = await page
    .waitForFunction(() => (document.querySelector("[data-testid=status]")?.textContent ?? "").startsWith("Loaded"), null, { timeout: SHOWN_MS })
    .then(() => status(), () => null);
  check(loaded === 'Loaded "Carol"', `Open Project opens the picked file (${loaded})`);
  check(JSON.stringify((await state()).melodyNotes.map((n) => n.pitch)) === "[60,64,67,72]", "with the saved notes");

  // Export: Browse... chooses the folder through the page's dialog.
  await page.getByTestId("export-midi").click();
  await page.getByTestId("export-dialog").waitFor();
  await page.getByTestId("export-browse").click();
  await dialog.waitFor({ timeout: SHOWN_MS });
  await page.getByTestId("page-dialog-path").fill(join(home, "Nowhere"));
  await page.getByTestId("page-dialog-ok").click();
  await page.getByText("There is no folder at this path.").waitFor({ timeout: SHOWN_MS });
  check(true, "a folder that does not exist is refused in the dialog");
  await page.getByTestId("page-dialog-path").fill(music);
  await page.getByTestId("page-dialog-ok").click();
  await dialog.waitFor({ state: "detached", timeout: SHOWN_MS });
  check((await page.locator(".xd-folder").textContent()) === music, "the chosen folder shows in the export dialog");
  await page.getByTestId("export-submit").click();
  check(await waitStatus("Exported separate tracks: Lumivox · 1 file · in Music"), `the export goes into the chosen folder (${await status()})`);
  check(existsSync(join(music, "Lumivox.mid")), "the MIDI file is there");

  // A file whose tempo event says 0 microseconds a beat imports at the project's tempo with a
  // notice; the project saves a tempo it can open again, and opens without a word.
  const zeroTempoPath = join(elsewhere, "Zero tempo.mid");
  writeFileSync(zeroTempoPath, midiFile(tune, Infinity));
  await menu("menu-start-fresh");
  await waitStatus("Started fresh session");
  await pick(() => page.getByTestId("import-midi").click(), zeroTempoPath);
  const report = page.getByTestId("import-report");
  const reported = await report.waitFor({ timeout: SHOWN_MS }).then(() => report.textContent(), () => null);
  check(
    (reported ?? "").startsWith("Imported: Zero tempo (120 BPM, 4/4): The file's tempo event holds no tempo (0 microseconds a beat), so the melody plays at 120 BPM."),
    `the file with no tempo imports with a notice (${reported})`,
  );
  check((await state()).melodyNotes.length === tune.length, "all of its notes, not refused as a chord");
  await page.keyboard.press("Control+s");
  await dialog.waitFor({ timeout: SHOWN_MS });
  await page.getByTestId("page-dialog-name").fill("Zero tempo");
  await page.getByTestId("page-dialog-ok").click();
  check(await waitStatus("Project saved as Zero tempo.lvx"), `it saves (${await status()})`);
  const zeroSaved = join(projectFolder, "Zero tempo.lvx");
  const savedTempo = existsSync(zeroSaved) ? JSON.parse(readFileSync(zeroSaved, "utf8")).project.tempo : undefined;
  check(savedTempo === 120, `the file holds the tempo 120 (${savedTempo})`);
  await menu("menu-start-fresh");
  await waitStatus("Started fresh session");
  await pick(() => menu("menu-open"), zeroSaved);
  const reopened = await page
    .waitForFunction(() => /^(Loaded|Project loaded)/.test(document.querySelector("[data-testid=status]")?.textContent ?? ""), null, { timeout: SHOWN_MS })
    .then(() => status(), () => status());
  check(reopened === 'Loaded "Zero tempo"' && (await state()).melodyNotes.length === tune.length, `and opens again as it was saved (${reopened})`);

  // Copies of a project the page saved, damaged where notes are lost too: the open tells what it
  // left out first, with the count, and the report under the header says all it mended.
  const damagedCopy = (name, change) => {
    const f = JSON.parse(readFileSync(saved, "utf8"));
    f.name = name;
    change(f, f.project.tracks[0]);
    const path = join(elsewhere, `${name}.lvx`);
    writeFileSync(path, JSON.stringify(f));
    return path;
  };
  const line = (count, start = (i) => i * 0.5) => Array.from({ length: count }, (_, i) => ({ pitch: 60 + (i % 7), start: start(i), duration: 0.5, velocity: 0.8 }));
  const noMelody = "With no melody track to read, the project opens with an empty one.";
  const mendedBy = (clauses) => `The file was damaged, and the rest of it was opened: ${clauses}.`;
  const lossCases = [
    {
      name: "Key and text starts",
      change: (f, melody) => { f.project.key = "H"; melody.notes = line(130, (i) => (i < 100 ? `${i}` : i * 0.5)); },
      told: ["Skipped 100 notes with invalid pitch or timing.", mendedBy("the key could not be read and fell back to none")],
      melody: 30,
    },
    {
      name: "Mute and a long melody",
      change: (f, melody) => { melody.muted = "yes"; melody.notes = line(12000); },
      told: ["A track keeps at most 10,000 notes: the last 2,000 notes of “Melody” were left out.", mendedBy("the mute of the track “Melody” could not be read and fell back to off")],
      melody: 10000,
    },
    {
      name: "Pitch, start and a fast tempo",
      change: (f, melody) => { f.project.tempo = "fast"; melody.notes = [...line(4), { pitch: 300, start: 3, duration: 1, velocity: 0.8 }, { pitch: 62, start: -2, duration: 1, velocity: 0.8 }]; },
      told: ["Skipped 2 notes with invalid pitch or timing.", mendedBy("the tempo could not be read and fell back to 120 BPM")],
      melody: 4,
    },
    {
      name: "Melody of no kind",
      change: (f, melody) => { melody.type = "lead"; },
      told: [mendedBy("the track “Melody” could not be read and was left out"), noMelody],
      melody: 0,
    },
  ];
  for (const d of lossCases) {
    const path = damagedCopy(d.name, d.change);
    await menu("menu-start-fresh");
    await waitStatus("Started fresh session");
    await pick(() => menu("menu-open"), path);
    const statusShown = await waitStatus(`Project loaded. ${d.told[0]}`);
    const body = await report.locator(".nt-body").textContent({ timeout: SHOWN_MS }).catch(() => null);
    const title = await report.locator(".nt-title").textContent({ timeout: 1000 }).catch(() => null);
    const kind = await report.getAttribute("data-notice-kind", { timeout: 1000 }).catch(() => null);
    const s = await state();
    check(statusShown && title === `Opened “${d.name}”` && body === d.told.join(" ") && kind === "loss" && s.melodyNotes.length === d.melody,
      `"${d.name}" opens saying first what it left out, and all it mended (${await status()} | ${title} | ${body} | ${kind}; ${s.melodyNotes.length} melody notes)`);
    await page.screenshot({ path: join(shotsDir, `opened-${d.name.replace(/\W+/g, "-").toLowerCase()}.png`) });
  }

  // Projects a page saved and someone changed: tracks emptied, only the harmony kept, a melody
  // longer than a track keeps. Each opens into a workspace that stays up.
  const projectFile = (name, tracks) => ({
    version: "1.0.0", fileType: "lumivox-project", name, createdAt: "2025-01-01T00:00:00.000Z", savedAt: "2025-01-01T00:00:00.000Z",
    project: { tempo: 100, timeSignature: [3, 4], key: null, scale: null, tracks },
    harmonySettings: { preset: "simple-harmony-3rds", resultHandling: "replace", voices: 1, placement: "below" },
    generationConfig: {},
    appState: { scaleLockEnabled: false, keySource: "auto", lastDetectedFingerprint: "", keyConfidence: null, selectedInstrument: "flute" },
  });
  const notesOf = (count, pitch) => Array.from({ length: count }, (_, i) => ({ pitch: pitch + (i % 5), start: i * 0.5, duration: 0.5, velocity: 0.8 }));
  const trackOf = (id, type, name, notes) => ({ id, type, name, notes, muted: false, solo: false, visible: true, instrument: "piano" });
  // A file whose fields were written with the wrong kind: the harmony track's name as a number,
  // the style as a number, the tempo as a text. Each mends by itself; the track keeps its notes,
  // shows its name, and the notice says what fell back to its default.
  const wrongKinds = projectFile("Wrong kinds", [trackOf("melody", "melody", "Melody", notesOf(8, 60)), { ...trackOf("h1", "harmony", 42, notesOf(122, 52)), muted: "yes" }]);
  wrongKinds.project.tempo = "96";
  wrongKinds.harmonySettings.preset = 3;
  const wrongPath = join(elsewhere, "Wrong kinds.lvx");
  writeFileSync(wrongPath, JSON.stringify(wrongKinds));
  await menu("menu-start-fresh");
  await waitStatus("Started fresh session");
  await pick(() => menu("menu-open"), wrongPath);
  const mendNotice =
    "Project loaded. The file was damaged, and the rest of it was opened: the tempo could not be read and fell back to 120 BPM; " +
    "the name of the track “42” was written as a number and is read as text; the mute of the track “42” could not be read and fell back to off; " +
    "the style could not be read and fell back to “Classic Harmony (Thirds)”.";
  const mendOpened = await waitStatus(mendNotice);
  const mended = await state();
  const chip = page.getByTestId("track-chip-h1");
  const chipText = await chip.textContent({ timeout: 2000 }).catch(() => null);
  check(mendOpened, `a file with fields of the wrong kind opens with a notice naming each (${await status()})`);
  check(mended.melodyNotes.length === 8 && mended.harmonyNotes.length === 122 && mended.tempo === 120 && mended.preset === "simple-harmony-3rds",
    `the track keeps its 122 notes, the tempo and the style take their defaults (${mended.harmonyNotes.length} notes, ${mended.tempo} BPM, ${mended.preset})`);
  check((chipText ?? "").includes("42"), `the track shows the name "42" (${chipText})`);
  await page.screenshot({ path: join(shotsDir, "wrong-kinds-opened.png") });

  const looks = async () => ({ listings: (await commands("fs_read_dir")).length, exists: (await commands("fs_exists")).length });
  // Exports into a folder of their own, picked with Browse...; answers how long the export took
  // from its button to its status or its error, and the looks into folders it made meanwhile.
  const exportInto = async (into, mode, name) => {
    await page.getByTestId("export-midi").click();
    await page.getByTestId("export-dialog").waitFor();
    await page.getByTestId(`export-mode-${mode}`).click();
    await page.getByTestId("export-name").fill(name);
    await page.getByTestId("export-browse").click();
    await dialog.waitFor({ timeout: SHOWN_MS });
    await page.getByTestId("page-dialog-path").fill(into);
    await page.getByTestId("page-dialog-ok").click();
    await dialog.waitFor({ state: "detached", timeout: SHOWN_MS });
    await page.evaluate(() => window.__CW_TEST_STATUS_CLEARED__ = document.querySelector("[data-testid=status]")?.textContent ?? "");
    const before = await looks();
    const started = Date.now();
    await page.getByTestId("export-submit").click();
    await page.waitForFunction(() => /^Exported/.test(document.querySelector("[data-testid=status]")?.textContent ?? "") &&
      document.querySelector("[data-testid=status]").textContent !== window.__CW_TEST_STATUS_CLEARED__ ||
      !!document.querySelector("[data-testid=error-notice] [role=alert]"), null, { timeout: SHOWN_MS * 10 });
    const ms = Date.now() - started;
    const after = await looks();
    return { ms, listings: after.listings - before.listings, exists: after.exists - before.exists };
  };
  const cjk = "\u6c11\u8b21\u306e\u6b4c".repeat(10);
  const cyrillic = "\u041a\u0430\u043b\u0438\u043d\u043a\u0430".repeat(9).slice(0, 60);

  // Separate MIDI files with the longest names an export builds, in two scripts: a track of 40 CJK
  // letters and one of 60 Cyrillic letters under an export name of 40 CJK letters, 245 bytes
  // each. Both are written, and nothing else is left in the folder.
  const longPath = join(elsewhere, "Long names.lvx");
  writeFileSync(longPath, JSON.stringify(projectFile("Long names", [trackOf("melody", "melody", cjk, notesOf(8, 60)), trackOf("h1", "harmony", cyrillic, notesOf(8, 52))])));
  await menu("menu-start-fresh");
  await waitStatus("Started fresh session");
  await pick(() => menu("menu-open"), longPath);
  await waitStatus('Loaded "Long names"');
  const longFolder = join(home, "Long names");
  mkdirSync(longFolder);
  await exportInto(longFolder, "separate-files", cjk);
  const longFiles = [`${cjk}-${cjk}.mid`, `${cjk}-${cyrillic}.mid`];
  const longWritten = readdirSync(longFolder).sort();
  check((await status()) === `Exported separate files: ${cjk} · 2 files · in Long names` && (await page.getByTestId("error-notice").count()) === 0,
    `Separate MIDI files with long CJK and Cyrillic names export (${await status()})`);
  check(JSON.stringify(longWritten) === JSON.stringify(longFiles.sort()) && longFiles.every((f) => Buffer.byteLength(f) === 245 && readFileSync(join(longFolder, f)).subarray(0, 4).toString() === "MThd"),
    `as the two files of 245-byte names, whole, and nothing else (${longWritten.map((f) => Buffer.byteLength(f)).join(", ")} bytes: ${longWritten.join(" | ")})`);

  // The next free name comes from one listing of the folder: beside "Reel.mid" to "Reel 300.mid"
  // the export is "Reel 301.mid", as soon as beside nothing; beside every copy up to 9999 it is
  // refused at once, in words.
  const reels = join(home, "Reels");
  mkdirSync(reels);
  const plain = await exportInto(reels, "separate-tracks", "Reel");
  check((await status()) === "Exported separate tracks: Reel · 1 file · in Reels", `a plain export (${await status()})`);
  for (let n = 2; n <= 300; n++) writeFileSync(join(reels, `Reel ${n}.mid`), "x");
  const crowded = await exportInto(reels, "separate-tracks", "Reel");
  check((await status()) === "Exported separate tracks: Reel 301 · 1 file · in Reels" && existsSync(join(reels, "Reel 301.mid")),
    `beside 300 copies the export takes the next number (${await status()})`);
  check(crowded.listings === 1 && crowded.exists === 0, `from one listing of the folder (${JSON.stringify(crowded)})`);
  const full = join(home, "Full");
  mkdirSync(full);
  for (let n = 1; n <= 9999; n++) writeFileSync(join(full, n === 1 ? "Reel.mid" : `Reel ${n}.mid`), "x");
  const everyCopy = await exportInto(full, "separate-tracks", "Reel");
  const refusal = await page.getByTestId("error-notice").getByRole("alert").textContent({ timeout: SHOWN_MS }).catch(() => null);
  check(refusal === 'Could not export "Reel.mid" — that folder already holds it and every numbered copy up to "Reel 9999.mid". Pick another location and export again.' &&
    readdirSync(full).length === 9999 && everyCopy.listings === 1 && everyCopy.exists === 0,
    `beside every copy up to 9999 the export is refused in words from one listing, writing nothing (${refusal}; ${JSON.stringify(everyCopy)})`);
  console.log(`note export: ${plain.ms} ms into an empty folder, ${crowded.ms} ms beside 300 copies, refused in ${everyCopy.ms} ms beside 9,999`);
  await page.getByRole("button", { name: "Dismiss error" }).click();

  const damagedProjects = [
    { name: "No tracks", tracks: [], melody: 0, harmony: 0, instrument: "flute", status: `Project loaded. ${noMelody}` },
    { name: "Harmony only", tracks: [trackOf("harmony-1", "harmony", "Alto", notesOf(6, 55))], melody: 0, harmony: 6, instrument: "flute", status: `Project loaded. ${noMelody}` },
    {
      name: "Long melody",
      tracks: [trackOf("melody", "melody", "Melody", notesOf(130000, 60))],
      melody: 10000,
      harmony: 0,
      instrument: "piano",
      status: "Project loaded. A track keeps at most 10,000 notes: the last 120,000 notes of “Melody” were left out.",
    },
  ];
  for (const d of damagedProjects) {
    const path = join(elsewhere, `${d.name}.lvx`);
    writeFileSync(path, JSON.stringify(projectFile(d.name, d.tracks)));
    await menu("menu-start-fresh");
    await waitStatus("Started fresh session");
    await pick(() => menu("menu-open"), path);
    const opened = await waitStatus(d.status);
    const shown = await page.getByTestId("status").textContent({ timeout: 2000 }).catch(() => "the workspace is gone");
    await settled(page); // what the opened project draws, drawn
    const up = (await page.getByTestId("generation-panel").isVisible()) && (await page.getByText("Something went wrong").count()) === 0;
    const s = await state();
    check(opened && up && s.melodyNotes.length === d.melody && s.harmonyNotes.length === d.harmony && s.melodyInstrument === d.instrument,
      `"${d.name}" opens with a melody track and its harmony, and the workspace stays up (${shown}; ${s.melodyNotes.length} melody and ${s.harmonyNotes.length} harmony notes, ${s.melodyInstrument})`);
  }
  // A large project inside a project's bounds (8 tracks of 10,000 notes, about 6.5 MB): the page
  // saves it as the desktop does, it opens again whole, and the autosave that cannot keep a copy
  // of it says so in words instead of the browser's own.
  const bigTracks = Array.from({ length: 8 }, (_, t) =>
    trackOf(t === 0 ? "melody" : `harmony-${t}`, t === 0 ? "melody" : "harmony", t === 0 ? "Melody" : `Voice ${t}`,
      Array.from({ length: 10000 }, (_, i) => ({ pitch: 48 + t * 4 + (i % 7), start: i * 0.75 + 0.125, duration: 0.625, velocity: 0.7874 }))));
  const bigPath = join(elsewhere, "Big.lvx");
  writeFileSync(bigPath, JSON.stringify(projectFile("Big", bigTracks), null, 2));
  await menu("menu-start-fresh");
  await waitStatus("Started fresh session");
  await pick(() => menu("menu-open"), bigPath);
  check(await waitStatus('Loaded "Big"'), `the large project opens (${await status()})`);
  await menu("menu-save-as");
  await dialog.waitFor({ timeout: SHOWN_MS });
  await page.getByTestId("page-dialog-name").fill("Big saved");
  await page.getByTestId("page-dialog-ok").click();
  const bigSaved = join(projectFolder, "Big saved.lvx");
  check(await waitStatus("Project saved as Big saved.lvx"), `the large project saves from the page (${await status()})`);
  const bigBytes = existsSync(bigSaved) ? readFileSync(bigSaved) : Buffer.alloc(0);
  const bigNotes = bigBytes.length ? JSON.parse(bigBytes.toString("utf8")).project.tracks.map((t) => t.notes.length) : [];
  check(bigBytes.length > 5_000_000 && bigNotes.length === 8 && bigNotes.every((n) => n === 10000),
    `the file holds all 8 tracks of 10,000 notes (${(bigBytes.length / 1e6).toFixed(1)} MB; ${bigNotes.join(", ")})`);
  const autosaveNotice = await page
    .waitForFunction(() => /autosave/i.test(document.querySelector("[data-testid=error-notice]")?.textContent ?? ""), null, { timeout: 20000 })
    .then(() => page.getByTestId("error-notice").textContent(), () => null);
  check(autosaveNotice === null || (autosaveNotice.includes("Autosave could not keep a copy of this project: the space for autosave copies is full.") && !autosaveNotice.includes("setItem")),
    `an autosave that cannot keep a copy says so in words (${autosaveNotice})`);
  if (autosaveNotice !== null) await page.getByTestId("error-notice").locator(".nt-close").click();
  await menu("menu-start-fresh");
  await waitStatus("Started fresh session");
  await pick(() => menu("menu-open"), bigSaved);
  const bigReopened = await page
    .waitForFunction(() => /^Loaded "Big/.test(document.querySelector("[data-testid=status]")?.textContent ?? ""), null, { timeout: SHOWN_MS })
    .then(() => true, () => false);
  check(bigReopened, `and it opens again (${await status()})`);
  const bigOpened = await state();
  check(bigOpened.melodyNotes.length === 10000 && bigOpened.harmonyNotes.length === 70000, `whole (${bigOpened.melodyNotes.length} melody and ${bigOpened.harmonyNotes.length} harmony notes)`);
  // Bytes past the bridge's limit are refused with the limit, before any is sent.
  const tooLarge = await page.evaluate((path) =>
    window.__LUMIVOX_SHELL__.invoke("fs_write_file", JSON.stringify({ path }), { key: "data", data: new Uint8Array(17 << 20) }).then(() => "written", (e) => e.message),
    join(projectFolder, "Too large.lvx"));
  check(tooLarge === "the request is larger than 16 MiB" && !existsSync(join(projectFolder, "Too large.lvx")), `bytes past the limit are refused with it (${tooLarge})`);
  await menu("menu-start-fresh");
  await waitStatus("Started fresh session");

  // The emptied project takes a melody drawn into it.
  await page.evaluate(() => window.__CW_SET_MELODY__([60, 62, 64, 65].map((pitch, i) => ({ pitch, start: i, duration: 1, velocity: 0.8 }))));
  check((await state()).melodyNotes.length === 4, "and the long project's melody track takes a new melody");

  // Play: the back end has no sound output, so the page plays through web audio.
  await page.getByTestId("transport-play").click();
  const playing = await page
    .waitForFunction(() => document.querySelector("[data-testid=transport-play]")?.getAttribute("aria-label") === "Pause", null, { timeout: SHOWN_MS })
    .then(() => true, () => false);
  const refused = await page.evaluate(() => window.__LUMIVOX_SHELL__.invoke("audio_init", "{}").then(() => "started", (e) => e.message));
  check(refused === "no default audio output device", `the back end's engine cannot start (${refused})`);
  // The large project's autosave may still come in late on a busy machine; its notice is checked above.
  const otherErrors = await page.locator("[data-testid=error-notice]").filter({ hasNotText: /autosave/i }).count();
  check(playing && otherErrors === 0, "Play plays through web audio, without an error");
  const before = await page.getByTestId("transport-position").textContent();
  await page
    .waitForFunction((b) => document.querySelector("[data-testid=transport-position]")?.textContent !== b, before, { timeout: SHOWN_MS })
    .catch(() => {});
  const after = await page.getByTestId("transport-position").textContent();
  check(before !== after, `the position runs (${before} to ${after})`);
  check((await commands("audio_play_arrangement")).length === 0, "nothing is sent to the back end's engine");
  await page.getByTestId("transport-stop").click();

  // Names set apart where they are shown with other words: a file name with U+202E in Save As's
  // hint and the status, and harmony tracks named with U+202E, or with seven U+2067 left open, in
  // their tooltips' bubble. The words after a name read left to right, as laid out in the page.
  const inOrder = (selector, words) =>
    page.evaluate(([sel, part]) => {
      const el = document.querySelector(sel);
      const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
      let xs = null;
      for (let n = walker.nextNode(); n && !xs; n = walker.nextNode()) {
        const at = n.data.indexOf(part);
        if (at < 0) continue;
        xs = [...part].map((_c, k) => {
          const range = document.createRange();
          range.setStart(n, at + k);
          range.setEnd(n, at + k + 1);
          return range.getBoundingClientRect().left;
        });
      }
      return !!xs && xs.every((x, k) => k === 0 || x > xs[k - 1]);
    }, [selector, words]);
  const tail = " · right-click to rename";
  await menu("menu-save-as");
  await dialog.waitFor({ timeout: SHOWN_MS });
  await page.getByTestId("page-dialog-name").fill("My \u202Elive tune");
  const hint = await page.locator(".page-dialog-where").textContent();
  check(hint.endsWith("as \u2068My \u202Elive tune\u2069.lvx") && (await inOrder(".page-dialog-where", ".lvx")) && (await inOrder(".page-dialog-where", "Saved in ")),
    `Save As's hint sets the name apart, its extension and its words read in order (${JSON.stringify(hint)})`);
  await page.getByTestId("page-dialog-ok").click();
  check(await waitStatus("Project saved as \u2068My \u202Elive tune.lvx\u2069"), `and the status sets it apart (${JSON.stringify(await status())})`);
  await page.getByTestId("generate").click();
  await page.waitForFunction(() => window.__CW_GET_TEST_STATE__().harmonyNotes.length > 0, null, { timeout: PAGE_START_MS });
  const harmonyChip = "[data-testid^=track-chip-]:not(:first-child)";
  for (const name of ["Air \u202Eturned", "Air" + "\u2067".repeat(7)]) {
    await page.locator(harmonyChip).first().click({ button: "right" });
    await page.getByRole("menuitem", { name: "Rename" }).click();
    await page.locator(".ts-track-name-input").fill(name);
    await page.locator(".ts-track-name-input").press("Enter");
    await page.waitForFunction(([sel, n]) => document.querySelector(`${sel} .ts-track-name`)?.textContent === n, [harmonyChip, name], { timeout: SHOWN_MS });
    await page.mouse.move(0, 0);
    await page.locator(`${harmonyChip} .ts-track-name`).first().hover();
    const bubble = page.locator("[data-testid=tooltip-bubble].cw-bubble--ready");
    const title = await bubble.textContent({ timeout: SHOWN_MS }).catch(() => null);
    check(title?.endsWith(tail) && (await inOrder("[data-testid=tooltip-bubble]", tail)), `the track ${JSON.stringify(name)} is set apart in its tooltip, the words after it read in order (${JSON.stringify(title)})`);
  }

  check(errors.length === 0, `no page errors (${errors.join(" | ").slice(0, 300)})`);
} catch (error) {
  check(false, `the browser run failed: ${error.stack ?? error}`);
} finally {
  if (browser) await browser.close();
  child.kill("SIGTERM");
}
finish();

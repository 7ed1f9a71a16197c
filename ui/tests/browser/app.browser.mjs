// The application's file flows in Debian's Chromium against the real back end (browser bridge with
// a home folder of its own): notes are made, saved, reopened and compared; a corrupted project
// file gives its sentence and changes nothing; a MIDI export is read back by the importer and by
// python3-mido; the autosave brings work back after a reload. The native dialogs are answered
// from a queue the test fills (the user's part); files are written and read by the back end.
// Usage: node app.browser.mjs BRIDGE
import { mkdirSync, readFileSync, writeFileSync, existsSync, readdirSync, rmSync } from "node:fs";
import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { checker, eventually, launchChromium, PAGE_START_MS, scratchFolder, SHOWN_MS, startBridge } from "./harness.mjs";

const [bridgeBinary] = process.argv.slice(2);
const { check, finish } = checker();
const home = scratchFolder("lumivox-app-");
const songs = join(home, "Songs");
const downloads = join(home, "Downloads");
mkdirSync(songs);
mkdirSync(downloads);
const env = { HOME: home, XDG_DOWNLOAD_DIR: "", XDG_DOCUMENTS_DIR: "" };
const { child, address } = await startBridge(bridgeBinary, env);

const melody = [
  { pitch: 67, start: 0, duration: 1, velocity: 0.8 },
  { pitch: 69, start: 1, duration: 0.5, velocity: 0.7 },
  { pitch: 71, start: 1.5, duration: 0.5, velocity: 0.9 },
  { pitch: 72, start: 2, duration: 2, velocity: 0.6 },
  { pitch: 74, start: 4, duration: 1, velocity: 1 },
];

let browser;
try {
  browser = await launchChromium();
  const context = await browser.newContext();
  await context.addInitScript(() => {
    window.__CW_TEST__ = true;
    window.__LUMIVOX_TEST_DIALOGS__ = [];
  });
  const page = await context.newPage();
  const pageErrors = [];
  page.on("pageerror", (e) => pageErrors.push(e.message));
  page.on("console", (m) => m.type() === "error" && pageErrors.push(m.text()));
  const answer = (value) => page.evaluate((v) => window.__LUMIVOX_TEST_DIALOGS__.push(v), value);
  const state = () => page.evaluate(() => window.__CW_GET_TEST_STATE__());
  const status = () => page.getByTestId("status").textContent();
  const waitStatus = (text) => page.waitForFunction((t) => document.querySelector("[data-testid=status]")?.textContent === t, text, { timeout: SHOWN_MS }).then(() => true, () => false);
  const waitTitle = (text) => page.waitForFunction((t) => document.title === t, text, { timeout: SHOWN_MS }).then(() => true, () => false);
  // The melody's pitches in the copy the page keeps under `key` (the autosave's, the session's).
  const keptMelody = (key) =>
    page.evaluate((k) => (JSON.parse(localStorage.getItem(k) ?? "null")?.project?.tracks ?? []).filter((t) => t.type === "melody").flatMap((t) => t.notes.map((n) => n.pitch)).join(","), key);
  const menu = async (testId) => {
    await page.getByTestId("file-menu-button").click();
    await page.getByTestId(testId).click();
  };

  await page.goto(address);
  await page.getByTestId("app-shell").waitFor({ timeout: PAGE_START_MS });
  check((await page.title()) === "Untitled - Lumivox", "a new project is titled Untitled - Lumivox");

  // Notes make the document unsaved; undo and redo step through the edit.
  await page.evaluate((notes) => window.__CW_SET_MELODY__(notes), melody);
  check(await waitTitle("Untitled* - Lumivox"), `drawing notes marks the title (${await page.title()})`);
  check(await page.getByTestId("undo").isEnabled(), "the edit can be undone");
  await page.getByTestId("undo").click();
  check((await state()).melodyNotes.length === 0 && (await waitStatus("Undid Add Notes")), "undo takes the notes back and says so");
  await page.keyboard.press("Control+Shift+Z");
  check((await state()).melodyNotes.length === melody.length, "Ctrl+Shift+Z redoes");

  // Save as a new file.
  const first = join(songs, "first.lvx");
  await answer(first);
  await menu("menu-save");
  check(await waitStatus("Project saved as first.lvx"), `saving a new project names its file (${await status()})`);
  check(await waitTitle("first - Lumivox"), `the title follows the file (${await page.title()})`);
  const saved = JSON.parse(readFileSync(first, "utf8"));
  check(
    JSON.stringify(Object.keys(saved)) === JSON.stringify(["version", "fileType", "name", "createdAt", "savedAt", "project", "harmonySettings", "generationConfig", "appState"]) &&
      saved.version === "1.0.0" && saved.fileType === "lumivox-project",
    "the file holds the members in order",
  );
  check(JSON.stringify(saved.project.tracks[0].notes) === JSON.stringify(melody), "the file holds the notes as drawn");
  check(readdirSync(songs).join(",") === "first.lvx", "no temporary file is left beside it");

  // Saving again goes to the same file and keeps the creation time.
  await page.evaluate((notes) => window.__CW_SET_MELODY__(notes), [...melody, { pitch: 76, start: 5, duration: 1, velocity: 0.5 }]);
  await page.keyboard.press("Control+s");
  check(await waitStatus("Project saved"), "Ctrl+S saves to the current file");
  const resaved = JSON.parse(readFileSync(first, "utf8"));
  check(resaved.createdAt === saved.createdAt && resaved.project.tracks[0].notes.length === 6, "the second save keeps the creation time and has the new note");
  const savedProject = resaved.project;

  // A fresh start, then reopening gives the same project.
  await menu("menu-start-fresh");
  check(await waitStatus("Started fresh session"), "start fresh clears the document");
  check((await state()).melodyNotes.length === 0 && (await waitTitle("Untitled - Lumivox")), "the fresh document is empty and untitled");
  await answer([first]);
  await menu("menu-open");
  check(await waitStatus('Loaded "Untitled Project"'), `opening reports the project (${await status()})`);
  const reopened = await page.evaluate(() => window.__CW_GET_TEST_STATE__());
  check(JSON.stringify(reopened.melodyNotes) === JSON.stringify(savedProject.tracks[0].notes), "the reopened project has the same notes");
  check(JSON.stringify(reopened.timeSignature) === JSON.stringify(savedProject.timeSignature), "and the same meter");
  check(await waitTitle("first - Lumivox"), "a reopened file is saved work");

  // Unsaved work asks before another file replaces it; cancel keeps everything.
  await page.evaluate((notes) => window.__CW_SET_MELODY__(notes), melody.slice(0, 2));
  await answer([first]);
  await menu("menu-open");
  await page.getByTestId("save-changes-dialog").waitFor({ timeout: SHOWN_MS });
  const question = await page.locator("#save-changes-title").textContent();
  check(question === "Do you want to save changes to “first”?", `the save-changes question names the document (${question})`);
  await page.getByTestId("save-changes-cancel").click();
  check((await state()).melodyNotes.length === 2, "cancel keeps the unsaved notes");

  // A corrupted project file gives the exact sentence and changes nothing.
  const bad = join(songs, "bad.lvx");
  writeFileSync(bad, '{"version": "1.0.0", "fileType": "lumivox-project", "name": ');
  const before = await state();
  const firstBytes = readFileSync(first);
  await answer([bad]);
  await menu("menu-open");
  await page.getByTestId("error-notice").waitFor({ timeout: SHOWN_MS });
  const errorText = await page.getByTestId("error-notice").textContent();
  check(errorText.includes("The project file is corrupted and couldn't be read."), `the corrupted file's error is exact (${errorText})`);
  check(JSON.stringify(await state()) === JSON.stringify(before), "the project is unchanged");
  check(readFileSync(first).equals(firstBytes) && readFileSync(bad, "utf8").endsWith('"name": '), "no file on disk changed");
  await page.getByRole("button", { name: "Dismiss error" }).click();

  // A newer major version is refused; a missing recent file offers to leave the menu.
  writeFileSync(join(songs, "future.lvx"), JSON.stringify({ ...saved, version: "2.0.0" }));
  await answer([join(songs, "future.lvx")]);
  await menu("menu-open");
  await page.getByTestId("error-notice").waitFor({ timeout: SHOWN_MS });
  check((await page.getByTestId("error-notice").textContent()).includes("This project requires Lumivox version 2.0.0 or later."), "a newer major version is refused");
  await page.getByRole("button", { name: "Dismiss error" }).click();

  // Open Recent lists the files; one that was deleted offers to leave the menu.
  const gone = join(songs, "gone.lvx");
  writeFileSync(gone, readFileSync(first));
  await answer([gone]);
  await menu("menu-open");
  await page.getByTestId("save-changes-dialog").waitFor({ timeout: SHOWN_MS });
  await page.getByTestId("save-changes-discard").click();
  check(await waitStatus('Loaded "Untitled Project"'), "a second file opens");
  rmSync(gone);
  await page.getByTestId("file-menu-button").click();
  await page.getByTestId("menu-open-recent").click();
  const labels = await page.getByTestId("recent-menu").getByRole("menuitem").allTextContents();
  check(JSON.stringify(labels) === JSON.stringify(["gone", "first", "Clear Menu"]), `Open Recent lists the files, newest first (${labels})`);
  await page.getByTestId("recent-menu").getByText("gone").click();
  await page.getByTestId("missing-recent-notice").waitFor({ timeout: SHOWN_MS });
  check((await page.getByTestId("missing-recent-notice").textContent()).includes('"gone.lvx" could not be found.'), "the deleted file is reported as missing");
  await page.getByTestId("missing-recent-remove").click();
  await page.getByTestId("file-menu-button").click();
  await page.getByTestId("menu-open-recent").click();
  const after = await page.getByTestId("recent-menu").getByRole("menuitem").allTextContents();
  check(JSON.stringify(after) === JSON.stringify(["first", "Clear Menu"]), `and leaves Open Recent when asked (${after})`);
  await page.keyboard.press("Escape");
  await page.keyboard.press("Escape");

  // Export MIDI twice: the second file is numbered, not written over the first.
  await page.evaluate((notes) => window.__CW_SET_MELODY__(notes), melody);
  // The Export button opens the export dialog, which exports MIDI as separate tracks by default.
  const exportThroughDialog = async () => {
    await page.getByTestId("export-midi").click();
    await page.getByTestId("export-dialog").waitFor();
    await page.getByTestId("export-submit").click();
    await page.getByTestId("export-dialog").waitFor({ state: "detached" });
  };
  await exportThroughDialog();
  check(await waitStatus("Exported separate tracks: Lumivox · 1 file · in Downloads"), `the export reports its file (${await status()})`);
  await exportThroughDialog();
  const numbered = await eventually(() => existsSync(join(downloads, "Lumivox.mid")) && existsSync(join(downloads, "Lumivox 2.mid")));
  check(numbered, `a second export takes the next free name (${readdirSync(downloads)})`);
  const exported = join(downloads, "Lumivox.mid");

  // python3-mido (Debian's, so Debian's python) reads the same notes (480 ticks per beat, velocities 1..127).
  const mido = JSON.parse(
    execFileSync(existsSync("/usr/bin/python3") ? "/usr/bin/python3" : "python3", ["-c", `
import json, sys, mido
f = mido.MidiFile(sys.argv[1])
out = []
for track in f.tracks:
    t = 0
    on = {}
    for m in track:
        t += m.time
        if m.type == "note_on" and m.velocity > 0:
            on[m.note] = (t, m.velocity)
        elif m.type in ("note_off", "note_on") and m.note in on:
            s, v = on.pop(m.note)
            out.append([m.note, s, t - s, v])
print(json.dumps({"ppq": f.ticks_per_beat, "notes": sorted(out, key=lambda n: n[1])}))
`, exported]).toString(),
  );
  const want = melody.map((n) => [n.pitch, n.start * 480, n.duration * 480]);
  check(mido.ppq === 480 && JSON.stringify(mido.notes.map((n) => n.slice(0, 3))) === JSON.stringify(want), `python3-mido reads the same notes (${JSON.stringify(mido.notes)})`);
  check(mido.notes.every((n) => n[3] >= 1 && n[3] <= 127), "every note-on velocity lies in 1..127");

  // The importer reads it back; the file came from Lumivox, so replacing the notes always asks.
  await page.evaluate((notes) => window.__CW_SET_MELODY__(notes), [{ pitch: 40, start: 0, duration: 1, velocity: 0.5 }]);
  await answer([exported]);
  await page.getByTestId("import-midi").click();
  await page.getByTestId("replace-notes-dialog").waitFor({ timeout: SHOWN_MS });
  check((await page.getByTestId("replace-dont-ask").count()) === 0, "a Lumivox file asks without the don't-ask switch");
  await page.getByTestId("replace-confirm").click();
  check(await waitStatus("Imported: Lumivox (120 BPM, 4/4)"), `the import reports itself (${await status()})`);
  const imported = (await state()).melodyNotes.map((n) => [n.pitch, n.start, n.duration]);
  check(JSON.stringify(imported) === JSON.stringify(melody.map((n) => [n.pitch, n.start, n.duration])), `the importer reads the same notes (${JSON.stringify(imported)})`);
  await page.keyboard.press("Control+z");
  check(JSON.stringify((await state()).melodyNotes.map((n) => n.pitch)) === "[40]", "one undo takes the whole import back");
  await page.keyboard.press("Control+Shift+z");
  check((await state()).melodyNotes.length === melody.length, "and redo brings it again");

  // Drops: a JSON melody goes to the importer (asking once, then not again when told so); a
  // project file goes to the opener.
  const drop = (name, text, type) =>
    page.evaluate(([n, t, ty]) => {
      const dt = new DataTransfer();
      dt.items.add(new File([t], n, { type: ty }));
      window.dispatchEvent(new DragEvent("dragenter", { dataTransfer: dt, bubbles: true }));
      window.dispatchEvent(new DragEvent("drop", { dataTransfer: dt, bubbles: true, cancelable: true }));
    }, [name, text, type]);
  const tune = JSON.stringify({ tempo: 90, timeSignature: [3, 4], notes: [60, 62, 64, 65].map((pitch, i) => ({ pitch, start: i, duration: 1 })) });
  await drop("tune.json", tune, "application/json");
  await page.getByTestId("replace-notes-dialog").waitFor({ timeout: SHOWN_MS });
  await page.getByTestId("replace-dont-ask").check();
  await page.getByTestId("replace-confirm").click();
  check(await waitStatus("Imported: tune (90 BPM, 3/4)"), `a dropped JSON melody is imported at its own tempo (${await status()})`);
  check(JSON.stringify((await state()).melodyNotes.map((n) => n.pitch)) === "[60,62,64,65]", "with its notes");
  await drop("tune2.json", tune.replace("65", "67"), "application/json");
  check(await waitStatus("Imported: tune2 (90 BPM, 3/4)"), "after \"Don't ask again\" the next drop replaces without asking");
  await drop("first.lvx", readFileSync(first, "utf8"), "application/json");
  await page.getByTestId("save-changes-dialog").waitFor({ timeout: SHOWN_MS });
  await page.getByTestId("save-changes-discard").click();
  check(await waitStatus('Loaded "Untitled Project"'), `a dropped project file is opened, not imported (${await status()})`);
  check((await state()).melodyNotes.length === 6, "with the saved notes");
  await drop("notes.txt", "hello", "text/plain");
  await page.getByTestId("error-notice").waitFor({ timeout: SHOWN_MS });
  check((await page.getByTestId("error-notice").textContent()).includes("That isn't a MIDI file or a Lumivox project. Drop a .mid, .midi or .lvx file."), "another file is refused with its sentence");
  await page.getByRole("button", { name: "Dismiss error" }).click();

  // Ctrl+Alt+. switches to the other look.
  await page.keyboard.press("Control+Alt+Period");
  check(await waitStatus("Light theme"), "Ctrl+Alt+. turns the page light");
  const lit = await page
    .waitForFunction(() => document.documentElement.classList.contains("light-mode") && document.documentElement.dataset.theme === "light", null, { timeout: SHOWN_MS })
    .then(() => true, () => false);
  check(lit, "with the class and the attribute");
  check(await page.evaluate(() => JSON.parse(localStorage.getItem("lumivox-settings")).state.theme === "light"), "and the setting is stored");

  // A long track name: the strip shows it cut with "…", and renaming starts from the whole name,
  // so a suffix typed after it keeps its tail.
  const longName = `The Long Ballad of ${"the Northern Shore and ".repeat(4)}Its Keeper`.slice(0, 100);
  const rename = async () => {
    await page.getByTestId("track-chip-melody").click({ button: "right" });
    await page.getByRole("menuitem", { name: "Rename" }).click();
    const field = page.locator(".ts-track-name-input");
    await field.waitFor({ timeout: SHOWN_MS });
    return field;
  };
  let field = await rename();
  await field.fill(longName);
  await field.press("Enter");
  const shown = await page.getByTestId("track-chip-melody").locator(".ts-track-name").textContent({ timeout: SHOWN_MS });
  check(shown.endsWith("…") && shown.length === 64, `the strip shows the ${longName.length}-character name cut (${shown.length} characters)`);
  field = await rename();
  const started = await field.inputValue();
  check(started === longName, `the rename field starts from the whole name (${started.length} characters)`);
  await field.press("End");
  await field.pressSequentially(" II");
  await field.press("Enter");
  const renamed = (await state()).trackNames[0];
  check(renamed === `${longName} II`, `the renamed name keeps its tail (…${renamed.slice(-24)})`);

  // The autosave keeps the work through a reload.
  await page.evaluate((notes) => window.__CW_SET_MELODY__(notes), melody.slice(0, 3));
  const autosaved = melody.slice(0, 3).map((n) => n.pitch).join(",");
  check(await eventually(async () => (await keptMelody("cw-autosave-v1")) === autosaved), "the autosave is written after the change");
  await page.reload();
  await page.getByTestId("auto-restore-toast").waitFor({ timeout: PAGE_START_MS });
  check((await state()).melodyNotes.length === 3, "after a reload the autosave brings the notes back with its toast");

  // A note drawn and the page reloaded at once, well before the autosave's five seconds: the
  // edit comes back, not the copy from before it.
  await page.getByTestId("auto-restore-toast").getByRole("button", { name: "Dismiss" }).click();
  const grid = await page.getByTestId("piano-roll-grid").boundingBox();
  await page.mouse.click(grid.x + grid.width * 0.7, grid.y + grid.height * 0.5);
  const drawn = (await state()).melodyNotes;
  check(drawn.length === 4, `a click on the grid draws a note (${drawn.length} notes)`);
  await page.reload();
  await page.getByTestId("auto-restore-toast").waitFor({ timeout: PAGE_START_MS });
  const back = (await state()).melodyNotes;
  check(JSON.stringify(back) === JSON.stringify(drawn), `a reload right after the edit brings the edit back (${back.length} notes)`);

  // With "restore the session" on, the next start brings back the project with its name and file.
  await page.evaluate(() => {
    const stored = JSON.parse(localStorage.getItem("lumivox-settings"));
    stored.state.restoreSessionOnLaunch = true;
    stored.state.theme = "system";
    localStorage.setItem("lumivox-settings", JSON.stringify(stored));
  });
  await context.addInitScript(() => (window.__CW_ENABLE_SESSION_PERSISTENCE__ = true));
  await page.reload();
  await page.getByTestId("app-shell").waitFor({ timeout: PAGE_START_MS });
  await answer([first]);
  await menu("menu-open");
  await page.getByTestId("save-changes-dialog").waitFor({ timeout: SHOWN_MS });
  await page.getByTestId("save-changes-discard").click();
  check(await waitStatus('Loaded "Untitled Project"'), "the project opens again");
  await page.evaluate(() => window.__CW_SET_MELODY__([{ pitch: 50, start: 0, duration: 1, velocity: 0.5 }]));
  await eventually(async () => (await keptMelody("cw-session-v1")) === "50");
  await page.reload();
  await page.getByTestId("session-restore-toast").waitFor({ timeout: PAGE_START_MS });
  const restored = await state();
  check(restored.melodyNotes.length === 1 && restored.currentProjectPath === first, `the session comes back with its file (${restored.currentProjectPath})`);
  check(await waitTitle("first* - Lumivox"), `and still counts as unsaved (${await page.title()})`);
  // And reloaded at once after an edit, the session comes back with the edit.
  await page.evaluate(() => window.__CW_SET_MELODY__([50, 52, 53].map((pitch, i) => ({ pitch, start: i, duration: 1, velocity: 0.5 }))));
  await page.reload();
  await page.getByTestId("session-restore-toast").waitFor({ timeout: PAGE_START_MS });
  check((await state()).melodyNotes.map((n) => n.pitch).join(",") === "50,52,53", `a reload right after an edit restores the session with the edit (${(await state()).melodyNotes.length} notes)`);

  // While the theme follows the system, the page turns light when the system does.
  await page.emulateMedia({ colorScheme: "dark" });
  await page.waitForFunction(() => !document.documentElement.classList.contains("light-mode"), null, { timeout: SHOWN_MS });
  await page.emulateMedia({ colorScheme: "light" });
  const followed = await page
    .waitForFunction(() => document.documentElement.classList.contains("light-mode"), null, { timeout: SHOWN_MS })
    .then(() => true, () => false);
  check(followed, "the system theme is followed without a reload");

  check(pageErrors.length === 0, `no page errors (${pageErrors.join(" | ").slice(0, 300)})`);
} catch (error) {
  check(false, `the browser run failed: ${error.stack ?? error}`);
} finally {
  if (browser) await browser.close();
  child.kill("SIGTERM");
}
finish();

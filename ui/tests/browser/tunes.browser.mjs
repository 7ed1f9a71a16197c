// Real tunes as a musician brings them, on the real page and back end, in a home folder without a
// Downloads folder: MIDI files of public-domain tunes (a carol with its pickup, a 6/8 jig, a 3/4
// waltz) imported with their tempo, instrument and title; every style harmonised and shown as a
// score; MusicXML, PDF and MIDI exports read back; the chord menu; the four-part panel; the error
// screen, its copy to a file and its reload. Screenshots at 1024, 1280 and 1920 wide go to
// SCREENSHOT_DIR (artefacts to look at); the checks are on the page's state and the files.
// Usage: node tunes.browser.mjs BRIDGE [SCREENSHOT_DIR]
import { existsSync, mkdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { execFileSync } from "node:child_process";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { checker, drawnNoteheads, eventually, exportOutcome, launchChromium, PAGE_START_MS, scoreAtRest, scratchFolder, settled, SHOWN_MS, startBridge } from "./harness.mjs";
import { pdfInfo, pdfText, schemaErrors } from "../support/score-tools.mjs";
import { carol, jig, tuneMidi, waltz } from "../support/tunes.mjs";

const [bridgeBinary, shotsDir] = process.argv.slice(2);
const { check, finish } = checker();
const shots = shotsDir ?? join(tmpdir(), "lumivox-screenshots", "tunes");
mkdirSync(shots, { recursive: true });

// A home folder of its own, with no Downloads folder in it.
const home = scratchFolder("lumivox-tunes-home-", { keep: !!process.env.LUMIVOX_KEEP_TUNES_FILES });
const env = { HOME: home, XDG_CONFIG_HOME: join(home, ".config"), XDG_DATA_HOME: join(home, ".local", "share") };
delete process.env.XDG_DOWNLOAD_DIR;
const downloads = join(home, "Downloads");
const work = scratchFolder("lumivox-tunes-");

// The tune as a MIDI file in the scratch folder.
function tuneFile(tune) {
  const path = join(work, `${tune.id}.mid`);
  writeFileSync(path, tuneMidi(tune));
  return path;
}

const WIDTHS = [
  [1024, 640],
  [1280, 720],
  [1920, 1080],
];
async function screenshots(page, name) {
  for (const [width, height] of WIDTHS) {
    await page.setViewportSize({ width, height });
    await scoreAtRest(page);
    await page.screenshot({ path: join(shots, `${name}-${width}.png`) });
  }
  await page.setViewportSize({ width: 1280, height: 720 });
}

const state = (page) => page.evaluate(() => window.__CW_GET_TEST_STATE__());
const errorScreenShown = (page) => page.locator("[data-testid=error-screen]").count();

// Imports the tune, answering the question a project with notes asks before they are replaced.
async function importTune(page, tune) {
  await page.getByTestId("import-input").setInputFiles(tuneFile(tune));
  await page.waitForFunction(
    (n) => !!document.querySelector("[data-testid=replace-confirm]") || window.__CW_GET_TEST_STATE__?.().melodyNotes.length === n,
    tune.notes.length,
    { timeout: SHOWN_MS },
  );
  if (await page.getByTestId("replace-confirm").count()) await page.getByTestId("replace-confirm").click();
  await page.waitForFunction((n) => window.__CW_GET_TEST_STATE__?.().melodyNotes.length === n, tune.notes.length, { timeout: SHOWN_MS });
}

async function showScore(page, on) {
  const shown = (await page.getByTestId("score-panel").count()) > 0;
  if (shown !== on) await page.getByTestId("view-toggle").click();
  if (on) await page.waitForSelector("[data-testid=notation-score] svg [data-lv-ref], [data-testid=notation-failed], [data-testid=error-screen]", { timeout: PAGE_START_MS });
}

// Generates with the style's settings. A score that is shown is drawn again for the new harmony
// (or fails): the engraver puts a new drawing in place of the old one, so it is waited for as a
// new one that is whole, unless the harmony came out as it was, which draws nothing anew.
async function generate(page, preset, voices, placement) {
  await page.evaluate(([p, v, pl]) => window.__CW_SET_HARMONY_SETTINGS__({ preset: p, voices: v, ...(pl ? { placement: pl } : {}) }), [preset, voices, placement]);
  await page.evaluate(() => {
    window.__CW_LAST_HARMONY__ = undefined;
    window.__scoreBefore = { svg: document.querySelector("[data-testid=notation-score] svg"), harmony: JSON.stringify(window.__CW_GET_TEST_STATE__().harmonyNotes) };
  });
  await page.getByTestId("generate").click();
  await page.waitForFunction(() => window.__CW_LAST_HARMONY__ !== undefined || !!document.querySelector("[data-testid=error-notice], [data-testid=error-screen]"), null, { timeout: PAGE_START_MS });
  await page.waitForFunction(() => !document.querySelector("[data-testid=generate]")?.hasAttribute("disabled") || !!document.querySelector("[data-testid=error-screen]"), null, { timeout: SHOWN_MS });
  await page.waitForFunction(
    () => {
      const before = window.__scoreBefore;
      if (!before.svg || document.querySelector("[data-testid=error-screen], [data-testid=notation-failed]")) return true;
      if (JSON.stringify(window.__CW_GET_TEST_STATE__().harmonyNotes) === before.harmony) return true;
      const svg = document.querySelector("[data-testid=notation-score] svg");
      return !!svg && svg !== before.svg && !document.querySelector("[data-testid=notation-working]");
    },
    null,
    { timeout: PAGE_START_MS, polling: 100 },
  );
}

async function exportThrough(page, kind, format) {
  await page.getByTestId("export-open").click();
  await page.getByTestId("export-dialog").waitFor();
  await page.getByTestId(`export-kind-${kind}`).click();
  if (format) await page.getByTestId(`export-format-${format}`).click();
  const before = await page.getByTestId("status").textContent().catch(() => "");
  await page.getByTestId("export-submit").click();
  await exportOutcome(page, before);
  const notice = page.locator("[data-testid=error-notice]");
  return { status: await page.getByTestId("status").textContent(), error: (await notice.count()) ? await notice.textContent() : null };
}

const { child, address } = await startBridge(bridgeBinary, env);
let browser;
try {
  browser = await launchChromium({ scrollbars: true });
  const context = await browser.newContext({ viewport: { width: 1280, height: 720 }, acceptDownloads: true });
  const page = await context.newPage();
  const consoleErrors = [];
  page.on("console", (m) => m.type() === "error" && consoleErrors.push(m.text()));
  page.on("pageerror", (e) => consoleErrors.push(String(e)));
  await page.addInitScript(() => {
    window.__CW_TEST__ = true;
    window.__CW_ENABLE_SESSION_PERSISTENCE__ = true;
    // The copy from the error screen goes through the browser's download here, not its file picker.
    delete window.showSaveFilePicker;
    // The automation readout would cover the page in the screenshots.
    document.addEventListener("DOMContentLoaded", () => {
      const style = document.createElement("style");
      style.textContent = ".test-harmony-output { display: none !important; }";
      document.head.appendChild(style);
    });
  });
  await page.goto(address);
  await page.getByTestId("generation-panel").waitFor({ timeout: PAGE_START_MS });

  // The carol comes in at its tempo, on its flute, under its title.
  await importTune(page, carol);
  let s = await state(page);
  check(
    s.tempo === 100 && s.melodyInstrument === "flute" && s.projectName === carol.title && s.detectedKey === "E" && s.detectedScale === "minor",
    `the carol imports at 100 BPM on the flute as "${carol.title}" in E minor (${s.tempo}, ${s.melodyInstrument}, "${s.projectName}", ${s.detectedKey} ${s.detectedScale})`,
  );

  // The case that crashed: the default style at 2 voices, then every style at its largest count.
  await generate(page, "simple-harmony-3rds", 2);
  await showScore(page, true);
  const heads = await drawnNoteheads(page);
  check((await errorScreenShown(page)) === 0 && heads > carol.notes.length, `Classic Harmony (Thirds) at 2 voices draws the carol's score (${heads} noteheads)`);
  await screenshots(page, "carol-thirds-2-score");
  const styles = [
    ["simple-harmony-6ths", 2], ["open-harmony-3rds", 2], ["simple-harmony-octaves-fifths", 2], ["basic-triads", 3], ["four-part-satb", 3],
    ["smooth-pop-chords", 3], ["quartal-voicings", 3], ["counterpoint", 1], ["close-harmony", 3], ["gospel-voicings", 3], ["pedal-bass", 3], ["add-richness", 3],
  ];
  const failed = [];
  for (const [preset, voices] of styles) {
    for (const placement of voices > 1 ? ["above", "both"] : ["below"]) {
      await generate(page, preset, voices, placement);
      await page.waitForSelector("[data-testid=notation-score] svg [data-lv-ref], [data-testid=notation-failed], [data-testid=error-screen]", { timeout: SHOWN_MS });
      if ((await errorScreenShown(page)) || (await page.getByTestId("notation-failed").count())) failed.push(`${preset} ${voices} ${placement}`);
      if (failed.length) break;
    }
  }
  check(failed.length === 0, `every style draws the carol's score without the error screen${failed.length ? ` (failed: ${failed.join(", ")})` : ""}`);

  // Exports into a Downloads folder that is made on the way.
  await generate(page, "basic-triads", 3, "below");
  await showScore(page, true);
  check(!existsSync(downloads), "the home folder has no Downloads folder before the exports");
  const xmlExport = await exportThrough(page, "score", "musicxml");
  const xmlPath = join(downloads, "Lumivox.musicxml");
  check(!xmlExport.error && existsSync(xmlPath), `MusicXML exports into a Downloads folder made for it (${xmlExport.error ?? xmlExport.status})`);
  if (existsSync(xmlPath)) {
    const xml = readFileSync(xmlPath, "utf8");
    const schema = schemaErrors(xml);
    check(schema === null, `the MusicXML passes the schema${schema ? `: ${schema.slice(0, 300)}` : ""}`);
    check(xml.includes('<sound tempo="100"/>') && xml.includes("<per-minute>100</per-minute>") && xml.includes('<score-instrument id="P1-I1">'), "the MusicXML has the tempo and the instrument");
    // The score is titled by the export dialog's name, whatever the imported file was called.
    check(xml.includes("<work-title>Lumivox</work-title>") && !xml.includes(carol.title), "the MusicXML carries the export's name as its title");
  }
  const pdfExport = await exportThrough(page, "score", "pdf");
  const pdfPath = join(downloads, "Lumivox.pdf");
  check(!pdfExport.error && existsSync(pdfPath), `the PDF exports beside it (${pdfExport.error ?? pdfExport.status})`);
  if (existsSync(pdfPath)) {
    const text = pdfText(pdfPath);
    const info = pdfInfo(pdfPath);
    check(info.title === "Lumivox" && /^\s*Lumivox\s*$/m.test(text) && !text.includes(carol.title), `the PDF's title is the export's name (${info.title})`);
    check(/= 100\b/.test(text), `the PDF's tempo mark shows its number (${JSON.stringify((/=\s*\d+/.exec(text) ?? ["none"])[0])})`);
    execFileSync("pdftoppm", ["-png", "-r", "60", "-f", "1", "-l", "1", pdfPath, join(shots, "carol-pdf-page")]);
  }

  // The chord menu and its Show as choices, with the playhead moved into the second bar by a click
  // above its treble staff.
  const stave = await page.locator("[data-testid=notation-score] .vf-stave").nth(2).boundingBox();
  await page.mouse.click(stave.x + 12, stave.y - 30);
  await page.waitForFunction(() => document.querySelector("[data-testid=chord-readout]")?.textContent !== "–", null, { timeout: SHOWN_MS });
  await page.getByTestId("chord-readout").click();
  await page.getByTestId("chord-menu").waitFor();
  const showAs = await page.locator(".ts-show-as-choice").allTextContents();
  check(showAs.length === 3 && showAs.join("|") === "CNames|INumerals|C (I)Both", `Show as offers three named choices (${showAs.join(" | ")})`);
  // A resize closes the menu, so it opens again at each width.
  for (const [width, height] of WIDTHS) {
    await page.setViewportSize({ width, height });
    await scoreAtRest(page);
    if (!(await page.getByTestId("chord-menu").count())) await page.getByTestId("chord-readout").click();
    await page.getByTestId("chord-menu").waitFor();
    await settled(page);
    await page.screenshot({ path: join(shots, `carol-chord-menu-${width}.png`) });
  }
  await page.setViewportSize({ width: 1280, height: 720 });
  await page.keyboard.press("Escape");

  // The melody alone goes out as MIDI and comes back with the same tempo, instrument and title.
  await page.getByTestId("clear-harmony").click();
  await page.waitForFunction(() => window.__CW_GET_TEST_STATE__().harmonyNotes.length === 0);
  const midiExport = await exportThrough(page, "midi");
  const midiPath = join(downloads, "Lumivox.mid");
  check(!midiExport.error && existsSync(midiPath), `MIDI exports there too (${midiExport.error ?? midiExport.status})`);
  await page.getByTestId("clear-all").click();
  await page.waitForFunction(() => window.__CW_GET_TEST_STATE__().melodyNotes.length === 0);
  await page.getByTestId("import-input").setInputFiles(midiPath);
  await page.waitForFunction((n) => window.__CW_GET_TEST_STATE__().melodyNotes.length === n, carol.notes.length, { timeout: SHOWN_MS });
  s = await state(page);
  check(s.tempo === 100 && s.melodyInstrument === "flute" && s.projectName === carol.title, `the exported MIDI comes back at 100 BPM on the flute as "${s.projectName}" (${s.tempo}, ${s.melodyInstrument})`);

  // The jig: 6/8 in G.
  await importTune(page, jig);
  s = await state(page);
  check(s.detectedKey === "G" && s.detectedScale === "major" && s.timeSignature.join("/") === "6/8", `the 6/8 jig reads as G major (${s.detectedKey} ${s.detectedScale}, ${s.timeSignature.join("/")})`);
  await generate(page, "basic-triads", 2, "below");
  await showScore(page, true);
  check((await errorScreenShown(page)) === 0, "the jig's score draws");
  await screenshots(page, "jig-score");
  // A jig in G that opens on E and comes to rest on G.
  const geesePitches = [64, 62, 64, 67, 69, 71, 69, 67, 69, 71, 74, 76, 74, 76, 74, 71, 69, 67, 64, 67, 64, 62, 64, 62, 64, 67, 69, 71, 69, 67, 69, 71, 74, 76, 74, 76, 74, 71, 69, 67, 64, 67];
  let at = 0;
  const geese = {
    ...jig,
    id: "geese",
    title: "The Geese in the Bog",
    notes: geesePitches.map((pitch, i) => {
      const duration = i === geesePitches.length - 1 ? 1.5 : [3, 11, 25, 33].includes(i) ? 1 : 0.5;
      const n = { pitch, start: at, duration, velocity: 0.8 };
      at += duration;
      return n;
    }),
  };
  await importTune(page, geese);
  s = await state(page);
  check(s.detectedKey === "G" && s.detectedScale === "major", `"The Geese in the Bog" reads as G major (${s.detectedKey} ${s.detectedScale})`);

  // The waltz, with notes held over the bar line, in four parts.
  await importTune(page, waltz);
  await generate(page, "four-part-satb", 3, "both");
  await showScore(page, true);
  check((await errorScreenShown(page)) === 0 && (await page.locator("g.vf-stavetie").count()) > 0, "the waltz's four-part score draws with its ties");
  await screenshots(page, "waltz-four-part-score");

  // Four parts over a melody from G#4 to D5: the panel and the parts written say the same.
  await showScore(page, false);
  await page.evaluate(() => window.__CW_SET_MELODY__([68, 69, 71, 72, 74, 72, 71, 69, 68, 69, 71, 69].map((pitch, i) => ({ pitch, start: i, duration: 1, velocity: 0.8 }))));
  await page.evaluate(() => window.__CW_SET_HARMONY_SETTINGS__({ preset: "four-part-satb", voices: 3, placement: "both" }));
  await page.getByTestId("role-card").waitFor({ timeout: SHOWN_MS });
  const role = await page.getByTestId("role-card").textContent();
  const offered = await page.locator("[data-testid=placement] [role=radio]").evaluateAll((els) => els.map((e) => e.getAttribute("data-testid")));
  await generate(page, "four-part-satb", 3);
  const parts = JSON.parse((await page.getByTestId("harmony-track-data").getAttribute("data-tracks")) ?? "[]");
  const highest = Math.max(...parts.flatMap((t) => t.notes.map((n) => n.pitch)));
  check(
    role?.includes("Soprano") && offered.join() === "placement-below" && parts.map((t) => t.name).join() === "Alto,Tenor,Bass" && highest <= 74,
    `the panel says Soprano with only Below, and Alto, Tenor and Bass are written under the melody (${offered.join()}; ${parts.map((t) => t.name).join()}; highest ${highest})`,
  );
  await screenshots(page, "four-part-panel");

  // The error screen keeps the work: plain words, a copy on Ctrl+S, no loop, a reload that restores.
  await importTune(page, carol);
  // The reload below brings back the session the page keeps, once it holds the carol.
  const kept = () => page.evaluate(() => (JSON.parse(localStorage.getItem("cw-session-v1") ?? "null")?.project?.tracks ?? []).filter((t) => t.type === "melody").flatMap((t) => t.notes).length);
  await eventually(async () => (await kept()) === carol.notes.length);
  await page.evaluate(() => window.__CW_FAIL_RENDER__());
  await page.getByTestId("error-screen").waitFor({ timeout: SHOWN_MS });
  const card = await page.getByTestId("error-screen").textContent();
  check(!/BadArguments|RuntimeError/.test(card ?? ""), `the error screen speaks plainly (${card?.slice(0, 120)})`);
  await screenshots(page, "error-screen");
  const download = page.waitForEvent("download", { timeout: SHOWN_MS });
  await page.keyboard.press("Control+s");
  const copy = await download;
  const copyPath = join(work, "copy.lvx");
  await copy.saveAs(copyPath);
  const saved = JSON.parse(readFileSync(copyPath, "utf8"));
  const savedNotes = (saved.project?.tracks ?? []).reduce((n, t) => n + t.notes.length, 0);
  check(savedNotes === carol.notes.length && (await page.getByTestId("error-save-status").textContent())?.startsWith("Saved a copy as"), `Ctrl+S on the error screen saves the carol to a file (${savedNotes} notes, ${copy.suggestedFilename()})`);
  await page.getByTestId("error-continue").click();
  await page.getByTestId("generation-panel").waitFor({ timeout: SHOWN_MS });
  await page.evaluate(() => window.__CW_FAIL_RENDER__());
  await page.getByTestId("error-screen").waitFor({ timeout: SHOWN_MS });
  check((await page.getByTestId("error-continue").count()) === 0, "the same failure right after Try to Continue offers no second continue");
  await page.getByTestId("error-reload").click();
  await page.getByTestId("generation-panel").waitFor({ timeout: PAGE_START_MS });
  await page.waitForFunction((n) => window.__CW_GET_TEST_STATE__?.().melodyNotes.length === n, carol.notes.length, { timeout: SHOWN_MS }).catch(() => undefined);
  s = await state(page);
  check(s.melodyNotes.length === carol.notes.length && s.projectName === carol.title, `Reload Application brings the carol back (${s.melodyNotes.length} notes, "${s.projectName}")`);

  // A chosen export folder that has gone away is named as such, in a sentence.
  await page.evaluate((gone) => {
    const stored = JSON.parse(localStorage.getItem("lumivox-settings") ?? '{"state":{},"version":1}');
    stored.state = { ...stored.state, defaultExportLocation: gone };
    localStorage.setItem("lumivox-settings", JSON.stringify(stored));
  }, join(home, "Scores"));
  await page.reload();
  await page.getByTestId("generation-panel").waitFor({ timeout: PAGE_START_MS });
  if ((await state(page)).melodyNotes.length !== carol.notes.length) await importTune(page, carol);
  // The third start asks about update checks; that question is not this flow's.
  const asked = await page.getByTestId("update-prompt").waitFor({ timeout: SHOWN_MS }).then(() => true, () => false);
  if (asked) await page.getByTestId("update-prompt").getByRole("button", { name: "No thanks" }).click();
  await showScore(page, true);
  const gone = await exportThrough(page, "score", "musicxml");
  check(
    gone.error?.includes('Could not export "Lumivox.musicxml" — the folder it was in no longer exists. Pick a new location and export again.') ?? false,
    `an export into a folder that is gone says so in a sentence (${gone.error ?? gone.status})`,
  );
  await screenshots(page, "export-folder-gone-notice");

  const unexpected = consoleErrors.filter((e) => !/ErrorBoundary caught|a failure raised by automation|The above error occurred/.test(e));
  check(unexpected.length === 0, `no other console errors (${unexpected.join(" | ").slice(0, 400)})`);
  const pngs = WIDTHS.map(([w]) => join(shots, `carol-thirds-2-score-${w}.png`));
  check(pngs.every((p) => existsSync(p) && statSync(p).size > 10000), `screenshots are in ${shots}`);
} catch (error) {
  check(false, `the tunes flow failed: ${error.stack ?? error}`);
} finally {
  if (browser) await browser.close();
  child.kill("SIGTERM");
  if (process.env.LUMIVOX_KEEP_TUNES_FILES) console.log(`note the files are in ${home}`);
}
finish();

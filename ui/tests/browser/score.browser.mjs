// The score flow on the real page and back end: generate, open the score, export MusicXML (schema
// check and a MuseScore import with the same note count) and PDF (letter pages, outlined music
// glyphs, rendered to PNG). Usage: node score.browser.mjs BRIDGE SOURCE_DIR
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { homedir } from "node:os";
import { join } from "node:path";
import { checker, launchChromium, midiFile, openApp, startBridge } from "./harness.mjs";
import { museScoreNoteCount, pdfFonts, pdfInfo, pdfText, pdfToPngs, schemaErrors } from "../support/score-tools.mjs";

const [bridgeBinary, sourceDir] = process.argv.slice(2);
const { check, finish } = checker();
// Exports land in the Downloads folder, which the back end only writes inside the home folder.
mkdirSync(join(homedir(), ".cache"), { recursive: true });
const work = mkdtempSync(join(homedir(), ".cache", "lumivox-score-flow-"));
const { child, address } = await startBridge(bridgeBinary, { XDG_DOWNLOAD_DIR: work });
let browser;

// Exports through the export dialog; answers the written file's path.
async function exportThrough(page, format) {
  await page.getByTestId("export-open").click();
  await page.getByTestId("export-dialog").waitFor();
  await page.getByTestId("export-kind-score").click();
  await page.getByTestId(`export-format-${format}`).click();
  await page.getByTestId("export-submit").click();
  const kind = format === "pdf" ? "PDF" : "MusicXML";
  await page.waitForFunction(
    (k) => (document.querySelector("[data-testid=status]")?.textContent ?? "").startsWith(`Exported sheet music (${k})`) ||
      (document.querySelector("[data-testid=status]")?.textContent ?? "").startsWith("Could not"),
    kind,
    { timeout: 120000 },
  );
  const status = await page.getByTestId("status").textContent();
  const folder = work.split("/").at(-1);
  check(status === `Exported sheet music (${kind}): Lumivox · 3 voices · in ${folder}`, `the ${kind} export reports where it went (${status})`);
  return join(work, `Lumivox.${format}`);
}

try {
  browser = await launchChromium();
  const sample = JSON.parse(readFileSync(join(sourceDir, "tools/cantor-cli/samples/plan_pipeline_request.json"), "utf8")).input;
  // A new project takes the stored default tempo; an imported melody keeps the project's tempo.
  const { page, errors: consoleErrors } = await openApp(browser, address, { settings: { defaultTempo: sample.tempo } });
  // The sample melody comes in as a MIDI file at its tempo; two voices of full chords go with it.
  const midiPath = join(work, "melody.mid");
  writeFileSync(midiPath, midiFile(sample.melodyNotes.map((n) => [n.pitch, n.start, n.duration]), sample.tempo));
  await page.getByTestId("import-input").setInputFiles(midiPath);
  await page.waitForFunction((n) => window.__CW_GET_TEST_STATE__?.().melodyNotes.length === n, sample.melodyNotes.length, { timeout: 20000 });
  rmSync(midiPath);
  await page.getByTestId("preset-button").click();
  await page.getByTestId("preset-basic-triads").click();
  await page.getByTestId("voices-2").click();
  await page.getByTestId("generate").click();
  await page.waitForFunction(() => window.__CW_GET_TEST_STATE__?.().harmonyNotes.length > 0, null, { timeout: 120000 });
  await page.getByTestId("view-toggle").click();
  await page.waitForSelector("[data-testid=notation-score] svg [data-lv-ref]", { timeout: 60000 });
  const drawn = await page.locator("[data-testid=notation-score] [data-lv-ref]").count();
  check(drawn > 14, `the score draws the melody and the harmony (${drawn} noteheads)`);
  const summary = await page.getByTestId("notation-summary").textContent();
  check(/^\d+ bars?, C major, 4 4 time, 96 beats per minute\. \d+ notes in 3 voices\.$/.test(summary ?? ""), `the summary reads the score (${summary})`);
  const hits = await page.locator("[data-testid=notation-score] rect[data-lv-hit]").count();
  check(hits === drawn, `every drawn notehead has a hit target (${hits})`);
  const staves = await page.evaluate(() => document.querySelectorAll("[data-testid=notation-score] .vf-stave").length);
  check(staves >= 2 && staves % 2 === 0, `the score is drawn on a grand staff (${staves} staves)`);

  // Selecting a note and navigating announces it.
  await page.locator("[data-testid=notation-score] rect[data-lv-hit]").first().click({ force: true });
  const selected = await page.getByTestId("notation-announcer").textContent();
  check(/^Selected [A-G]/.test(selected ?? ""), `a click selects a note and says so (${selected})`);
  await page.keyboard.press("Alt+ArrowRight");
  const moved = await page.getByTestId("notation-announcer").textContent();
  check(/, bar \d+ beat /.test(moved ?? "") && moved !== selected, `Alt+Right moves to the next note (${moved})`);

  // Editing marks on the paper: a staccato, then note input on and off.
  await page.keyboard.press("Shift+S");
  const marked = await page.getByTestId("notation-announcer").textContent();
  check(marked === "Staccato on", `Shift+S puts a staccato on the selected note (${marked})`);
  await page.waitForFunction(() => document.querySelector("[data-testid=notation-score] [data-lv-ref]") !== null);
  await page.keyboard.press("n");
  const chip = await page.getByTestId("notation-input-chip").textContent();
  check(chip === "Note input: quarter note. Click the staff to write one, Esc to stop.", `N starts note input (${chip})`);
  await page.keyboard.press("Escape");
  check((await page.getByTestId("notation-announcer").textContent()) === "Note input off", "Escape leaves note input");

  // A marquee over the first bar selects its notes; dragging one note up moves it a step.
  const svgBox = await page.locator("[data-testid=notation-score] svg").boundingBox();
  const bar0 = await page.evaluate(() => {
    const r = document.querySelector("[data-lv-bar='0'] rect[data-lv-hit]").getBoundingClientRect();
    return { x: r.x, y: r.y };
  });
  await page.mouse.move(svgBox.x + 30, svgBox.y + 30);
  await page.mouse.down();
  await page.mouse.move(bar0.x + 40, svgBox.y + svgBox.height - 10, { steps: 5 });
  await page.mouse.up();
  const marqueed = await page.getByTestId("notation-announcer").textContent();
  check(/^Selected \d+ notes$/.test(marqueed ?? ""), `a marquee selects the notes inside it (${marqueed})`);
  const harmonyIds = JSON.parse((await page.getByTestId("harmony-track-data").getAttribute("data-tracks")) ?? "[]").map((t) => t.id);
  const melodyRef = await page.evaluate(
    (ids) => [...document.querySelectorAll("[data-testid=notation-score] [data-lv-ref]")].map((e) => e.getAttribute("data-lv-ref")).find((r) => r.endsWith(" 0") && !ids.includes(r.slice(0, -2))),
    harmonyIds,
  );
  const head = await page.locator(`[data-lv-ref='${melodyRef}'] rect[data-lv-hit]`).boundingBox();
  await page.mouse.click(head.x + 8, head.y + 6);
  await page.mouse.move(head.x + 8, head.y + 6);
  await page.mouse.down();
  await page.mouse.move(head.x + 8, head.y + 1, { steps: 4 });
  await page.mouse.up();
  const dragged = await page.getByTestId("notation-announcer").textContent();
  check(dragged === "Changed to D4", `dragging a note up by a staff step moves it diatonically (${dragged})`);
  await page.waitForFunction(() => document.querySelectorAll("[data-testid=notation-score] [data-lv-ref]").length > 0);

  const xmlPath = await exportThrough(page, "musicxml");
  check(existsSync(xmlPath), "the MusicXML file is written into the Downloads folder");
  const xml = readFileSync(xmlPath, "utf8");
  const written = (xml.match(/<pitch>/g) ?? []).length;
  const schema = schemaErrors(xml);
  check(schema === null, `the exported MusicXML passes the schema${schema ? `: ${schema.slice(0, 400)}` : ""}`);
  check(written === drawn, `the MusicXML holds the notes the view draws (${written} and ${drawn})`);
  check((xml.match(/<staccato\/>/g) ?? []).length === 1, "the staccato set in the score is in the MusicXML");
  try {
    const imported = museScoreNoteCount(xml);
    check(imported === written, `MuseScore imports the same number of notes (${imported} of ${written})`);
  } catch (error) {
    check(false, String(error.message ?? error));
  }
  const pdfPath = await exportThrough(page, "pdf");
  const info = pdfInfo(pdfPath);
  check(info.pages >= 1, `the PDF has pages (${info.pages})`);
  check(/^612 x 792 pts/.test(info.pageSize ?? ""), `the pages are US letter (${info.pageSize})`);
  // The imported file names the project, and the project's name is the score's title.
  check(info.title === "melody" && info.creator === "Lumivox", `the PDF carries the project's title and its creator (${info.title}, ${info.creator})`);
  const fonts = pdfFonts(pdfPath);
  check(!/Bravura/i.test(fonts), "the music glyphs are outlines, not an embedded music font");
  check(/^\s*melody\s*$/m.test(pdfText(pdfPath)), "the title is on the page as text");
  const pngs = pdfToPngs(pdfPath, work);
  check(pngs.length === info.pages && pngs.every((p) => statSync(p).size > 3000), `every page renders to a PNG (${pngs.length})`);
  check(consoleErrors.length === 0, `no console errors (${consoleErrors.join(" | ").slice(0, 400)})`);
} catch (error) {
  check(false, `the score flow failed: ${error.stack ?? error}`);
} finally {
  if (browser) await browser.close();
  child.kill("SIGTERM");
  if (!process.env.LUMIVOX_KEEP_SCORE_FILES) rmSync(work, { recursive: true, force: true });
  else console.log(`note the files are in ${work}`);
}
finish();

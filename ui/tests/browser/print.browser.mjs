// Printed scores and the names of exports, on the real page and back end with Chromium's scroll
// bars shown: a 6/8 tune with a pickup, ties and rests, with three Four-Part voices, exports as a
// PDF of two pages, each of which starts and ends with whole systems (read from the rendered
// pages) and prints every system's bar number; then Export Names in other scripts keep their
// letters, two names that give one base name give two files, and with "Held" to "Held 99" in
// Downloads an export writes "Held 100" and replaces nothing; a 3/4 waltz with a pickup, ties and
// rests exported from the score view prints every bar number on each of its pages. The PDF's pages
// go to SHOTS.
// Usage: node print.browser.mjs BRIDGE [SHOTS]
import { copyFileSync, existsSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { homedir } from "node:os";
import { join } from "node:path";
import { checker, eventually, launchChromium, midiFile, openApp, PAGE_START_MS, scratchFolder, SHOWN_MS, startBridge } from "./harness.mjs";
import { pdfInfo, pdfInk, pdfToPngs, pdfWords, scorePages } from "../support/score-tools.mjs";

const [bridgeBinary, shotsDir] = process.argv.slice(2);
const { check, finish } = checker();
// Exports land in the Downloads folder, which the back end only writes inside the home folder.
mkdirSync(join(homedir(), ".cache"), { recursive: true });
const work = scratchFolder("lumivox-print-flow-", { base: join(homedir(), ".cache") });
const downloads = join(work, "Downloads");
mkdirSync(downloads);
const { child, address } = await startBridge(bridgeBinary, { XDG_DOWNLOAD_DIR: downloads });
let browser;

// A jig in D, 6/8 (three quarter-note beats to the bar), `bars` bars after an eighth-note pickup:
// dotted quarters, running eighths, a note tied over each fourth bar line, a rest now and then,
// and leaps up to A5 and down to D4. [pitch, start, duration] in beats.
function jig(bars) {
  const rhythm = [[1.5], [1, 0.5], [0.5, 0.5, 0.5], [1.5], [0.5, 0.5, 0.5], [1, 0.5], [0.5, 0.5, 0.5], [2.5, 0.5]];
  const pitches = [62, 66, 69, 74, 78, 81, 76, 73, 71, 69, 67, 66, 64, 62, 69, 74, 71, 67];
  const notes = [[69, 0, 0.5]];
  let at = 0.5;
  for (let i = 0, k = 0; at < 0.5 + bars * 3 - 1e-9; i++) {
    for (const length of rhythm[i % rhythm.length]) {
      const rest = i % 11 === 5 && length === 0.5;
      if (!rest) notes.push([pitches[k++ % pitches.length], at, Math.min(length, 0.5 + bars * 3 - at)]);
      at += length;
    }
  }
  return notes;
}

// A waltz in G, 3/4, `bars` bars after a quarter-note pickup: half and quarter notes, a dotted
// half tied over every sixth bar line, a rest now and then. [pitch, start, duration] in beats.
function waltz(bars) {
  const pitches = [67, 71, 74, 72, 71, 69, 67, 66, 64, 62, 66, 69, 72, 71, 67, 74];
  const notes = [[62, 0, 1]];
  for (let b = 0; b < bars; b++) {
    const at = 1 + 3 * b;
    const p = (k) => pitches[(2 * b + k) % pitches.length];
    if (b % 6 === 5) notes.push([p(0), at, 4]);
    else if (b % 6 === 0 && b > 0) notes.push([p(1), at + 1, 2]);
    else if (b % 7 === 3) notes.push([p(0), at, 2]);
    else notes.push([p(0), at, 2], [p(1), at + 2, 1]);
  }
  return notes;
}

// Each system's bar number as the PDF prints it (left of the staves, where a system starts), with
// the count of systems read from the rendered pages: every system after the first carries one,
// and each has a size and ink where it stands.
function barNumbers(path) {
  const pages = scorePages(path, pdfInfo(path).pages);
  const systems = pages.reduce((n, p) => n + p.lines.reduce((a, l) => a + l / 10, 0), 0);
  const numbers = pdfWords(path).filter((w) => /^\d+$/.test(w.text) && w.box.xMin < 70);
  const unprinted = numbers.filter((w) => w.height < 4 || pdfInk(path, w.box, w.page, 288) < 0.05).map((w) => `${w.text} on page ${w.page}`);
  const rising = numbers.every((w, i) => i === 0 || Number(w.text) > Number(numbers[i - 1].text));
  return { systems, numbers: numbers.map((w) => w.text), unprinted, rising };
}

async function exportScore(page, format, name, opener = "export-midi") {
  await page.getByTestId(opener).click();
  await page.getByTestId("export-dialog").waitFor();
  await page.getByTestId("export-kind-score").click();
  await page.getByTestId(`export-format-${format}`).click();
  await page.getByTestId("export-name").fill(name);
  const before = new Set(readdirSync(downloads));
  const statusNow = async () => (await page.getByTestId("status").textContent().catch(() => "")) ?? "";
  // Each export here is told in other words than the one before.
  const told = await statusNow();
  await page.getByTestId("export-submit").click();
  const kind = format === "pdf" ? "PDF" : "MusicXML";
  let added = [];
  await eventually(async () => {
    // The status first: once it tells the export, its file is in place, while a folder read before
    // it may still show the file's partial write.
    const status = await statusNow();
    added = readdirSync(downloads).filter((f) => !before.has(f) && !f.includes(".lv-save-") && !f.startsWith(".lvx-tmp-"));
    return (added.length > 0 && status !== told && status.startsWith(`Exported sheet music (${kind}): `)) || status.startsWith("Could not");
  }, 300000);
  return { added, status: await statusNow() };
}

try {
  browser = await launchChromium({ scrollbars: true });
  const { page, errors } = await openApp(browser, address);
  const tune = jig(24);
  const midiPath = join(work, "jig.mid");
  writeFileSync(midiPath, midiFile(tune, 116, [6, 8]));
  await page.getByTestId("import-input").setInputFiles(midiPath);
  await page.waitForFunction((n) => window.__CW_GET_TEST_STATE__?.().melodyNotes.length === n, tune.length, { timeout: SHOWN_MS });
  rmSync(midiPath);
  await page.getByTestId("preset-button").click();
  await page.getByTestId("preset-four-part-satb").click();
  await page.getByTestId("voices-3").click();
  await page.getByTestId("generate").click();
  await page.waitForFunction(() => window.__CW_GET_TEST_STATE__?.().harmonyNotes.length > 0 && /^Generated/.test(document.querySelector("[data-testid=status]")?.textContent ?? ""), null, { timeout: PAGE_START_MS });

  // The PDF: two pages, each beginning and ending with whole systems.
  const { added, status } = await exportScore(page, "pdf", "Two-page jig");
  check(added.length === 1 && added[0] === "Two-page-jig.pdf", `the PDF is written under its name (${added.join(", ")}; ${status})`);
  const path = join(downloads, added[0] ?? "none");
  const { pages } = pdfInfo(path);
  check(pages === 2, `the jig prints on two pages (${pages})`);
  for (const p of scorePages(path, pages)) {
    check(p.whole, `page ${p.page} starts and ends with whole systems (ink at its top ${p.inkAtTop}, at its foot ${p.inkAtBottom}; staff lines by band: ${p.lines.join(", ")})`);
  }
  if (shotsDir) {
    mkdirSync(shotsDir, { recursive: true });
    const pngs = pdfToPngs(path, work);
    pngs.forEach((png, i) => copyFileSync(png, join(shotsDir, `two-page-jig-${i + 1}.png`)));
  }

  // Every system's bar number prints, on every page (the waltz from the score view below).
  const jigBars = barNumbers(path);
  check(jigBars.numbers.length === jigBars.systems - 1 && jigBars.unprinted.length === 0 && jigBars.rising,
    `the jig's ${jigBars.systems} systems print their bar numbers, each at a size (${jigBars.numbers.join(" ")}; unprinted: ${jigBars.unprinted.join(", ") || "none"})`);
  // Names in other scripts keep their letters, each its own file; two names that give one base
  // name give two files, the second numbered; the status names the file written.
  for (const [name, file, shown] of [
    ["春の歌", "春の歌.musicxml", "春の歌"],
    ["民謡", "民謡.musicxml", "民謡"],
    ["أغنية الصيف", "أغنية-الصيف.musicxml", "\u2068أغنية-الصيف\u2069"],
    ["שיר ערש", "שיר-ערש.musicxml", "\u2068שיר-ערש\u2069"],
    ["Müller's Reel", "Müller-s-Reel.musicxml", "Müller-s-Reel"],
    ["Müller s Reel", "Müller-s-Reel 2.musicxml", "Müller-s-Reel 2"],
  ]) {
    const { added, status } = await exportScore(page, "musicxml", name);
    check(added.length === 1 && added[0] === file && status.startsWith(`Exported sheet music (MusicXML): ${shown} · 4 voices`), `the Export Name "${name}" writes "${file}" beside the others (${added.join(", ")}; ${status})`);
  }
  const written = readdirSync(downloads).filter((f) => f.endsWith(".musicxml")).length;
  check(written === 6, `six MusicXML files stand side by side (${written})`);
  // Downloads holding "Held" to "Held 99" (of both kinds): each export takes "Held 100", nothing
  // there is replaced, and the status names the file written and its folder.
  const held = (ext) => ["Held" + ext, ...Array.from({ length: 98 }, (_, i) => `Held ${i + 2}${ext}`)];
  for (const ext of [".pdf", ".mid"]) held(ext).forEach((f) => writeFileSync(join(downloads, f), `kept ${f}`));
  const byPdf = await exportScore(page, "pdf", "Held");
  await page.getByTestId("export-midi").click();
  await page.getByTestId("export-kind-midi").click();
  await page.getByTestId("export-name").fill("Held");
  await page.getByTestId("export-submit").click();
  const midiTold = "Exported separate tracks: Held 100 · 1 file · in Downloads";
  const byMidi = await page.waitForFunction((t) => document.querySelector("[data-testid=status]")?.textContent === t, midiTold, { timeout: SHOWN_MS }).then(() => true, () => false);
  const kept = [...held(".pdf"), ...held(".mid")].filter((f) => readFileSync(join(downloads, f), "utf8") === `kept ${f}`).length;
  check(byPdf.added.join() === "Held 100.pdf" && byPdf.status.startsWith("Exported sheet music (PDF): Held 100 · ") && byPdf.status.endsWith(" · in Downloads"),
    `with "Held" to "Held 99.pdf" taken the PDF is written as "Held 100.pdf", and the status says so (${byPdf.added.join()}; ${byPdf.status})`);
  check(byMidi && existsSync(join(downloads, "Held 100.mid")), `and the MIDI file as "Held 100.mid" (${await page.getByTestId("status").textContent()})`);
  check(kept === 198, `none of the 198 files there is replaced (${kept} kept)`);
  // Two writes of one new file in flight through the back end: one makes it, the other is told the name is taken.
  const racing = await page.evaluate((path) => {
    const write = (byte) => window.__LUMIVOX_SHELL__.invoke("fs_write_file", JSON.stringify({ path, data: [byte], createNew: true })).then(() => "made", (e) => e.message);
    return Promise.all([write(1), write(2)]);
  }, join(downloads, "Race.pdf"));
  check(racing.filter((r) => r === "made").length === 1 && racing.some((r) => r.endsWith(": File exists")), `two new-file writes of one name: one is made, the other refused (${racing.join(" | ")})`);

  // A waltz of 60 bars exported from the score view: its PDF's pages all print their bar numbers.
  const waltzNotes = waltz(60);
  const waltzPath = join(work, "waltz.mid");
  writeFileSync(waltzPath, midiFile(waltzNotes, 132, [3, 4]));
  await page.getByTestId("import-input").setInputFiles(waltzPath);
  // The jig's notes are there: the import asks before it replaces them.
  await page.getByTestId("replace-confirm").click({ timeout: SHOWN_MS });
  await page.waitForFunction((n) => window.__CW_GET_TEST_STATE__?.().melodyNotes.length === n, waltzNotes.length, { timeout: SHOWN_MS });
  await page.getByTestId("preset-button").click();
  await page.getByTestId("preset-basic-triads").click();
  await page.getByTestId("generate").click();
  await page.waitForFunction(() => window.__CW_GET_TEST_STATE__?.().harmonyNotes.length > 0 && /^Generated/.test(document.querySelector("[data-testid=status]")?.textContent ?? ""), null, { timeout: PAGE_START_MS });
  await page.getByTestId("view-toggle").click();
  await page.getByTestId("export-open").waitFor({ timeout: PAGE_START_MS });
  const fromScore = await exportScore(page, "pdf", "Waltz from the score", "export-open");
  const waltzPdf = join(downloads, fromScore.added[0] ?? "none");
  const waltzBars = barNumbers(waltzPdf);
  check(pdfInfo(waltzPdf).pages >= 2 && waltzBars.numbers.length === waltzBars.systems - 1 && waltzBars.unprinted.length === 0 && waltzBars.rising,
    `the waltz exported from the score view prints its ${waltzBars.systems} systems' bar numbers on ${pdfInfo(waltzPdf).pages} pages (${waltzBars.numbers.join(" ")}; unprinted: ${waltzBars.unprinted.join(", ") || "none"})`);
  if (shotsDir) {
    const pagesDir = join(work, "waltz-pages");
    mkdirSync(pagesDir);
    pdfToPngs(waltzPdf, pagesDir).forEach((png, i) => copyFileSync(png, join(shotsDir, `waltz-${i + 1}.png`)));
  }
  await page.getByTestId("view-toggle").click();

  check(errors.length === 0, `no console errors (${errors.join(" | ").slice(0, 400)})`);
} catch (error) {
  check(false, `the print flow failed: ${error.stack ?? error}`);
} finally {
  if (browser) await browser.close();
  child.kill("SIGTERM");
}
finish();

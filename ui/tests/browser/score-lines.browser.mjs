// Notes that sound together in the score, on the real page and back end with Chromium's scroll
// bars shown. A melody in G with triplets beside a harmony line on its staff, and a 3/4 tune with
// a pickup, a triplet tied over the bar line and three tracks, triplets in each, are read note by
// note against their beats (each notehead's bar, beat, length and place across the page) at 1024,
// 1280 and 1920 wide, with text at 100% and 150%: notes struck together stand one above another,
// in time order, in every line. Their MusicXML holds the tracks' notes and passes the schema, and
// their PDF is the same page whatever the window. Then a track striking five notes of different
// lengths at once: every note is drawn and written, the one cut short to fit the staff's four
// lines where its line goes on, and the score and the export's status say so. The screenshots,
// the PDFs and their pages go to SHOTS.
// Usage: node score-lines.browser.mjs BRIDGE [SHOTS]
import { execFileSync } from "node:child_process";
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { homedir } from "node:os";
import { join } from "node:path";
import { checker, drawnNoteheads, eventually, launchChromium, openProject, openReachPage, projectFile, reachContext, scoreAtRest, scratchFolder, showScore, startBridge } from "./harness.mjs";
import { drawnNotes, musicXmlNotes, noteDifferences } from "../support/score-notes.mjs";
import { pdfInfo, pdfToPngs, schemaErrors } from "../support/score-tools.mjs";

const [bridgeBinary, shotsDir] = process.argv.slice(2);
const { check, finish } = checker();
// Exports land in the Downloads folder, which the back end only writes inside the home folder.
mkdirSync(join(homedir(), ".cache"), { recursive: true });
const work = scratchFolder("lumivox-score-lines-", { base: join(homedir(), ".cache") });
const { child, address } = await startBridge(bridgeBinary, { XDG_DOWNLOAD_DIR: work });
let browser;

const t = 1 / 3;
// [pitch, start, duration] in beats, a track each.
const tunes = [
  {
    name: "Triplets in G",
    base: "triplets-in-g",
    meter: [4, 4],
    key: "G",
    tracks: [
      // Triplet eighths on beat 2, triplet quarters, a triplet holding a rest, one tied into the next beat.
      ["melody", "Melody", [[67, 0, 1], [69, 1, t], [71, 1 + t, t], [72, 1 + 2 * t, t], [74, 2, 2], [71, 4, 1], [72, 5, t], [71, 5 + t, t], [69, 5 + 2 * t, t], [67, 6, 2],
        [76, 8, 2 * t], [74, 8 + 2 * t, 2 * t], [72, 8 + 4 * t, 2 * t], [71, 10, 2], [69, 12, 1], [71, 13, t], [72, 13 + 2 * t, t], [74, 14, t], [76, 14 + t, t], [74, 14 + 2 * t, 1 + t], [67, 16, 4]]],
      // On the treble staff with it: half notes, quarters under the triplet quarters, its own triplet.
      ["h1", "Harmony 1", [[62, 0, 2], [67, 2, 2], [62, 4, 2], [64, 6, 1], [62, 7, 1], [64, 8, 1], [66, 9, 1], [67, 10, 2], [62, 12, t], [64, 12 + t, t], [66, 12 + 2 * t, t], [67, 13, 1], [62, 14, 2], [62, 16, 4]]],
    ],
  },
  {
    name: "Waltz with triplets",
    base: "waltz-with-triplets",
    meter: [3, 4],
    key: "F",
    tracks: [
      // A pickup of a triplet, then a triplet whose last note is tied over the bar line.
      ["melody", "Melody", [[72, 2, t], [74, 2 + t, t], [76, 2 + 2 * t, t], [77, 3, 2], [76, 5, t], [74, 5 + t, t], [72, 5 + 2 * t, 1 + t], [70, 7, 1], [69, 8, 1], [67, 9, 3], [65, 12, 3]]],
      ["h1", "Harmony 1", [[69, 3, 1], [67, 4, 1], [69, 5, 1], [67, 6, 3], [64, 9, t], [65, 9 + t, t], [67, 9 + 2 * t, t], [64, 10, 2], [60, 12, 3]]],
      // The bass: a triplet on the downbeat, held notes.
      ["h2", "Harmony 2", [[53, 3, t], [57, 3 + t, t], [60, 3 + 2 * t, t], [53, 4, 2], [48, 6, 3], [48, 9, 3], [41, 12, 3]]],
    ],
  },
  {
    name: "Five at once",
    base: "five-at-once",
    meter: [4, 4],
    key: "C",
    tracks: [["melody", "Melody", [[72, 0, 1], [69, 0, 2], [67, 0, 3], [64, 0, 4], [60, 0, 6], [74, 1, 3]]]],
    // The lowest note is written as long as the chord it shares a line with.
    written: { "60@0": 4 },
    cutIn: "bar 1",
  },
];

const shot = async (page, name) => shotsDir && (mkdirSync(shotsDir, { recursive: true }), await page.screenshot({ path: join(shotsDir, `${name}.png`) }));
// The notes the score is to write: the tracks' own, but for those written shorter ("pitch@start").
const wanted = (tune) =>
  tune.tracks.flatMap(([, , rows]) => rows.map(([pitch, start, duration]) => ({ pitch, start, duration: tune.written?.[`${pitch}@${start}`] ?? duration })));

// The tracks' notes as the page holds them, by the references the drawing marks ("melody 3").
const notesByRef = (page) =>
  page.evaluate(() => {
    const melody = window.__CW_GET_TEST_STATE__().melodyNotes.map((n, i) => [`melody ${i}`, n]);
    const harmony = JSON.parse(document.querySelector("[data-testid=harmony-track-data]").getAttribute("data-tracks")).flatMap((t) => t.notes.map((n, i) => [`${t.id} ${i}`, n]));
    return Object.fromEntries([...melody, ...harmony].map(([ref, { pitch, start, duration }]) => [ref, { pitch, start, duration }]));
  });

// Opens the tune as a project from a file of its own, with the piano roll shown, so that the score
// is drawn afresh when it is shown.
async function openTune(page, tune) {
  await showScore(page, false);
  const path = join(work, `${tune.base}.lvx`);
  writeFileSync(path, JSON.stringify(projectFile(tune.name, { tempo: 90, meter: tune.meter, key: tune.key, scale: "major" }, tune.tracks)));
  await openProject(page, path, tune.tracks[0][2].length);
  rmSync(path);
  await showScore(page, true);
  await drawnNoteheads(page);
  await scoreAtRest(page);
}

// Every notehead: its reference, bar, beat, value and tie as the drawing marks them, and the middle
// of its hit target in page pixels.
const noteheads = (page) =>
  page.evaluate(() =>
    [...document.querySelectorAll("[data-testid=notation-score] [data-lv-ref]")].map((el) => {
      const box = el.querySelector("rect[data-lv-hit]").getBoundingClientRect();
      return {
        ref: el.getAttribute("data-lv-ref"),
        value: el.getAttribute("data-lv-value"),
        bar: Number(el.getAttribute("data-lv-bar")),
        // Given to four places; every place a score writes is a whole 48th of a beat.
        beat: Math.round(Number(el.getAttribute("data-lv-beat")) * 48) / 48,
        tie: el.getAttribute("data-lv-tie"),
        x: box.x + box.width / 2,
        width: box.width,
      };
    }),
  );

// Where the heads of a bar leave time order: heads at one beat further apart than a notehead's
// width (a head pushed aside by its neighbour), or a head at a later beat not right of every head
// at the beats before it.
function outOfTime(heads) {
  const problems = [];
  const bars = new Map();
  for (const h of heads) {
    const beats = bars.get(h.bar) ?? new Map();
    beats.set(h.beat, [...(beats.get(h.beat) ?? []), h]);
    bars.set(h.bar, beats);
  }
  for (const [bar, beats] of bars) {
    const columns = [...beats].sort((a, b) => a[0] - b[0]);
    const where = (list) => list.map((h) => `${h.ref} at ${h.x.toFixed(1)}`).join(", ");
    columns.forEach(([beat, list], k) => {
      const xs = list.map((h) => h.x);
      if (Math.max(...xs) - Math.min(...xs) > 1.2 * list[0].width) problems.push(`bar ${bar + 1} beat ${beat}: ${where(list)} stand apart`);
      if (k > 0) {
        const [before, earlier] = columns[k - 1];
        if (Math.max(...earlier.map((h) => h.x)) >= Math.min(...xs)) problems.push(`bar ${bar + 1}: beat ${beat} (${where(list)}) is not right of beat ${before} (${where(earlier)})`);
      }
    });
  }
  return problems;
}

// The tune's score read note by note: each track's note at its beat for its length, and the bars in
// time order across the page.
async function readScore(page, tune, tag) {
  const heads = await noteheads(page);
  const drawn = drawnNotes(heads, await notesByRef(page), (tune.meter[0] * 4) / tune.meter[1]);
  const off = [...drawn.problems, ...noteDifferences(wanted(tune), drawn.notes)];
  check(off.length === 0, `${tag}: ${tune.name} draws every note at its beat for its length (${heads.length} noteheads${off.length ? `: ${off.join("; ")}` : ""})`);
  const disorder = outOfTime(heads);
  check(disorder.length === 0, `${tag}: ${tune.name}'s notes struck together stand one above another, in time order (${disorder.join("; ") || `${heads.filter((h) => h.value.startsWith("triplet")).length} triplet heads among them`})`);
}

// The score's notice of a held note cut short: its text, and whether it shows whole on the page.
const notice = (page) =>
  page.evaluate(() => {
    const el = document.querySelector("[data-testid=notation-warnings]");
    if (!el) return null;
    const box = el.getBoundingClientRect();
    return { text: el.textContent, whole: box.width > 0 && box.left >= 0 && box.right <= document.documentElement.clientWidth && el.scrollWidth <= el.clientWidth + 1 };
  });

// Exports the score as `format` under the name `base` through the export dialog; answers the
// file's path and the status the page shows for it.
async function exportTune(page, base, format) {
  await page.getByTestId("export-open").click();
  await page.getByTestId("export-dialog").waitFor();
  await page.getByTestId("export-kind-score").click();
  await page.getByTestId(`export-format-${format}`).click();
  await page.getByTestId("export-name").fill(base);
  const path = join(work, `${base}.${format}`);
  rmSync(path, { force: true });
  await page.getByTestId("export-submit").click();
  const kind = format === "pdf" ? "PDF" : "MusicXML";
  const statusNow = async () => (await page.getByTestId("status").textContent()) ?? "";
  await eventually(async () => (existsSync(path) && (await statusNow()).startsWith(`Exported sheet music (${kind}): ${base} · `)) || (await statusNow()).startsWith("Could not"), 120000);
  return { path, status: await statusNow() };
}

// The first rendering of each tune's PDF page, to hold the others against.
const firstPages = new Map();

// The tune's MusicXML (`withMusicXml`) and PDF, exported at `at` (the window's width and text
// size): the status tells what was written, the MusicXML passes the schema and holds every note,
// and the PDF's page is the same whatever the window.
async function exportsOf(page, tune, tag, at, withMusicXml) {
  const voices = tune.tracks.length;
  const folder = work.split("/").at(-1);
  const cut = tune.cutIn ? ` · 1 held note cut short in ${tune.cutIn}` : "";
  // One name at every window, so that the pages, titled by it, can be held against each other.
  const base = tune.base;
  const told = (kind, status) =>
    check(status === `Exported sheet music (${kind}): ${base} · ${voices} voice${voices === 1 ? "" : "s"}${cut} · in ${folder}`, `${tag}: ${tune.name}: the ${kind} export's status tells what it wrote (${status})`);
  if (withMusicXml) {
    const { path, status } = await exportTune(page, base, "musicxml");
    told("MusicXML", status);
    const xml = readFileSync(path, "utf8");
    const schema = schemaErrors(xml);
    check(schema === null, `${tune.name}: the MusicXML passes the schema${schema ? `: ${schema.slice(0, 300)}` : ""}`);
    const read = musicXmlNotes(xml);
    const off = [...read.problems, ...noteDifferences(wanted(tune), read.notes)];
    check(off.length === 0, `${tune.name}: the MusicXML holds every note of the tracks (${read.notes.length} notes${off.length ? `: ${off.join("; ")}` : ""})`);
  }
  const { path, status } = await exportTune(page, base, "pdf");
  told("PDF", status);
  const info = pdfInfo(path);
  const pages = mkdtempSync(join(work, "pages-"));
  const pngs = pdfToPngs(path, pages);
  const looks = pngs.length ? readFileSync(pngs[0]) : null;
  const first = firstPages.get(tune.base) ?? looks;
  firstPages.set(tune.base, first);
  check(info.pages === 1 && pngs.length === 1 && looks?.equals(first), `${tag}: ${tune.name}'s PDF is one page, the same as at the first window (${info.pages} pages)`);
  if (shotsDir) {
    copyFileSync(path, join(shotsDir, `${base}-${at}.pdf`));
    execFileSync("pdftoppm", ["-png", "-r", "110", path, join(shotsDir, `${base}-${at}-pdf`)]);
  }
}

try {
  browser = await launchChromium({ scrollbars: true });
  for (const size of [100, 150]) {
    for (const [width, height] of [[1024, 768], [1280, 800], [1920, 1080]]) {
      const context = await reachContext(browser, size, { width, height });
      const { page, errors } = await openReachPage(context, address);
      const tag = `at ${width} wide, text at ${size}%`;
      for (const tune of tunes) {
        await openTune(page, tune);
        await readScore(page, tune, tag);
        const told = await notice(page);
        if (tune.cutIn) {
          const want = `1 held note is cut short in ${tune.cutIn}: a track is written in at most four lines a staff, and there it sounds more notes of different lengths at once.`;
          check(told?.text === want && told.whole, `${tag}: the score says the held note is cut short, whole on the page (${JSON.stringify(told)})`);
        } else check(told === null, `${tag}: ${tune.name}'s score tells of no note written otherwise (${told?.text})`);
        await shot(page, `${tune.base}-${width}-${size}`);
        await exportsOf(page, tune, tag, `${width}-${size}`, width === 1024 && size === 100);
      }
      check(errors.length === 0, `${tag}: no page errors (${errors.join(" | ").slice(0, 300)})`);
      await context.close();
    }
  }
} catch (error) {
  check(false, `the score lines flow failed: ${error.stack ?? error}`);
} finally {
  if (browser) await browser.close();
  child.kill("SIGTERM");
}
finish();

// The score flow on the real page and back end: generate, open the score, export MusicXML (schema
// check and a MuseScore import with the same note count) and PDF (letter pages, outlined music
// glyphs, rendered to PNG). Then the largest arrangement Lumivox writes (a thousand melody notes
// with six voices): the score shows it while the page stays usable, its playhead follows Play and
// brings the playing system into view, a click on the paper moves the transport, and it exports as
// MusicXML and PDF with every track. A project whose tracks sound notes together with different
// lengths is drawn, written and read back note for note. A slip jig taller than the pane is drawn
// once at 1024, 1280 and 1920 wide, with the pane's scroll bar shown. The screenshots go to SHOTS.
// Usage: node score.browser.mjs BRIDGE SOURCE_DIR [SHOTS]
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { homedir } from "node:os";
import { join } from "node:path";
import { checker, drawnNoteheads, eventually, launchChromium, midiFile, openApp, openProject, PAGE_START_MS, projectFile, scoreAtRest, scratchFolder, showScore, SHOWN_MS, startBridge } from "./harness.mjs";
import { drawnNotes, museScoreNotes, musicXmlNotes, noteDifferences } from "../support/score-notes.mjs";
import { museScoreNoteCount, pdfFonts, pdfInfo, pdfText, pdfToPngs, schemaErrors, scorePages } from "../support/score-tools.mjs";
import { slipJig } from "../support/tunes.mjs";

const [bridgeBinary, sourceDir, shotsDir] = process.argv.slice(2);
const { check, finish } = checker();
// Exports land in the Downloads folder, which the back end only writes inside the home folder.
mkdirSync(join(homedir(), ".cache"), { recursive: true });
const work = scratchFolder("lumivox-score-flow-", { base: join(homedir(), ".cache"), keep: !!process.env.LUMIVOX_KEEP_SCORE_FILES });
const { child, address } = await startBridge(bridgeBinary, { XDG_DOWNLOAD_DIR: work });
let browser;

// Exports through the export dialog under the Export Name `name` (the dialog keeps the last one
// when none is given); answers the written file's path. `voices` is the count the status must
// report, `rounded` whether it may report rounded notes, and `base` the file's name.
async function exportThrough(page, format, voices = 3, rounded = false, { name, base = "Lumivox", standIns = 0 } = {}) {
  await page.getByTestId("export-open").click();
  await page.getByTestId("export-dialog").waitFor();
  await page.getByTestId("export-kind-score").click();
  await page.getByTestId(`export-format-${format}`).click();
  if (name !== undefined) await page.getByTestId("export-name").fill(name);
  // The status may still tell of the last export: this one is done when its file is there and the
  // status names it.
  const path = join(work, `${base}.${format}`);
  rmSync(path, { force: true });
  await page.getByTestId("export-submit").click();
  const kind = format === "pdf" ? "PDF" : "MusicXML";
  const statusNow = () => page.getByTestId("status").textContent().then((t) => t ?? "");
  await eventually(async () => (existsSync(path) && (await statusNow()).startsWith(`Exported sheet music (${kind}): ${base} · `)) || (await statusNow()).startsWith("Could not"), 300000);
  const status = await page.getByTestId("status").textContent();
  const folder = work.split("/").at(-1);
  const stoodIn = standIns ? ` · ${standIns} title characters? printed as □` : "";
  check(new RegExp(`^Exported sheet music \\(${kind}\\): ${base} · ${voices} voices${rounded ? "( · \\d+ rounded)?" : ""}${stoodIn} · in ${folder}$`).test(status ?? ""), `the ${kind} export reports where it went and every voice (${status})`);
  return path;
}


// A tune as long as the engine takes (a thousand notes, to about beat 2,000): a pickup, held
// notes tied over the bar lines, dotted rhythms, quick runs and rests; [pitch, start, duration].
function longTune() {
  const rhythm = [[1, 1], [1, 1], [2, 2], [1.5, 1.5], [0.5, 0.5], [3, 2.5], [1, 1], [0.5, 0.5], [0.5, 0.5], [4, 4], [2, 1.5], [3, 3]];
  const scale = [62, 64, 66, 67, 69, 71, 73, 74, 76, 78];
  const notes = [];
  for (let i = 0, at = 3; notes.length < 1000; i++) {
    const [step, length] = rhythm[i % rhythm.length];
    notes.push([scale[(i * 3 + Math.floor(i / 7)) % scale.length], at, length]);
    at += step;
  }
  return notes;
}

// A tune whose melody sounds two notes at once with different lengths, as a project file: after a
// pickup, a double stop whose upper note is held over the bar line while the lower one moves on,
// and a note dragged onto the held one's time; under it a harmony track holding its bass while
// its own upper notes move. [pitch, start, duration] in beats.
const doubleStops = {
  melody: [[67, 3, 1], [74, 4, 1], [71, 5, 1], [74, 6, 3], [67, 6, 1], [69, 7, 1], [71, 8, 0.5], [72, 8.5, 0.5], [74, 9, 1], [76, 10, 2], [72, 10.5, 1.5]],
  harmony: [[48, 4, 8], [55, 5, 1], [52, 6, 1], [55, 7, 2], [53, 9, 3]],
};

const doubleStopProject = () =>
  projectFile("Double stops", { tempo: 100, meter: [4, 4], key: "G", scale: "major" }, [["melody", "Melody", doubleStops.melody], ["h1", "Harmony 1", doubleStops.harmony]]);

// The score of two tracks sounding notes together with different lengths holds exactly their
// notes: drawn (the noteheads' bars, beats, values and ties), in the MusicXML (valid, read back
// over its ties, and as MuseScore reads it) and in the PDF, whose pages are looked at.
async function doubleStopScore(page) {
  const path = join(work, "Double stops.lvx");
  writeFileSync(path, JSON.stringify(doubleStopProject()));
  await openProject(page, path, doubleStops.melody.length);
  const held = await page.evaluate(() => {
    const s = window.__CW_GET_TEST_STATE__();
    return { melody: s.melodyNotes, harmony: JSON.parse(document.querySelector("[data-testid=harmony-track-data]").getAttribute("data-tracks"))[0]?.notes ?? [] };
  });
  const byRef = {};
  held.melody.forEach((n, i) => (byRef[`melody ${i}`] = n));
  held.harmony.forEach((n, i) => (byRef[`h1 ${i}`] = n));
  const track = Object.values(byRef).map(({ pitch, start, duration }) => ({ pitch, start, duration }));
  check(track.length === doubleStops.melody.length + doubleStops.harmony.length, `the project opens with both tracks (${held.melody.length} and ${held.harmony.length} notes)`);
  await showScore(page, true);
  await drawnNoteheads(page);
  const heads = await page.evaluate(() =>
    [...document.querySelectorAll("[data-testid=notation-score] [data-lv-ref]")].map((el) => ({
      ref: el.getAttribute("data-lv-ref"),
      value: el.getAttribute("data-lv-value"),
      bar: Number(el.getAttribute("data-lv-bar")),
      beat: Number(el.getAttribute("data-lv-beat")),
      tie: el.getAttribute("data-lv-tie"),
    })),
  );
  const drawn = drawnNotes(heads, byRef, 4);
  const drawnOff = [...drawn.problems, ...noteDifferences(track, drawn.notes)];
  check(drawnOff.length === 0, `the score draws each note of both tracks at its place for its whole length (${heads.length} noteheads${drawnOff.length ? `: ${drawnOff.join("; ")}` : ""})`);
  await scoreAtRest(page);
  await shot(page, "double-stops-score");

  const xml = readFileSync(await exportThrough(page, "musicxml", 2, false, { name: "double stops", base: "double-stops" }), "utf8");
  const schema = schemaErrors(xml);
  check(schema === null, `its MusicXML passes the schema${schema ? `: ${schema.slice(0, 300)}` : ""}`);
  const read = musicXmlNotes(xml);
  const xmlOff = [...read.problems, ...noteDifferences(track, read.notes)];
  check(xmlOff.length === 0, `the MusicXML holds the tracks' notes, each tie started and stopped (${read.notes.length} notes${xmlOff.length ? `: ${xmlOff.join("; ")}` : ""})`);
  try {
    const heard = noteDifferences(track, museScoreNotes(xml));
    check(heard.length === 0, `MuseScore reads the same notes from it${heard.length ? `: ${heard.join("; ")}` : ""}`);
  } catch (error) {
    check(false, String(error.message ?? error));
  }
  const pdf = await exportThrough(page, "pdf", 2, false, { base: "double-stops" });
  const info = pdfInfo(pdf);
  check(info.pages === 1, `its PDF is one page (${info.pages})`);
  if (shotsDir) execFileSync("pdftoppm", ["-png", "-r", "110", pdf, join(shotsDir, "double-stops-pdf")]);
}

const shot = async (page, name) => shotsDir && (mkdirSync(shotsDir, { recursive: true }), await page.screenshot({ path: join(shotsDir, `${name}.png`) }));
const readout = (page) => page.getByTestId("transport-position").textContent();
const barOf = (text) => Number(/^(\d+)\./.exec((text ?? "").replace(/^\D+/, ""))?.[1] ?? NaN);

// The playhead's box and the visible part of the paper's scroller, in page pixels.
const playheadInView = (page) =>
  page.evaluate(() => {
    const line = document.querySelector("[data-testid=notation-playhead]");
    if (!line) return null;
    let scroller = document.querySelector("[data-testid=notation-paper]");
    for (let el = scroller; el; el = el.parentElement) {
      const o = getComputedStyle(el).overflowY;
      if ((o === "auto" || o === "scroll") && el.scrollHeight > el.clientHeight + 1) {
        scroller = el;
        break;
      }
    }
    const a = line.getBoundingClientRect();
    const v = scroller.getBoundingClientRect();
    // Where it stands on the paper: the system's top, then the place along it.
    const place = [parseFloat(line.style.top), parseFloat(line.style.left)];
    return { top: a.top, bottom: a.bottom, place, viewTop: v.top, viewBottom: v.bottom, inView: a.top >= v.top - 1 && a.bottom <= v.bottom + 1 };
  });

// Clicks empty paper above the treble staff of bar `bar` (0-based), late in the bar, after
// bringing it into view; the score's staves are drawn bar by bar, treble then bass.
async function clickPaperInBar(page, bar) {
  const at = await page.evaluate((b) => {
    const stave = document.querySelectorAll("[data-testid=notation-score] .vf-stave")[2 * b];
    stave.scrollIntoView({ block: "center" });
    const box = stave.getBoundingClientRect();
    return { x: box.left + box.width * 0.85, y: box.top - 12 };
  }, bar);
  await page.mouse.click(at.x, at.y);
}

// Imports the notes ([pitch, start, duration] in beats) as the MIDI file `name`.mid at the tempo
// and meter, answering the question a project with notes asks; then generates `voices` voices of
// `style`.
async function importAndGenerate(page, name, notes, bpm, meter, style, voices) {
  const midiPath = join(work, `${name}.mid`);
  writeFileSync(midiPath, midiFile(notes, bpm, meter));
  const asks = (await page.evaluate(() => window.__CW_GET_TEST_STATE__?.().melodyNotes.length ?? 0)) > 0;
  await page.getByTestId("import-input").setInputFiles(midiPath);
  if (asks) await page.getByTestId("replace-confirm").click({ timeout: SHOWN_MS });
  await page.waitForFunction((n) => window.__CW_GET_TEST_STATE__?.().melodyNotes.length === n, notes.length, { timeout: SHOWN_MS });
  rmSync(midiPath);
  await page.getByTestId("preset-button").click();
  await page.getByTestId(`preset-${style}`).click();
  await page.getByTestId(`voices-${voices}`).click();
  await page.getByTestId("result-handling-replace").click();
  await page.getByTestId("generate").click();
  await page.waitForFunction(() => window.__CW_GET_TEST_STATE__?.().harmonyNotes.length > 0 && /^Generated/.test(document.querySelector("[data-testid=status]")?.textContent ?? ""), null, { timeout: PAGE_START_MS });
}

// The page notes, as it changes, what the score shows: a drawing under way (with how far it says
// it has come) or the whole score drawn, and the paper's width. It stops at the first whole score
// after a drawing was under way.
const watchDrawing = (page) =>
  page.evaluate(() => {
    const marks = (window.__drawMarks = []);
    const t0 = performance.now();
    const look = () => {
      const working = document.querySelector("[data-testid=notation-working]");
      const drawn = !working && /^\d+ bars/.test(document.querySelector("[data-testid=notation-summary]")?.textContent ?? "");
      const text = working?.textContent ?? (drawn ? "drawn" : "none");
      const width = document.querySelector("[data-testid=notation-paper]")?.clientWidth ?? 0;
      const last = marks.at(-1);
      if (!last || last[1] !== text || last[2] !== width) marks.push([Math.round(performance.now() - t0), text, width]);
      if (drawn && marks.some((m) => m[1].startsWith("Drawing"))) observer.disconnect();
    };
    const observer = new MutationObserver(look);
    observer.observe(document.body, { subtree: true, childList: true, characterData: true });
    look();
  });

// Waits for the drawing watched to end; checks it went from the top to the end once. Answers the
// width of the drawing.
async function drawnOnce(page, what) {
  await page.waitForFunction(() => window.__drawMarks.at(-1)?.[1] === "drawn" && window.__drawMarks.some((m) => m[1].startsWith("Drawing")), null, { timeout: PAGE_START_MS, polling: 200 });
  const marks = await page.evaluate(() => window.__drawMarks);
  const bars = marks.map((m) => /bar (\d+) of/.exec(m[1])?.[1]).filter(Boolean).map(Number);
  const back = bars.some((b, i) => i > 0 && b < bars[i - 1]);
  const widths = [...new Set(marks.map((m) => m[2]).filter(Boolean))];
  const summary = await page.getByTestId("notation-summary").textContent();
  check(/^49 bars, E minor, 9 8 time, /.test(summary ?? "") && !back, `${what}, the slip jig is drawn once, from the top (bars ${bars.join(", ")}; ${summary})`);
  console.log(`note ${what}, the slip jig was drawn after ${marks.at(-1)[0]} ms, the paper ${widths.join(" and ")} px wide`);
  return page.evaluate(() => Number(document.querySelector("[data-testid=notation-score] svg")?.getAttribute("width") ?? 0));
}

// A 49-bar slip jig in 9/8 with three Four-Part voices is taller than the score's pane: as it is
// drawn the pane's scroll bar comes, which must not start the drawing again. Opened at 1024, 1280
// and 1920 wide; then the window made narrow again, a real resize, lays the score out anew, once.
async function slipJigDrawnOnce(page) {
  if (await page.getByTestId("score-panel").count()) await page.getByTestId("view-toggle").click();
  await page.getByTestId("score-panel").waitFor({ state: "detached" });
  await importAndGenerate(page, "slip-jig", slipJig.notes.map((n) => [n.pitch, n.start, n.duration]), slipJig.tempo, slipJig.meter, "four-part-satb", 3);
  const meter = await page.evaluate(() => window.__CW_GET_TEST_STATE__().timeSignature.join("/"));
  check(meter === "9/8", `the slip jig comes in in 9/8 (${meter})`);

  const widths = [];
  for (const [width, height] of [[1024, 640], [1280, 720], [1920, 1080]]) {
    if (await page.getByTestId("score-panel").count()) await page.getByTestId("view-toggle").click();
    await page.getByTestId("score-panel").waitFor({ state: "detached" });
    await page.setViewportSize({ width, height });
    await watchDrawing(page);
    await page.getByTestId("view-toggle").click();
    widths.push(await drawnOnce(page, `opened at ${width} wide`));
    await shot(page, `slip-jig-${width}`);
  }
  check(widths[0] < widths[1] && widths[1] < widths[2], `a wider window gives a wider score (${widths.join(", ")} px)`);
  await watchDrawing(page);
  await page.setViewportSize({ width: 1024, height: 640 });
  const narrowed = await drawnOnce(page, "made 1024 wide again");
  check(narrowed === widths[0], `made narrow again, the score is laid out anew to the narrow width (${narrowed} px)`);
  await shot(page, "slip-jig-1024-again");
  await page.setViewportSize({ width: 1280, height: 900 });
}

async function largestArrangement(page) {
  const tune = longTune();
  const midiPath = join(work, "long-tune.mid");
  writeFileSync(midiPath, midiFile(tune, 132));
  await page.getByTestId("import-input").setInputFiles(midiPath);
  // The project holds notes, so the import asks before replacing them.
  await page.getByTestId("replace-confirm").click({ timeout: SHOWN_MS });
  await page.waitForFunction((n) => window.__CW_GET_TEST_STATE__?.().melodyNotes.length === n, tune.length, { timeout: SHOWN_MS });
  rmSync(midiPath);
  // Six voices: three of full chords, then three more of smooth pop chords added as a layer.
  const generatedAt = Date.now();
  for (const [style, handling] of [["basic-triads", "replace"], ["smooth-pop-chords", "layer"]]) {
    await page.getByTestId("preset-button").click();
    await page.getByTestId(`preset-${style}`).click();
    await page.getByTestId("voices-3").click();
    await page.getByTestId(`result-handling-${handling}`).click();
    const before = await page.evaluate(() => window.__CW_GET_TEST_STATE__().harmonyNotes.length);
    await page.getByTestId("generate").click();
    await page.waitForFunction((n) => window.__CW_GET_TEST_STATE__?.().harmonyNotes.length > n && /^Generated/.test(document.querySelector("[data-testid=status]")?.textContent ?? ""), handling === "layer" ? before : 0, { timeout: 300000 });
  }
  const tracks = await page.evaluate(() => JSON.parse(document.querySelector("[data-testid=harmony-track-data]")?.getAttribute("data-tracks") ?? "[]").length);
  const total = await page.evaluate(() => { const s = window.__CW_GET_TEST_STATE__(); return s.melodyNotes.length + s.harmonyNotes.length; });
  check(tracks === 6, `six voices go with the thousand-note tune (${tracks} tracks, ${total} notes, made in ${Date.now() - generatedAt} ms)`);

  // The score: the first systems show while the rest is drawn, and the page answers meanwhile.
  // Back to the grid first, so that the score is drawn anew as a user opens it.
  if (await page.getByTestId("score-panel").count()) await page.getByTestId("view-toggle").click();
  await page.getByTestId("score-panel").waitFor({ state: "detached" });
  // The page notes, frame by frame from the click, what the score shows: nothing yet, a drawing
  // under way (with how far it says it has come), or the whole score.
  await page.evaluate(() => {
    const marks = (window.__scoreMarks = []);
    const t0 = performance.now();
    const frame = (t) => {
      const w = document.querySelector("[data-testid=notation-working]");
      const now = w ? "working" : document.querySelector("[data-testid=notation-score] [data-lv-ref]") ? "drawn" : "none";
      const heads = now === "none" ? 0 : document.querySelectorAll("[data-testid=notation-score] .vf-stavenote").length;
      marks.push([Math.round(t - t0), now, w?.textContent ?? null, heads]);
      if (now !== "drawn") requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  });
  await page.getByTestId("view-toggle").click();
  await page.waitForSelector("[data-testid=notation-score] svg .vf-stavenote, [data-testid=notation-failed]", { timeout: PAGE_START_MS });
  check((await page.getByTestId("notation-failed").count()) === 0, `the largest arrangement is drawn, not refused (${await page.getByTestId("notation-failed").textContent().catch(() => "")})`);
  await shot(page, "largest-drawing");
  await page.waitForFunction(() => window.__scoreMarks.at(-1)?.[1] === "drawn" && !document.querySelector("[data-testid=notation-working]"), null, { timeout: 300000, polling: 500 });
  // The page's own times, from the click: the first systems on screen, and the whole score drawn.
  const marks = await page.evaluate(() => window.__scoreMarks);
  const firstSystems = marks.find((m) => m[3] > 0)?.[0];
  const drawnIn = marks.at(-1)[0];
  const working = marks.filter((m) => m[1] === "working");
  const told = [...new Set(working.map((m) => m[2]))];
  const gaps = marks.slice(1).map((m, i) => m[0] - marks[i][0]);
  check(told.length >= 3 && told.every((t) => /^Drawing the score: bar [\d,]+ of [\d,]+…$/.test(t)), `while it is drawn the score says how far it has come (${told.slice(0, 3).join(" | ")} ... ${told.at(-1)})`);
  check(working.some((m) => m[3] > 0), "the first systems show while the rest is drawn");
  console.log(`note while the largest score was drawn, the page painted at least every ${Math.max(...gaps)} ms`);
  const heads = await page.locator("[data-testid=notation-score] [data-lv-ref]").count();
  const summary = await page.getByTestId("notation-summary").textContent();
  check(/ notes in 7 voices\.$/.test(summary ?? "") && heads >= total, `every note of the seven tracks is drawn (${heads} noteheads; ${summary})`);
  console.log(`note the largest score showed its first systems after ${firstSystems} ms and was drawn whole after ${drawnIn} ms`);
  await shot(page, "largest-score");

  // A click on empty paper in bar 9 (outside note input) moves the transport there.
  await clickPaperInBar(page, 8);
  const seeked = await readout(page);
  check(barOf(seeked) === 9, `a click on the paper in bar 9 moves the position readout there (${seeked})`);
  const line = await playheadInView(page);
  check(!!line, "the score's playhead stands at the clicked place");
  await page.getByTestId("transport-play").click();
  await page.waitForFunction(() => document.querySelector("[data-testid=transport-play]")?.getAttribute("aria-label") === "Pause", null, { timeout: SHOWN_MS });
  // The sounds load before the position runs; it is read as soon as it has moved on.
  await eventually(async () => (await readout(page)) !== seeked);
  const fromThere = await readout(page);
  check(barOf(fromThere) === 9 || barOf(fromThere) === 10, `Play starts from the clicked bar (${seeked} then ${fromThere})`);
  // The line moves with the frames the page paints.
  await eventually(async () => String((await playheadInView(page))?.place) !== String(line?.place));
  const later = await playheadInView(page);
  const onward = !!line && !!later && (later.place[0] > line.place[0] || (later.place[0] === line.place[0] && later.place[1] > line.place[1]));
  check(onward, `the score's playhead moves on while playing (${line?.place} to ${later?.place})`);
  await page.getByTestId("transport-stop").click();

  // Far down: a click on a system below the view, scrolled back up; Play brings it into view.
  const far = 60;
  await clickPaperInBar(page, far);
  const farSeek = await readout(page);
  check(barOf(farSeek) === far + 1, `a click on a later system moves the transport to bar ${far + 1} (${farSeek})`);
  await page.evaluate(() => {
    for (let el = document.querySelector("[data-testid=notation-paper]"); el; el = el.parentElement) el.scrollTop = 0;
  });
  const hidden = await playheadInView(page);
  check(hidden && !hidden.inView, `scrolled to the top, the playhead's system is out of view (line at ${hidden?.top.toFixed(0)}, view ${hidden?.viewTop.toFixed(0)}..${hidden?.viewBottom.toFixed(0)})`);
  await page.getByTestId("transport-play").click();
  await page.waitForFunction(() => document.querySelector("[data-testid=transport-play]")?.getAttribute("aria-label") === "Pause", null, { timeout: SHOWN_MS });
  await eventually(async () => (await playheadInView(page))?.inView);
  const followed = await playheadInView(page);
  const playedTo = await readout(page);
  await shot(page, "largest-playing");
  check(followed?.inView && barOf(playedTo) >= far + 1, `playing, the paper scrolls the playing system into view (line at ${followed?.top.toFixed(0)}, view ${followed?.viewTop.toFixed(0)}..${followed?.viewBottom.toFixed(0)}; ${playedTo})`);
  await page.getByTestId("transport-stop").click();

  // Exports with every track: MusicXML with each note the score draws, and the PDF.
  const xmlAt = Date.now();
  const xmlPath = await exportThrough(page, "musicxml", 7, true, { name: "Lumivox" });
  const xmlIn = Date.now() - xmlAt;
  const xml = readFileSync(xmlPath, "utf8");
  const written = (xml.match(/<pitch>/g) ?? []).length;
  check(written === heads, `the MusicXML holds every note the score draws (${written} of ${heads})`);
  check((xml.match(/<part id="P1">/g) ?? []).length === 1 && (xml.match(/<staves>2<\/staves>/g) ?? []).length === 1, "in the one part P1, on two staves");
  const schema = schemaErrors(xml);
  check(schema === null, `the largest MusicXML passes the schema${schema ? `: ${schema.slice(0, 300)}` : ""}`);
  await page.evaluate(() => {
    const seen = (window.__statusSeen = []);
    new MutationObserver(() => {
      const t = document.querySelector("[data-testid=status]")?.textContent ?? "";
      if (t.startsWith("Making the PDF") && seen.at(-1) !== t) seen.push(t);
    }).observe(document.body, { subtree: true, childList: true, characterData: true });
  });
  const pdfAt = Date.now();
  const pdfPath = await exportThrough(page, "pdf", 7, true);
  const pdfIn = Date.now() - pdfAt;
  const progress = await page.evaluate(() => window.__statusSeen);
  const info = pdfInfo(pdfPath);
  check(info.pages > 10 && info.pages <= 201, `the PDF holds the whole score (${info.pages} pages)`);
  check(progress.some((t) => /engraving bar/.test(t)) && progress.some((t) => /page \d+ of \d+/.test(t)), `the PDF says how far it has come while it is made (${progress.slice(0, 3).join(" | ")} ... ${progress.at(-1)})`);
  const pages = join(work, "largest-pages");
  mkdirSync(pages);
  const pngs = pdfToPngs(pdfPath, pages);
  check(pngs.length === info.pages, `every page of it renders (${pngs.length})`);
  const cut = scorePages(pdfPath, info.pages).filter((p) => !p.whole);
  check(cut.length === 0, `every page of the largest PDF starts and ends with whole systems (cut: ${cut.map((p) => `page ${p.page}: ${p.lines.join(",")}`).join("; ") || "none"})`);
  if (shotsDir) for (const n of [1, 2, info.pages]) pngs[n - 1] && writeFileSync(join(shotsDir, `largest-pdf-page-${n}.png`), readFileSync(pngs[n - 1]));
  console.log(`note the largest arrangement's MusicXML took ${xmlIn} ms and its PDF ${pdfIn} ms (${info.pages} pages)`);
}

try {
  browser = await launchChromium({ scrollbars: true });
  const sample = JSON.parse(readFileSync(join(sourceDir, "tools/cantor-cli/samples/plan_pipeline_request.json"), "utf8")).input;
  // A new project takes the stored default tempo; an imported melody keeps the project's tempo.
  const { page, errors: consoleErrors } = await openApp(browser, address, { settings: { defaultTempo: sample.tempo } });
  // The sample melody comes in as a MIDI file at its tempo; two voices of full chords go with it.
  await importAndGenerate(page, "melody", sample.melodyNotes.map((n) => [n.pitch, n.start, n.duration]), sample.tempo, null, "basic-triads", 2);
  await page.getByTestId("view-toggle").click();
  await page.waitForSelector("[data-testid=notation-score] svg [data-lv-ref]", { timeout: PAGE_START_MS });
  const drawn = await drawnNoteheads(page);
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

  // The project is named after the imported file ("melody"); the score takes the name given.
  const xmlPath = await exportThrough(page, "musicxml", 3, false, { name: "drawn score", base: "drawn-score" });
  check(existsSync(xmlPath), "the MusicXML file is written into the Downloads folder");
  const xml = readFileSync(xmlPath, "utf8");
  const workTitle = /<work-title>([^<]*)<\/work-title>/.exec(xml)?.[1];
  check(workTitle === "drawn score", `the MusicXML's work title is the Export Name (${workTitle})`);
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
  const pdfPath = await exportThrough(page, "pdf", 3, false, { base: "drawn-score" });
  const info = pdfInfo(pdfPath);
  check(info.pages >= 1, `the PDF has pages (${info.pages})`);
  check(/^612 x 792 pts/.test(info.pageSize ?? ""), `the pages are US letter (${info.pageSize})`);
  check(info.title === "drawn score" && info.creator === "Lumivox", `the PDF carries the Export Name as its title and its creator (${info.title}, ${info.creator})`);
  const fonts = pdfFonts(pdfPath);
  check(!/Bravura/i.test(fonts), "the music glyphs are outlines, not an embedded music font");
  check(/^\s*drawn score\s*$/m.test(pdfText(pdfPath)), "the title is on the page as text");
  // Titles past Latin-1 print as written, in fonts the PDF embeds: emoji and musical symbols in
  // Symbola, a character no font holds as a box that the status tells of; an Export Name of 63
  // letters and an emoji keeps the emoji whole in the title.
  const long = "a".repeat(63) + "😀";
  for (const [title, base, fonts, standIns] of [
    ["Калинка 雪", "Калинка-雪", ["DejaVu Sans", "Droid Sans Fallback"], 0],
    ["Reel lång ♪", "Reel-lång", ["DejaVu Sans"], 0],
    ["Reel 🎻🎶 for two", "Reel-for-two", ["DejaVu Sans", "Symbola"], 0],
    [long, "a".repeat(63), ["DejaVu Sans"], 0],
    ["Melt 🫠 down", "Melt-down", ["DejaVu Sans"], 1],
  ]) {
    const path = await exportThrough(page, "pdf", 3, false, { name: title, base, standIns });
    const firstLine = pdfText(path).split("\n").find((l) => l.trim())?.trim();
    const embedded = pdfFonts(path).split("\n").filter((l) => / yes /.test(l)).map((l) => l.split(/\s{2,}/)[0]);
    const info = pdfInfo(path);
    check(firstLine === title && info.title === title && embedded.join() === fonts.join(),
      `the PDF prints the title "${title}" as written (${firstLine}; title ${info.title}; ${embedded.join(", ")}; ${(statSync(path).size / 1024).toFixed(0)} KB)`);
    if (shotsDir) mkdirSync(shotsDir, { recursive: true }), execFileSync("pdftoppm", ["-png", "-r", "80", "-f", "1", "-l", "1", "-H", "120", path, join(shotsDir, `pdf-title-${base.slice(0, 20)}`)]);
  }
  const pngs = pdfToPngs(pdfPath, work);
  check(pngs.length === info.pages && pngs.every((p) => statSync(p).size > 3000), `every page renders to a PNG (${pngs.length})`);
  await doubleStopScore(page);
  await slipJigDrawnOnce(page);
  await largestArrangement(page);
  check(consoleErrors.length === 0, `no console errors (${consoleErrors.join(" | ").slice(0, 400)})`);
} catch (error) {
  check(false, `the score flow failed: ${error.stack ?? error}`);
} finally {
  if (browser) await browser.close();
  child.kill("SIGTERM");
  if (process.env.LUMIVOX_KEEP_SCORE_FILES) console.log(`note the files are in ${work}`);
}
finish();

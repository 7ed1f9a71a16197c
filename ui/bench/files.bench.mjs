// How long the page takes to answer files no melody keeps as they are: each MIDI file is imported
// and each project file opened in a fresh page against the real back end (browser bridge), then
// the score view is switched on. Prints, per file, the time to the import's or open's answer, the
// longest task the page ran meanwhile (how long it could not respond), and the time to the score
// view's answer (drawn, empty or "could not be drawn"), the first time (its code and fonts load)
// and again. Run by hand, on a quiet machine:
// node bench/files.bench.mjs BRIDGE [case-name-part ...]
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { launchChromium, openApp, startBridge } from "../tests/browser/harness.mjs";
import { endOfTrack, line, nameEvent, noteOff, noteOn, oneTrack, sixteenths, smf, tempoEvent } from "../tests/support/smf.mjs";

const [bridgeBinary, ...only] = process.argv.slice(2);
const work = mkdtempSync(join(tmpdir(), "lumivox-files-bench-"));
const { child, address } = await startBridge(bridgeBinary, { HOME: work, XDG_DOWNLOAD_DIR: "", XDG_DOCUMENTS_DIR: "" });

const tune = (...head) => smf([[...head, ...line([60, 62, 64, 65, 67, 65, 64, 62].map((p, i) => [p, i * 480, 480])), endOfTrack()]]);
// One note among `count` controller events, three bytes each (running status): with the end of
// the track, `count` + 3 events.
function controllers(count) {
  const events = new Uint8Array(13 + count * 3);
  events.set([0, 0x90, 60, 100, 0, 0xb0, 1, 0]);
  for (let i = 1; i < count; i++) events.set([1, 1, i & 127], 5 + i * 3);
  events.set([0, 0x80, 60, 0, 0, 0xff, 0x2f, 0], 5 + count * 3);
  return oneTrack(events);
}
// As many note-offs and note-ons as a file may hold, none ending another: the MIDI package's
// slowest pairing of a file it is given.
const unpaired = () => smf([[...Array.from({ length: 10000 }, () => noteOff(61)), ...Array.from({ length: 10000 }, (_, i) => noteOn(60 + (i % 2) * 2, 1)), endOfTrack()]]);

const base = () => ({
  version: "1.0.0",
  fileType: "lumivox-project",
  name: "Carol",
  createdAt: "2025-01-01T00:00:00.000Z",
  savedAt: "2025-01-01T00:00:00.000Z",
  project: {
    tempo: 120,
    timeSignature: [4, 4],
    key: null,
    scale: null,
    tracks: [{ id: "melody", type: "melody", name: "Melody", muted: false, solo: false, visible: true, instrument: "piano",
      notes: [60, 62, 64, 65].map((pitch, i) => ({ pitch, start: i, duration: 1, velocity: 0.8 })) }],
  },
  harmonySettings: { preset: "simple-harmony-3rds", resultHandling: "replace", voices: 1, placement: "below" },
  generationConfig: {},
  appState: { scaleLockEnabled: false, keySource: "auto", lastDetectedFingerprint: "", keyConfidence: null, selectedInstrument: "piano" },
});
const project = (change) => {
  const f = base();
  change(f);
  return new TextEncoder().encode(JSON.stringify(f));
};
// The melody and `count` - 1 harmony tracks, all of them with the melody's id.
const sameId = (melody, count) =>
  Array.from({ length: count }, (_, i) => (i === 0 ? melody : { ...melody, type: "harmony", name: `Harmony ${i}`, notes: [{ pitch: 48 + (i % 12), start: 0, duration: 1, velocity: 0.8 }] }));
const segment = (startBeat, endBeat, pitchClasses) => ({ startBeat, endBeat, rootPitchClass: 0, quality: "major", pitchClasses });

const cases = [
  ["import", "tempo-0.mid", () => tune(tempoEvent(0))],
  ["import", "tempo-1us.mid", () => tune(tempoEvent(1))],
  ["import", "tempo-slowest.mid", () => tune(tempoEvent(0xffffff))],
  ["import", "far-note-26-bytes.mid", () => smf([[noteOn(60, 2 ** 28 - 1), noteOff(60, 1)]], { division: 1 })],
  ["import", "far-note-beside-a-line.mid", () => smf([[...line([[60, 0, 480], [62, 480, 480]]), noteOn(64, 2 ** 28 - 1), noteOff(64, 480), endOfTrack()]])],
  ["import", "200000-notes.mid", () => sixteenths(200000)],
  ["import", "2400000-notes.mid", () => sixteenths(2400000)],
  ["import", "track-name-1mb.mid", () => tune(nameEvent("x".repeat(1 << 20)))],
  ["import", "10000-notes.mid", () => sixteenths(10000)],
  ["import", "20001-notes.mid", () => sixteenths(20001)],
  ["import", "10000-unpaired-notes.mid", unpaired],
  ["import", "99997-controllers.mid", () => controllers(99997)],
  ["import", "20mb-of-controllers.mid", () => controllers(6900000)],
  ["import", "text-length-wraps.mid", () => smf([[noteOn(60), noteOff(60, 10), [0, 0xff, 0x01, 0x88, 0x80, 0x80, 0x80, 0x00], endOfTrack()]])],
  ["open", "tempo-1e-300.lvx", () => project((f) => (f.project.tempo = 1e-300))],
  ["open", "tempo-5000.lvx", () => project((f) => (f.project.tempo = 5000))],
  ["open", "tempo-1e308.lvx", () => project((f) => (f.project.tempo = 1e308))],
  ["open", "pitch-classes.lvx", () => project((f) => (f.project.tracks[0].chordTimeline = [segment(0, 4, [1e9, -5, 0.5])]))],
  ["open", "segment-backwards.lvx", () => project((f) => (f.project.tracks[0].chordTimeline = [segment(4, 2, [0, 4, 7])]))],
  ["open", "loop-1e308.lvx", () => project((f) => (f.project.loopRangeBeats = { start: 0, end: 1e308 }))],
  ["open", "note-at-1e6.lvx", () => project((f) => f.project.tracks[0].notes.push({ pitch: 67, start: 1e6, duration: 1, velocity: 0.8 }))],
  ["open", "note-at-1e300.lvx", () => project((f) => f.project.tracks[0].notes.push({ pitch: 67, start: 1e300, duration: 1, velocity: 0.8 }))],
  ["open", "2000-tracks-one-id.lvx", () => project((f) => (f.project.tracks = sameId(f.project.tracks[0], 2000)))],
  ["open", "20000-tracks-one-id.lvx", () => project((f) => (f.project.tracks = sameId(f.project.tracks[0], 20000)))],
  ["open", "nested-5000.lvx", () => {
    const text = new TextDecoder().decode(project((f) => (f.generationConfig.extra = "deep")));
    return new TextEncoder().encode(text.replace('"deep"', "[".repeat(5000) + "]".repeat(5000)));
  }],
].filter(([, name]) => only.length === 0 || only.some((o) => name.includes(o)));

const answered = () => {
  const status = document.querySelector("[data-testid=status]")?.textContent ?? "";
  const error = document.querySelector("[data-testid=error-notice]")?.textContent ?? "";
  // An import with a notice shows it in place of its status.
  const report = document.querySelector("[data-testid=import-report]")?.textContent ?? "";
  return /^(Imported|Loaded|Project loaded)/.test(status) ? status : error ? `error: ${error}` : report ? `report: ${report}` : "";
};
const scoreAnswered = () => {
  if (document.querySelector("[data-testid=notation-score] svg")) return "drawn";
  const failed = document.querySelector("[data-testid=notation-failed]");
  if (failed) return `failed: ${failed.textContent}`;
  return document.querySelector("[data-testid=notation-empty]") ? "empty" : "";
};

const browser = await launchChromium();
const rows = [];
try {
  for (const [kind, name, make] of cases) {
    const path = join(work, name);
    const bytes = make();
    writeFileSync(path, bytes);
    const { page } = await openApp(browser, address, { settings: { askBeforeReplacingNotes: false } });
    await page.evaluate(() => {
      window.__longest = 0;
      new PerformanceObserver((list) => list.getEntries().forEach((e) => (window.__longest = Math.max(window.__longest, e.duration)))).observe({ type: "longtask" });
    });
    let t = Date.now();
    if (kind === "import") {
      await page.getByTestId("import-input").setInputFiles(path);
    } else {
      const chooser = page.waitForEvent("filechooser");
      await page.getByTestId("file-menu-button").click();
      await page.getByTestId("menu-open").click();
      t = Date.now();
      await (await chooser).setFiles(path);
    }
    const answer = await (await page.waitForFunction(answered, null, { timeout: 120000, polling: 10 })).jsonValue();
    const fileMs = Date.now() - t;
    const longest = await page.evaluate(() => window.__longest);
    t = Date.now();
    await page.getByTestId("view-toggle").click();
    const score = await (await page.waitForFunction(scoreAnswered, null, { timeout: 120000, polling: 10 })).jsonValue();
    const scoreMs = Date.now() - t;
    // Again, with the score view's code and fonts loaded: the view's own answer.
    await page.getByTestId("view-toggle").click();
    await page.waitForFunction(() => !document.querySelector("[data-testid=notation-paper]"), null, { timeout: 60000, polling: 10 });
    t = Date.now();
    await page.getByTestId("view-toggle").click();
    await page.waitForFunction(scoreAnswered, null, { timeout: 120000, polling: 10 });
    const scoreAgainMs = Date.now() - t;
    rows.push({ name, bytes: bytes.length, fileMs, longestTaskMs: Math.round(longest), scoreMs, scoreAgainMs, answer: answer.slice(0, 110), score: score.slice(0, 110) });
    console.log(JSON.stringify(rows.at(-1)));
    await page.close();
    rmSync(path);
  }
} finally {
  await browser.close();
  child.kill("SIGTERM");
  rmSync(work, { recursive: true, force: true });
}
console.table(rows.map(({ name, bytes, fileMs, longestTaskMs, scoreMs, scoreAgainMs }) => ({ name, bytes, fileMs, longestTaskMs, scoreMs, scoreAgainMs })));

// Generation through the real page and the real engine: imports a melody from a MIDI file, then
// for every style generates with one voice and with the style's largest voice count and checks
// the harmony tracks and chord labels; generates for a melody typed in the piano roll; then makes
// the engine refuse a request and checks that its text reaches the error notice and the project
// stays as it was.
// Usage: node generation.browser.mjs BRIDGE
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { checker, launchChromium, midiFile, PAGE_START_MS, scratchFolder, settled, SHOWN_MS, startBridge } from "./harness.mjs";

const [bridgeBinary] = process.argv.slice(2);
const { check, finish } = checker();

const melody = [60, 60, 67, 67, 69, 69, 67, 65, 65, 64, 64, 62, 62, 60].map((p, i) => [p, i + (i >= 7 ? 1 : 0), i === 6 || i === 13 ? 2 : 1]);
const dir = scratchFolder("lumivox-generation-");
const midiPath = join(dir, "twinkle.mid");
writeFileSync(midiPath, midiFile(melody));

// Style id, its largest voice count, and whether the panel offers voice buttons.
const styles = [
  ["simple-harmony-3rds", 2, true], ["simple-harmony-6ths", 2, true], ["open-harmony-3rds", 2, false],
  ["simple-harmony-octaves-fifths", 2, true], ["basic-triads", 3, true], ["four-part-satb", 3, true],
  ["smooth-pop-chords", 3, true], ["quartal-voicings", 3, true], ["counterpoint", 1, true],
  ["close-harmony", 3, true], ["gospel-voicings", 3, true], ["pedal-bass", 3, false], ["add-richness", 3, false],
];

const { child, address } = await startBridge(bridgeBinary);
let browser;
try {
  browser = await launchChromium();
  const page = await browser.newPage({ viewport: { width: 1440, height: 900 } });
  const consoleErrors = [];
  page.on("console", (m) => m.type() === "error" && consoleErrors.push(m.text()));
  page.on("pageerror", (e) => consoleErrors.push(String(e)));
  await page.addInitScript(() => {
    window.__CW_TEST__ = true;
  });
  await page.goto(address);
  await page.getByTestId("generation-panel").waitFor({ timeout: PAGE_START_MS });

  await page.getByTestId("import-input").setInputFiles(midiPath);
  await page.waitForFunction(() => window.__CW_GET_TEST_STATE__?.().melodyNotes.length === 14, null, { timeout: SHOWN_MS });
  check(true, "a melody of 14 notes comes in from a MIDI file");

  const harmonyTracks = async () => JSON.parse((await page.getByTestId("harmony-track-data").getAttribute("data-tracks")) ?? "[]");
  const generateOnce = async () => {
    await page.evaluate(() => (window.__CW_LAST_HARMONY__ = undefined));
    await page.getByTestId("generate").click();
    await page.waitForFunction(
      () => window.__CW_LAST_HARMONY__ !== undefined || !!document.querySelector("[data-testid=error-notice]"),
      null,
      { timeout: 120_000 },
    );
    await page.waitForFunction(() => !document.querySelector("[data-testid=generate]")?.hasAttribute("disabled"), null, { timeout: SHOWN_MS });
    const notice = page.locator("[data-testid=error-notice]");
    const error = (await notice.count()) ? await notice.textContent() : null;
    return { last: await page.evaluate(() => window.__CW_LAST_HARMONY__), error };
  };

  for (const [id, max, voiceButtons] of styles) {
    for (const voices of [...new Set([1, max])]) {
      if (voiceButtons && id !== "add-richness") {
        await page.getByTestId("preset-button").click();
        await page.getByTestId(`preset-${id}`).click();
        await page.getByTestId(`voices-${voices}`).click();
      } else {
        await page.evaluate(([preset, v]) => window.__CW_SET_HARMONY_SETTINGS__({ preset, voices: v }), [id, voices]);
      }
      const { last, error } = await generateOnce();
      const tracks = await harmonyTracks();
      const status = await page.getByTestId("status").textContent();
      const labels = (last?.chordLabels ?? []).filter(Boolean);
      check(
        !error && last?.preset === id && tracks.length === last.voiceCount && tracks.length > 0 && tracks.every((t) => t.notes.length > 0),
        `${id} with ${voices} voice(s): ${tracks.length} harmony track(s) by ${last?.route}${error ? ` (error: ${error})` : ""}`,
      );
      check(status?.includes(`Generated ${tracks.length} harmony ${tracks.length === 1 ? "voice" : "voices"}`), `${id} with ${voices} voice(s): the status says so (${status})`);
      check(labels.length > 0, `${id} with ${voices} voice(s): chord labels ${labels.slice(0, 4).join(" ")}`);
    }
  }

  // A melody typed in the piano roll after Clear All.
  await page.getByTestId("clear-all").click();
  await page.waitForFunction(() => window.__CW_GET_TEST_STATE__().melodyNotes.length === 0 && window.__CW_GET_TEST_STATE__().harmonyNotes.length === 0);
  const grid = page.getByTestId("piano-roll-grid");
  await grid.waitFor({ timeout: SHOWN_MS });
  // The "Cleared everything" notice above the grid goes once a note is entered, and the grid moves
  // up into its place: close it first, as its space would otherwise shift the later clicks.
  const clearNotice = page.getByTestId("clear-undo-notice");
  if (await clearNotice.isVisible()) {
    await clearNotice.locator(".nt-close").click();
    await clearNotice.waitFor({ state: "detached", timeout: SHOWN_MS });
  }
  await settled(page);
  // A notice coming or going above the grid moves it on the page, and the view may still settle
  // its scroll on a loaded machine: each click reads the grid's place and view as they are then,
  // and the next waits until the note has landed.
  const settledView = async () => {
    const read = async () => ({ box: await grid.boundingBox(), ...(await grid.evaluate((c) => ({ ...c.dataset }))) });
    for (;;) {
      const first = await read();
      await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
      const second = await read();
      if (JSON.stringify(first) === JSON.stringify(second)) return second;
    }
  };
  const typed = [60, 62, 64, 65, 67, 65, 64, 62];
  for (const [beat, pitch] of typed.entries()) {
    const view = await settledView();
    const box = view.box;
    const ppb = Number(view.pixelsPerBeat);
    const row = Number(view.rowHeight);
    const x = box.x + beat * ppb - Number(view.scrollLeft) + 2;
    const y = box.y + (108 - pitch) * row - Number(view.scrollTop) + row / 2 - 1;
    await page.mouse.click(x, y);
    await page.waitForFunction((n) => window.__CW_GET_TEST_STATE__().melodyNotes.length >= n, beat + 1, { timeout: SHOWN_MS });
  }
  const typedNotes = await page.evaluate(() => window.__CW_GET_TEST_STATE__().melodyNotes.map((n) => n.pitch));
  check(JSON.stringify(typedNotes) === JSON.stringify(typed), `a melody typed in the piano roll (${typedNotes.join(" ")})`);
  await page.getByTestId("preset-button").click();
  await page.getByTestId("preset-basic-triads").click();
  await page.getByTestId("voices-2").click();
  const typedRun = await generateOnce();
  const typedTracks = await harmonyTracks();
  check(!typedRun.error && typedTracks.length === 2 && (typedRun.last?.chordLabels ?? []).some(Boolean), `the typed melody gets ${typedTracks.length} harmony tracks and chord labels ${(typedRun.last?.chordLabels ?? []).join(" ")}`);

  // The engine refuses a request without a seed; the page must show the engine's own text.
  const before = { tracks: await harmonyTracks(), state: await page.evaluate(() => window.__CW_GET_TEST_STATE__()) };
  await page.evaluate(() => {
    const shell = window.__LUMIVOX_SHELL__;
    const real = shell.invoke.bind(shell);
    shell.invoke = (command, argsJson) => {
      if (command !== "plan_generate_full") return real(command, argsJson);
      const args = JSON.parse(argsJson);
      delete args.request.seed;
      return real(command, JSON.stringify(args));
    };
  });
  const refused = await generateOnce();
  check(!!refused.error && refused.error.includes("the request has no seed"), `an engine refusal shows its text in the error notice (${refused.error})`);
  const after = { tracks: await harmonyTracks(), state: await page.evaluate(() => window.__CW_GET_TEST_STATE__()) };
  check(JSON.stringify(after) === JSON.stringify(before), "the refused generation leaves the project as it was");

  check(consoleErrors.length === 0, `no console errors (${consoleErrors.join(" | ").slice(0, 300)})`);
} catch (error) {
  check(false, `the browser run failed: ${error.stack ?? error}`);
} finally {
  if (browser) await browser.close();
  child.kill("SIGTERM");
}
finish();

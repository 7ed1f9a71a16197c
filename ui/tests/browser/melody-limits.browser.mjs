// A melody longer than the engine takes, in Chromium with its scroll bars shown against the real
// back end: a jig played 24 times over (1,104 notes in 6/8, with its pickup and rests) is imported
// whole, and the import says at once how many notes it has and how many harmony takes; Generate
// then refuses it in the same words, with no command or argument name, sends nothing to the
// engine, and the status line never says it is generating. Cut to 1,000 notes it is harmonised,
// and once the answer has come the status says so. Screenshots go to OUTDIR.
// Usage: node melody-limits.browser.mjs BRIDGE OUTDIR
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import tonejsMidi from "@tonejs/midi";
import { checker, launchChromium, openReachPage, PAGE_START_MS, reachContext, recordCommands, scratchFolder, settled, SHOWN_MS, startBridge } from "./harness.mjs";
import { jig } from "../support/tunes.mjs";

const [bridgeBinary, outDir] = process.argv.slice(2);
const { check, finish } = checker();
mkdirSync(outDir, { recursive: true });
const work = scratchFolder("lumivox-melody-limits-");
const { child, address } = await startBridge(bridgeBinary, { HOME: work });

// The jig's 46 notes, 24 times over, each time 8 bars of 6/8 (24 beats) after the last.
const notes = Array.from({ length: 24 }, (_, k) => jig.notes.map((n) => ({ ...n, start: n.start + 24 * k }))).flat();
const midi = new tonejsMidi.Midi();
midi.header.setTempo(jig.tempo);
midi.header.timeSignatures.push({ ticks: 0, timeSignature: jig.meter });
midi.header.update();
const track = midi.addTrack();
track.instrument.number = jig.program;
for (const n of notes) track.addNote({ midi: n.pitch, ticks: Math.round(n.start * 480), durationTicks: Math.round(n.duration * 480), velocity: 0.8 });
const file = join(work, "washerwoman-set.mid");
writeFileSync(file, midi.toArray());

const TOO_MANY = "This melody has 1,104 notes, and Lumivox writes harmony for melodies of at most 1,000 notes.";
const notice = (page, id) => page.evaluate((testId) => document.querySelector(`[data-testid=${testId}]`)?.textContent ?? null, id);

let browser;
try {
  browser = await launchChromium({ scrollbars: true });
  const context = await reachContext(browser, 100, { width: 1024, height: 720 });
  const { page, errors } = await openReachPage(context, address);
  const sent = await recordCommands(page);
  // Every text the status line shows from here on, in order.
  await page.evaluate(() => {
    window.__statusTexts = [];
    const seen = () => {
      const text = document.querySelector("[data-testid=status]")?.textContent ?? "";
      if (text && window.__statusTexts.at(-1) !== text) window.__statusTexts.push(text);
    };
    new MutationObserver(seen).observe(document.body, { subtree: true, childList: true, characterData: true });
  });
  const statusTexts = () => page.evaluate(() => window.__statusTexts);

  await page.getByTestId("import-input").setInputFiles(file);
  await page.getByTestId("import-report").waitFor({ timeout: SHOWN_MS });
  const imported = await page.evaluate(() => window.__CW_GET_TEST_STATE__().melodyNotes.length);
  const report = await notice(page, "import-report");
  await settled(page);
  await page.screenshot({ path: join(outDir, "import-of-1104-notes.png") });
  check(
    imported === 1104 && report.includes(`${TOO_MANY} Every note was kept; shorten it to 1,000 notes or fewer before you press Generate.`),
    `the import keeps all 1,104 notes and says at once that harmony takes at most 1,000 (${imported}: ${report})`,
  );

  await page.getByTestId("generate").click();
  await page.getByTestId("error-notice").waitFor({ timeout: SHOWN_MS });
  await settled(page);
  const refusal = await notice(page, "error-notice");
  await page.screenshot({ path: join(outDir, "generate-refused.png") });
  const after = await statusTexts();
  const asked = await sent("plan_generate_full");
  const button = await page.getByTestId("generate").textContent();
  check(
    refusal.includes(`${TOO_MANY} Shorten it to 1,000 notes or fewer, then press Generate again.`) && !/`|plan_|request|invalid args|engine takes/.test(refusal),
    `Generate refuses the melody in the user's words, with its count and the count harmony takes (${refusal})`,
  );
  check(asked.length === 0 && !after.some((t) => /Generating/.test(t)) && button === "Generate", `nothing is sent, and neither the status nor the button says it is generating (${JSON.stringify([asked.length, after, button])})`);

  // Cut to 1,000 notes, the melody is harmonised; once the answer is in, the status says so.
  await page.locator("[aria-label='Dismiss error']").click();
  await page.evaluate((kept) => window.__CW_SET_MELODY__(kept), notes.slice(0, 1000));
  await page.evaluate(() => (window.__statusTexts = []));
  await page.getByTestId("generate").click();
  await page.waitForFunction(() => window.__CW_GET_TEST_STATE__().harmonyNotes.length > 0, null, { timeout: PAGE_START_MS });
  await page.waitForFunction(() => !document.querySelector("[data-testid=generate]")?.hasAttribute("disabled"), null, { timeout: SHOWN_MS });
  const answered = await statusTexts();
  const last = answered.at(-1) ?? "";
  check(
    (await sent("plan_generate_full")).length === 1 && /^Generated \d harmony voices?$/.test(last) && answered.indexOf(last) > answered.lastIndexOf("Generating harmony..."),
    `cut to 1,000 notes it is harmonised, and after the answer the status no longer says it is generating (${JSON.stringify(answered)})`,
  );
  check(errors.length === 0, `no page errors (${errors.join(" | ").slice(0, 200)})`);
  await context.close();
} catch (error) {
  check(false, `the run ended early: ${error.stack ?? error}`);
} finally {
  await browser?.close();
  child.kill("SIGTERM");
}
await finish();

// Every step the page records is one step of Undo and one of Redo, named on the buttons, in
// Debian's Chromium with its scroll bars shown against the real back end: a tune imported, its
// harmony generated, a scale, a circle key and the key list's second candidate chosen over the
// detected key, Detected pressed, the song moved, a style, a mute and scale lock switched, the
// harmony cleared, Clear All. After each, one Undo brings back what the step changed and names it,
// and one Redo takes it again. Screenshots of the header with the undo button's name go to OUTDIR,
// at 1024, 1280 and 1920 px wide and at 150% text.
// Usage: node undo.browser.mjs BRIDGE OUTDIR
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { checker, generateAndWait, launchChromium, midiFile, openReachPage, reachContext, scratchFolder, settled, SHOWN_MS, startBridge } from "./harness.mjs";

const [bridgeBinary, outDir] = process.argv.slice(2);
const { check, finish } = checker();
mkdirSync(outDir, { recursive: true });
const home = scratchFolder("lumivox-undo-");
const { address } = await startBridge(bridgeBinary, { HOME: home, XDG_CONFIG_HOME: join(home, ".config") });

// A tune in G major that fits C major too, so the key list offers a second key.
const tuneFile = join(scratchFolder("lumivox-undo-tune-"), "Sunday Air.mid");
writeFileSync(tuneFile, midiFile([67, 69, 71, 72, 74, 72, 71, 69, 67].map((p, i) => [p, i, 1])));

// What an undo brings back: the notes, the key and how it is held, the settings and the switches.
const documentState = (page) =>
  page.evaluate(() => {
    const s = window.__CW_GET_TEST_STATE__();
    const notes = (list) => list.map((n) => [n.pitch, n.start, n.duration]);
    return JSON.stringify({
      melody: notes(s.melodyNotes),
      harmony: notes(s.harmonyNotes),
      key: [s.detectedKey, s.detectedScale, s.keySource, s.keyFingerprint],
      settings: [s.preset, s.voices, s.placement, s.scaleLock],
      tracks: [s.trackNames, s.trackSwitches],
    });
  });
const buttonName = (page, id) => page.getByTestId(id).getAttribute("aria-label");
const keyShown = (page) => page.getByTestId("key-display").textContent();

// One step: its action, then its name on the undo button; one undo brings the state before back and
// names it on the redo button, one redo the state after.
async function oneStep(page, what, label, action) {
  await settled(page);
  const before = await documentState(page);
  await action();
  const named = await page
    .waitForFunction((l) => document.querySelector("[data-testid=undo]")?.getAttribute("aria-label") === `Undo ${l} (Ctrl+Z)`, label, { timeout: SHOWN_MS })
    .then(() => true, () => false);
  await settled(page);
  const after = await documentState(page);
  check(named && after !== before, `${what}: one step, named on the undo button (${await buttonName(page, "undo")})`);
  await page.getByTestId("undo").click();
  await settled(page);
  const undone = await documentState(page);
  const redoName = await buttonName(page, "redo");
  check(undone === before && redoName === `Redo ${label} (Ctrl+Shift+Z)`, `${what}: one Undo brings back what it changed (${redoName}; ${undone === before ? "as before" : undone})`);
  await page.getByTestId("redo").click();
  await settled(page);
  const redone = await documentState(page);
  check(redone === after && (await buttonName(page, "undo")) === `Undo ${label} (Ctrl+Z)`, `${what}: one Redo takes it again (${redone === after ? "as after" : redone})`);
}

const browser = await launchChromium({ scrollbars: true });
try {
  const context = await reachContext(browser, 100, { width: 1280, height: 900 });
  const { page, errors } = await openReachPage(context, address);
  const pick = (testId) => page.getByTestId(testId).click();
  const choose = (role, name) => page.getByRole(role, { name, exact: true }).click();

  await oneStep(page, "a tune imported", "Add Notes", async () => {
    await page.locator("input[type=file]").first().setInputFiles(tuneFile);
    await page.waitForFunction(() => window.__CW_GET_TEST_STATE__().melodyNotes.length === 9, null, { timeout: SHOWN_MS });
  });
  check(/Auto-detected/.test(await keyShown(page)), `the imported tune's key is detected (${await keyShown(page)})`);
  await oneStep(page, "Generate", "Generate", () => generateAndWait(page));
  await oneStep(page, "Minor in the scale list over the detected key", "Key Change", async () => {
    await pick("scale-select");
    await choose("option", "Minor");
  });
  await oneStep(page, "Reset to the detected key on the circle", "Key Change", async () => {
    await pick("change-key");
    await page.getByRole("button", { name: "Reset to auto-detected key" }).click();
    await page.getByRole("button", { name: "Close key and scale picker" }).click();
  });
  await oneStep(page, "a key on the circle over the detected key", "Key Change", async () => {
    await pick("change-key");
    await pick("cof-minor-E");
    await page.getByRole("button", { name: "Close key and scale picker" }).click();
  });
  await page.getByTestId("undo").click();
  await oneStep(page, "the key list's second candidate over the detected key", "Key Change", async () => {
    await pick("key-display");
    await page.getByRole("menuitemradio").nth(1).click();
  });
  check(/Manual/.test(await keyShown(page)), `a key chosen from the list reads as chosen, not detected (${await keyShown(page)})`);
  await page.getByTestId("undo").click();
  await oneStep(page, "Detected, keeping the detected key as chosen", "Key Change", () => pick("key-detect"));
  await oneStep(page, "the song moved to another key", "Move Song", async () => {
    await pick("change-key");
    await pick("move-song");
    await pick("cof-major-A");
    await pick("move-confirm");
  });
  await oneStep(page, "another style", "Setting Change", async () => {
    await pick("preset-button");
    await pick("preset-basic-triads");
  });
  await oneStep(page, "a part muted", "Part Change", () => page.getByRole("button", { name: "Mute Melody", exact: true }).click());
  await oneStep(page, "scale lock", "Scale Lock", () => page.getByRole("button", { name: "Scale-lock enabled" }).click());
  await oneStep(page, "Clear Harmony", "Clear Harmony", () => pick("clear-harmony"));
  await page.getByTestId("undo").click();
  await oneStep(page, "Clear All", "Clear All", () => pick("clear-all"));
  check(errors.length === 0, `no page errors (${errors.join(" | ").slice(0, 300)})`);

  // The undo button names its step where it stands in the header, at every width and at 150% text.
  for (const [size, width] of [[100, 1024], [100, 1280], [100, 1920], [150, 1280]]) {
    const ctx = await reachContext(browser, size, { width, height: 800 });
    const shown = await openReachPage(ctx, address);
    const p = shown.page;
    await p.locator("input[type=file]").first().setInputFiles(tuneFile);
    await p.waitForFunction(() => window.__CW_GET_TEST_STATE__().melodyNotes.length === 9, null, { timeout: SHOWN_MS });
    await p.getByTestId("scale-select").click();
    await p.getByRole("option", { name: "Minor", exact: true }).click();
    await p.getByTestId("undo").hover();
    await settled(p);
    const bubble = await p.getByTestId("tooltip-bubble").textContent({ timeout: SHOWN_MS }).catch(() => null);
    check(bubble === "Undo Key Change (Ctrl+Z)", `${width} px at ${size}%: the undo button's bubble names the step (${bubble})`);
    await p.screenshot({ path: join(outDir, `undo-named-${width}-${size}.png`), clip: { x: 0, y: 0, width, height: 260 } });
    await ctx.close();
  }
} catch (error) {
  check(false, `the flow ran to its end (${error.message})`);
} finally {
  await browser.close();
}
await finish();

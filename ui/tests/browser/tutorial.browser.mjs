// The guided tour on the real page: the welcome gate, the tour melody in the score, a real
// generation answering the Generate step, and finishing with the demo kept; the whole tour
// followed with mouse clicks alone on a fresh profile at 1024, 1280 and 1920 wide (screenshots of
// its cards, the style picker and the export dialog over the tour's dimming go to OUTDIR); and
// the settings' reset and "Show it again" offering a finished or twice-declined tour again.
// Usage: node tutorial.browser.mjs BRIDGE SOURCE_DIR [OUTDIR]
import { mkdirSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { checker, drawnNoteheads, launchChromium, openApp, PAGE_START_MS, settled, SHOWN_MS, startBridge } from "./harness.mjs";

const [bridgeBinary, , shotsDir] = process.argv.slice(2);
const outDir = shotsDir ?? join(tmpdir(), "lumivox-screenshots", "tutorial");
mkdirSync(outDir, { recursive: true });
const { check, finish } = checker();
const { child, address } = await startBridge(bridgeBinary);
let browser;

const cardTitle = (page) => page.locator(".driver-popover.cw-tutorial .driver-popover-title").textContent();
async function waitForTitle(page, title, timeout = SHOWN_MS) {
  await page.waitForFunction((t) => document.querySelector(".driver-popover.cw-tutorial .driver-popover-title")?.textContent === t, title, { timeout });
}

// A press of the mouse at the middle of a control, as a musician makes it: answers whether the
// control (and not the tour's dimming or anything else) is what lies under the pointer there.
async function clickOn(page, target) {
  await target.waitFor({ state: "visible", timeout: SHOWN_MS });
  const box = await target.boundingBox();
  const x = box.x + box.width / 2;
  const y = box.y + box.height / 2;
  const hit = await target.evaluate((el, [px, py]) => {
    const under = document.elementFromPoint(px, py);
    return under === el || el.contains(under);
  }, [x, y]);
  await page.mouse.click(x, y);
  return hit;
}

const storedTour = (page) => page.evaluate(() => JSON.parse(localStorage.getItem("lumivox-tutorial") ?? "{}").state ?? {});

// Waits until the page's autosave holds a melody of these pitches.
const autosaveHolds = (page, pitches) =>
  page.waitForFunction((want) => {
    const record = JSON.parse(localStorage.getItem("cw-autosave-v1") ?? "null");
    const kept = record && record.project.tracks.filter((t) => t.type === "melody").flatMap((t) => t.notes.map((n) => n.pitch));
    return JSON.stringify(kept) === JSON.stringify(want);
  }, pitches, { timeout: SHOWN_MS });

// A start offers the tour half a second after it, or not at all: this waits in the page past that
// moment, on a timer of the page's own set after the start's (so it fires after it however late
// a busy machine runs them), and for the frames drawn after it.
const tourDecided = (page) =>
  page.evaluate(
    () =>
      new Promise((resolve) => {
        const frames = (then) => requestAnimationFrame(() => requestAnimationFrame(then));
        frames(() => setTimeout(() => frames(resolve), 600));
      }),
  );

// The whole tour with the mouse alone, from the welcome gate a fresh profile is offered to the last
// card's "Start creating". Answers the page, left open on the emptied melody.
async function followTourByMouse(width, height) {
  const tag = `${width}x${height}`;
  const context = await browser.newContext({ viewport: { width, height } });
  const page = await context.newPage();
  const errors = [];
  page.on("console", (m) => m.type() === "error" && errors.push(m.text()));
  page.on("pageerror", (e) => errors.push(String(e)));
  const shot = (name) => page.screenshot({ path: join(outDir, `tour-${width}-${name}.png`) });
  const missed = [];
  const click = async (target, what) => (await clickOn(page, target)) || missed.push(what);
  const card = page.locator(".driver-popover.cw-tutorial");
  const next = () => click(card.locator(".driver-popover-next-btn"), "Next");
  const play = () => click(page.locator("[data-tutorial=playback-play-button]"), "Play");
  const pickStyle = async (id, name) => {
    await click(page.locator("[data-tutorial=preset-selector]"), "the style button");
    await page.getByTestId("preset-picker").waitFor({ timeout: SHOWN_MS });
    await settled(page);
    await shot(`picker-${id}`);
    await click(page.getByTestId(`preset-${id}`), name);
  };
  const reached = async (title, timeout) => {
    try {
      await waitForTitle(page, title, timeout);
    } catch {
      await shot("stuck");
      const shown = await card.locator(".driver-popover-title").textContent().catch(() => null);
      throw new Error(`${tag}: the tour did not reach "${title}" by the mouse; it shows "${shown}" (clicks that missed: ${missed.join(", ") || "none"})`);
    }
    await settled(page); // the card has moved to its place
  };

  await page.goto(address);
  await page.getByTestId("welcome-gate").waitFor({ timeout: PAGE_START_MS });
  await click(page.getByTestId("welcome-start"), "Start Tour");
  await reached("Start with the melody.");
  await shot("0-melody");
  await next();
  await reached("Hear the melody by itself.");
  await play();
  // The melody plays to its end (six bars at 128 BPM) and the tour moves on by itself.
  await reached("Choose a simple harmony style.", SHOWN_MS + 12000);
  await shot("2-simple-style");
  await pickStyle("simple-harmony-6ths", "Sixths");
  await reached("Generate.");
  await click(page.locator("[data-tutorial=generate-button]"), "Generate");
  await reached("Click Play to hear your harmony.", 120000);
  await play();
  await click(page.locator(".cw-tutorial-listening button"), "Skip to next step");
  await reached("Let's make it fuller.");
  await pickStyle("basic-triads", "Full");
  await reached("Choose three voices.");
  await shot("6-voices");
  await click(page.getByTestId("voices-3"), "3 voices");
  await reached("Choose where they sit.");
  await click(page.getByTestId("placement-above"), "Above");
  await reached("Generate again.");
  await click(page.locator("[data-tutorial=generate-button]"), "Generate");
  await reached("Listen to the difference.", 120000);
  await play();
  await page.locator(".cw-tutorial-listening").waitFor({ timeout: SHOWN_MS });
  await shot("9-listening");
  const promptClear = await page.evaluate(() => {
    const a = document.querySelector(".cw-tutorial-listening").getBoundingClientRect();
    const b = document.querySelector(".driver-popover.cw-tutorial").getBoundingClientRect();
    return (a.right <= b.left || a.left >= b.right || a.bottom <= b.top || a.top >= b.bottom) && a.right <= innerWidth;
  });
  check(promptClear, `${tag}: the listening prompt stands clear of the card`);
  await click(page.locator(".cw-tutorial-listening button"), "Skip to next step");
  await reached("Export your harmony.");
  // Export opens its dialog above the dimming, and the dialog takes the pointer.
  await click(page.locator("[data-tutorial=export-button]"), "Export");
  const dialog = page.getByTestId("export-dialog");
  await dialog.waitFor({ timeout: SHOWN_MS });
  await settled(page);
  await shot("10-export-dialog");
  await click(page.getByTestId("export-kind-score"), "the dialog's Score choice");
  await click(page.getByTestId("export-cancel"), "the dialog's Cancel");
  await dialog.waitFor({ state: "detached", timeout: SHOWN_MS });
  await next();
  await reached("Or drag it into your DAW.");
  await next();
  await reached("You just created your first harmony.");
  await shot("12-finish");
  await next();
  await page.waitForFunction(() => !document.querySelector(".driver-popover"), null, { timeout: SHOWN_MS });

  check(missed.length === 0, `${tag}: every click of the tour lands on its control (missed: ${missed.join(", ")})`);
  const left = await page.getByTestId("note-count").textContent();
  const stored = await storedTour(page);
  check(stored.hasCompletedTutorial === true && left === "0 notes", `${tag}: the tour is followed to its last card with the mouse, and Start creating leaves an empty song (${left})`);
  // The tour's key goes with its notes, as Clear All leaves the song; one undo brings both back.
  const keyLeft = await page.getByTestId("key-display").textContent();
  const undoName = await page.getByTestId("undo").getAttribute("aria-label");
  check(keyLeft === "No key yetAdd notes or import" && undoName === "Undo Clear All (Ctrl+Z)", `${tag}: Start creating leaves no key on the empty melody (${keyLeft}; ${undoName})`);
  await shot("13-start-creating");
  check(errors.length === 0, `${tag}: no console errors (${errors.join(" | ").slice(0, 300)})`);
  return { context, page };
}

// Without a sound device (the back end finds no sound output, see startBridge, and web audio
// refuses), the Play step's error stands where it can be read: clear of the tour's card and above
// its dimming.
async function playWithoutSound(width, height) {
  const context = await browser.newContext({ viewport: { width, height } });
  await context.addInitScript(() => {
    const refuse = function () {
      throw new Error("no sound device");
    };
    window.AudioContext = refuse;
    window.webkitAudioContext = refuse;
  });
  const page = await context.newPage();
  await page.goto(address);
  await page.getByTestId("welcome-gate").waitFor({ timeout: PAGE_START_MS });
  await page.getByTestId("welcome-start").click();
  await waitForTitle(page, "Start with the melody.");
  await page.locator(".driver-popover-next-btn").click();
  await waitForTitle(page, "Hear the melody by itself.");
  await page.locator("[data-tutorial=playback-play-button]").click();
  const notice = page.getByTestId("error-notice");
  await notice.waitFor({ timeout: SHOWN_MS });
  await settled(page);
  await page.screenshot({ path: join(outDir, `tour-${width}-play-without-sound.png`) });
  const seen = await page.evaluate(() => {
    const n = document.querySelector("[data-testid=error-notice]").getBoundingClientRect();
    const c = document.querySelector(".driver-popover.cw-tutorial").getBoundingClientRect();
    const apart = Math.min(n.right, c.right) <= Math.max(n.left, c.left) || Math.min(n.bottom, c.bottom) <= Math.max(n.top, c.top);
    const text = document.querySelector("[data-testid=error-notice] .nt-body, [data-testid=error-notice]");
    const t = text.getBoundingClientRect();
    const hit = document.elementFromPoint(t.left + 20, t.top + t.height / 2);
    return { apart, onTop: !!hit && !!hit.closest("[data-testid=error-notice]"), inView: n.top >= 0 && n.bottom <= innerHeight, text: text.textContent };
  });
  check(seen.text.includes("Playback couldn't start.") && seen.apart && seen.onTop && seen.inView,
    `${width}x${height}: the Play step's error without a sound device is clear of the card, above the dimming and in view (${JSON.stringify(seen)})`);
  await context.close();
}

try {
  browser = await launchChromium();
  // A first start with a fresh profile offers the tour by itself; a start with a melody does not.
  {
    const fresh = await browser.newContext();
    await fresh.addInitScript(() => {
      window.__CW_TEST__ = true;
      window.__CW_ENABLE_TUTORIAL_OFFER__ = true;
    });
    const first = await fresh.newPage();
    await first.goto(address);
    const offered = await first.getByTestId("welcome-gate").waitFor({ timeout: PAGE_START_MS }).then(() => true, () => false);
    check(offered, "a first start offers the tour with the welcome gate");
    const buttons = await first.getByTestId("welcome-gate").getByRole("button").allTextContents();
    check(JSON.stringify(buttons) === JSON.stringify(["Start Tour", "Skip for now"]), `its choices are buttons (${buttons})`);
    await first.getByTestId("welcome-skip").click();
    await first.evaluate(() => window.__CW_SET_MELODY__([60, 62, 64, 65].map((pitch, i) => ({ pitch, start: i, duration: 1, velocity: 0.8 }))));
    await autosaveHolds(first, [60, 62, 64, 65]);
    await first.reload();
    await first.getByTestId("generation-panel").waitFor({ timeout: PAGE_START_MS });
    await tourDecided(first);
    const restored = await first.evaluate(() => window.__CW_GET_TEST_STATE__().melodyNotes.length);
    check(restored === 4 && (await first.getByTestId("welcome-gate").count()) === 0, `a start that brings back a melody does not offer it (${restored} notes back)`);
    await fresh.close();
  }
  const { page, errors: errors } = await openApp(browser, address);

  await page.getByTestId("help-menu-button").click();
  await page.getByTestId("help-menu-tutorial").click();
  const gate = page.getByTestId("welcome-gate");
  await gate.waitFor();
  check((await gate.textContent()).includes("There's a six-bar melody ready for you"), "the welcome gate offers the six-bar melody");
  await page.getByTestId("welcome-start").click();
  await waitForTitle(page, "Start with the melody.");
  check(true, "the tour starts once the melody shows in the workspace");
  const notes = await drawnNoteheads(page, "[data-tutorial=piano-roll-workspace]");
  check(notes === 31, `the tour melody is on the page (${notes} notes)`);
  const progress = await page.locator(".driver-popover.cw-tutorial .driver-popover-progress-text").textContent();
  check(progress?.startsWith("Step 1 of 13"), `the card shows its progress (${progress})`);
  check((await page.evaluate(() => document.documentElement.getAttribute("data-cw-tutorial-step"))) === "1", "the page carries the step");

  // What the cards do as the tour moves: a card leaving on Next, the listening card held back after Generate.
  await page.evaluate(() => {
    const seen = (window.__tourMotion = []);
    const root = document.documentElement;
    new MutationObserver((changes) => {
      for (const c of changes) {
        const el = c.target;
        if (el.classList?.contains("cw-tutorial-card-leaving") && !seen.includes("leaving")) seen.push("leaving");
        if (el === root && root.classList.contains("cw-tutorial-defer-play-card")) {
          const card = document.querySelector(".driver-popover.cw-tutorial");
          seen.push(`deferred:${card?.querySelector(".driver-popover-title")?.textContent}:${card ? getComputedStyle(card).opacity : "none"}`);
        }
      }
    }).observe(root, { attributes: true, attributeFilter: ["class"], subtree: true });
  });
  await page.locator(".driver-popover-next-btn").click();
  await waitForTitle(page, "Hear the melody by itself.");
  check((await page.evaluate(() => window.__tourMotion)).includes("leaving"), "Next lets the card leave before the next one shows");
  const nextOffered = await page.locator(".driver-popover.cw-tutorial").getAttribute("data-next-offered");
  check(nextOffered === "false", "a listening step waits for playback instead of offering Next");
  const waiting = await page.locator(".cw-tutorial-action-state").textContent();
  check(waiting === "Click Play to hear the melody.", `the step says what it waits for (${waiting})`);

  await page.keyboard.press("Alt+Shift+ArrowRight");
  await waitForTitle(page, "Choose a simple harmony style.");
  await page.keyboard.press("Alt+Shift+ArrowRight");
  await waitForTitle(page, "Generate.");
  await page.getByTestId("generate").click();
  await page.waitForFunction(() => document.querySelector(".cw-tutorial-action-state")?.textContent === "New harmony created.", null, { timeout: 120000 });
  check(true, "a real generation answers the Generate step");
  await waitForTitle(page, "Click Play to hear your harmony.");
  check(true, "the tour moves on by itself after the generation");
  await page.waitForFunction(() => !document.documentElement.classList.contains("cw-tutorial-defer-play-card"), null, { timeout: SHOWN_MS });
  // Then it fades in.
  const shows = await page
    .waitForFunction(() => getComputedStyle(document.querySelector(".driver-popover.cw-tutorial")).opacity === "1", null, { timeout: SHOWN_MS })
    .then(() => true, () => false);
  const deferred = (await page.evaluate(() => window.__tourMotion)).filter((m) => m.startsWith("deferred"));
  check(
    deferred.length === 1 && deferred[0].endsWith(":0") && shows,
    `after Generate the listening card is held back a moment, then shows (${deferred.join(", ")})`,
  );
  const drawn = await drawnNoteheads(page, "[data-tutorial=piano-roll-workspace]");
  check(drawn > 31, `the harmony joins the melody in the score (${drawn} notes)`);

  for (let i = 0; i < 6; i++) await page.keyboard.press("Alt+Shift+ArrowRight");
  await waitForTitle(page, "Export your harmony.");
  await page.locator(".driver-popover-next-btn").click();
  await waitForTitle(page, "Or drag it into your DAW.");
  await page.locator(".driver-popover-next-btn").click();
  await waitForTitle(page, "You just created your first harmony.");
  check((await page.locator(".driver-popover-next-btn").textContent()) === "Start creating", "the last step offers Start creating");
  await page.locator(".cw-tutorial-keep").click();
  await page.waitForFunction(() => !document.querySelector(".driver-popover"), null, { timeout: SHOWN_MS });
  const stored = await page.evaluate(() => JSON.parse(localStorage.getItem("lumivox-tutorial") ?? "{}").state);
  check(stored?.hasCompletedTutorial === true, "finishing marks the tour completed");
  check((await page.evaluate(() => document.documentElement.hasAttribute("data-cw-tutorial-step"))) === false, "the page attributes go when the tour ends");
  const kept = await drawnNoteheads(page, "[data-tutorial=piano-roll-workspace]");
  check(kept === drawn, `Keep this demo keeps the harmony (${kept} notes)`);
  check(errors.length === 0, `no console errors (${errors.join(" | ").slice(0, 400)})`);

  let last;
  for (const [width, height] of [[1024, 768], [1280, 800], [1920, 1080]]) {
    if (last) await last.context.close();
    last = await followTourByMouse(width, height);
  }

  // A finished tour is not offered again, until the settings are reset to their defaults.
  {
    const { page } = last;
    const offeredOnReload = async () => {
      await page.reload();
      await page.getByTestId("generation-panel").waitFor({ timeout: PAGE_START_MS });
      await tourDecided(page);
      return (await page.getByTestId("welcome-gate").count()) > 0;
    };
    // The autosave keeps the emptied song; a start brings that copy back.
    await autosaveHolds(page, []);
    check(!(await offeredOnReload()), "a finished tour is not offered at the next start");
    const openSettings = async () => {
      await page.getByTestId("file-menu-button").click();
      await page.getByRole("menuitem", { name: /^Settings/ }).click();
      await page.getByTestId("settings-dialog").waitFor({ timeout: SHOWN_MS });
    };
    await openSettings();
    await page.getByTestId("settings-reset-defaults").click();
    await page.getByTestId("settings-reset-confirm").click();
    check((await storedTour(page)).hasCompletedTutorial === false, "Reset to Defaults resets the tour");
    await page.getByTestId("settings-dialog").getByRole("button", { name: "Close" }).click();
    check(await offeredOnReload(), "after the settings' reset the finished tour is offered at the next start");

    // Declined twice, it is not offered; Show it again resets it before it starts.
    await page.getByTestId("welcome-skip").click();
    check(await offeredOnReload(), "a tour declined once is offered again");
    await page.getByTestId("welcome-skip").click();
    check(!(await offeredOnReload()), "a tour declined twice is not offered");
    await openSettings();
    await page.getByTestId("settings-show-tour").click();
    await page.getByTestId("welcome-gate").waitFor({ timeout: SHOWN_MS });
    check((await storedTour(page)).dismissCount === 0, "Show it again resets the tour and opens its welcome");
    await page.getByTestId("welcome-skip").click();
    check(await offeredOnReload(), "declined once after Show it again, the tour is offered at the next start");
  }
  for (const [width, height] of [[1024, 640], [1280, 720]]) await playWithoutSound(width, height);
} catch (error) {
  check(false, `the tour flow failed: ${error.stack ?? error}`);
} finally {
  if (browser) await browser.close();
  child.kill("SIGTERM");
}
finish();

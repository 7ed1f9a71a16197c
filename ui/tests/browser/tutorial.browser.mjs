// The guided tour on the real page: the welcome gate, the tour melody in the score, a real
// generation answering the Generate step, and finishing with the demo kept.
// Usage: node tutorial.browser.mjs BRIDGE SOURCE_DIR
import { checker, launchChromium, openApp, startBridge } from "./harness.mjs";

const [bridgeBinary] = process.argv.slice(2);
const { check, finish } = checker();
const { child, address } = await startBridge(bridgeBinary);
let browser;

const cardTitle = (page) => page.locator(".driver-popover.cw-tutorial .driver-popover-title").textContent();
async function waitForTitle(page, title) {
  await page.waitForFunction((t) => document.querySelector(".driver-popover.cw-tutorial .driver-popover-title")?.textContent === t, title, { timeout: 30000 });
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
    const offered = await first.getByTestId("welcome-gate").waitFor({ timeout: 5000 }).then(() => true, () => false);
    check(offered, "a first start offers the tour with the welcome gate");
    const buttons = await first.getByTestId("welcome-gate").getByRole("button").allTextContents();
    check(JSON.stringify(buttons) === JSON.stringify(["Start Tour", "Skip for now"]), `its choices are buttons (${buttons})`);
    await first.getByTestId("welcome-skip").click();
    await first.evaluate(() => window.__CW_SET_MELODY__([60, 62, 64, 65].map((pitch, i) => ({ pitch, start: i, duration: 1, velocity: 0.8 }))));
    // The autosave keeps it five seconds after the change.
    await first.waitForTimeout(5600);
    await first.reload();
    await first.getByTestId("generation-panel").waitFor({ timeout: 30000 });
    await first.waitForTimeout(1200);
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
  const notes = await page.locator("[data-tutorial=piano-roll-workspace] [data-lv-ref]").count();
  check(notes === 31, `the tour melody is on the page (${notes} notes)`);
  const progress = await page.locator(".driver-popover.cw-tutorial .driver-popover-progress-text").textContent();
  check(progress?.startsWith("Step 1 of 13"), `the card shows its progress (${progress})`);
  check((await page.evaluate(() => document.documentElement.getAttribute("data-cw-tutorial-step"))) === "1", "the page carries the step");

  await page.locator(".driver-popover-next-btn").click();
  await waitForTitle(page, "Hear the melody by itself.");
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
  const drawn = await page.locator("[data-tutorial=piano-roll-workspace] [data-lv-ref]").count();
  check(drawn > 31, `the harmony joins the melody in the score (${drawn} notes)`);

  for (let i = 0; i < 6; i++) await page.keyboard.press("Alt+Shift+ArrowRight");
  await waitForTitle(page, "Export your harmony.");
  await page.locator(".driver-popover-next-btn").click();
  await waitForTitle(page, "Or drag it into your DAW.");
  await page.locator(".driver-popover-next-btn").click();
  await waitForTitle(page, "You just created your first harmony.");
  check((await page.locator(".driver-popover-next-btn").textContent()) === "Start creating", "the last step offers Start creating");
  await page.locator(".cw-tutorial-keep").click();
  await page.waitForFunction(() => !document.querySelector(".driver-popover"), null, { timeout: 10000 });
  const stored = await page.evaluate(() => JSON.parse(localStorage.getItem("lumivox-tutorial") ?? "{}").state);
  check(stored?.hasCompletedTutorial === true, "finishing marks the tour completed");
  check((await page.evaluate(() => document.documentElement.hasAttribute("data-cw-tutorial-step"))) === false, "the page attributes go when the tour ends");
  const kept = await page.locator("[data-tutorial=piano-roll-workspace] [data-lv-ref]").count();
  check(kept === drawn, `Keep this demo keeps the harmony (${kept} notes)`);
  check(errors.length === 0, `no console errors (${errors.join(" | ").slice(0, 400)})`);
} catch (error) {
  check(false, `the tour flow failed: ${error.stack ?? error}`);
} finally {
  if (browser) await browser.close();
  child.kill("SIGTERM");
}
finish();

// Escape on a pop-over or a menu closes it and does nothing else, in Chromium with its scroll bars
// shown against the real back end: with a harmonised waltz, a loop range dragged on the ruler and
// every note selected, Escape on each of the transport bar's pop-overs, the chord readout's
// menus and the other menus of the workspace leaves the loop range and the selection as they
// were; with nothing open, Escape then clears the loop range, and then the selection. Escape on
// the tour's card ends the tour and keeps the selection.
// Usage: node escape.browser.mjs BRIDGE
import { checker, launchChromium, openReachPage, PAGE_START_MS, reachContext, scratchFolder, settled, showScore, SHOWN_MS, startBridge } from "./harness.mjs";

const [bridgeBinary] = process.argv.slice(2);
const { check, finish } = checker();
const { child, address } = await startBridge(bridgeBinary, { HOME: scratchFolder("lumivox-escape-") });

// A waltz in G with a pickup, ties over the bar lines and rests: 3/4, [pitch, start, duration].
const waltz = [[62, 0, 1], [67, 1, 2], [71, 3, 1], [74, 4, 3], [72, 7, 1], [71, 8, 1], [69, 9, 2.5], [67, 12, 1], [66, 13, 1], [64, 14, 2], [62, 17, 4], [67, 22, 2]]
  .map(([pitch, start, duration]) => ({ pitch, start, duration, velocity: 0.8 }));

const click = (selector, options) => (page) => page.locator(selector).first().click(options);
// Each pop-over or menu: how a user opens it, what shows while it is open, and the view it is in.
const POPOVERS = [
  { name: "the meter list", open: click(".ts-meter > button"), root: ".ts-meter-list" },
  { name: "the record options", open: click("[aria-label='Record options']:not(.ts-overflow-popover *)"), root: ".ts-record-options" },
  { name: "the bar's overflow", open: click("[aria-label='More controls']"), root: ".ts-overflow-popover" },
  { name: "the track menu", open: click("[data-testid=track-chip-melody]", { button: "right" }), root: ".prv-context-menu" },
  { name: "the style picker", open: click("[data-testid=preset-button]"), root: "[data-testid=preset-picker]" },
  { name: "the key menu", open: click("button[data-testid=key-display]"), root: "[data-testid=key-menu]", when: "button[data-testid=key-display]" },
  { name: "the chord alternatives", open: click("[data-testid=chord-readout]"), root: "[data-testid=chord-menu]" },
  { name: "the chord reset menu", open: click("[data-testid=chord-readout]", { button: "right" }), root: "[data-testid=chord-reset-menu]" },
  { name: "the chord alternatives over the score", score: true, open: click("[data-testid=chord-readout]"), root: "[data-testid=chord-menu]" },
  { name: "the chord reset menu over the score", score: true, open: click("[data-testid=chord-readout]", { button: "right" }), root: "[data-testid=chord-reset-menu]" },
  { name: "the meter list over the score", score: true, open: click(".ts-meter > button"), root: ".ts-meter-list" },
];

// What the view holds: the piano roll's loop range (as its brace names it) and selection, or the
// score's selection and note input.
const held = async (page) => {
  await settled(page);
  return page.evaluate(() => {
    const brace = document.querySelector("[data-testid=loop-brace]");
    const grid = document.querySelector("[data-testid=piano-roll-grid]");
    const paper = document.querySelector("[data-testid=notation-paper]");
    if (grid) return { loop: brace && !brace.hidden ? brace.getAttribute("aria-label") : null, selected: Number(grid.dataset.selectedCount) };
    return { selected: paper.querySelectorAll("[role=option][aria-selected=true]").length, input: paper.classList.contains("nv-input") };
  });
};

// A loop range dragged along the ruler's top band, and every note selected.
async function holdInPianoRoll(page) {
  const ruler = await page.getByTestId("piano-roll-ruler").boundingBox();
  await page.mouse.move(ruler.x + 60, ruler.y + 8);
  await page.mouse.down();
  await page.mouse.move(ruler.x + 220, ruler.y + 8, { steps: 6 });
  await page.mouse.up();
  await page.keyboard.press("Control+a");
  return held(page);
}

// Every note of the score selected, and note input on.
async function holdInScore(page) {
  await page.getByTestId("notation-paper").focus();
  await page.keyboard.press("Control+a");
  if (!(await held(page)).input) await page.keyboard.press("n");
  return held(page);
}

let browser;
try {
  browser = await launchChromium({ scrollbars: true });
  // At 1150 wide the bar shows its meter, record options and chord, and folds the rest into its overflow.
  const context = await reachContext(browser, 100, { width: 1150, height: 720 }, { animations: false });
  const { page, errors } = await openReachPage(context, address);
  await page.evaluate((notes) => window.__CW_SET_MELODY__(notes), waltz);
  await page.getByTestId("key-detect").click();
  await page.locator("[data-testid=key-display]").waitFor({ timeout: SHOWN_MS });
  await page.getByTestId("generate").click();
  await page.waitForFunction(() => window.__CW_GET_TEST_STATE__().harmonyNotes.length > 0, null, { timeout: PAGE_START_MS });
  await page.waitForFunction(() => document.querySelector("[data-testid=chord-readout]")?.textContent !== "–", null, { timeout: SHOWN_MS });

  const results = [];
  let loop = null;
  for (const inScore of [false, true]) {
    await showScore(page, inScore);
    const hold = inScore ? holdInScore : holdInPianoRoll;
    const kept = await hold(page);
    loop ??= kept.loop;
    check(inScore ? kept.selected > 0 && kept.input : !!kept.loop && kept.selected > 0, `the ${inScore ? "score" : "piano roll"} holds ${inScore ? "a selection and note input" : "a loop range and a selection"} (${JSON.stringify(kept)})`);
    for (const popover of POPOVERS.filter((p) => !!p.score === inScore)) {
      // The key shows as a menu only where the melody fits more than one key.
      if (popover.when && !(await page.locator(popover.when).count())) {
        console.log(`note ${popover.name} is not offered`);
        continue;
      }
      if (JSON.stringify(await held(page)) !== JSON.stringify(kept)) await hold(page);
      try {
        await popover.open(page);
        await page.locator(popover.root).first().waitFor({ timeout: SHOWN_MS });
        await page.keyboard.press("Escape");
        await page.locator(popover.root).first().waitFor({ state: "detached", timeout: SHOWN_MS });
        const after = await held(page);
        if (JSON.stringify(after) !== JSON.stringify(kept)) results.push(`${popover.name}: ${JSON.stringify(after)}`);
      } catch (e) {
        results.push(`${popover.name}: ${String(e.message ?? e).split("\n")[0]}`);
      }
    }
  }
  check(results.length === 0, `Escape on each pop-over and menu closes it and keeps the loop range, the selection and note input (${results.join("; ")})`);

  // Back in the piano roll, with nothing open, the piano roll has the key: its loop range, kept
  // over the score, goes, then the selection.
  await showScore(page, false);
  const back = await held(page);
  await page.keyboard.press("Control+a");
  const all = await held(page);
  await page.keyboard.press("Escape");
  const first = await held(page);
  await page.keyboard.press("Escape");
  const second = await held(page);
  check(
    back.loop === loop && first.loop === null && first.selected === all.selected && all.selected > 0 && second.selected === 0,
    `the loop range outlasts the score, and with nothing open Escape clears it, then the selection (${JSON.stringify([back, first, second])})`,
  );
  // The tour's card: Escape ends the tour, and the selection made meanwhile (from the keyboard:
  // the tour's dimming takes the pointer) stays.
  await page.getByTestId("help-menu-button").click();
  await page.getByTestId("help-menu-tutorial").click();
  await page.getByTestId("welcome-start").click();
  const card = page.locator(".driver-popover.cw-tutorial");
  await card.waitFor({ timeout: SHOWN_MS });
  await page.getByTestId("welcome-gate").waitFor({ state: "detached", timeout: SHOWN_MS });
  await page.keyboard.press("Control+1");
  await page.getByTestId("piano-roll-grid").waitFor({ timeout: PAGE_START_MS });
  await page.keyboard.press("Control+a");
  const during = await held(page);
  await page.keyboard.press("Escape");
  await card.waitFor({ state: "detached", timeout: SHOWN_MS });
  const ended = await held(page);
  check(during.selected > 0 && JSON.stringify(ended) === JSON.stringify(during), `Escape on the tour's card ends the tour and keeps the selection (${JSON.stringify([during, ended])})`);
  check(errors.length === 0, `no page errors (${errors.join(" | ").slice(0, 200)})`);
  await context.close();
} catch (error) {
  check(false, `the run ended early: ${error.stack ?? error}`);
} finally {
  await browser?.close();
  child.kill("SIGTERM");
}
await finish();

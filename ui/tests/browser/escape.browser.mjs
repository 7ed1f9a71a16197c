// Escape on a pop-over or a menu closes it and does nothing else, in Chromium with its scroll bars
// shown against the real back end: with a harmonised waltz, a loop range dragged on the ruler and
// every note selected, Escape on each of the transport bar's pop-overs, the chord readout's
// menus and the other menus of the workspace leaves the loop range and the selection as they
// were; with nothing open, Escape then clears the loop range, and then the selection. Escape on
// the tour's card ends the tour and keeps the selection.
// Usage: node escape.browser.mjs BRIDGE
import { checker, launchChromium, scratchFolder, SHOWN_MS, startBridge } from "./harness.mjs";
import { held, holdInPianoRoll, holdInScore, holdView, openOverWaltz, showScore, tourOverSelection } from "./workspace.mjs";

const [bridgeBinary] = process.argv.slice(2);
const { check, finish } = checker();
const { child, address } = await startBridge(bridgeBinary, { HOME: scratchFolder("lumivox-escape-") });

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

let browser;
try {
  browser = await launchChromium({ scrollbars: true });
  const { context, page, errors } = await openOverWaltz(browser, address);

  const results = [];
  let loop = null;
  for (const inScore of [false, true]) {
    const hold = inScore ? holdInScore : holdInPianoRoll;
    const kept = await holdView(page, inScore, check);
    loop ??= kept.loop;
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
  const card = await tourOverSelection(page);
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

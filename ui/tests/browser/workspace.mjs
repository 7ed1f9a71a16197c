// What the workspace holds while a test opens things over it, and how a test makes it hold it: a
// harmonised waltz, a loop range and a selection in the piano roll, a selection and note input in
// the score.
import { openReachPage, PAGE_START_MS, reachContext, settled, showScore, SHOWN_MS } from "./harness.mjs";

export { showScore };

// A waltz in G with a pickup, ties over the bar lines and rests: 3/4, [pitch, start, duration].
export const waltz = [[62, 0, 1], [67, 1, 2], [71, 3, 1], [74, 4, 3], [72, 7, 1], [71, 8, 1], [69, 9, 2.5], [67, 12, 1], [66, 13, 1], [64, 14, 2], [62, 17, 4], [67, 22, 2]]
  .map(([pitch, start, duration]) => ({ pitch, start, duration, velocity: 0.8 }));

// The waltz as the melody, its key found and harmonised (with `settings` of the harmony, when
// given), with the chord at the playhead named.
export async function harmoniseWaltz(page, settings) {
  await page.evaluate((notes) => window.__CW_SET_MELODY__(notes), waltz);
  await page.getByTestId("key-detect").click();
  await page.locator("[data-testid=key-display]").waitFor({ timeout: SHOWN_MS });
  if (settings) await page.evaluate((s) => window.__CW_SET_HARMONY_SETTINGS__(s), settings);
  await page.getByTestId("generate").click();
  await page.waitForFunction(() => window.__CW_GET_TEST_STATE__().harmonyNotes.length > 0, null, { timeout: PAGE_START_MS });
  await page.waitForFunction(() => document.querySelector("[data-testid=chord-readout]")?.textContent !== "–", null, { timeout: SHOWN_MS });
}

// The page at 1150 wide (where the bar shows its meter, record options and chord, and folds the
// rest into its overflow), without animations, with the waltz harmonised; answers its context,
// page and errors.
export async function openOverWaltz(browser, address) {
  const context = await reachContext(browser, 100, { width: 1150, height: 720 }, { animations: false });
  const { page, errors } = await openReachPage(context, address);
  await harmoniseWaltz(page);
  return { context, page, errors };
}

// The score (`inScore`) or the piano roll shown and holding what it can; checks that it holds it
// and answers what it holds.
export async function holdView(page, inScore, check) {
  await showScore(page, inScore);
  const kept = await (inScore ? holdInScore : holdInPianoRoll)(page);
  check(inScore ? kept.selected > 0 && kept.input : !!kept.loop && kept.selected > 0, `the ${inScore ? "score" : "piano roll"} holds ${inScore ? "a selection and note input" : "a loop range and a selection"} (${JSON.stringify(kept)})`);
  return kept;
}

// What the view holds: the piano roll's loop range (as its brace names it) and selection, or the
// score's selection and note input.
export async function held(page) {
  await settled(page);
  return page.evaluate(() => {
    const brace = document.querySelector("[data-testid=loop-brace]");
    const grid = document.querySelector("[data-testid=piano-roll-grid]");
    const paper = document.querySelector("[data-testid=notation-paper]");
    if (grid) return { loop: brace && !brace.hidden ? brace.getAttribute("aria-label") : null, selected: Number(grid.dataset.selectedCount) };
    return { selected: paper.querySelectorAll("[role=option][aria-selected=true]").length, input: paper.classList.contains("nv-input") };
  });
}

// A loop range dragged along the ruler's top band (from 60 to 220 px), and every note selected.
export async function holdInPianoRoll(page) {
  const ruler = await page.getByTestId("piano-roll-ruler").boundingBox();
  await page.mouse.move(ruler.x + 60, ruler.y + 8);
  await page.mouse.down();
  await page.mouse.move(ruler.x + 220, ruler.y + 8, { steps: 6 });
  await page.mouse.up();
  await page.keyboard.press("Control+a");
  return held(page);
}

// Every note of the score selected, and note input on.
export async function holdInScore(page) {
  await page.getByTestId("notation-paper").focus();
  await page.keyboard.press("Control+a");
  if (!(await held(page)).input) await page.keyboard.press("n");
  return held(page);
}

// The tour started from the Help menu, past its welcome, with the grid shown and every note
// selected from the keyboard (the tour's dimming takes the pointer); answers the tour's card.
export async function tourOverSelection(page) {
  await page.getByTestId("help-menu-button").click();
  await page.getByTestId("help-menu-tutorial").click();
  await page.getByTestId("welcome-start").click();
  const card = page.locator(".driver-popover.cw-tutorial");
  await card.waitFor({ timeout: SHOWN_MS });
  await page.getByTestId("welcome-gate").waitFor({ state: "detached", timeout: SHOWN_MS });
  await page.keyboard.press("Control+1");
  await page.getByTestId("piano-roll-grid").waitFor({ timeout: PAGE_START_MS });
  await page.keyboard.press("Control+a");
  return card;
}

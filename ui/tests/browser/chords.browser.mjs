// The chord at the playhead in the transport bar, in the piano roll and in the score, in Chromium
// with its scroll bars shown against the real back end playing into a JACK server on the dummy
// driver: at 560 px (at 100 and 150 % text) and at 1280 px at 150 %, with a harmonised waltz, the
// one readout on the page sits among the bar's readouts and is reached by a click; its list hangs
// from the readouts, inside the window; a held row sounds its chord through the back end (each
// note on its voice's instrument for 1.25 beats) and changes nothing; a click applies it as one
// undo step; Original puts the generated notes back; a right-click resets every changed chord in
// one step; Space in the list previews without starting playback; Escape closes each menu; a
// label style that folds the bar further leaves the list hanging from the readout. The
// screenshots go to OUTDIR.
// Usage: node chords.browser.mjs BRIDGE OUTDIR
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { checker, launchChromium, openReachPage, reachContext, recordCommands, scratchFolder, settled, showScore, SHOWN_MS, startBridge } from "./harness.mjs";
import { dummyJack, endChild } from "./jack.mjs";
import { harmoniseWaltz } from "./workspace.mjs";

const [bridgeBinary, outDir] = process.argv.slice(2);
const { check, finish } = checker();
mkdirSync(outDir, { recursive: true });
const jack = dummyJack();

const LAYOUTS = [
  { width: 560, size: 100 },
  { width: 560, size: 150 },
  { width: 1280, size: 150 },
];

const state = (page) => page.evaluate(() => window.__CW_GET_TEST_STATE__());
const harmonyOf = async (page) => JSON.stringify((await state(page)).harmonyNotes.map((n) => [n.pitch, n.start, n.duration]));
const readoutText = (page) => page.getByTestId("chord-readout").textContent();

// Where the readout is: how many the page has, whether the one there sits among the transport
// bar's readouts with its caption and the tour's anchor, and whether a click at its centre
// reaches it inside the window.
const whereReadout = (page) =>
  page.evaluate(() => {
    const all = document.querySelectorAll("[data-testid=chord-readout]");
    const el = all[0];
    const r = el?.getBoundingClientRect();
    const hit = r && document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    const segment = el?.closest("[data-testid=chord-readout-segment]");
    return {
      count: all.length,
      inReadouts: !!el?.closest("[data-testid=transport-bar] [data-fit-segment=readouts]"),
      caption: segment?.querySelector(".ts-caption")?.textContent ?? null,
      anchored: document.querySelector("[data-tutorial=chord]") === segment,
      reached: !!r && r.left >= 0 && r.right <= innerWidth && r.top >= 0 && r.bottom <= innerHeight && !!hit && el.contains(hit),
    };
  });

// The list: under the readouts group, from the segment's left edge or moved left to stay inside
// the window, with every row reached by a click.
const whereMenu = (page) =>
  page.evaluate(() => {
    const menu = document.querySelector("[data-testid=chord-menu]").getBoundingClientRect();
    const group = document.querySelector("[data-testid=chord-readout-segment]").closest("[data-readouts-group]").getBoundingClientRect();
    const segment = document.querySelector("[data-testid=chord-readout-segment]").getBoundingClientRect();
    const rows = [...document.querySelectorAll("[data-testid=chord-menu] [role=option]")];
    const reached = rows.every((row) => {
      const b = row.getBoundingClientRect();
      return row.contains(document.elementFromPoint(b.left + b.width / 2, b.top + b.height / 2));
    });
    return {
      hangs: Math.abs(menu.top - group.bottom) <= 1 && (Math.abs(menu.left - segment.left) <= 1 || (menu.left < segment.left && Math.abs(menu.right - (document.documentElement.clientWidth - 8)) <= 1)),
      inside: menu.left >= 0 && menu.right <= innerWidth && menu.bottom <= innerHeight,
      rows: rows.length,
      reached,
      box: `${Math.round(menu.left)},${Math.round(menu.top)} ${Math.round(menu.width)}x${Math.round(menu.height)}`,
    };
  });

async function openMenu(page) {
  await page.getByTestId("chord-readout").click();
  await page.getByTestId("chord-menu").waitFor({ timeout: SHOWN_MS });
  await settled(page);
}

async function closeWithEscape(page, selector) {
  await page.keyboard.press("Escape");
  return page.locator(selector).waitFor({ state: "detached", timeout: SHOWN_MS }).then(() => true, () => false);
}

// The back end's previews recorded after `from` (an index into the recorded commands).
const previewsSince = (page, from) =>
  page.evaluate((n) => window.__commands.slice(n).filter((c) => c.command === "audio_preview_note").map((c) => c.args), from);
const commandCount = (page) => page.evaluate(() => window.__commands.length);

// The whole of the readout's behaviour in one view, the playhead at the waltz's first beat.
async function readoutFlow(page, tag) {
  const where = await whereReadout(page);
  check(
    where.count === 1 && where.inReadouts && where.caption === "Chord" && where.anchored && where.reached,
    `${tag}: the one chord readout sits among the bar's readouts, captioned Chord, the tour's anchor, reached by a click (${JSON.stringify(where)})`,
  );
  const generated = await harmonyOf(page);
  const generatedLabel = await readoutText(page);
  check(generatedLabel !== "–", `${tag}: the readout names the chord at the playhead (${generatedLabel})`);
  await page.screenshot({ path: join(outDir, `${tag}-bar.png`) });

  await openMenu(page);
  const menu = await whereMenu(page);
  check(menu.hangs && menu.inside && menu.rows > 1 && menu.reached, `${tag}: the list hangs from the readouts inside the window, each of its ${menu.rows} rows reached (${menu.box})`);
  await page.screenshot({ path: join(outDir, `${tag}-menu.png`) });

  // Held: the chord sounds through the back end and nothing changes; the click ending the hold
  // is swallowed.
  const row = page.getByTestId("chord-row").first();
  const rowLabel = (await row.locator("span").first().textContent()).trim();
  const before = await commandCount(page);
  const box = await row.boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  const heard = await page
    .waitForFunction((n) => window.__commands.slice(n).some((c) => c.command === "audio_preview_note"), before, { timeout: SHOWN_MS })
    .then(() => true, () => false);
  await page.mouse.up();
  await settled(page);
  const previews = await previewsSince(page, before);
  const { tempo } = await state(page);
  check(
    heard && previews.length > 1 && previews.every((p) => p.durationMs === Math.round((1.25 * 60000) / tempo)),
    `${tag}: holding "${rowLabel}" sounds its ${previews.length} notes through the back end for 1.25 beats (${JSON.stringify(previews.map((p) => [p.key, p.program, p.durationMs]))})`,
  );
  check((await page.getByTestId("chord-menu").count()) === 1 && (await harmonyOf(page)) === generated, `${tag}: the hold changes nothing and leaves the list open`);

  // Clicked: applied as one undo step, and what was heard is what now sounds.
  await row.click();
  await page.getByTestId("chord-menu").waitFor({ state: "detached", timeout: SHOWN_MS });
  const applied = await harmonyOf(page);
  const sounding = await page.evaluate(() => {
    const s = window.__CW_GET_TEST_STATE__();
    return [...s.melodyNotes, ...s.harmonyNotes].filter((n) => n.start <= 1e-4 && 1e-4 < n.start + n.duration).map((n) => n.pitch).sort((a, b) => a - b);
  });
  const heardKeys = previews.map((p) => p.key).sort((a, b) => a - b);
  check(applied !== generated && (await readoutText(page)) === rowLabel, `${tag}: a click applies "${rowLabel}" and the readout names it`);
  check(JSON.stringify(heardKeys) === JSON.stringify(sounding), `${tag}: the held preview sounded the notes the chord now has (${heardKeys} | ${sounding})`);
  check(/^Undo Chord Change/.test((await page.getByTestId("undo").getAttribute("aria-label")) ?? ""), `${tag}: the change is the undo step "Chord Change"`);

  // Original puts the generated notes back.
  await openMenu(page);
  const original = page.getByTestId("chord-row-original");
  check(/restores the original notes exactly/.test(await original.textContent()), `${tag}: Original offers to restore the generated notes`);
  await original.click();
  await page.getByTestId("chord-menu").waitFor({ state: "detached", timeout: SHOWN_MS });
  check((await harmonyOf(page)) === generated && (await readoutText(page)) === generatedLabel, `${tag}: Original brings back the generated notes (${await readoutText(page)})`);

  // Space on a row previews, and playback does not start.
  await openMenu(page);
  const spaceFrom = await commandCount(page);
  await page.keyboard.press("ArrowDown");
  await page.keyboard.press("Space");
  const spaced = await page
    .waitForFunction((n) => window.__commands.slice(n).some((c) => c.command === "audio_preview_note"), spaceFrom, { timeout: SHOWN_MS })
    .then(() => true, () => false);
  const playLabel = await page.getByTestId("transport-play").getAttribute("aria-label");
  check(spaced && playLabel === "Play" && (await harmonyOf(page)) === generated, `${tag}: Space in the list previews the row, changes nothing and leaves playback stopped (${playLabel})`);
  check(await closeWithEscape(page, "[data-testid=chord-menu]"), `${tag}: Escape closes the list`);
  check(await page.evaluate(() => document.activeElement === document.querySelector("[data-testid=chord-readout]")), `${tag}: Escape gives the focus back to the readout`);

  // Reset all: with one chord changed, one step puts it back, and one undo brings the change back.
  await openMenu(page);
  await page.getByTestId("chord-row").first().click();
  await page.getByTestId("chord-menu").waitFor({ state: "detached", timeout: SHOWN_MS });
  const changedAgain = await harmonyOf(page);
  await page.getByTestId("chord-readout").click({ button: "right" });
  await page.getByTestId("chord-reset-menu").waitFor({ timeout: SHOWN_MS });
  await settled(page);
  await page.screenshot({ path: join(outDir, `${tag}-reset.png`) });
  const resetItem = page.getByTestId("chord-reset-all");
  const resetText = await resetItem.textContent();
  check(/1 chord changed · one undo step/.test(resetText), `${tag}: the reset menu counts the changed chord (${resetText})`);
  await resetItem.click();
  await page.getByTestId("chord-reset-menu").waitFor({ state: "detached", timeout: SHOWN_MS });
  check((await harmonyOf(page)) === generated && /^Undo Reset Chords/.test((await page.getByTestId("undo").getAttribute("aria-label")) ?? ""), `${tag}: reset all brings back the generated notes as the step "Reset Chords"`);
  await page.getByTestId("undo").click();
  check((await harmonyOf(page)) === changedAgain, `${tag}: one undo brings the changed chord back`);

  // The reset menu closes with Escape too; nothing is left changed for the next view.
  await page.getByTestId("chord-readout").click({ button: "right" });
  await page.getByTestId("chord-reset-menu").waitFor({ timeout: SHOWN_MS });
  check(await closeWithEscape(page, "[data-testid=chord-reset-menu]"), `${tag}: Escape closes the reset menu`);
  await page.getByTestId("chord-readout").click({ button: "right" });
  await page.getByTestId("chord-reset-all").click();
  await page.getByTestId("chord-reset-menu").waitFor({ state: "detached", timeout: SHOWN_MS });
}

let browser;
const children = [];
try {
  if (!check(await jack.start(), "a JACK server runs on the dummy driver")) throw new Error("no JACK server");
  const { child, address } = await startBridge(bridgeBinary, { HOME: scratchFolder("lumivox-chords-"), ...jack.env });
  children.push(child);
  browser = await launchChromium({ scrollbars: true });
  for (const { width, size } of LAYOUTS) {
    const context = await reachContext(browser, size, { width, height: 720 }, { animations: false });
    const { page, errors } = await openReachPage(context, address);
    await harmoniseWaltz(page, { preset: "basic-triads", voices: 3, placement: "below" });
    await recordCommands(page);
    for (const inScore of [false, true]) {
      await showScore(page, inScore);
      await readoutFlow(page, `${width}-${size}-${inScore ? "score" : "piano-roll"}`);
    }
    check(errors.length === 0, `${width} px at ${size} %: no page errors (${errors.join(" | ").slice(0, 200)})`);
    await context.close();
  }

  // At 1210 px the waltz's one voice of thirds names a chord whose label in both styles is long
  // enough to fold the bar further, moving the readout left: the open list follows it.
  const context = await reachContext(browser, 100, { width: 1210, height: 720 }, { animations: false });
  const { page } = await openReachPage(context, address);
  await harmoniseWaltz(page);
  await openMenu(page);
  const fit = () => page.getByTestId("transport-bar").getAttribute("data-fit");
  const before = await fit();
  await page.getByTestId("chord-show-both").click();
  const folded = await page
    .waitForFunction((f) => document.querySelector("[data-testid=transport-bar]").dataset.fit !== f, before, { timeout: SHOWN_MS })
    .then(() => true, () => false);
  await settled(page);
  const moved = await whereMenu(page);
  check(folded && moved.hangs && moved.inside, `a longer label style folds the bar (${before} | ${await fit()}) and the open list still hangs from the readout (${moved.box})`);
  await context.close();
} catch (error) {
  check(false, `the run ended early: ${error.stack ?? error}`);
} finally {
  await browser?.close();
  // The bridge first, while the JACK server it plays into still runs.
  for (const c of children) await endChild(c);
  await jack.stop();
}
await finish();

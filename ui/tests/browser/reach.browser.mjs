// Every transport control and Generate within reach, in Chromium with its scroll bars shown
// against the real back end: at every text size the app offers, windows from 560 to 1920 CSS px
// wide and the desktop window of 1024×768 at 150% (683 CSS px, as its zoom lays the page out),
// each control is in the bar where a click at its centre reaches it, or in the "…" menu (the
// narrowest folded bars take more than one line), where the bar's fold says it is, and so is each
// of the header's buttons, Clear All from 980 px. At 1920, 1280 and 1024 the clear actions stand
// at the bar's right end and last in the header. At 880 px, at 1024×768 with 150% text and in
// that window the controls are clicked with the mouse and do what they do. Screenshots go to
// OUTDIR.
// Usage: node reach.browser.mjs BRIDGE OUTDIR
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { checker, launchChromium, openReachPage, reachContext, scratchFolder, settled, SHOWN_MS, startBridge } from "./harness.mjs";

const [bridgeBinary, outDir] = process.argv.slice(2);
const { check, finish } = checker();
mkdirSync(outDir, { recursive: true });
const home = scratchFolder("lumivox-reach-");
const { child, address } = await startBridge(bridgeBinary, { HOME: home, XDG_DOWNLOAD_DIR: "", XDG_DOCUMENTS_DIR: "" });

const TEXT_SIZES = [90, 100, 110, 125, 150];
// The desktop window at 1024×768 and 150% zooms its page: 683 CSS px wide.
const WIDTHS = [560, 683, 800, 880, 960, 1024, 1100, 1180, 1280, 1440, 1600, 1760, 1920];
// The bar's controls, by a selector that finds each in the bar or in its "…" menu.
const CONTROLS = {
  Play: "[data-testid=transport-play]",
  Stop: "[data-testid=transport-stop]",
  "Return to Start": "[aria-label='Return to Start']",
  Record: "[data-testid=transport-record]",
  "Record options": "[aria-label='Record options']",
  Loop: ".ts-loop-btn",
  Position: "[data-testid=transport-position]",
  Tempo: "[data-testid=transport-tempo]",
  Tap: "[aria-label='Tap tempo']",
  Meter: ".ts-meter > button",
  Chord: "[data-testid=chord-readout]",
  Volume: "input[aria-label='Master volume']",
  Generate: "[data-testid=generate]",
  Dice: ".gp-dice",
  "Clear Harmony": "[data-testid=clear-harmony]",
};
const melody = [60, 62, 64, 65, 67, 65, 64, 62, 60, 64, 67, 72].map((pitch, i) => ({ pitch, start: i, duration: 1, velocity: 0.8 }));

// Where each control is: "bar" (a click at its centre reaches it), "menu" (in the "…" menu, and
// reached there), or what is wrong with it.
async function whereControls(page, menuShot = null) {
  const inBar = await page.evaluate((controls) => {
    const out = {};
    for (const [name, sel] of Object.entries(controls)) {
      const el = [...document.querySelectorAll(sel)].find((e) => !e.closest(".ts-overflow-popover"));
      if (!el) continue;
      const r = el.getBoundingClientRect();
      const x = r.left + r.width / 2, y = r.top + r.height / 2;
      const inside = r.width > 0 && r.left >= 0 && r.right <= innerWidth && r.top >= 0 && r.bottom <= innerHeight;
      out[name] = inside && el.contains(document.elementFromPoint(x, y)) ? "bar" : `in the bar but not reached (${Math.round(x)},${Math.round(y)} is ${document.elementFromPoint(x, y)?.className || document.elementFromPoint(x, y)?.tagName})`;
    }
    return out;
  }, CONTROLS);
  const missing = Object.keys(CONTROLS).filter((n) => inBar[n] !== "bar");
  if (missing.length === 0) return inBar;
  const more = page.locator("[aria-label='More controls']");
  if ((await more.count()) === 0) return inBar;
  try {
    await realClick(page, more);
  } catch (e) {
    return { ...inBar, ...Object.fromEntries(missing.map((n) => [n, `${inBar[n] ?? "nowhere"}, and the "…" button is not reached`])) };
  }
  await page.locator(".ts-overflow-popover").waitFor({ timeout: SHOWN_MS });
  await settled(page);
  const inMenu = await page.evaluate(([controls, names]) => {
    const out = {};
    const menu = document.querySelector(".ts-overflow-popover");
    for (const name of names) {
      const el = menu.querySelector(controls[name]);
      if (!el) continue;
      const r = el.getBoundingClientRect();
      const x = r.left + r.width / 2, y = r.top + r.height / 2;
      const inside = r.left >= 0 && r.right <= innerWidth && r.bottom <= innerHeight;
      out[name] = inside && el.contains(document.elementFromPoint(x, y)) ? "menu" : "in the menu but not reached";
    }
    return out;
  }, [CONTROLS, missing]);
  if (menuShot) await page.screenshot({ path: menuShot });
  await page.keyboard.press("Escape");
  await page.locator(".ts-overflow-popover").waitFor({ state: "detached", timeout: SHOWN_MS });
  return { ...inBar, ...Object.fromEntries(missing.map((n) => [n, inMenu[n] ?? inBar[n] ?? "nowhere"])) };
}

// In the page: where the bar's fold says its segments are and where they are, "" when they agree:
// Clear in the bar (in full, then as its icon) until "clear-fold", the volume and the loop until
// "util-fold", the dice until "dice-fold", each then in the "…" menu; and the header's Clear All,
// which windows under 980 px leave out.
function foldAgrees() {
  const bar = document.querySelector("[data-testid=transport-bar]");
  const fit = new Set((bar.dataset.fit ?? "").split(" ").filter(Boolean));
  const inBar = (sel) => [...bar.querySelectorAll(sel)].some((e) => !e.closest(".ts-overflow-popover") && e.getBoundingClientRect().width > 0);
  const bad = [];
  const clear = bar.querySelector("[data-testid=clear-harmony]:not(.ts-overflow-popover *)");
  if (!!clear === fit.has("clear-fold")) bad.push(`Clear ${clear ? "in" : "not in"} the bar with the fit "${bar.dataset.fit}"`);
  if (clear && clear.classList.contains("gp-clear-harmony--icon") !== fit.has("clear-icon")) bad.push(`Clear's form ${clear.className} with the fit "${bar.dataset.fit}"`);
  const lines = clear ? [...clear.querySelectorAll(".gp-clear-lines > span")].map((l) => l.textContent) : [];
  if (clear && !fit.has("clear-icon") && lines.join(" ") !== "Clear Harmony") bad.push(`Clear reads ${JSON.stringify(lines)}`);
  if (inBar(".gp-dice") === fit.has("dice-fold")) bad.push(`the dice ${inBar(".gp-dice") ? "in" : "not in"} the bar with the fit "${bar.dataset.fit}"`);
  if (inBar("input[aria-label='Master volume']") === fit.has("util-fold")) bad.push(`the volume with the fit "${bar.dataset.fit}"`);
  const all = document.querySelector("[data-testid=clear-all]");
  const allShown = !!all && all.getBoundingClientRect().width > 0 && !!all.closest(".app-header-end");
  if (allShown !== innerWidth >= 980) bad.push(`Clear All ${allShown ? "shown" : "hidden"} in the header at ${innerWidth} px`);
  return bad.join("; ");
}

// A click of the mouse at the element's centre, once what lies there is the element.
async function realClick(page, locator) {
  await locator.scrollIntoViewIfNeeded();
  const box = await locator.boundingBox();
  const x = box.x + box.width / 2, y = box.y + box.height / 2;
  const reached = await locator.evaluate((el, [px, py]) => el.contains(document.elementFromPoint(px, py)), [x, y]);
  if (!reached) throw new Error(`a click at ${Math.round(x)},${Math.round(y)} would not reach it`);
  await page.mouse.click(x, y);
}

// Waits until the bar keeps its fold over several frames, then for its animations to end, as long
// as the bar then folds again: it measures its segments anew once they stand still, and a bar
// that unfolds past segments it had not seen yet may take a second step.
async function fitted(page) {
  const fold = () => page.evaluate(() => {
    const bar = document.querySelector("[data-testid=transport-bar]");
    return `${bar.dataset.fit}|${bar.clientWidth}|${innerWidth}`;
  });
  for (let round = 0; round < 8; round++) {
    await page.evaluate(() => delete window.__fitSeen);
    await page.waitForFunction(() => {
      const bar = document.querySelector("[data-testid=transport-bar]");
      const key = `${bar.dataset.fit}|${bar.clientWidth}|${innerWidth}`;
      const w = (window.__fitSeen ??= { key: "", n: 0 });
      if (w.key === key) w.n++;
      else Object.assign(w, { key, n: 0 });
      return w.n >= 6;
    }, null, { polling: "raf", timeout: SHOWN_MS });
    const before = await fold();
    await settled(page);
    // The measurement the animations held back has run once a frame has passed after them.
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    if ((await fold()) === before) return;
  }
  throw new Error("the transport bar did not come to rest");
}

let browser;
try {
  browser = await launchChromium({ scrollbars: true });

  // The sweep: every text size, every width.
  for (const size of TEXT_SIZES) {
    const context = await reachContext(browser, size, { width: WIDTHS[0], height: 720 });
    const { page, errors } = await openReachPage(context, address);
    const scale = await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue("--ui-scale").trim());
    check(Number(scale) === size / 100, `${size}%: the text size is set (${scale})`);
    const bad = [];
    for (const width of WIDTHS) {
      await page.setViewportSize({ width, height: 720 });
      await fitted(page);
      const shots = [683, 880, 1024].includes(width) && (size === 100 || size === 150);
      const where = await whereControls(page, shots ? join(outDir, `${size}-${width}-menu.png`) : null);
      for (const name of Object.keys(CONTROLS)) if (where[name] !== "bar" && where[name] !== "menu") bad.push(`${width}: ${name} ${where[name] ?? "nowhere"}`);
      const agrees = await page.evaluate(foldAgrees);
      if (agrees) bad.push(`${width}: ${agrees}`);
      // The header's buttons stay in reach too.
      const header = await page.evaluate(() =>
        ["file-menu-button", "undo", "redo", "view-toggle", "help-menu-button", "import-midi", "export-midi"].filter((id) => {
          const el = document.querySelector(`[data-testid=${id}]`);
          const r = el?.getBoundingClientRect();
          return !r || r.width === 0 || r.right > innerWidth || !el.contains(document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2));
        }));
      for (const id of header) bad.push(`${width}: the header's ${id} not reached`);
      if ([560, 683, 800, 1024, 1280, 1920].includes(width) && (size === 100 || size === 150)) {
        await page.screenshot({ path: join(outDir, `${size}-${width}.png`) });
      }
    }
    check(bad.length === 0, `${size}%: from ${WIDTHS[0]} to ${WIDTHS.at(-1)} px every control is reached in the bar or in the "…" menu, where the bar's fold says it is, and Clear All in the header from 980 px (${bad.slice(0, 4).join("; ")})`);
    check(errors.length === 0, `${size}%: no page errors (${errors.join(" | ").slice(0, 200)})`);
    await context.close();
  }

  // The clear actions where they belong at 1920, 1280 and 1024 px, contextual help off and on:
  // Clear Harmony, the dice and Generate at the bar's right end, in that order, Clear All last in
  // the header; from 1024 px up the bar folds no further than its six steps.
  for (const help of [false, true]) {
    const context = await reachContext(browser, 100, { width: 1920, height: 900 });
    await context.addInitScript((on) => localStorage.setItem("cw-contextual-help-v1", on ? "on" : "off"), help);
    const { page, errors } = await openReachPage(context, address);
    await page.evaluate((notes) => window.__CW_SET_MELODY__(notes), melody);
    await page.getByTestId("generate").click();
    await page.waitForFunction(() => window.__CW_GET_TEST_STATE__().harmonyNotes.length > 0, null, { timeout: 120_000 });
    for (const width of [1920, 1280, 1024]) {
      await page.setViewportSize({ width, height: 900 });
      await fitted(page);
      const tag = `${width} px, contextual help ${help ? "on" : "off"}`;
      const at = await page.evaluate(() => {
        const box = (sel) => document.querySelector(sel)?.getBoundingClientRect() ?? null;
        const bar = document.querySelector("[data-testid=transport-bar]");
        const pad = parseFloat(getComputedStyle(bar).paddingRight);
        // What the fold left in the bar, in order: Clear, the dice, the generate cluster.
        const ends = ["[data-testid=clear-harmony]", "[data-testid=dice]", "[data-testid=generate-controls]"]
          .map((sel) => box(`.ts-cta ${sel}`))
          .filter(Boolean);
        const header = [...document.querySelectorAll("header.app-header > *")].filter((e) => e.getBoundingClientRect().width > 0);
        return {
          fit: bar.dataset.fit,
          shown: ends.length,
          order: ends.every((r, i) => i === 0 || ends[i - 1].right <= r.left),
          atEnd: Math.abs(bar.getBoundingClientRect().right - pad - document.querySelector(".ts-cta").getBoundingClientRect().right) <= 1,
          clearAllLast: header.at(-1)?.classList.contains("app-header-end") && !!header.at(-1).querySelector("[data-testid=clear-all]"),
          help: !!document.querySelector("[data-testid=generate-controls] .contextual-help-button"),
        };
      });
      const agrees = await page.evaluate(foldAgrees);
      check(
        at.order && at.atEnd && at.clearAllLast && at.help === help && !/readouts-fold|main-fold/.test(at.fit) && (width > 1024 ? at.shown === 3 : at.shown >= 1) && !agrees,
        `${tag}: Clear Harmony, the dice and Generate${help ? " with its \"?\"" : ""} stand in that order at the bar's right end (${at.shown} in the bar, the rest in its menu), Clear All last in the header, and the bar folds no further than "${at.fit}" (${JSON.stringify(at)} ${agrees})`,
      );
      await page.screenshot({ path: join(outDir, `clear-actions-${width}${help ? "-help" : ""}.png`) });
    }
    check(errors.length === 0, `contextual help ${help ? "on" : "off"}: no page errors (${errors.join(" | ").slice(0, 200)})`);
    await context.close();
  }

  // Clicked with the mouse: at 880 px, at 1024×768 with 150% text, and in the window of 1024×768
  // at 150% (683×512 CSS px).
  for (const [label, size, viewport] of [
    ["880 px", 100, { width: 880, height: 700 }],
    ["1024×768 at 150%", 150, { width: 1024, height: 768 }],
    ["the window of 1024×768 at 150%", 150, { width: 683, height: 512 }],
  ]) {
    const context = await reachContext(browser, size, viewport);
    const { page, errors } = await openReachPage(context, address);
    await page.evaluate((notes) => window.__CW_SET_MELODY__(notes), melody);
    await fitted(page);
    const state = () => page.evaluate(() => window.__CW_GET_TEST_STATE__());
    // Finds the control in the bar, else opens the "…" menu for it, and clicks it.
    const click = async (name) => {
      const inBar = page.locator(`${CONTROLS[name]}:not(.ts-overflow-popover *)`);
      if ((await inBar.count()) > 0 && (await inBar.first().isVisible())) {
        await realClick(page, inBar.first());
        return;
      }
      if ((await page.locator(".ts-overflow-popover").count()) === 0) {
        await realClick(page, page.locator("[aria-label='More controls']"));
      }
      await realClick(page, page.locator(`.ts-overflow-popover ${CONTROLS[name]}`));
    };
    const attempt = async (name, effect) => {
      try {
        await click(name);
        const done = effect ? await effect() : true;
        check(done, `${label}: ${name} clicked with the mouse${effect ? " does what it does" : ""}`);
      } catch (e) {
        check(false, `${label}: ${name} clicked with the mouse (${String(e.message ?? e).split("\n")[0]})`);
      }
      await page.keyboard.press("Escape");
      await settled(page);
    };
    const shown = (sel) => page.locator(sel).first().waitFor({ timeout: SHOWN_MS }).then(() => true, () => false);
    const until = (fn, arg) => page.waitForFunction(fn, arg, { timeout: SHOWN_MS }).then(() => true, () => false);

    await attempt("Generate", () => until(() => window.__CW_GET_TEST_STATE__().harmonyNotes.length > 0));
    await page.screenshot({ path: join(outDir, `clicks-${viewport.width}-${size}.png`) });
    await attempt("Play", () => until(() => document.querySelector("[data-testid=transport-play]")?.getAttribute("aria-label") === "Pause"));
    await attempt("Stop", () => until(() => document.querySelector("[data-testid=transport-play]")?.getAttribute("aria-label") === "Play"));
    await attempt("Return to Start");
    await attempt("Position", () => until(() => /clock time\. Click to show bars/.test(document.querySelector("[data-testid=transport-position]")?.getAttribute("aria-label") ?? "")));
    await attempt("Position", () => until(() => /bars and beats\. Click to show clock/.test(document.querySelector("[data-testid=transport-position]")?.getAttribute("aria-label") ?? "")));
    await attempt("Tempo", () => shown("input[aria-label='Tempo in BPM']"));
    await attempt("Tap");
    const pickedMeter = async () => {
      if (!(await shown("[role=listbox][aria-label='Select time signature']"))) return false;
      await realClick(page, page.getByRole("option", { name: "3/4" }));
      return until(() => window.__CW_GET_TEST_STATE__().timeSignature.join("/") === "3/4");
    };
    await attempt("Meter", pickedMeter);
    await attempt("Record options", () => shown(".ts-record-options"));
    await attempt("Chord", () => shown("[data-testid=chord-menu]"));
    const loopBefore = await page.evaluate(() => document.querySelector(".ts-loop-btn")?.getAttribute("aria-pressed") ?? null);
    await attempt("Loop", () => until((before) => {
      const b = document.querySelector(".ts-loop-btn");
      return !!b && b.getAttribute("aria-pressed") !== before;
    }, loopBefore));
    await attempt("Volume");
    await attempt("Dice");
    // Its recent rolls, from wherever the fold has put it: a roll made in the "…" menu outlives the
    // menu's closing and applies again from the list, which a press on it leaves open until then.
    try {
      const rolled = await page.evaluate(() => window.__CW_GET_TEST_STATE__().preset);
      await page.evaluate(() => window.__CW_SET_HARMONY_SETTINGS__({ preset: "pedal-bass" }));
      const inBar = page.locator(`${CONTROLS.Dice}:not(.ts-overflow-popover *)`);
      if (!((await inBar.count()) > 0 && (await inBar.first().isVisible()))) await realClick(page, page.locator("[aria-label='More controls']"));
      await page.locator(CONTROLS.Dice).first().click({ button: "right" });
      await realClick(page, page.locator("[data-testid=recent-rolls] [role=menuitem]").first());
      const again = await until((p) => window.__CW_GET_TEST_STATE__().preset === p, rolled);
      check(again && rolled !== "pedal-bass", `${label}: the dice's recent roll applies again from its list (${rolled})`);
    } catch (e) {
      check(false, `${label}: the dice's recent roll applies again from its list (${String(e.message ?? e).split("\n")[0]})`);
    }
    await page.keyboard.press("Escape");
    await settled(page);
    await attempt("Clear Harmony", () => until(() => window.__CW_GET_TEST_STATE__().harmonyNotes.length === 0));
    const where = await whereControls(page);
    check(where.Record === "bar" || where.Record === "menu", `${label}: Record (disabled without a MIDI input) is reached (${where.Record})`);
    check(errors.length === 0, `${label}: no page errors (${errors.join(" | ").slice(0, 200)})`);
    await context.close();
  }
} catch (error) {
  check(false, `the run ended early: ${error.stack ?? error}`);
} finally {
  await browser?.close();
  child.kill("SIGTERM");
}
await finish();

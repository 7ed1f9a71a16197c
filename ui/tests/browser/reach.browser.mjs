// Every transport control and Generate within reach, in Chromium with its scroll bars shown
// against the real back end: at every text size the app offers, windows from 560 to 1920 CSS px
// wide and the desktop window of 1024×768 at 150% (683 CSS px, as its zoom lays the page out),
// each control is in the bar where a click at its centre reaches it, or in the "…" menu (the
// narrowest folded bars take more than one line), and so is each of the header's buttons. At 880
// px, at 1024×768 with 150% text and in that window the controls are clicked with the mouse and
// do what they do. Screenshots go to OUTDIR.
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

// A click of the mouse at the element's centre, once what lies there is the element.
async function realClick(page, locator) {
  await locator.scrollIntoViewIfNeeded();
  const box = await locator.boundingBox();
  const x = box.x + box.width / 2, y = box.y + box.height / 2;
  const reached = await locator.evaluate((el, [px, py]) => el.contains(document.elementFromPoint(px, py)), [x, y]);
  if (!reached) throw new Error(`a click at ${Math.round(x)},${Math.round(y)} would not reach it`);
  await page.mouse.click(x, y);
}

// Waits until the bar keeps its fold over several frames, then for its animations to end.
async function fitted(page) {
  await page.evaluate(() => delete window.__fitSeen);
  await page.waitForFunction(() => {
    const bar = document.querySelector("[data-testid=transport-bar]");
    const key = `${bar.dataset.fit}|${bar.clientWidth}|${innerWidth}`;
    const w = (window.__fitSeen ??= { key: "", n: 0 });
    if (w.key === key) w.n++;
    else Object.assign(w, { key, n: 0 });
    return w.n >= 6;
  }, null, { polling: "raf", timeout: SHOWN_MS });
  await settled(page);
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
    check(bad.length === 0, `${size}%: from ${WIDTHS[0]} to ${WIDTHS.at(-1)} px every control is reached in the bar or in the "…" menu (${bad.slice(0, 4).join("; ")})`);
    check(errors.length === 0, `${size}%: no page errors (${errors.join(" | ").slice(0, 200)})`);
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

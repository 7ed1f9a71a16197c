// Every menu, popup and dialog of the workspace within reach, in Chromium with its scroll bars
// shown against the real back end: at every text size the app offers, in windows from 560 to 1920
// CSS px wide (720 high) and in the desktop window of 1024×768 (its page laid out at 1024×768
// divided by the text size), each one opened as a user opens it lies inside the window, and a
// click at the centre of each of its controls reaches that control without scrolling anything
// but its own pane of settings or help; the piano roll's scroll bars, and the score's at the
// narrowest width and in the window, lie in reach too. Escape closes the File menu, its Open
// Recent submenu first. A themed select in any of them opens its list hanging from it, inside the
// window. Screenshots go to OUTDIR.
// Usage: node popups.browser.mjs BRIDGE OUTDIR
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { checker, drawnNoteheads, launchChromium, openReachPage, PAGE_START_MS, reachContext, scoreAtRest, scratchFolder, settled, SHOWN_MS, startBridge, themedListAt } from "./harness.mjs";

const [bridgeBinary, outDir] = process.argv.slice(2);
const { check, finish } = checker();
mkdirSync(outDir, { recursive: true });
const home = scratchFolder("lumivox-popups-");
const { child, address } = await startBridge(bridgeBinary, { HOME: home, XDG_DOWNLOAD_DIR: "", XDG_DOCUMENTS_DIR: "" });

const TEXT_SIZES = [90, 100, 110, 125, 150];
const WIDTHS = [560, 683, 800, 880, 960, 1024, 1100, 1180, 1280, 1440, 1600, 1760, 1920];
// A waltz in G with a pickup, ties over the bar lines and rests: 3/4, [pitch, start, duration].
const waltz = [[62, 0, 1], [67, 1, 2], [71, 3, 1], [74, 4, 3], [72, 7, 1], [71, 8, 1], [69, 9, 2.5], [67, 12, 1], [66, 13, 1], [64, 14, 2], [62, 17, 4], [67, 22, 2]]
  .map(([pitch, start, duration]) => ({ pitch, start, duration, velocity: 0.8 }));

// The controls a user clicks.
const CONTROLS = "button, input, select, textarea, a[href], [role=button], [role=menuitem], [role=menuitemcheckbox], [role=option], [role=switch], [role=tab]";

// In the page: for each open popup (by selector), where it leaves the window and which of its
// controls a click at their centre does not reach. A control in one of the popup's panes that
// scroll (`panes`: the settings of a category, the Help Center's lists) is looked for once its
// pane is scrolled to it, and the pane itself must lie inside the window. A shape of a drawing
// (a key on the circle of fifths) need only lie inside the window: its box's centre may fall
// beside it.
function unreached([selectors, panes]) {
  const box = (r) => `${Math.round(r.left)},${Math.round(r.top)}–${Math.round(r.right)},${Math.round(r.bottom)}`;
  const name = (el) => (el.getAttribute("aria-label") || el.dataset.testid || el.textContent.trim() || el.tagName).slice(0, 32);
  const inside = (r) => r.left >= -0.5 && r.top >= -0.5 && r.right <= innerWidth + 0.5 && r.bottom <= innerHeight + 0.5;
  const bad = [];
  for (const selector of selectors) {
    const roots = [...document.querySelectorAll(selector)];
    if (!roots.length) bad.push(`${selector} is not open`);
    for (const root of roots) {
      const r = root.getBoundingClientRect();
      if (!inside(r)) bad.push(`${selector} at ${box(r)} leaves the ${innerWidth}×${innerHeight} window`);
      for (const pane of root.querySelectorAll(panes.join(",") || ":not(*)")) {
        const scrolls = getComputedStyle(pane).overflowY !== "visible";
        if (scrolls && !inside(pane.getBoundingClientRect())) bad.push(`its pane ${pane.className} at ${box(pane.getBoundingClientRect())} leaves the window`);
      }
      for (const el of root.querySelectorAll(window.__controls)) {
        let b = el.getBoundingClientRect();
        if (b.width === 0 || b.height === 0 || getComputedStyle(el).visibility === "hidden") continue;
        if (el instanceof SVGElement) {
          if (!inside(b)) bad.push(`${name(el)} at ${box(b)} lies outside the window`);
          continue;
        }
        let pane = null;
        for (let up = el.parentElement; up && up !== root.parentElement && !pane; up = up.parentElement) {
          if (panes.some((p) => up.matches(p)) && getComputedStyle(up).overflowY !== "visible" && up.scrollHeight > up.clientHeight + 1) pane = up;
        }
        const kept = pane?.scrollTop;
        if (pane) {
          const p = pane.getBoundingClientRect();
          if (b.top < p.top || b.bottom > p.bottom) pane.scrollTop += b.top < p.top ? b.top - p.top : b.bottom - p.bottom;
          b = el.getBoundingClientRect();
        }
        const hit = document.elementFromPoint(b.left + b.width / 2, b.top + b.height / 2);
        if (pane) pane.scrollTop = kept;
        const label = el.closest("label");
        if (hit && (el.contains(hit) || (label && label.contains(hit)))) continue;
        bad.push(`${name(el)} at ${box(b)} is ${hit ? `under ${hit.className || hit.tagName}` : "outside the window"}`);
      }
    }
  }
  return bad;
}

const click = (page, selector) => page.locator(selector).first().click();
const shown = (page, selector) => page.locator(selector).first().waitFor({ timeout: SHOWN_MS });
const gone = (page, selector) => page.locator(selector).first().waitFor({ state: "detached", timeout: SHOWN_MS });
const escape = (selector) => async (page) => {
  await page.keyboard.press("Escape");
  await gone(page, selector);
};
const fileItem = (testId, dialog) => async (page) => {
  await click(page, "[data-testid=file-menu-button]");
  await click(page, `[data-testid=${testId}]`);
  await shown(page, dialog);
};
// Each popup: how a user opens it, what it is, and how it closes.
const POPUPS = [
  { name: "File menu", open: (p) => click(p, "[data-testid=file-menu-button]"), roots: ["[data-testid=file-menu]"], close: escape("[data-testid=file-menu]") },
  {
    name: "Open Recent",
    open: async (p) => {
      await click(p, "[data-testid=file-menu-button]");
      await click(p, "[data-testid=menu-open-recent]");
    },
    roots: ["[data-testid=file-menu]", "[data-testid=recent-menu]"],
    close: async (p) => {
      await p.keyboard.press("Escape");
      await gone(p, "[data-testid=recent-menu]");
      await p.keyboard.press("Escape");
      await gone(p, "[data-testid=file-menu]");
    },
  },
  { name: "Help menu", open: (p) => click(p, "[data-testid=help-menu-button]"), roots: ["[data-testid=help-menu]"], close: escape("[data-testid=help-menu]") },
  { name: "style picker", open: (p) => click(p, "[data-testid=preset-button]"), roots: ["[data-testid=preset-picker]"], close: escape("[data-testid=preset-picker]") },
  { name: "snap menu", open: (p) => click(p, "[aria-label='Select snap value']"), roots: [".ts-snap-popover"], close: escape(".ts-snap-popover") },
  { name: "instrument picker", open: (p) => click(p, "[aria-label='Select instrument']"), roots: [".instrument-picker-menu"], close: escape(".instrument-picker-menu") },
  {
    name: "Export",
    open: (p) => click(p, "[data-testid=export-midi]"),
    roots: ["[data-testid=export-dialog]"],
    // Each of its modes, chosen as a user chooses them.
    views: [
      ["MIDI", (p) => click(p, "[data-testid=export-kind-midi]")],
      ["sheet music, PDF", async (p) => (await click(p, "[data-testid=export-kind-score]"), click(p, "[data-testid=export-format-pdf]"))],
      ["sheet music, MusicXML", (p) => click(p, "[data-testid=export-format-musicxml]")],
    ],
    close: escape("[data-testid=export-dialog]"),
  },
  {
    name: "Settings",
    open: fileItem("menu-settings", "[data-testid=settings-dialog]"),
    roots: ["[data-testid=settings-dialog]"],
    panes: [".sd-pane"],
    views: ["general", "new-projects", "harmony", "playback", "files", "appearance"].map((category) => [category, (p) => click(p, `[data-testid=settings-category-${category}]`)]),
    close: escape("[data-testid=settings-dialog]"),
  },
  { name: "Keyboard Shortcuts", open: fileItem("menu-shortcuts", "[data-testid=shortcuts-dialog]"), roots: ["[data-testid=shortcuts-dialog]"], close: escape("[data-testid=shortcuts-dialog]") },
  { name: "About", open: fileItem("menu-about", "[data-testid=about-dialog]"), roots: ["[data-testid=about-dialog]"], close: escape("[data-testid=about-dialog]") },
  { name: "Save Project As", open: fileItem("menu-save-as", "[data-testid=page-dialog]"), roots: ["[data-testid=page-dialog]"], close: escape("[data-testid=page-dialog]") },
  {
    name: "Help Center",
    open: async (p) => {
      await click(p, "[data-testid=help-menu-button]");
      await click(p, "[data-testid=help-menu-center]");
      await shown(p, "[data-testid=help-center]");
    },
    roots: ["[data-testid=help-center]"],
    panes: [".hc-rail", ".hc-main", ".hc-layout"],
    close: escape("[data-testid=help-center]"),
  },
  { name: "Start Fresh", open: fileItem("menu-start-fresh", "[data-testid=save-changes-dialog]"), roots: ["[data-testid=save-changes-dialog]"], close: escape("[data-testid=save-changes-dialog]") },
  { name: "key menu", open: (p) => click(p, "[data-testid=key-display]"), roots: ["[data-testid=key-menu]"], close: escape("[data-testid=key-menu]") },
  { name: "key picker", open: (p) => click(p, "[data-testid=change-key]"), roots: ["[data-testid=circle-of-fifths]"], close: escape("[data-testid=circle-of-fifths]") },
  { name: "scale list", open: (p) => click(p, "[data-testid=scale-select]"), roots: [".gp-menu[role=listbox]"], close: escape(".gp-menu[role=listbox]") },
  {
    // From the dice in the bar, or in its "…" menu where the bar folds it.
    name: "recent rolls",
    open: async (p) => {
      if (!(await p.locator("[data-testid=dice]:not(.ts-overflow-popover *)").isVisible())) await click(p, "[aria-label='More controls']");
      await p.locator("[data-testid=dice]").click({ button: "right" });
    },
    roots: ["[data-testid=recent-rolls]"],
    close: async (p) => {
      await escape("[data-testid=recent-rolls]")(p);
      if (await p.locator(".ts-overflow-popover").count()) await escape(".ts-overflow-popover")(p);
    },
  },
  { name: "record options", open: (p) => click(p, "[aria-label='Record options']:not(.ts-overflow-popover *)"), roots: [".ts-record-options"], close: escape(".ts-record-options"), when: "[aria-label='Record options']:not(.ts-overflow-popover *)" },
  {
    // Folded into the "…" menu with Record, they open from there.
    name: "record options in the … menu",
    open: async (p) => {
      await click(p, "[aria-label='More controls']");
      await click(p, ".ts-overflow-popover [aria-label='Record options']");
    },
    roots: [".ts-record-options"],
    close: async (p) => {
      await p.keyboard.press("Escape");
      await gone(p, ".ts-overflow-popover");
    },
    when: async (p) => (await p.locator("[aria-label='More controls']").first().isVisible()) && !(await p.locator("[aria-label='Record options']").count()),
  },
  { name: "more controls", open: (p) => click(p, "[aria-label='More controls']"), roots: [".ts-overflow-popover"], close: escape(".ts-overflow-popover"), when: "[aria-label='More controls']" },
  { name: "track menu", open: (p) => p.locator("[data-testid=track-chip-melody]").click({ button: "right" }), roots: [".prv-context-menu"], close: escape(".prv-context-menu") },
  { name: "grid menu", open: (p) => p.locator(".prv-grid").click({ button: "right" }), roots: [".prv-context-menu"], close: escape(".prv-context-menu") },
];

const ALL_ROOTS = [...new Set(POPUPS.flatMap((p) => p.roots))];

// In the page: where the scroll bars of the piano roll, or of the score's paper, lie outside the
// window or under something else ("" when they are in reach).
function scrollBarsUnreached() {
  const out = [];
  const reached = (name, r, x, y) => {
    if (r.bottom > innerHeight + 0.5 || r.right > innerWidth + 0.5 || r.top < 0 || r.left < 0) out.push(`${name} at ${Math.round(r.top)}–${Math.round(r.bottom)} leaves the window`);
    else if (!document.elementFromPoint(x, y)?.closest(".prv-grid-container, .nv-paper")) out.push(`${name} is under ${document.elementFromPoint(x, y)?.className}`);
  };
  for (const bar of document.querySelectorAll(".prv-scrollbar-hit-area")) {
    const r = bar.getBoundingClientRect();
    reached(bar.className.includes("horizontal") ? "the piano roll's horizontal scroll bar" : "its vertical scroll bar", r, r.left + r.width / 2, r.top + r.height / 2);
  }
  const paper = document.querySelector(".nv-paper");
  if (paper) {
    const r = paper.getBoundingClientRect();
    // The paper's own bars lie along its right and bottom edges.
    if (paper.scrollWidth > paper.clientWidth) reached("the score's horizontal scroll bar", r, r.left + r.width / 2, r.bottom - 3);
    if (paper.scrollHeight > paper.clientHeight) reached("the score's vertical scroll bar", r, r.right - 3, r.top + r.height / 2);
  }
  return out.join("; ");
}

// The waltz in the piano roll, its key found (so that the key's own menu opens).
async function prepare(page) {
  await page.evaluate((notes) => window.__CW_SET_MELODY__(notes), waltz);
  await click(page, "[data-testid=key-detect]");
  await shown(page, "button[data-testid=key-display]");
}

let browser;
try {
  browser = await launchChromium({ scrollbars: true });
  for (const size of TEXT_SIZES) {
    // Without animations: what is checked is where things stand, not how they get there.
    const context = await reachContext(browser, size, { width: WIDTHS[0], height: 720 }, { animations: false });
    const started = Date.now();
    await context.addInitScript((controls) => (window.__controls = controls), CONTROLS);
    const { page, errors } = await openReachPage(context, address);
    await prepare(page);
    const window = { width: Math.round(1024 / (size / 100)), height: Math.round(768 / (size / 100)) };
    if (size === 100) {
      // Opened with a click, the File menu keeps the focus on its button: Escape closes it there,
      // and with Open Recent open, closes the submenu first.
      const open = () => page.evaluate(() => [!!document.querySelector("[data-testid=file-menu]"), !!document.querySelector("[data-testid=recent-menu]"), document.activeElement?.dataset.testid ?? ""]);
      await click(page, "[data-testid=file-menu-button]");
      await shown(page, "[data-testid=file-menu]");
      await page.keyboard.press("Escape");
      const closed = await open();
      await click(page, "[data-testid=file-menu-button]");
      await page.locator("[data-testid=menu-open-recent]").hover();
      await shown(page, "[data-testid=recent-menu]");
      await page.keyboard.press("Escape");
      const first = await open();
      await page.keyboard.press("Escape");
      const then = await open();
      check(JSON.stringify([closed, first, then]) === JSON.stringify([[false, false, "file-menu-button"], [true, false, "menu-open-recent"], [false, false, "file-menu-button"]]),
        `Escape closes the File menu, its Open Recent submenu first, and gives the focus back (${JSON.stringify([closed, first, then])})`);
    }
    const bad = [];
    for (const viewport of [...WIDTHS.map((width) => ({ width, height: 720 })), window]) {
      await page.setViewportSize(viewport);
      await settled(page);
      const where = `${viewport.width}×${viewport.height}`;
      const bars = await page.evaluate(scrollBarsUnreached);
      if (bars) bad.push(`${where}: ${bars}`);
      // The score, at the narrowest width and in the window: its paper scrolls itself, with its bars in view.
      if (viewport.width === WIDTHS[0] || viewport === window) {
        await click(page, "[data-testid=view-toggle]");
        await drawnNoteheads(page);
        await scoreAtRest(page);
        const paper = await page.evaluate(scrollBarsUnreached);
        if (paper) bad.push(`${where}, the score: ${paper}`);
        if (size === 100 || size === 150) await page.screenshot({ path: join(outDir, `${size}-${where}-score.png`) });
        await click(page, "[data-testid=view-toggle]");
        await shown(page, ".prv-grid-container");
      }
      for (const popup of POPUPS) {
        // A control the bar folds away is opened from its "…" menu, which is looked at itself.
        if (popup.when && !(await (typeof popup.when === "function" ? popup.when(page) : page.locator(popup.when).first().isVisible()))) continue;
        try {
          await popup.open(page);
          for (const [view, show] of popup.views ?? [["", async () => {}]]) {
            const what = view ? `${popup.name} (${view})` : popup.name;
            await show(page);
            await shown(page, popup.roots.at(-1));
            await settled(page);
            const found = await page.evaluate(unreached, [popup.roots, popup.panes ?? []]);
            for (const f of found) bad.push(`${where} ${what}: ${f}`);
            const shot = (viewport === window && size === 150) || ([560, 1024].includes(viewport.width) && size === 100);
            if (shot || found.length) await page.screenshot({ path: join(outDir, `${size}-${where}-${what.replace(/\W+/g, "-")}.png`) });
            // Each themed select in it, opened: its list hangs from it, inside the window, every
            // entry in reach; Escape closes the list alone.
            const selects = page.locator(popup.roots.map((r) => `${r} [role=combobox][aria-haspopup=listbox]`).join(", "));
            for (let i = 0; i < (await selects.count()); i++) {
              const select = selects.nth(i);
              const label = `${what}, ${await select.getAttribute("aria-label")}`;
              await select.click();
              await shown(page, ".themed-select-list");
              await settled(page);
              const at = [await page.evaluate(themedListAt), ...(await page.evaluate(unreached, [[".themed-select-list"], []]))].filter(Boolean);
              for (const f of at) bad.push(`${where} ${label}: ${f}`);
              if (shot || at.length) await page.screenshot({ path: join(outDir, `${size}-${where}-${label.replace(/\W+/g, "-")}-list.png`) });
              await page.keyboard.press("Escape");
              await gone(page, ".themed-select-list");
              if (!(await page.locator(popup.roots.at(-1)).first().isVisible())) bad.push(`${where} ${label}: Escape closed more than the list`);
            }
          }
          await popup.close(page);
        } catch (e) {
          bad.push(`${where} ${popup.name}: ${String(e.message ?? e).split("\n")[0]}`);
        }
        // What did not close spoils the next look: the page starts afresh.
        if (await page.evaluate((roots) => roots.some((r) => document.querySelector(r)), ALL_ROOTS)) {
          bad.push(`${where} ${popup.name}: does not close`);
          await page.reload();
          await page.getByTestId("generation-panel").waitFor({ timeout: PAGE_START_MS });
          await page.addStyleTag({ content: ".test-harmony-output { display: none !important; }" });
          await prepare(page);
        }
      }
    }
    check(bad.length === 0, `${size}%: every popup and dialog lies inside the window and each of its controls is reached, each themed select's list hangs from it, and so do the piano roll's and the score's scroll bars (${bad.length}: ${bad.slice(0, 6).join("; ")})`);
    check(errors.length === 0, `${size}%: no page errors (${errors.join(" | ").slice(0, 200)})`);
    console.log(`note ${size}% took ${Math.round((Date.now() - started) / 1000)} s`);
    await context.close();
  }
} catch (error) {
  check(false, `the run ended early: ${error.stack ?? error}`);
} finally {
  await browser?.close();
  child.kill("SIGTERM");
}
await finish();

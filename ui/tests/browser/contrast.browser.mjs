// Every chosen entry reads, in Chromium against the real back end, in both looks: with a
// harmonised waltz, each list, menu, pop-over and dialog of the workspace is opened as a user
// opens it, and the text of every entry it marks chosen (selected, checked, pressed, the current
// page, the circle of fifths' key) is measured against what lies behind it, from the page's
// computed styles, layer by layer down to the first opaque one (every colour of a gradient
// counts). Each must read at 4.5:1 or more. The workspace's own chosen controls are measured too.
// Screenshots of what falls short go to OUTDIR.
// Usage: node contrast.browser.mjs BRIDGE OUTDIR
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { checker, launchChromium, openReachPage, reachContext, scratchFolder, settled, SHOWN_MS, startBridge } from "./harness.mjs";
import { harmoniseWaltz } from "./workspace.mjs";

const [bridgeBinary, outDir] = process.argv.slice(2);
const { check, finish } = checker();
mkdirSync(outDir, { recursive: true });
const { child, address } = await startBridge(bridgeBinary, { HOME: scratchFolder("lumivox-contrast-") });

const LEAST = 4.5;
const click = (selector, options) => (page) => page.locator(selector).first().click(options);
const inMenu = (menu, item) => async (page) => {
  await click(menu)(page);
  await click(item)(page);
};

// Each list, menu, pop-over and dialog: how a user opens it, what it is and, for those with parts
// of their own, each part in turn.
const OPENED = [
  { name: "the style picker", open: click("[data-testid=preset-button]"), root: "[data-testid=preset-picker]" },
  { name: "the snap and note length lists", open: click("[aria-label='Select snap value']"), root: ".ts-snap-popover" },
  {
    name: "the instrument picker",
    open: click("[aria-label='Select instrument']"),
    root: ".instrument-picker-menu",
    // The melody's piano, in its category.
    parts: [["Keyboard", click(".instrument-picker-menu [role=menuitem]:has-text('Keyboard')")]],
  },
  { name: "the meter list", open: click(".ts-meter > button"), root: ".ts-meter-list" },
  { name: "the chord alternatives", open: click("[data-testid=chord-readout]"), root: "[data-testid=chord-menu]" },
  { name: "the record options", open: click("[aria-label='Record options']"), root: ".ts-record-options" },
  { name: "the MIDI input list", open: inMenu("[aria-label='Record options']", "[data-testid=midi-input-select]"), root: ".themed-select-list" },
  { name: "the scale list", open: click("[data-testid=scale-select]"), root: ".gp-menu[role=listbox]" },
  { name: "the key picker", open: click("[data-testid=change-key]"), root: "[data-testid=circle-of-fifths]" },
  { name: "the key menu", open: click("button[data-testid=key-display]"), root: "[data-testid=key-menu]", when: "button[data-testid=key-display]" },
  { name: "the Help menu", open: click("[data-testid=help-menu-button]"), root: "[data-testid=help-menu]" },
  {
    name: "Settings",
    open: inMenu("[data-testid=file-menu-button]", "[data-testid=menu-settings]"),
    root: "[data-testid=settings-dialog]",
    parts: ["general", "new-projects", "harmony", "playback", "files", "appearance"].map((c) => [c, click(`[data-testid=settings-category-${c}]`)]),
  },
  {
    name: "Export",
    open: click("[data-testid=export-midi]"),
    root: "[data-testid=export-dialog]",
    parts: [
      ["MIDI", click("[data-testid=export-kind-midi]")],
      ["sheet music", click("[data-testid=export-kind-score]")],
    ],
  },
  { name: "the Help Center", open: inMenu("[data-testid=help-menu-button]", "[data-testid=help-menu-center]"), root: "[data-testid=help-center]" },
];

// In the page: each chosen entry under `scope` (the document when none) whose text reads at less
// than `least` against what lies behind it, and how many were measured. Colours are taken from
// the computed styles and turned into RGBA by a canvas, so every colour syntax the styles resolve
// to counts alike.
function faintChosen([scope, least]) {
  const ink = document.createElement("canvas").getContext("2d", { willReadFrequently: true });
  const rgba = (css) => {
    ink.clearRect(0, 0, 1, 1);
    ink.fillStyle = "rgba(0, 0, 0, 0)";
    ink.fillStyle = css;
    ink.fillRect(0, 0, 1, 1);
    const [r, g, b, a] = ink.getImageData(0, 0, 1, 1).data;
    return [r, g, b, a / 255];
  };
  const over = ([r, g, b, a], [R, G, B]) => [r * a + R * (1 - a), g * a + G * (1 - a), b * a + B * (1 - a)];
  const lum = (c) => {
    const [r, g, b] = c.map((v) => {
      const s = v / 255;
      return s <= 0.04045 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const ratio = (a, b) => {
    const [x, y] = [lum(a), lum(b)].sort((p, q) => q - p);
    return (x + 0.05) / (y + 0.05);
  };
  // What lies behind `el`: its layers and its ancestors' down to the first opaque one, each colour of
  // a gradient a possibility; answers every colour that can stand behind it.
  const behind = (el) => {
    const layers = [];
    for (let n = el; n && n.nodeType === 1; n = n.parentElement) {
      const cs = getComputedStyle(n);
      const stops = (cs.backgroundImage.match(/(?:rgba?|color|oklab|oklch|lab|lch|hsla?)\([^()]*\)/g) ?? []).map(rgba);
      const fill = n instanceof SVGElement && n.tagName !== "svg" && n.tagName !== "text" ? rgba(cs.fill) : null;
      const colour = rgba(cs.backgroundColor);
      layers.push({ colour, stops, fill });
      if ((colour[3] >= 0.999 && !stops.length) || (fill && fill[3] >= 0.999)) break;
    }
    let under = [[255, 255, 255]];
    for (const { colour, stops, fill } of layers.reverse()) {
      under = under.map((u) => over(colour, u));
      if (stops.length) under = stops.flatMap((s) => under.map((u) => over(s, u)));
      if (fill) under = under.map((u) => over(fill, u));
    }
    return under;
  };
  // For an SVG entry (a key of the circle), its shape's fill lies behind its label.
  const shapeBehind = (text) => {
    const shape = text.parentElement?.querySelector("path, rect, circle");
    return shape ? [over(rgba(getComputedStyle(shape).fill), behind(shape.parentElement)[0])] : behind(text);
  };
  const roots = scope ? [...document.querySelectorAll(scope)] : [document.body];
  if (!roots.length) return { measured: 0, faint: [`${scope} is not open`] };
  const chosen = roots.flatMap((r) => [...r.querySelectorAll("[aria-selected=true], [aria-checked=true], [aria-pressed=true], [aria-current]:not([aria-current=false]), .cof-seg-selected")]);
  const faint = [];
  let measured = 0;
  for (const entry of chosen) {
    const box = entry.getBoundingClientRect();
    if (box.width === 0 || box.height === 0 || getComputedStyle(entry).visibility === "hidden") continue;
    // Each element of the entry that holds text of its own, the entry's included.
    const texts = [entry, ...entry.querySelectorAll("*")].filter((e) => [...e.childNodes].some((c) => c.nodeType === 3 && c.textContent.trim()) && e.getBoundingClientRect().width > 0);
    for (const t of texts) {
      if (getComputedStyle(t).visibility === "hidden") continue;
      const cs = getComputedStyle(t);
      const fg = rgba(t instanceof SVGElement ? cs.fill : cs.color);
      let opacity = 1;
      for (let n = t; n; n = n.parentElement) opacity *= Number(getComputedStyle(n).opacity);
      const worst = Math.min(...(t instanceof SVGElement ? shapeBehind(t) : behind(t)).map((bg) => ratio(over([...fg.slice(0, 3), fg[3] * opacity], bg), bg)));
      measured++;
      if (worst < least) {
        const name = (entry.getAttribute("aria-label") || entry.textContent).trim().slice(0, 24);
        faint.push(`"${name}" (${t.textContent.trim().slice(0, 16)}) ${worst.toFixed(2)}:1, ${cs.color} on ${getComputedStyle(entry).backgroundColor}`);
      }
    }
  }
  return { measured, faint };
}

let browser;
try {
  browser = await launchChromium({ scrollbars: true });
  for (const theme of ["dark", "light"]) {
    const context = await reachContext(browser, 100, { width: 1440, height: 900 }, { animations: false, theme });
    const { page, errors } = await openReachPage(context, address);
    await harmoniseWaltz(page);
    const look = await page.evaluate(() => (document.documentElement.classList.contains("light-mode") ? "light" : "dark"));
    check(look === theme, `the page shows the ${theme} look (${look})`);
    // The workspace's own chosen controls: the result handling, the voices and the placement, the
    // toolbar's pressed switch and the track chips' solo and mute.
    const own = ["Paint mode", "Solo Melody", "Mute Harmony 1"];
    for (const name of own) await page.getByRole("button", { name, exact: true }).click();
    await settled(page);
    const inWorkspace = await page.evaluate(faintChosen, [null, LEAST]);
    check(inWorkspace.measured >= 5 && inWorkspace.faint.length === 0, `${theme}: the workspace's ${inWorkspace.measured} chosen texts read at ${LEAST}:1 or more (${inWorkspace.faint.join("; ") || "none below"})`);
    if (inWorkspace.faint.length) await page.screenshot({ path: join(outDir, `${theme}-workspace.png`) });
    for (const name of ["Paint mode", "Unsolo Melody", "Unmute Harmony 1"]) await page.getByRole("button", { name, exact: true }).click();
    for (const opened of OPENED) {
      if (opened.when && !(await page.locator(opened.when).count())) {
        console.log(`note ${theme}: ${opened.name} is not offered`);
        continue;
      }
      try {
        await opened.open(page);
        for (const [part, show] of opened.parts ?? [["", async () => {}]]) {
          const what = `${theme}: ${opened.name}${part ? ` (${part})` : ""}`;
          await show(page);
          await page.locator(opened.root).first().waitFor({ timeout: SHOWN_MS });
          await settled(page);
          const { measured, faint } = await page.evaluate(faintChosen, [opened.root, LEAST]);
          check(measured > 0 && faint.length === 0, `${what}: its ${measured} chosen texts read at ${LEAST}:1 or more (${faint.join("; ") || "none below"})`);
          if (faint.length || !measured) await page.screenshot({ path: join(outDir, `${what.replace(/\W+/g, "-")}.png`) });
        }
      } catch (e) {
        check(false, `${theme}: ${opened.name} opened (${String(e.message ?? e).split("\n")[0]})`);
      }
      // Escape closes what is open, a list in a pop-over first.
      for (let i = 0; i < 3 && (await page.locator("[data-floating-surface], .ts-meter-list, .ts-record-options, .ts-chord-menu, [role=menu]").count()); i++) {
        await page.keyboard.press("Escape");
        await settled(page);
      }
    }
    check(errors.length === 0, `${theme}: no page errors (${errors.join(" | ").slice(0, 200)})`);
    await context.close();
  }
} catch (error) {
  check(false, `the run ended early: ${error.stack ?? error}`);
} finally {
  await browser?.close();
  child.kill("SIGTERM");
}
await finish();

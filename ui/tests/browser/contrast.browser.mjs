// Every chosen entry reads, in Chromium against the real back end, in both looks: with a
// harmonised waltz, each list, menu, pop-over and dialog of the workspace is opened as a user
// opens it, and the text of every entry it marks chosen (selected, checked, pressed, the current
// page, the circle of fifths' key) is measured against what lies behind it, from the page's
// computed styles, layer by layer down to the first opaque one (every colour of a gradient
// counts). Each must read at 4.5:1 or more. The workspace's own chosen controls are measured too,
// and the piano roll's canvas as drawn: its rows in the look's colours and its notes' labels, at
// rest and selected, in the look and after a switch to the other look (by its key, and as the
// system's look turns). Screenshots of what falls short go to OUTDIR.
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

// In the page, once: the colour arithmetic the measurements share. Colours are taken from the
// computed styles (or read off a canvas) and turned into RGBA by a canvas, so every colour syntax
// the styles resolve to counts alike.
function installColourMaths() {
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
  window.__colour = { rgba, over, ratio };
}

// In the page: each chosen entry under `scope` (the document when none) whose text reads at less
// than `least` against what lies behind it, and how many were measured.
function faintChosen([scope, least]) {
  const { rgba, over, ratio } = window.__colour;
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
  // For an SVG entry (a key of the circle), its shape's fill lies behind its label: a colour, or
  // each stop of the gradient it names.
  const shapeBehind = (text) => {
    const shape = text.parentElement?.querySelector("path, rect, circle");
    if (!shape) return behind(text);
    const fill = getComputedStyle(shape).fill;
    const named = /^url\("?#([^")]+)"?\)/.exec(fill);
    const stops = named ? [...(document.getElementById(named[1])?.querySelectorAll("stop") ?? [])].map((st) => rgba(getComputedStyle(st).stopColor)) : [rgba(fill)];
    return stops.flatMap((c) => behind(shape.parentElement).map((b) => over(c, b)));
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

// In the page: what the piano roll's grid canvas shows. Its empty rows, sampled between the beat
// lines, each in one of the look's two row colours; and each note wide enough for its full name,
// its label's strongest pixel against the note's own fill beside it (the label's letters or the
// edge drawn round them), which must reach `least`.
function pianoRollDrawn(least) {
  const { rgba, ratio } = window.__colour;
  const grid = document.querySelector("[data-testid=piano-roll-grid]");
  const ctx = grid.getContext("2d");
  const box = grid.getBoundingClientRect();
  const k = grid.width / box.width;
  const at = (x, y) => [...ctx.getImageData(Math.floor((x - box.left) * k), Math.floor((y - box.top) * k), 1, 1).data.slice(0, 3)];
  const root = getComputedStyle(document.documentElement);
  const rowColours = ["--pianoroll-white-row-main", "--pianoroll-black-row-main"].map((n) => rgba(root.getPropertyValue(n)));
  const near = (a, b) => a.every((v, i) => Math.abs(v - b[i]) <= 3);
  const notes = [...document.querySelectorAll(".prv-note-layer .prv-note")].map((el) => ({ r: el.getBoundingClientRect(), name: el.getAttribute("aria-label") }));
  const inNote = (x, y) => notes.some(({ r }) => x >= r.left - 4 && x <= r.right + 4 && y >= r.top - 2 && y <= r.bottom + 2);
  const { pixelsPerBeat: ppb, scrollLeft, scrollTop, rowHeight: rh } = Object.fromEntries(Object.entries(grid.dataset).map(([key, v]) => [key, Number(v)]));
  let rows = 0;
  const wrongRows = [];
  for (let top = Math.ceil(scrollTop / rh) * rh; top - scrollTop + rh < box.height; top += rh) {
    const y = box.top + top - scrollTop + rh / 2;
    for (let beat = Math.ceil(scrollLeft / ppb); (beat + 0.25) * ppb - scrollLeft < box.width - 16; beat++) {
      const x = box.left + (beat + 0.25) * ppb - scrollLeft;
      if (inNote(x, y)) continue;
      const c = at(x, y);
      rows++;
      if (!rowColours.some((w) => near(c, w))) wrongRows.push(`${c} at ${Math.round(x)},${Math.round(y)}`);
    }
  }
  const faint = [];
  let labels = 0;
  for (const { r, name } of notes) {
    if (r.width < 44 || r.height < 10) continue;
    const y = r.top + 1 + r.height / 2;
    const fill = at(r.right - 6, y);
    let best = 1;
    for (let x = r.left + 3; x < r.left + 24; x += 1 / k) for (let dy = -4; dy <= 4; dy += 1 / k) best = Math.max(best, ratio(at(x, y + dy), fill));
    labels++;
    if (best < least) faint.push(`${name.split(" at ")[0]} ${best.toFixed(2)}:1 on ${fill}`);
  }
  return { rows, wrongRows: wrongRows.slice(0, 3), labels, faint };
}

// Checks the piano roll as drawn in the page's look (`look` names it in the lines), once it stands
// still; photographs it when it falls short.
async function rollDrawn(page, what, look) {
  // Notes just generated enter for a moment, drawn frame by frame, before their labels show.
  await page.waitForFunction(() => document.querySelector("[data-testid=piano-roll-grid]")?.dataset.entering === "false", null, { timeout: SHOWN_MS });
  await settled(page);
  const roll = await page.evaluate(pianoRollDrawn, LEAST);
  check(
    roll.rows > 50 && !roll.wrongRows.length && roll.labels >= 6 && !roll.faint.length,
    `${look}: the piano roll's ${roll.rows} row samples are in the look's row colours (${roll.wrongRows.join("; ") || "all"}) and its ${roll.labels} ${what} labels read at ${LEAST}:1 or more (${roll.faint.join("; ") || "none below"})`,
  );
  if (roll.wrongRows.length || roll.faint.length) await page.screenshot({ path: join(outDir, `${look.replace(/\W+/g, "-")}-piano-roll.png`) });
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
    await page.evaluate(installColourMaths);
    // The piano roll draws in the look's colours, its notes' labels reading on them, selected or
    // not; and again in the other look's once the look changes, without a reload.
    await rollDrawn(page, "notes'", theme);
    await page.locator(".prv-grid-surface").focus();
    await page.keyboard.press("Control+a");
    await rollDrawn(page, "selected notes'", theme);
    const other = theme === "dark" ? "light" : "dark";
    for (const [want, tag] of [[other, `${theme} turned ${other}`], [theme, `${theme} again`]]) {
      await page.keyboard.press("Control+Alt+Period");
      await page.waitForFunction((w) => document.documentElement.classList.contains("light-mode") === (w === "light"), want, { timeout: SHOWN_MS });
      await rollDrawn(page, "selected notes'", tag);
    }
    await page.keyboard.press("Escape");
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

  // Following the system's look, with animations on (each change in a view transition), the piano
  // roll is drawn again as the system turns light and back.
  const context = await reachContext(browser, 100, { width: 1440, height: 900 }, { theme: "system" }, { colorScheme: "dark" });
  const { page, errors } = await openReachPage(context, address);
  await page.evaluate(installColourMaths);
  await harmoniseWaltz(page);
  await rollDrawn(page, "notes'", "the system's dark look");
  for (const look of ["light", "dark"]) {
    await page.emulateMedia({ colorScheme: look });
    await page.waitForFunction((w) => document.documentElement.classList.contains("light-mode") === (w === "light"), look, { timeout: SHOWN_MS });
    await rollDrawn(page, "notes'", `the system turned ${look}`);
  }
  check(errors.length === 0, `following the system: no page errors (${errors.join(" | ").slice(0, 200)})`);
  await context.close();
} catch (error) {
  check(false, `the run ended early: ${error.stack ?? error}`);
} finally {
  await browser?.close();
  child.kill("SIGTERM");
}
await finish();

// The workspace as a musician sees it, in Chromium against the real back end: at 1024, 1280 and
// 1920 wide, in the dark and the light look, a generated harmony in the piano roll and in the
// score, the panel, every dialog and every notice are photographed into OUTDIR, and the page's
// geometry is checked: nothing overlaps the score or the grid, the panel and the notices are
// opaque, no notice covers a control, every dialog is opaque and its buttons are buttons, and
// the texts of each (disabled controls excepted) stand out from what they stand on by 4.5:1.
// Usage: node screens.browser.mjs BRIDGE OUTDIR
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { checker, checkHelpPopup, launchChromium, midiFile, PAGE_START_MS, scratchFolder, settled, SHOWN_MS, startBridge } from "./harness.mjs";

const [bridgeBinary, outDir] = process.argv.slice(2);
const { check, finish } = checker();
mkdirSync(outDir, { recursive: true });
const home = scratchFolder("lumivox-screens-");
const { child, address } = await startBridge(bridgeBinary, { HOME: home, XDG_DOWNLOAD_DIR: "", XDG_DOCUMENTS_DIR: "" });

// A carol of four phrases with held notes, eight bars of 4/4.
const carol = [
  [64, 0, 1], [69, 1, 1.5], [71, 2.5, 0.5], [72, 3, 1], [71, 4, 1], [69, 5, 2], [67, 7, 1], [69, 8, 1],
  [71, 9, 1.5], [72, 10.5, 0.5], [74, 11, 1], [72, 12, 4], [64, 16, 1], [69, 17, 1.5], [71, 18.5, 0.5],
  [72, 19, 1], [74, 20, 1], [76, 21, 2], [74, 23, 1], [72, 24, 1], [71, 25, 1], [69, 26, 1], [68, 27, 1], [69, 28, 4],
];
const midiPath = join(home, "carol.mid");
writeFileSync(midiPath, midiFile(carol));

const sizes = [[1024, 640], [1280, 720], [1920, 1080]];
const CONTROLS = "button, input, select, textarea, a[href], [role=button], [role=slider], [role=switch], [role=radio], [role=tab], [role=menuitem]";

// In the page: the boxes and facts the checks read.
function pageFacts(sel) {
  const box = (el) => {
    const r = el.getBoundingClientRect();
    return { x: r.x, y: r.y, w: r.width, h: r.height, r: r.right, b: r.bottom };
  };
  const el = document.querySelector(sel);
  return el ? box(el) : null;
}

// In the page: the texts under `sel` whose colour stands out from what they stand on by less than
// `least` (WCAG's contrast ratio), as "ratio text". What a text stands on is the nearest
// background of it and its ancestors, with translucent ones laid over those below; a text over a
// picture or a gradient, and the texts of disabled controls, are not measured.
function lowContrast([sel, least]) {
  const rgba = (c) => {
    const m = /rgba?\(([^)]+)\)/.exec(c);
    if (!m) return null;
    const [r, g, b, a = 1] = m[1].split(/[,\s/]+/).filter(Boolean).map(Number);
    return [r, g, b, a];
  };
  const over = (top, below) => {
    const a = top[3] + below[3] * (1 - top[3]);
    if (a === 0) return [0, 0, 0, 0];
    return [0, 1, 2].map((i) => (top[i] * top[3] + below[i] * below[3] * (1 - top[3])) / a).concat(a);
  };
  const luminance = ([r, g, b]) => {
    const lin = (v) => ((v /= 255) <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4);
    return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
  };
  const ground = (el) => {
    const layers = [];
    for (let e = el; e; e = e.parentElement) {
      const s = getComputedStyle(e);
      if (s.backgroundImage !== "none") return null;
      const c = rgba(s.backgroundColor);
      if (c && c[3] > 0) layers.push(c);
      if (c && c[3] === 1) break;
    }
    let g = [255, 255, 255, 1];
    for (const c of layers.reverse()) g = over(c, g);
    return g;
  };
  const out = [];
  const root = document.querySelector(sel);
  if (!root) return ["missing " + sel];
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  const seen = new Set();
  for (let t = walker.nextNode(); t; t = walker.nextNode()) {
    const el = t.parentElement;
    if (!el || seen.has(el) || !t.textContent.trim() || el.closest("svg")) continue;
    seen.add(el);
    const r = el.getBoundingClientRect();
    const s = getComputedStyle(el);
    if (!r.width || !r.height || s.visibility !== "visible") continue;
    if (el.closest(":disabled, [aria-disabled=true]")) continue;
    let opacity = 1;
    for (let e = el; e; e = e.parentElement) opacity *= Number(getComputedStyle(e).opacity);
    if (opacity === 0) continue;
    const g = ground(el);
    const c = rgba(s.color);
    if (!g || !c) continue;
    const fg = over([c[0], c[1], c[2], c[3] * opacity], g);
    const [hi, lo] = [luminance(fg), luminance(g)].sort((a, b) => b - a);
    const ratio = (hi + 0.05) / (lo + 0.05);
    if (ratio < least) out.push(`${ratio.toFixed(2)} "${t.textContent.trim().slice(0, 48)}"`);
  }
  return out;
}

// Each page saves a project of its own long name in the one home folder.
let longNames = 0;

const overlap = (a, b) => !!a && !!b && Math.min(a.r, b.r) - Math.max(a.x, b.x) > 0.5 && Math.min(a.b, b.b) - Math.max(a.y, b.y) > 0.5;

let browser;
try {
  browser = await launchChromium({ scrollbars: true });
  for (const theme of ["dark", "light"]) {
    for (const [width, height] of sizes) {
      const tag = `${theme} ${width}x${height}`;
      const shot = (page, name, target) => (target ?? page).screenshot({ path: join(outDir, `${theme}-${width}-${name}.png`) });
      const context = await browser.newContext({ viewport: { width, height } });
      await context.addInitScript((look) => {
        window.__CW_TEST__ = true;
        if (!sessionStorage.getItem("screens-stored")) {
          localStorage.setItem("lumivox-settings", JSON.stringify({ state: { theme: look }, version: 1 }));
          sessionStorage.setItem("screens-stored", "1");
        }
      }, theme);
      const page = await context.newPage();
      const errors = [];
      page.on("pageerror", (e) => errors.push(String(e)));
      page.on("console", (m) => m.type() === "error" && errors.push(m.text()));
      await page.goto(address);
      await page.getByTestId("generation-panel").waitFor({ timeout: PAGE_START_MS });
      // The automation's own readout is no part of what a musician sees.
      await page.addStyleTag({ content: ".test-harmony-output { display: none !important; }" });
      const facts = (sel) => page.evaluate(pageFacts, sel);
      const readable = async (what, sel) => {
        const low = await page.evaluate(lowContrast, [sel, 4.5]);
        check(low.length === 0, `${tag}: the texts of the ${what} stand out from what they stand on by 4.5:1 (${low.slice(0, 6).join("; ")})`);
      };

      // Every control of the page that a notice's box covers (the notice's own excepted), by the
      // part of it that shows: a control scrolled out of a box that clips it is covered by nothing.
      const coveredControls = (noticeSel) =>
        page.evaluate(
          ([sel, controls]) => {
            const notice = document.querySelector(sel);
            if (!notice) return ["no notice"];
            const n = notice.getBoundingClientRect();
            const shown = (c) => {
              const b = c.getBoundingClientRect();
              const r = { left: b.left, top: b.top, right: b.right, bottom: b.bottom };
              for (let e = c.parentElement; e; e = e.parentElement) {
                if (getComputedStyle(e).overflow === "visible") continue;
                const a = e.getBoundingClientRect();
                [r.left, r.top, r.right, r.bottom] = [Math.max(r.left, a.left), Math.max(r.top, a.top), Math.min(r.right, a.right), Math.min(r.bottom, a.bottom)];
              }
              return { ...r, width: r.right - r.left, height: r.bottom - r.top };
            };
            const out = [];
            for (const c of document.querySelectorAll(controls)) {
              if (notice.contains(c)) continue;
              const r = shown(c);
              if (r.width <= 0 || r.height <= 0 || getComputedStyle(c).visibility === "hidden") continue;
              if (Math.min(n.right, r.right) - Math.max(n.left, r.left) > 0.5 && Math.min(n.bottom, r.bottom) - Math.max(n.top, r.top) > 0.5)
                out.push(c.getAttribute("aria-label") || c.textContent.trim().slice(0, 30) || c.tagName);
            }
            return out;
          },
          [noticeSel, CONTROLS],
        );
      const opaque = (sel) =>
        page.evaluate((s) => {
          const el = document.querySelector(s);
          if (!el) return "missing";
          const m = /rgba?\(([^)]+)\)/.exec(getComputedStyle(el).backgroundColor);
          const parts = m ? m[1].split(/[,\s/]+/).filter(Boolean) : [];
          return parts.length < 4 || Number(parts[3]) === 1 ? "opaque" : getComputedStyle(el).backgroundColor;
        }, sel);

      // The piano roll with three voices placed above the melody.
      await page.getByTestId("import-input").setInputFiles(midiPath);
      await page.waitForFunction((n) => window.__CW_GET_TEST_STATE__?.().melodyNotes.length === n, carol.length, { timeout: SHOWN_MS });
      await page.evaluate(() => window.__CW_SET_HARMONY_SETTINGS__({ preset: "basic-triads", voices: 3, placement: "above" }));
      await page.evaluate(() => (window.__CW_LAST_HARMONY__ = undefined));
      await page.getByTestId("generate").click();
      await page.waitForFunction(() => window.__CW_LAST_HARMONY__ !== undefined, null, { timeout: 120_000 });
      const grid = page.getByTestId("piano-roll-grid");
      await page.waitForFunction(() => document.querySelector("[data-testid=piano-roll-grid]")?.dataset.entering === "false", null, { timeout: SHOWN_MS }).catch(() => {});
      await settled(page);
      await shot(page, "piano-roll");
      const view = await grid.evaluate((c) => ({ ...c.dataset, height: c.clientHeight }));
      const pitches = await page.evaluate(() => [...window.__CW_GET_TEST_STATE__().melodyNotes, ...window.__CW_GET_TEST_STATE__().harmonyNotes].map((n) => n.pitch));
      const top = (108 - Math.max(...pitches)) * Number(view.rowHeight) - Number(view.scrollTop);
      const bottom = (109 - Math.min(...pitches)) * Number(view.rowHeight) - Number(view.scrollTop);
      check(view.entering === "false" && top >= -1 && bottom <= view.height + 1, `${tag}: the piano roll shows the whole result, the voices above included (rows ${top.toFixed(0)} to ${bottom.toFixed(0)} of ${view.height} px)`);
      const panel = await facts("[data-testid=side-panel]");
      check(!overlap(await facts(".prv-grid-container"), panel), `${tag}: the panel covers nothing of the piano roll`);
      check((await opaque("[data-testid=side-panel]")) === "opaque", `${tag}: the panel is opaque (${await opaque("[data-testid=side-panel]")})`);
      await shot(page, "panel", page.getByTestId("side-panel"));
      await readable("panel", "[data-testid=side-panel]");
      await readable("header", ".app-header");
      await readable("transport", "[data-testid=transport-bar]");
      // Four-part harmony on three voices, where one placement alone completes the parts: the
      // chosen placement's card carries the hint.
      await page.evaluate(() => window.__CW_SET_HARMONY_SETTINGS__({ preset: "four-part-satb", voices: 3, placement: "below" }));
      await page.getByTestId("placement").waitFor({ timeout: SHOWN_MS });
      await settled(page);
      await shot(page, "panel-four-part", page.getByTestId("side-panel"));
      await readable("four-part panel", "[data-testid=side-panel]");
      await page.evaluate(() => window.__CW_SET_HARMONY_SETTINGS__({ preset: "basic-triads", voices: 3, placement: "above" }));

      // The score beside the panel.
      await page.getByTestId("view-toggle").click();
      await page.locator("[data-testid=notation-score] svg").waitFor({ timeout: SHOWN_MS });
      await page.waitForFunction(() => !document.querySelector("[data-testid=notation-working]"), null, { timeout: SHOWN_MS });
      await settled(page);
      await shot(page, "score");
      const paper = await facts(".nv-paper");
      const svg = await facts("[data-testid=notation-score] svg");
      const fits = await page.evaluate(() => {
        const p = document.querySelector(".nv-paper");
        return p ? p.scrollWidth <= p.clientWidth + 1 : false;
      });
      check(!overlap(paper, panel) && !overlap(svg, panel), `${tag}: nothing of the score lies under the panel (score ${svg?.x.toFixed(0)}..${svg?.r.toFixed(0)}, panel from ${panel?.x.toFixed(0)})`);
      check(fits && svg.r <= paper.r + 0.5, `${tag}: the score is engraved to the width it has (${svg?.w.toFixed(0)} px in ${paper?.w.toFixed(0)})`);
      const sideways = await page.evaluate(() => {
        const main = document.querySelector(".app-main");
        const play = document.querySelector("[data-testid=transport-play]").getBoundingClientRect();
        return { overflow: main.scrollWidth - main.clientWidth, play: play.x };
      });
      check(sideways.overflow <= 1 && sideways.play >= 0, `${tag}: the workspace does not run sideways and the transport's first button is in view (${sideways.overflow} px over, Play at ${sideways.play.toFixed(0)})`);
      await page.getByTestId("view-toggle").click();
      await grid.waitFor({ timeout: SHOWN_MS });

      // Notices: opaque, covering no control.
      const notices = [
        {
          name: "error-notice",
          show: () =>
            page.evaluate(() => {
              const dt = new DataTransfer();
              dt.items.add(new File(["hello"], "notes.txt", { type: "text/plain" }));
              window.dispatchEvent(new DragEvent("dragenter", { dataTransfer: dt, bubbles: true }));
              window.dispatchEvent(new DragEvent("drop", { dataTransfer: dt, bubbles: true, cancelable: true }));
            }),
          close: () => page.getByRole("button", { name: "Dismiss error" }).click(),
        },
        {
          name: "clear-undo-notice",
          // In the bar, or in its "…" menu where the bar has folded it.
          show: async () => {
            const inBar = page.locator("[data-testid=transport-bar] .ts-cta [data-testid=clear-harmony]");
            const folded = !(await inBar.count());
            if (folded) await page.getByRole("button", { name: "More controls" }).click();
            await page.getByRole("button", { name: "Clear Harmony" }).click();
            if (folded) {
              await page.keyboard.press("Escape");
              await page.locator(".ts-overflow-popover").waitFor({ state: "detached", timeout: SHOWN_MS });
            }
          },
          close: () => page.getByTestId("clear-undo-action").click(),
        },
        {
          name: "generate-nudge",
          show: async () => {
            await page.evaluate(() => window.__CW_SET_MELODY__([{ pitch: 60, start: 0, duration: 1, velocity: 0.8 }]));
            await page.getByTestId("generate").click();
          },
          close: async () => {
            await page.getByRole("button", { name: "Dismiss hint" }).click();
            await page.keyboard.press("Control+z");
          },
        },
      ];
      for (const n of notices) {
        await n.show();
        const sel = `[data-testid=${n.name}]`;
        await page.locator(sel).waitFor({ timeout: SHOWN_MS });
        await settled(page);
        await shot(page, n.name);
        const covered = await coveredControls(sel);
        check((await opaque(sel)) === "opaque", `${tag}: the ${n.name} is opaque (${await opaque(sel)})`);
        await readable(n.name, sel);
        check(covered.length === 0, `${tag}: the ${n.name} covers no control (${covered.join(", ")})`);
        await n.close();
        await page.locator(sel).waitFor({ state: "detached", timeout: SHOWN_MS });
      }

      // Dialogs: each opaque, its buttons padded boxes that do not run into each other.
      const dialogCheck = async (name, open, close, root = "[role=dialog]", whileOpen = async () => {}) => {
        await open();
        const dialog = page.locator(root).last();
        await dialog.waitFor({ timeout: SHOWN_MS });
        await settled(page);
        await shot(page, name);
        await whileOpen();
        const found = await dialog.evaluate((d) => {
          const frame = d.matches("[role=dialog]") ? d : d.querySelector("[role=dialog]") ?? d;
          const bg = getComputedStyle(frame).backgroundColor;
          const m = /rgba?\(([^)]+)\)/.exec(bg);
          const parts = m ? m[1].split(/[,\s/]+/).filter(Boolean) : [];
          const opaque = parts.length >= 3 && (parts.length < 4 || Number(parts[3]) === 1);
          // The buttons one can see: a button scrolled out of its pane is judged when it is in view.
          const seen = (b) => {
            const r = b.getBoundingClientRect();
            const hit = r.width > 0 && document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2);
            return !!hit && (hit === b || b.contains(hit));
          };
          const buttons = [...d.querySelectorAll("button")].filter((b) => getComputedStyle(b).visibility !== "hidden" && seen(b));
          const bad = [];
          for (const b of buttons) {
            const s = getComputedStyle(b);
            const r = b.getBoundingClientRect();
            const label = b.getAttribute("aria-label") || b.textContent.trim().slice(0, 24) || "icon";
            const padded = parseFloat(s.paddingLeft) >= 4 && parseFloat(s.paddingRight) >= 4;
            // An icon button (or a lone ✕) needs no padding, only room for a finger.
            const iconSized = b.textContent.trim().length <= 2 && r.width >= 18 && r.height >= 18;
            const link = s.textDecorationLine.includes("underline");
            if (link) continue;
            if (!(padded || iconSized) || r.height < 18) bad.push(`${label}: ${r.width.toFixed(0)}x${r.height.toFixed(0)}, padding ${s.paddingLeft} ${s.paddingRight}`);
          }
          // Buttons beside each other on a line keep apart (segments of one control by a hair).
          const boxes = buttons.map((b) => ({ b, r: b.getBoundingClientRect() }));
          for (const p of boxes)
            for (const q of boxes) {
              if (p === q || p.b.contains(q.b) || q.b.contains(p.b) || q.r.left < p.r.left) continue;
              const sameLine = Math.min(p.r.bottom, q.r.bottom) - Math.max(p.r.top, q.r.top) > 4;
              const gap = q.r.left - p.r.right;
              if (sameLine && gap < 2 && gap > -p.r.width) bad.push(`"${p.b.textContent.trim().slice(0, 16)}" and "${q.b.textContent.trim().slice(0, 16)}" ${gap.toFixed(1)} px apart`);
            }
          return { opaque, bg, bad: [...new Set(bad)] };
        });
        check(found.opaque, `${tag}: the ${name} is opaque (${found.bg})`);
        await readable(name, root);
        check(found.bad.length === 0, `${tag}: the ${name}'s buttons are buttons (${found.bad.slice(0, 4).join("; ")})`);
        await close();
        await page.locator(root).first().waitFor({ state: "detached", timeout: SHOWN_MS }).catch(() => {});
      };
      const escape = () => page.keyboard.press("Escape");
      const helpMenu = async (testId) => {
        await page.getByTestId("help-menu-button").click();
        await page.getByTestId(testId).click();
      };
      const fileMenu = async (name) => {
        await page.getByTestId("file-menu-button").click();
        await page.getByRole("menuitem", { name }).click();
      };
      await checkHelpPopup(page, check, tag, () => shot(page, "help-menu"));
      await dialogCheck("help-center", () => helpMenu("help-menu-center"), escape, "[data-testid=help-center]");
      await dialogCheck("shortcuts", () => helpMenu("help-menu-shortcuts"), escape, "[data-testid=shortcuts-dialog]");
      await dialogCheck("about", () => helpMenu("help-menu-about"), escape, "[data-testid=about-dialog]");
      await dialogCheck("settings", () => fileMenu("Settings…"), escape, "[data-testid=settings-dialog]");
      await dialogCheck("export-midi", () => page.getByTestId("export-midi").click(), escape, "[data-testid=export-dialog]");
      await dialogCheck(
        "export-sheet-music",
        async () => {
          await page.getByTestId("export-midi").click();
          await page.getByTestId("export-kind-score").click();
        },
        async () => {
          await page.getByTestId("export-kind-midi").click();
          await escape();
        },
        "[data-testid=export-dialog]",
      );
      await dialogCheck("save-dialog", () => page.keyboard.press("Control+s"), () => page.getByTestId("page-dialog-cancel").click(), "[data-testid=page-dialog]");
      await dialogCheck(
        "folder-dialog",
        async () => {
          await page.getByTestId("export-midi").click();
          await page.getByTestId("export-browse").click();
        },
        async () => {
          await page.getByTestId("page-dialog-cancel").click();
          await escape();
        },
        "[data-testid=page-dialog]",
      );
      await dialogCheck(
        "replace-notes",
        () => page.getByTestId("import-input").setInputFiles(midiPath),
        () => page.getByTestId("replace-cancel").click(),
        "[data-testid=replace-notes-dialog]",
      );
      // The save-changes question about a project saved under a long name (83 CJK letters, 253
      // bytes with its extension) shows whole: the name wraps inside the dialog, the closing quote
      // and the "?" in it too.
      const longName = "\u66f2".repeat(82) + String.fromCodePoint(0x4e00 + longNames++);
      await dialogCheck(
        "save-changes-long-name",
        async () => {
          await page.keyboard.press("Control+s");
          await page.getByTestId("page-dialog-name").fill(longName);
          await page.getByTestId("page-dialog-ok").click();
          await page.waitForFunction((t) => document.querySelector("[data-testid=status]")?.textContent === t, `Project saved as ${longName}.lvx`, { timeout: SHOWN_MS });
          await page.evaluate(() => window.__CW_SET_MELODY__(window.__CW_GET_TEST_STATE__().melodyNotes.slice(1)));
          await fileMenu("Start Fresh");
        },
        () => page.getByTestId("save-changes-cancel").click(),
        "[data-testid=save-changes-dialog]",
        async () => {
          const question = await page.evaluate(() => {
            const title = document.querySelector("#save-changes-title");
            const frame = title.closest("[role=dialog]").getBoundingClientRect();
            const range = document.createRange();
            range.selectNodeContents(title);
            const out = [...range.getClientRects()].filter((r) => r.width > 0 && (r.left < frame.left - 0.5 || r.right > frame.right + 0.5 || r.bottom > frame.bottom + 0.5));
            return { text: title.textContent, outside: out.length };
          });
          check(
            question.text === `Do you want to save changes to “${longName}”?` && question.outside === 0,
            `${tag}: the save-changes question with a name of 83 CJK letters shows whole inside the dialog (${question.outside} pieces outside; ${question.text.slice(-6)})`,
          );
        },
      );
      await dialogCheck("welcome-gate", () => helpMenu("help-menu-tutorial"), () => page.getByTestId("welcome-start").click(), "[data-testid=welcome-gate]");
      await page.locator(".driver-popover.cw-tutorial").waitFor({ timeout: 30000 });
      await dialogCheck("tour-card", async () => {}, () => page.keyboard.press("Escape"), ".driver-popover.cw-tutorial");

      check(errors.length === 0, `${tag}: no page errors (${errors.join(" | ").slice(0, 300)})`);
      await context.close();
    }
  }
} catch (error) {
  check(false, `the run failed: ${error.stack ?? error}`);
} finally {
  if (browser) await browser.close();
  child.kill("SIGTERM");
}
console.log(`screenshots in ${outDir}`);
finish();

// The status line after an export, in Chromium with its scroll bars shown against the real back
// end: a carol imported under its long title goes out as sheet music, and at 560 to 1920 CSS px
// wide, at 90, 100 and 150 % text and in the desktop window of 1024×768 (its page laid out at
// 1024×768 divided by the text size), the whole status, its folder included, can be read: on
// the line, or, where the line cuts it off, whole in the tooltip bubble over the status, and
// whole to a screen reader. The status stays inside the header, clear of its controls. Screenshots of the header go
// to OUTDIR.
// Usage: node status.browser.mjs BRIDGE OUTDIR
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { checker, exportOutcome, launchChromium, openReachPage, reachContext, scratchFolder, settled, SHOWN_MS, startBridge } from "./harness.mjs";
import { carol, tuneMidi } from "../support/tunes.mjs";

const [bridgeBinary, outDir] = process.argv.slice(2);
const { check, finish } = checker();
mkdirSync(outDir, { recursive: true });
const home = scratchFolder("lumivox-status-");
mkdirSync(join(home, "Downloads"));
const { child, address } = await startBridge(bridgeBinary, { HOME: home, XDG_CONFIG_HOME: join(home, ".config"), XDG_DOWNLOAD_DIR: join(home, "Downloads") });

const carolFile = join(scratchFolder("lumivox-status-tune-"), "carol.mid");
writeFileSync(carolFile, tuneMidi(carol));

// Exports the sheet music in `format` and answers the status it leaves.
async function exportScore(page, format) {
  const before = await page.getByTestId("status").textContent();
  await page.getByTestId("export-midi").click();
  await page.getByTestId("export-dialog").waitFor({ timeout: SHOWN_MS });
  await page.getByTestId("export-kind-score").click();
  await page.getByTestId(`export-format-${format}`).click();
  await page.getByTestId("export-submit").click();
  await exportOutcome(page, before);
  await page.getByTestId("export-dialog").waitFor({ state: "detached", timeout: SHOWN_MS });
  await settled(page);
}

// In the page: how the status shows its text, and what it covers or leaves in the header.
function statusLook() {
  const el = document.querySelector("[data-testid=status]");
  const r = el.getBoundingClientRect();
  const header = document.querySelector(".app-header").getBoundingClientRect();
  const overlaps = [...document.querySelectorAll(".app-header button")]
    .filter((b) => b.offsetParent && !el.contains(b))
    .filter((b) => {
      const o = b.getBoundingClientRect();
      return o.width > 0 && o.left < r.right - 0.5 && o.right > r.left + 0.5 && o.top < r.bottom - 0.5 && o.bottom > r.top + 0.5;
    })
    .map((b) => b.getAttribute("aria-label") || b.textContent.trim());
  return {
    text: el.textContent,
    tooltip: el.getAttribute("data-tooltip"),
    title: el.getAttribute("title"),
    clipped: el.scrollHeight > el.clientHeight + 1 || el.scrollWidth > el.clientWidth + 1,
    lines: Math.round(r.height / parseFloat(getComputedStyle(el).lineHeight)),
    inHeader: r.left >= header.left && r.right <= header.right && r.top >= header.top && r.bottom <= header.bottom,
    headerHeight: Math.round(header.height),
    overlaps,
    width: r.width,
    box: `${Math.round(r.width)}×${Math.round(r.height)}`,
  };
}

// Besides the usual widths, those just above where the header lets its logo and Import MIDI's name
// go, at each text size: there the status has the least room.
const LOOKS = [
  [100, [560, 720, 768, 1024, 1280, 1920]],
  [90, [560, 720, 1024]],
  [125, [800, 1000]],
  [150, [560, 800, 880, 1000, 1024]],
];

let browser;
try {
  browser = await launchChromium({ scrollbars: true });
  for (const [size, widths] of LOOKS) {
    const context = await reachContext(browser, size, { width: 1280, height: 720 }, { animations: false });
    const { page, errors } = await openReachPage(context, address);
    await page.getByTestId("import-input").setInputFiles(carolFile);
    await page.waitForFunction((n) => window.__CW_GET_TEST_STATE__?.().melodyNotes.length === n, carol.notes.length, { timeout: SHOWN_MS });
    const window = { width: Math.round(1024 / (size / 100)), height: Math.round(768 / (size / 100)) };
    const bad = [];
    for (const viewport of [...widths.map((width) => ({ width, height: 720 })), window]) {
      await page.setViewportSize(viewport);
      await settled(page);
      const where = viewport === window ? `the 1024×768 window (${viewport.width}×${viewport.height})` : `${viewport.width} px`;
      // The PDF, as the report that found it cut; MusicXML elsewhere, which comes out sooner.
      const format = viewport.width === 1024 && size === 100 ? "pdf" : "musicxml";
      await exportScore(page, format);
      const look = await page.evaluate(statusLook);
      await page.screenshot({ path: join(outDir, `${size}-${viewport.width}x${viewport.height}-status.png`), clip: { x: 0, y: 0, width: viewport.width, height: 120 } });
      const whole = /^Exported sheet music \((PDF|MusicXML)\): .+ · 1 voice · in \S.*$/.test(look.text);
      // Cut off, the whole text shows in the bubble under the pointer.
      let bubble = null;
      if (look.clipped && look.tooltip === look.text) {
        await page.getByTestId("status").hover();
        bubble = await page.getByTestId("tooltip-bubble").textContent({ timeout: SHOWN_MS }).catch(() => null);
        await page.mouse.move(0, 0);
      }
      const readable = (!look.clipped || bubble === look.text) && look.title === null;
      // A box too narrow for a few words cannot be read, nor its tooltip found under the pointer.
      if (!whole || !readable || look.width < 70 || !look.inHeader || look.overlaps.length || look.lines > 2 || look.headerHeight !== 60) {
        bad.push(`${size}% ${where}: ${JSON.stringify(look)}`);
      }
      console.log(`note ${size}% ${where}: ${look.box}, ${look.clipped ? "cut, whole in its tooltip" : "whole on the line"}`);
    }
    check(bad.length === 0, `${size}%: after an export the whole status, its folder included, is on the line or in the bubble over it, and the header keeps its layout (${bad.join("; ")})`);
    check(errors.length === 0, `${size}%: no page errors (${errors.join(" | ").slice(0, 200)})`);
    await context.close();
  }
} catch (error) {
  check(false, `the run ended early: ${error.stack ?? error}`);
} finally {
  await browser?.close();
  child.kill("SIGTERM");
}
await finish();

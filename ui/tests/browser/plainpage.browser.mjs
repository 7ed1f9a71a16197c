// The page as a plain browser shows it, with no back end (Vite's server): a project opened through
// the browser's own picker, its MIDI exported into a folder chosen with Browse... in each layout
// and read back, the score's voice legend with colour by voice and gone without it, and the
// workspace's icons (the empty grid's, the track chips', the export dialog's folder), at 1024 and
// 1920 wide in both looks with scroll bars shown. The browser's pickers answer with a file of the
// test's and a folder of the page's own storage. Screenshots to OUTDIR.
// Usage: node plainpage.browser.mjs [OUTDIR]
import { mkdirSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import tonejsMidi from "@tonejs/midi";
import { checker, launchChromium, openReachPage, PAGE_START_MS, settled, SHOWN_MS } from "./harness.mjs";
import { startHarness } from "./vite-harness.mjs";
import { waltz } from "../support/tunes.mjs";

const [shotsArg] = process.argv.slice(2);
const shotsDir = shotsArg ?? join(tmpdir(), "lumivox-screenshots", "plainpage");
mkdirSync(shotsDir, { recursive: true });
const { check, finish } = checker();

// The waltz (3/4, a pickup, notes held over the bar line, rests) and a harmony a sixth below it.
const track = (id, type, name, notes, instrument) => ({ id, type, name, notes, muted: false, solo: false, visible: true, instrument });
const harmony = waltz.notes.map((n) => ({ ...n, pitch: n.pitch - 9 }));
const project = {
  version: "1.0.0", fileType: "lumivox-project", name: "Clementine", createdAt: "2025-01-01T00:00:00.000Z", savedAt: "2025-01-01T00:00:00.000Z",
  project: { tempo: waltz.tempo, timeSignature: waltz.meter, key: "D", scale: "major", tracks: [track("melody", "melody", "Melody", waltz.notes, "flute"), track("h1", "harmony", "Harmony 1", harmony, "violin")] },
  harmonySettings: { preset: "simple-harmony-6ths", resultHandling: "replace", voices: 1, placement: "below" },
  generationConfig: {},
  appState: { scaleLockEnabled: false, keySource: "auto", lastDetectedFingerprint: "", keyConfidence: null, selectedInstrument: "flute" },
};

const harness = await startHarness();
const appUrl = `${harness.url.replace(/tests\/browser\/harness\/$/, "")}index.html`;
let browser;
try {
  browser = await launchChromium({ scrollbars: true });
  for (const theme of ["dark", "light"]) {
    for (const [width, height] of [[1024, 768], [1920, 1080]]) await lookAndExport(theme, width, height, theme === "dark" && width === 1024);
  }
} catch (error) {
  check(false, `the run failed: ${error.stack ?? error}`);
} finally {
  await browser?.close();
  await harness.close();
}
await finish();

async function lookAndExport(theme, width, height, exports) {
  const tag = `${theme} ${width}`;
  const shot = (name) => page.screenshot({ path: join(shotsDir, `${theme}-${width}-${name}.png`) });
  const context = await browser.newContext({ viewport: { width, height } });
  await context.addInitScript(([look, file]) => {
    window.__CW_TEST__ = true;
    if (!sessionStorage.getItem("look-stored")) {
      localStorage.setItem("lumivox-settings", JSON.stringify({ state: { theme: look }, version: 1 }));
      sessionStorage.setItem("look-stored", "1");
    }
    // The browser's pickers: the project file, and a folder in the page's own storage.
    window.showOpenFilePicker = async () => [{ getFile: async () => new File([file], "Clementine.lvx") }];
    window.showDirectoryPicker = async () => (await navigator.storage.getDirectory()).getDirectoryHandle("Exports", { create: true });
  }, [theme, JSON.stringify(project)]);
  const { page, errors } = await openReachPage(context, appUrl);
  await settled(page);
  const status = () => page.getByTestId("status").textContent().then((t) => t ?? "");

  // The empty grid's music note, and the melody chip's instrument in its colour.
  const emptyIcon = await page.locator(".prv-empty-state svg").boundingBox();
  check(!!emptyIcon && emptyIcon.width >= 20, `${tag}: the empty grid shows its music-note icon (${JSON.stringify(emptyIcon)})`);
  await shot("empty-grid");

  await page.getByTestId("file-menu-button").click();
  await page.getByTestId("menu-open").click();
  await page.waitForFunction(() => (document.querySelector("[data-testid=status]")?.textContent ?? "").startsWith("Loaded"), null, { timeout: SHOWN_MS });
  await settled(page);
  // Each chip shown (at 1024 the harmony's waits in the overflow menu) has its instrument's icon,
  // 16 pixels, in its track's note colour, and its whole name beside it.
  const icons = await page.evaluate(() =>
    [...document.querySelectorAll(".ts-track-btn")].map((chip) => {
      const id = chip.dataset.trackId;
      const icon = chip.querySelector(`[data-testid=track-chip-icon-${id}]`);
      const name = chip.querySelector(".ts-track-name");
      if (!icon) return { id };
      const r = icon.getBoundingClientRect();
      const probe = document.createElement("span");
      probe.style.color = `var(--track-color-${id === "melody" ? "melody" : "harmony-1"}-fill)`;
      document.body.appendChild(probe);
      const want = getComputedStyle(probe).color;
      probe.remove();
      const whole = name.scrollWidth <= name.clientWidth;
      return { id, size: `${r.width}x${r.height}`, fill: getComputedStyle(icon).backgroundColor === want, mask: getComputedStyle(icon).maskImage.startsWith("url("), whole };
    }),
  );
  check(icons.length >= 1 && icons.every((i) => i.size === "16x16" && i.fill && i.mask && i.whole), `${tag}: each track chip shows its instrument's icon, 16 pixels in its track's colour, beside its whole name (${JSON.stringify(icons)})`);
  await page.locator(".track-strip").screenshot({ path: join(shotsDir, `${theme}-${width}-track-chips.png`) });

  // The export dialog: the folder icon dimmed until Browse... picks a folder, then in the success colour.
  await page.getByTestId("export-midi").click();
  await page.getByTestId("export-dialog").waitFor();
  const iconColour = () =>
    page.evaluate(() => {
      const icon = document.querySelector("[data-testid=export-location-icon]");
      const probe = document.createElement("span");
      probe.style.color = "var(--theme-success)";
      document.body.appendChild(probe);
      const success = getComputedStyle(probe).color;
      probe.remove();
      return { success: getComputedStyle(icon).color === success, opacity: getComputedStyle(icon).opacity };
    });
  const before = await iconColour();
  await settled(page);
  await shot("export-dialog");
  await page.getByTestId("export-browse").click();
  await page.getByTestId("export-location").filter({ hasText: "Exports" }).waitFor({ timeout: SHOWN_MS });
  const after = await iconColour();
  check(!before.success && before.opacity !== "1" && after.success && after.opacity === "1", `${tag}: the folder icon is dimmed, then in the success colour once a folder is chosen (${JSON.stringify([before, after])})`);
  await settled(page);
  await shot("export-dialog-folder");
  await page.getByTestId("export-cancel").click();

  if (exports) await exportEachLayout(page, status, tag);

  // The score: no legend, then with colour by voice a dot and a name per voice, then none again.
  await page.getByTestId("view-toggle").click();
  await page.locator("[data-testid=notation-score] svg [data-lv-ref]").first().waitFor({ timeout: PAGE_START_MS });
  await settled(page);
  const legend = () =>
    page.evaluate(() =>
      [...document.querySelectorAll("[data-testid=notation-legend] li")].map((li) => {
        const dot = li.querySelector(".nv-legend-dot");
        const note = document.querySelector(`[data-lv-ref^="${li.dataset.trackId} "]`);
        // The dot takes the colour the voice's notes take.
        return [li.textContent, getComputedStyle(dot).backgroundColor === getComputedStyle(note).fill, dot.getBoundingClientRect().width > 0];
      }),
    );
  const without = await legend();
  const pressed = () => page.getByTestId("color-voices").getAttribute("aria-pressed");
  // The menu command a native View menu sends; the score's own button does the same.
  const colourVoices = () =>
    page.evaluate(async () => {
      const { dispatchMenuCommand } = await import("/src/files/menuCommands.ts");
      const { createMenuActions } = await import("/src/app/menuActions.ts");
      dispatchMenuCommand("lvx:color-voices", createMenuActions({ current: null }, () => {}));
    });
  const off = await pressed();
  // Its tooltip comes in the one bubble, as every control's does.
  await page.getByTestId("color-voices").hover();
  const tip = await page.locator("[data-testid=tooltip-bubble].cw-bubble--ready").textContent({ timeout: SHOWN_MS });
  check(tip === "Color each voice's notes, with a key to the colors", `${tag}: the score's Color by voice says what it does (${tip})`);
  await page.getByTestId("color-voices").click();
  await page.locator("[data-testid=notation-legend]").waitFor({ timeout: SHOWN_MS });
  await settled(page);
  const coloured = await legend();
  check(
    without.length === 0 && off === "false" && (await pressed()) === "true" &&
      JSON.stringify(coloured) === JSON.stringify([["Melody", true, true], ["Harmony 1", true, true]]),
    `${tag}: the score's "Color by voice", pressed, shows the legend of each voice in its notes' colour, none without it (${JSON.stringify([off, without, coloured])})`,
  );
  await page.getByTestId("score-panel").screenshot({ path: join(shotsDir, `${theme}-${width}-score-legend.png`) });
  await colourVoices();
  await page.locator("[data-testid=notation-legend]").waitFor({ state: "detached", timeout: SHOWN_MS });
  check((await pressed()) === "false", `${tag}: and the menu command turns colour by voice off again, the legend with it`);
  check(errors.length === 0, `${tag}: no page errors (${errors.join(" | ").slice(0, 300)})`);
  await context.close();
}

// Exports in each layout into the chosen folder; the files are read back from it.
async function exportEachLayout(page, status, tag) {
  const folderFiles = () =>
    page.evaluate(async () => {
      const dir = await (await navigator.storage.getDirectory()).getDirectoryHandle("Exports", { create: true });
      const out = {};
      for await (const [name, handle] of dir.entries()) out[name] = [...new Uint8Array(await (await handle.getFile()).arrayBuffer())];
      return out;
    });
  const notesOf = (bytes) => {
    const midi = new tonejsMidi.Midi(Uint8Array.from(bytes));
    return { meter: midi.header.timeSignatures[0]?.timeSignature.join("/"), tracks: midi.tracks.filter((t) => t.notes.length).map((t) => t.notes.map((n) => [n.midi, n.ticks / midi.header.ppq, n.durationTicks / midi.header.ppq])) };
  };
  const line = (notes) => notes.map((n) => [n.pitch, n.start, n.duration]);
  const sorted = (notes) => [...notes].sort((a, b) => a[1] - b[1] || a[0] - b[0]);
  const layouts = [
    ["separate-tracks", "Exported separate tracks: Lumivox · 1 file", { "Lumivox.mid": [line(waltz.notes), line(harmony)] }],
    ["combined", "Exported one track: Lumivox 2 · 1 file", { "Lumivox 2.mid": [sorted([...line(waltz.notes), ...line(harmony)])] }],
    ["separate-files", "Exported separate files: Lumivox · 2 files", { "Lumivox-Melody.mid": [line(waltz.notes)], "Lumivox-Harmony-1.mid": [line(harmony)] }],
  ];
  let seen = new Set(Object.keys(await folderFiles()));
  for (const [mode, told, want] of layouts) {
    const said = await status();
    await page.getByTestId("export-midi").click();
    await page.getByTestId("export-dialog").waitFor();
    await page.getByTestId(`export-mode-${mode}`).click();
    await page.getByTestId("export-browse").click();
    await page.getByTestId("export-location").filter({ hasText: "Exports" }).waitFor({ timeout: SHOWN_MS });
    await page.getByTestId("export-submit").click();
    await page.waitForFunction((was) => { const t = document.querySelector("[data-testid=status]")?.textContent ?? ""; return t !== was && t.startsWith("Exported"); }, said, { timeout: SHOWN_MS });
    const files = await folderFiles();
    const added = Object.keys(files).filter((f) => !seen.has(f)).sort();
    seen = new Set(Object.keys(files));
    const read = Object.fromEntries(added.map((f) => [f, notesOf(files[f])]));
    const ok = JSON.stringify(added) === JSON.stringify(Object.keys(want).sort()) &&
      added.every((f) => read[f].meter === "3/4" && JSON.stringify(read[f].tracks.map(sorted)) === JSON.stringify(want[f].map(sorted)));
    check(ok && (await status()) === told, `${tag}: "${mode}" writes into the chosen folder, read back note for note (${await status()}; ${added.join(", ")})`);
  }
  // Sheet music goes into the chosen folder the same way.
  const said = await status();
  await page.getByTestId("export-midi").click();
  await page.getByTestId("export-dialog").waitFor();
  await page.getByTestId("export-kind-score").click();
  await page.getByTestId("export-format-musicxml").click();
  await page.getByTestId("export-browse").click();
  await page.getByTestId("export-location").filter({ hasText: "Exports" }).waitFor({ timeout: SHOWN_MS });
  await page.getByTestId("export-submit").click();
  await page.waitForFunction((was) => { const t = document.querySelector("[data-testid=status]")?.textContent ?? ""; return t !== was && t.startsWith("Exported"); }, said, { timeout: SHOWN_MS });
  const files = await folderFiles();
  const xml = files["Lumivox.musicxml"] ? Buffer.from(files["Lumivox.musicxml"]).toString("utf8") : "";
  check(/^Exported sheet music \(MusicXML\): Lumivox · 2 voices( · \d+ rounded)? · in Exports$/.test(await status()) && xml.includes("<score-partwise"),
    `${tag}: sheet music is written into the chosen folder too (${await status()})`);
  await page.getByTestId("export-midi").click();
  await page.getByTestId("export-kind-midi").click();
  await page.getByTestId("export-cancel").click();
}

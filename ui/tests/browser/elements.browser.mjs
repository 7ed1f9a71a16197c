// Elements of the workspace that show a state or lead somewhere, in Chromium with its scroll bars
// shown against the real back end, in both themes at 1024 and 1920 wide: the Generate button's
// look follows the melody (ready at four notes, easing out as it falls short, working while the
// engine runs) and Clear Harmony's follows the harmony; each settings category carries its icon,
// and the settings dialog's automation hooks (title, close, backdrop, the reset's backdrop) are
// there and do what they stand on, the reset's question opening with the focus on Cancel; the
// chosen count-in looks pressed and Metronome is a switch; the key menu's current key is its
// checked entry, its check mark beside it, and the side panel's menus are opaque.
// Screenshots of the transport and the settings go to OUTDIR.
// Usage: node elements.browser.mjs BRIDGE OUTDIR
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { checker, generateAndWait, launchChromium, openReachPage, reachContext, scratchFolder, settled, SHOWN_MS, startBridge } from "./harness.mjs";
import { tuneMidi, waltz } from "../support/tunes.mjs";

const [bridgeBinary, outDir] = process.argv.slice(2);
const { check, finish } = checker();
mkdirSync(outDir, { recursive: true });
const home = scratchFolder("lumivox-elements-");
const { child, address } = await startBridge(bridgeBinary, { HOME: home, XDG_CONFIG_HOME: join(home, ".config") });
const waltzFile = join(scratchFolder("lumivox-elements-tune-"), "waltz.mid");
writeFileSync(waltzFile, tuneMidi(waltz));

const CATEGORY_ICONS = [
  ["general", "General", "lucide-settings"],
  ["new-projects", "New Projects", "lucide-file-plus"],
  ["harmony", "Harmony", "lucide-music"],
  ["playback", "Playback & Recording", "lucide-play"],
  ["files", "Files", "lucide-folder"],
  ["appearance", "Appearance", "lucide-palette"],
];

// Every class list the Generate button takes from now on, in order.
function watchGenerateLook(page) {
  return page.evaluate(() => {
    const button = document.querySelector("[data-testid=generate]");
    const seen = (window.__generateLooks = [button.className]);
    new MutationObserver(() => seen.at(-1) !== button.className && seen.push(button.className)).observe(button, { attributes: true, attributeFilter: ["class"] });
  });
}
const looks = (page) => page.evaluate(() => window.__generateLooks.map((c) => c.split(" ").filter((x) => x.startsWith("generate-")).join(" ") || "plain"));
const note = (pitch, start) => ({ pitch, start, duration: 1, velocity: 0.8 });
// Clear Harmony's classes, in the transport bar or, where the bar has folded it, in its "…" menu.
async function clearLook(page) {
  const inBar = page.locator("[data-testid=transport-bar] [data-testid=clear-harmony]");
  if (await inBar.count()) return inBar.getAttribute("class");
  await page.getByRole("button", { name: "More controls" }).click();
  const look = await page.locator(".ts-overflow-popover [data-testid=clear-harmony]").getAttribute("class", { timeout: SHOWN_MS });
  await page.keyboard.press("Escape");
  await page.locator(".ts-overflow-popover").waitFor({ state: "detached", timeout: SHOWN_MS });
  return look;
}

let browser;
try {
  browser = await launchChromium({ scrollbars: true });
  for (const theme of ["dark", "light"]) {
    for (const width of [1024, 1920]) {
      const tag = `${theme} ${width}`;
      const context = await reachContext(browser, 100, { width, height: width === 1024 ? 768 : 1080 }, { theme });
      const { page, errors } = await openReachPage(context, address);

      // The Generate button's look, the melody grown to four notes and cut back to three.
      await watchGenerateLook(page);
      await page.evaluate((notes) => window.__CW_SET_MELODY__(notes), [note(60, 0), note(62, 1), note(64, 2)]);
      await page.evaluate((notes) => window.__CW_SET_MELODY__(notes), [note(60, 0), note(62, 1), note(64, 2), note(65, 3)]);
      await page.waitForFunction(() => document.querySelector("[data-testid=generate]").classList.contains("generate-ready"), null, { timeout: SHOWN_MS });
      await page.evaluate((notes) => window.__CW_SET_MELODY__(notes), [note(60, 0), note(62, 1), note(64, 2)]);
      await page.waitForFunction(() => document.querySelector("[data-testid=generate]").className === "gp-generate", null, { timeout: SHOWN_MS });
      const shortened = await looks(page);
      check(JSON.stringify(shortened) === JSON.stringify(["plain", "generate-ready", "generate-exiting", "plain"]), `${tag}: Generate lights up at four notes and eases out at three (${shortened.join(" → ")})`);

      // A real tune, generated: working while the engine runs, then ready; Clear Harmony armed.
      await page.evaluate(() => window.__CW_SET_MELODY__([]));
      await page.getByTestId("import-input").setInputFiles(waltzFile);
      await page.waitForFunction((n) => window.__CW_GET_TEST_STATE__?.().melodyNotes.length === n, waltz.notes.length, { timeout: SHOWN_MS });
      const clearBefore = await clearLook(page);
      await watchGenerateLook(page);
      await generateAndWait(page);
      await settled(page);
      const generating = await looks(page);
      const clearAfter = await clearLook(page);
      check(
        generating.includes("generate-ready generate-working") && generating.at(-1) === "generate-ready",
        `${tag}: Generate shows it works while the engine runs, then ready again (${generating.join(" → ")})`,
      );
      check(!clearBefore.includes("clear-ready") && clearAfter.includes("clear-ready"), `${tag}: Clear Harmony is armed once there is harmony ("${clearBefore}" → "${clearAfter}")`);
      await page.locator(".transport-bar").screenshot({ path: join(outDir, `transport-${theme}-${width}.png`) });

      // The count-in chosen in the record options looks pressed; the others do not.
      await page.getByRole("button", { name: "Record options" }).first().click();
      await page.locator(".ts-record-options").waitFor({ timeout: SHOWN_MS });
      const countIn = await page.evaluate(() =>
        [...document.querySelectorAll(".ts-record-options .ts-record-row:first-child button")].map((b) => ({ pressed: b.getAttribute("aria-pressed"), bg: getComputedStyle(b).backgroundColor })),
      );
      const pressedBg = countIn.filter((b) => b.pressed === "true").map((b) => b.bg);
      check(pressedBg.length === 1 && countIn.filter((b) => b.pressed !== "true").every((b) => b.bg !== pressedBg[0]), `${tag}: the chosen count-in looks pressed (${JSON.stringify(countIn)})`);
      await page.locator(".ts-record-options").screenshot({ path: join(outDir, `record-options-${theme}-${width}.png`) });

      // Metronome is a switch: a track whose thumb stands right and takes the accent when on, turned
      // by a click on its row's words and by Space, each turn stored as the setting.
      const metronome = page.getByRole("switch", { name: "Metronome" });
      const switchLook = () =>
        metronome.evaluate((el) => {
          const s = getComputedStyle(el);
          const thumb = getComputedStyle(el, "::before");
          const r = el.getBoundingClientRect();
          const stored = JSON.parse(localStorage.getItem("lumivox-settings") ?? "{}").state?.recordMetronome;
          return { on: el.checked, stored, size: `${r.width}x${r.height}`, appearance: s.appearance, bg: s.backgroundColor, thumb: `${thumb.width} ${thumb.transform}` };
        });
      const turns = [await switchLook()];
      await page.locator(".ts-record-options").getByText("Metronome", { exact: true }).click();
      await settled(page);
      turns.push(await switchLook());
      await metronome.focus();
      await page.keyboard.press("Space");
      await settled(page);
      const playing = await page.getByTestId("transport-play").getAttribute("aria-label");
      turns.push(await switchLook());
      const [on, off, back] = turns;
      check(
        on.on && on.appearance === "none" && on.size === "34x18" && on.thumb.startsWith("12px") &&
          !off.on && off.stored === false && off.bg !== on.bg && off.thumb !== on.thumb &&
          back.on && back.stored === true && back.bg === on.bg && back.thumb === on.thumb && playing === "Play",
        `${tag}: Metronome is a switch that the row's words and Space turn (Space starting no playback), each turn stored (${turns.map((t) => JSON.stringify(t)).join(" → ")}; ${playing})`,
      );
      await page.keyboard.press("Escape");

      // The key menu: the current key is its one checked entry, and its check mark stands on its
      // name's line.
      await page.getByTestId("key-display").click();
      await page.getByTestId("key-menu").waitFor({ timeout: SHOWN_MS });
      const checkMark = await page.evaluate(() => {
        const checked = document.querySelectorAll("[data-testid=key-menu] [aria-checked=true]");
        const mark = [...(checked[0]?.children ?? [])].find((s) => s.textContent === "✓");
        const name = mark?.parentElement.firstElementChild;
        const shown = document.querySelector("[data-testid=key-display] .gp-key-name")?.textContent;
        return checked.length === 1 && checked[0].getAttribute("role") === "menuitemradio" && !!mark && name.textContent.replace(/^★ /, "").startsWith(shown) &&
          Math.abs(mark.getBoundingClientRect().top - name.getBoundingClientRect().top) < 2;
      });
      check(checkMark === true, `${tag}: the current key is the key menu's one checked entry, its check mark beside its name`);
      await page.getByTestId("key-menu").screenshot({ path: join(outDir, `key-menu-${theme}-${width}.png`) });
      await page.keyboard.press("Escape");

      // The side panel's menus and pop-overs stand on the opaque overlay surface: nothing behind them
      // shows through their text.
      const surfaces = [];
      for (const [name, open, root] of [
        ["key menu", () => page.getByTestId("key-display").click(), "[data-testid=key-menu]"],
        ["scale list", () => page.getByTestId("scale-select").click(), ".gp-menu[role=listbox]"],
        ["style picker", () => page.getByTestId("preset-button").click(), "[data-testid=preset-picker]"],
        ["recent rolls", () => page.getByTestId("dice").click({ button: "right" }), "[data-testid=recent-rolls]"],
      ]) {
        await open();
        await page.locator(root).waitFor({ timeout: SHOWN_MS });
        const look = await page.locator(root).evaluate((el) => {
          const probe = document.body.appendChild(document.createElement("div"));
          probe.style.background = "var(--overlay-surface)";
          const surface = getComputedStyle(probe).backgroundColor;
          probe.remove();
          return { bg: getComputedStyle(el).backgroundColor, surface };
        });
        surfaces.push({ name, ok: look.bg === look.surface && !look.bg.startsWith("rgba"), bg: look.bg });
        await page.keyboard.press("Escape");
        await page.locator(root).waitFor({ state: "detached", timeout: SHOWN_MS });
      }
      check(surfaces.every((s) => s.ok), `${tag}: the key menu, the scale list, the style picker and the recent rolls stand on the opaque overlay surface (${surfaces.map((s) => `${s.name} ${s.bg}`).join(", ")})`);

      // The settings dialog: an icon per category, and its hooks.
      await page.keyboard.press("Control+,");
      await page.getByTestId("settings-dialog").waitFor({ timeout: SHOWN_MS });
      const icons = await page.evaluate(
        (rows) =>
          rows.map(([id, label, icon]) => {
            const b = document.querySelector(`[data-testid=settings-category-${id}]`);
            const svg = b?.querySelector("svg");
            const r = svg?.getBoundingClientRect();
            return { id, ok: !!svg && svg.classList.contains(icon) && svg.getAttribute("aria-hidden") === "true" && r.width >= 12 && b.textContent.trim() === label && b.getAttribute("aria-label") === null };
          }),
        CATEGORY_ICONS,
      );
      check(icons.every((i) => i.ok), `${tag}: each settings category shows its icon beside its name (${icons.filter((i) => !i.ok).map((i) => i.id).join(", ") || "all six"})`);
      await page.getByTestId("settings-category-appearance").click();
      await settled(page);
      await page.getByTestId("settings-dialog").screenshot({ path: join(outDir, `settings-${theme}-${width}.png`) });
      const title = await page.getByTestId("settings-title").textContent();
      // The reset's question gives the focus to Cancel: Enter answers it, the settings stay as they
      // were and the focus goes back to Reset to Defaults.
      await page.getByTestId("settings-reset-defaults").click();
      await page.getByTestId("settings-reset-overlay").waitFor({ timeout: SHOWN_MS });
      const onCancel = await page
        .waitForFunction(() => document.activeElement?.dataset.testid === "settings-reset-cancel", null, { timeout: SHOWN_MS })
        .then(() => true, () => false);
      const storedBefore = await page.evaluate(() => localStorage.getItem("lumivox-settings"));
      await page.keyboard.press("Enter");
      await page.getByTestId("settings-reset-dialog").waitFor({ state: "detached", timeout: SHOWN_MS });
      const answered = await page.evaluate((before) => ({
        kept: localStorage.getItem("lumivox-settings") === before,
        settings: !!document.querySelector("[data-testid=settings-dialog]"),
        focus: document.activeElement?.dataset.testid ?? null,
      }), storedBefore);
      check(onCancel && answered.kept && answered.settings && answered.focus === "settings-reset-defaults", `${tag}: the reset question opens with the focus on Cancel, and Enter cancels it (${JSON.stringify({ onCancel, ...answered })})`);
      await page.getByTestId("settings-reset-defaults").click();
      await page.getByTestId("settings-reset-overlay").waitFor({ timeout: SHOWN_MS });
      // The reset's backdrop closes the reset alone; the settings' backdrop and close button close the settings.
      await page.getByTestId("settings-reset-overlay").click({ position: { x: 5, y: 5 } });
      await page.getByTestId("settings-reset-dialog").waitFor({ state: "detached", timeout: SHOWN_MS });
      const settingsKept = await page.getByTestId("settings-dialog").isVisible();
      await page.getByTestId("settings-overlay").click({ position: { x: 5, y: 5 } });
      await page.getByTestId("settings-dialog").waitFor({ state: "detached", timeout: SHOWN_MS });
      await page.keyboard.press("Control+,");
      await page.getByTestId("settings-close").click();
      await page.getByTestId("settings-dialog").waitFor({ state: "detached", timeout: SHOWN_MS });
      check(title === "Settings" && settingsKept, `${tag}: the settings' title, close button, backdrop and the reset's backdrop carry their hooks and close what they stand on (title "${title}")`);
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
finish();

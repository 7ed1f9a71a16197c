// A dialog opened by its shortcut while a pop-over or a menu is open, in Chromium with its scroll
// bars shown against the real back end: with a harmonised waltz, a loop range dragged on the
// ruler and every note selected, each kind of pop-over and menu of the workspace is opened, then
// Settings, the shortcuts or the Help Center by its key. The dialog stands above the pop-over's
// layer and the pop-over closes as it opens; one Escape closes the dialog alone, and the loop
// range and the selection (in the score, the selection and note input) stay. Two dialogs opened
// over a pop-over close one Escape each, the upper first; the tour's card stays under a dialog
// and ends at the Escape after it. With each dialog of the page open, in both looks, no key of
// the workspace acts behind it (G generates nothing, Space plays nothing, Ctrl+Z undoes nothing,
// Delete deletes nothing, no file is saved or opened) and the dialog keeps the focus.
// Screenshots of each dialog over its pop-over, and of each dialog the keys were pressed at, go
// to OUTDIR.
// Usage: node dialogs.browser.mjs BRIDGE OUTDIR
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { checker, launchChromium, recordCommands, scratchFolder, setLook, settled, SHOWN_MS, startBridge } from "./harness.mjs";
import { held, holdInPianoRoll, holdInScore, holdView, openOverWaltz, showScore, tourOverSelection, waltz } from "./workspace.mjs";

const [bridgeBinary, outDir] = process.argv.slice(2);
const { check, finish } = checker();
mkdirSync(outDir, { recursive: true });
const { child, address } = await startBridge(bridgeBinary, { HOME: scratchFolder("lumivox-dialogs-") });

const click = (selector, options) => (page) => page.locator(selector).first().click(options);
const shown = (page, selector) => page.locator(selector).first().waitFor({ timeout: SHOWN_MS });

// A right-click in the middle of a note of the waltz, found from where the piano roll says its rows
// and beats lie.
const onNote = ({ pitch, start, duration }) => async (page) => {
  const grid = page.getByTestId("piano-roll-grid");
  const box = await grid.boundingBox();
  const v = await grid.evaluate((c) => ({ ...c.dataset }));
  const x = box.x + (start + duration / 2) * Number(v.pixelsPerBeat) - Number(v.scrollLeft);
  const y = box.y + (108 - pitch + 0.5) * Number(v.rowHeight) - Number(v.scrollTop);
  await page.mouse.click(x, y, { button: "right" });
};

// A right-click on the ruler's top band, inside the loop range holdInPianoRoll drags there.
const onLoop = async (page) => {
  const ruler = await page.getByTestId("piano-roll-ruler").boundingBox();
  await page.mouse.click(ruler.x + 140, ruler.y + 8, { button: "right" });
};

// Each kind of pop-over and menu: how a user opens it, what shows while it is open, the view it
// is in.
const POPOVERS = [
  { name: "the meter list", open: click(".ts-meter > button"), root: ".ts-meter-list" },
  { name: "the record options", open: click("[aria-label='Record options']:not(.ts-overflow-popover *)"), root: ".ts-record-options" },
  {
    name: "the MIDI input list in the record options",
    open: async (page) => {
      await click("[aria-label='Record options']:not(.ts-overflow-popover *)")(page);
      await click("[data-testid=midi-input-select]")(page);
    },
    root: ".themed-select-list",
  },
  { name: "the bar's overflow", open: click("[aria-label='More controls']"), root: ".ts-overflow-popover" },
  { name: "the track menu", open: click("[data-testid=track-chip-melody]", { button: "right" }), root: ".prv-context-menu" },
  { name: "the note menu", open: onNote(waltz[3]), root: "[role=menu][aria-label='Note actions']" },
  { name: "the loop range's menu", open: onLoop, root: "[role=menu][aria-label='Loop range actions']" },
  { name: "the snap menu", open: click("[aria-label='Select snap value']"), root: ".ts-snap-popover" },
  { name: "the instrument picker", open: click("[aria-label='Select instrument']"), root: ".instrument-picker-menu" },
  { name: "the style picker", open: click("[data-testid=preset-button]"), root: "[data-testid=preset-picker]" },
  { name: "the key menu", open: click("button[data-testid=key-display]"), root: "[data-testid=key-menu]", when: "button[data-testid=key-display]" },
  { name: "the key picker", open: click("[data-testid=change-key]"), root: "[data-testid=circle-of-fifths]", when: "[data-testid=change-key]" },
  { name: "the scale list", open: click("[data-testid=scale-select]"), root: ".gp-menu[role=listbox]", when: "[data-testid=scale-select]" },
  { name: "the recent rolls", open: click("[data-testid=dice]", { button: "right" }), root: "[data-testid=recent-rolls]" },
  { name: "the File menu", open: click("[data-testid=file-menu-button]"), root: "[data-testid=file-menu]" },
  {
    name: "Open Recent",
    open: async (page) => {
      await click("[data-testid=file-menu-button]")(page);
      await page.locator("[data-testid=menu-open-recent]").hover();
    },
    root: "[data-testid=recent-menu]",
  },
  { name: "the Help menu", open: click("[data-testid=help-menu-button]"), root: "[data-testid=help-menu]" },
  { name: "the chord alternatives", open: click("[data-testid=chord-readout]"), root: "[data-testid=chord-menu]" },
  { name: "the chord reset menu", open: click("[data-testid=chord-readout]", { button: "right" }), root: "[data-testid=chord-reset-menu]" },
  { name: "the chord alternatives over the score", score: true, open: click("[data-testid=chord-readout]"), root: "[data-testid=chord-menu]" },
  { name: "the chord reset menu over the score", score: true, open: click("[data-testid=chord-readout]", { button: "right" }), root: "[data-testid=chord-reset-menu]" },
  { name: "the meter list over the score", score: true, open: click(".ts-meter > button"), root: ".ts-meter-list" },
];

// The dialogs a key opens, taken in turn.
const DIALOGS = [
  { name: "Settings", key: "Control+,", root: "[data-testid=settings-dialog]" },
  { name: "the shortcuts", key: "Control+/", root: "[data-testid=shortcuts-dialog]" },
  { name: "the Help Center", key: "Control+Shift+?", root: "[data-testid=help-center]" },
  { name: "the shortcuts by ?", key: "?", root: "[data-testid=shortcuts-dialog]" },
];
const ANY_DIALOG = "[role=dialog][aria-modal=true]";

// In the page: the stacking level the element `selector` is drawn at among the page's layers
// (that of its outermost ancestor, or itself, that stacks apart).
function layerOf(selector) {
  let level = 0;
  for (let el = document.querySelector(selector); el && el !== document.documentElement; el = el.parentElement) {
    const z = getComputedStyle(el).zIndex;
    if (z !== "auto") level = Number(z);
  }
  return level;
}

// In the page: what the dialog over the pop-over shows, and what stands where the pop-over stood.
function overPopover([rect, root, dialog]) {
  const hit = document.elementFromPoint(rect.x + rect.width / 2, rect.y + Math.min(rect.height / 2, 12));
  return {
    open: !!document.querySelector(root),
    dialog: !!document.querySelector(dialog),
    dialogs: document.querySelectorAll("[role=dialog][aria-modal=true]").length,
    covered: !!hit?.closest(".modal-shell"),
  };
}

// Every key of the workspace, pressed with the focus on a dialog itself.
const WORKSPACE_KEYS = [
  "g", "Space", "Home", "BracketLeft", "BracketRight", "Enter", "Shift+Slash", "Control+Shift+?", "Control+z", "Control+Shift+z", "Control+y",
  "Control+s", "Control+Shift+s", "Control+o", "Control+Shift+n", "Control+1", "Control+2", "Control+/", "Control+,", "Control+Alt+Period",
  "Delete", "Backspace", "Control+a", "Control+c", "Control+x", "Control+v", "Control+d", "ArrowUp", "ArrowRight", "Shift+ArrowUp", "Alt+ArrowRight",
  "Control+ArrowUp", "t", "b", "Alt+Shift+ArrowRight", "q",
];

// In the page: what a key could change behind a dialog (the notes, the selection, the view, the
// transport, the look, paint mode) and the dialogs open; and whether the focus is in the top one.
function behind() {
  const dialogs = [...document.querySelectorAll("[role=dialog][aria-modal=true]")].filter((d) => !d.closest("[data-closing]"));
  const grid = document.querySelector("[data-testid=piano-roll-grid]");
  return {
    state: JSON.stringify(window.__CW_GET_TEST_STATE__()),
    selected: grid?.dataset.selectedCount ?? null,
    score: !!document.querySelector("[data-testid=score-panel]"),
    play: document.querySelector("[data-testid=transport-play]")?.getAttribute("aria-label"),
    position: document.querySelector("[data-testid=transport-position]")?.textContent,
    tempo: document.querySelector("[data-testid=transport-tempo]")?.textContent,
    light: document.documentElement.classList.contains("light-mode"),
    paint: !!document.querySelector(".ts-paint-chip--on"),
    dialogs: dialogs.map((d) => d.dataset.testid ?? d.closest("[data-testid]")?.dataset.testid ?? "dialog"),
    focusInTop: !!dialogs.at(-1)?.contains(document.activeElement),
  };
}

// Each dialog of the page in turn, opened as a user opens it over the harmonised waltz with
// every note selected: each key of the workspace pressed with the focus on the dialog changes
// nothing behind it, sends no command, opens no picker, and the dialog keeps the focus.
async function keysBehindDialogs(page) {
  const commands = await recordCommands(page);
  let pickers = 0;
  page.on("filechooser", () => pickers++);
  const drop = (name, text) =>
    page.evaluate(([n, t]) => {
      const dt = new DataTransfer();
      dt.items.add(new File([t], n, { type: "application/json" }));
      window.dispatchEvent(new DragEvent("dragenter", { dataTransfer: dt, bubbles: true }));
      window.dispatchEvent(new DragEvent("drop", { dataTransfer: dt, bubbles: true, cancelable: true }));
    }, [name, text]);
  const jig = JSON.stringify({ tempo: 90, timeSignature: [6, 8], notes: [71, 74, 72, 71].map((pitch, i) => ({ pitch, start: i * 0.5, duration: 0.5 })) });
  const DIALOG_OPENERS = [
    { name: "Settings", root: "settings-dialog", open: () => page.keyboard.press("Control+,") },
    {
      name: "the reset question over Settings",
      root: "settings-reset-dialog",
      open: async () => {
        await page.keyboard.press("Control+,");
        await page.getByTestId("settings-reset-defaults").click();
      },
    },
    { name: "the shortcuts", root: "shortcuts-dialog", open: () => page.keyboard.press("Control+/") },
    { name: "the Help Center", root: "help-center", open: () => page.keyboard.press("Control+Shift+?") },
    { name: "About", root: "about-dialog", open: async () => (await page.getByTestId("file-menu-button").click(), page.getByTestId("menu-about").click()) },
    { name: "Export", root: "export-dialog", open: () => page.getByTestId("export-midi").click() },
    { name: "\"Replace the notes on the grid?\" after a drop", root: "replace-notes-dialog", open: () => drop("jig.json", jig) },
    { name: "the save-changes question", root: "save-changes-dialog", open: () => page.keyboard.press("Control+Shift+n") },
    { name: "the page's save dialog", root: "page-dialog", open: () => page.keyboard.press("Control+s") },
    { name: "the tour's welcome", root: "welcome-gate", open: async () => (await page.getByTestId("help-menu-button").click(), page.getByTestId("help-menu-tutorial").click()) },
  ];
  const SENT = ["plan_generate_full", "audio_play_arrangement", "fs_write_file", "dialog_open", "dialog_save", "fs_read_file"];
  const faults = [];
  for (const look of ["dark", "light"]) {
    await setLook(page, look);
    await showScore(page, false);
    await holdInPianoRoll(page);
    for (const d of DIALOG_OPENERS) {
      try {
        await d.open();
        await shown(page, `[data-testid=${d.root}]`);
        await settled(page);
        await page.locator(`[data-testid=${d.root}]`).evaluate((el) => (el.closest("[role=dialog]") ?? el).focus());
        const before = await page.evaluate(behind);
        const sentBefore = (await Promise.all(SENT.map(commands))).map((c) => c.length);
        const pickersBefore = pickers;
        const moved = [];
        for (const key of WORKSPACE_KEYS) {
          await page.keyboard.press(key);
          const now = await page.evaluate(behind);
          const changed = Object.keys(now).filter((k) => JSON.stringify(now[k]) !== JSON.stringify(before[k]));
          if (changed.length) {
            moved.push(`${key} changed ${changed.join(", ")} (${JSON.stringify(Object.fromEntries(changed.map((k) => [k, now[k]]))).slice(0, 160)})`);
            break;
          }
        }
        await settled(page);
        const sent = (await Promise.all(SENT.map(commands))).map((c, i) => c.length - sentBefore[i]);
        if (sent.some((n) => n > 0)) moved.push(`sent ${SENT.filter((_, i) => sent[i] > 0).join(", ")}`);
        if (pickers !== pickersBefore) moved.push("opened the browser's file picker");
        if (!before.focusInTop) moved.push("the dialog did not hold the focus to begin with");
        if (moved.length) faults.push(`${look}, ${d.name}: ${moved.join("; ")}`);
        if (look === "light") {
          // Ctrl+A left to the dialog is the browser's own select-all: cleared for the picture.
          await page.evaluate(() => document.getSelection()?.removeAllRanges());
          await page.screenshot({ path: join(outDir, `keys-behind-${d.root}.png`) });
        }
      } catch (e) {
        faults.push(`${look}, ${d.name}: ${String(e.message ?? e).split("\n")[0]}`);
      }
      // Each dialog closed by Escape (the tour's welcome skips the tour), the one under it next.
      for (let i = 0; i < 4 && (await page.locator(`${ANY_DIALOG}:not([data-closing] *)`).count()); i++) {
        await page.keyboard.press("Escape");
        await settled(page);
      }
    }
  }
  check(faults.length === 0, `with each dialog open (${DIALOG_OPENERS.length}, in both looks), none of ${WORKSPACE_KEYS.length} workspace keys acts behind it, and the dialog keeps the focus (${faults.join("; ")})`);
}

let browser;
try {
  browser = await launchChromium({ scrollbars: true });
  const { context, page, errors } = await openOverWaltz(browser, address);

  const faults = [];
  let turn = 0;
  for (const inScore of [false, true]) {
    const hold = inScore ? holdInScore : holdInPianoRoll;
    const kept = await holdView(page, inScore, check);
    for (const popover of POPOVERS.filter((p) => !!p.score === inScore)) {
      if (popover.when && !(await page.locator(popover.when).count())) {
        console.log(`note ${popover.name} is not offered`);
        continue;
      }
      const dialog = DIALOGS[turn++ % DIALOGS.length];
      const what = `${dialog.name} over ${popover.name}`;
      try {
        if (JSON.stringify(await held(page)) !== JSON.stringify(kept)) await hold(page);
        await popover.open(page);
        await shown(page, popover.root);
        await settled(page);
        const before = await held(page);
        const rect = await page.locator(popover.root).first().boundingBox();
        const popoverLayer = await page.evaluate(layerOf, popover.root);
        await page.keyboard.press(dialog.key);
        await shown(page, dialog.root);
        await settled(page);
        const over = await page.evaluate(overPopover, [rect, popover.root, dialog.root]);
        const dialogLayer = await page.evaluate(layerOf, `.modal-shell:has(${dialog.root})`);
        await page.screenshot({ path: join(outDir, `${what.replace(/\W+/g, "-")}.png`) });
        await page.keyboard.press("Escape");
        await page.locator(ANY_DIALOG).first().waitFor({ state: "detached", timeout: SHOWN_MS });
        const after = await held(page);
        const left = await page.evaluate((root) => !!document.querySelector(root), popover.root);
        if (!over.dialog || over.open || !over.covered || over.dialogs !== 1) faults.push(`${what}: ${JSON.stringify(over)}`);
        if (!(dialogLayer > popoverLayer)) faults.push(`${what}: the dialog's layer ${dialogLayer} is not above the pop-over's ${popoverLayer}`);
        if (left || JSON.stringify(after) !== JSON.stringify(before)) faults.push(`${what}: after one Escape ${JSON.stringify({ popoverOpen: left, held: after, before })}`);
      } catch (e) {
        faults.push(`${what}: ${String(e.message ?? e).split("\n")[0]}`);
        while (await page.locator(ANY_DIALOG).count()) await page.keyboard.press("Escape");
      }
    }
  }
  check(faults.length === 0, `a dialog opened by its key over each pop-over and menu stands above it, the pop-over closes, and one Escape closes the dialog alone, keeping the loop range, the selection and note input (${faults.join("; ")})`);

  // Two dialogs over a pop-over: Settings, then its reset question over it. Each Escape closes the
  // upper one, then the lower; the piano roll keeps what it holds.
  await showScore(page, false);
  const kept = await holdInPianoRoll(page);
  await click("[data-testid=preset-button]")(page);
  await shown(page, "[data-testid=preset-picker]");
  await page.keyboard.press("Control+,");
  await shown(page, "[data-testid=settings-dialog]");
  await page.getByTestId("settings-reset-defaults").click();
  await shown(page, "[data-testid=settings-reset-dialog]");
  await settled(page);
  await page.screenshot({ path: join(outDir, "the-reset-question-over-settings-over-the-style-picker.png") });
  const open = () => page.evaluate(() => ["preset-picker", "settings-dialog", "settings-reset-dialog"].filter((id) => document.querySelector(`[data-testid=${id}]`)));
  const steps = [await open()];
  for (const _ of [1, 2]) {
    await page.keyboard.press("Escape");
    await settled(page);
    steps.push(await open());
  }
  const stacked = await held(page);
  check(
    JSON.stringify(steps) === JSON.stringify([["settings-dialog", "settings-reset-dialog"], ["settings-dialog"], []]) && JSON.stringify(stacked) === JSON.stringify(kept),
    `two dialogs over the style picker close one Escape each, the upper first, and the loop range and selection stay (${JSON.stringify([steps, stacked])})`,
  );
  // With nothing open, Escape is the piano roll's again: its loop range goes.
  await page.keyboard.press("Escape");
  const cleared = await held(page);
  check(cleared.loop === null && cleared.selected === kept.selected, `with nothing open, Escape clears the loop range again (${JSON.stringify(cleared)})`);

  // The tour's card stays under a dialog: the first Escape closes the dialog, the next ends the
  // tour, and the selection made meanwhile stays.
  const card = await tourOverSelection(page);
  const during = await held(page);
  const cardBox = await card.boundingBox();
  await page.keyboard.press("Control+,");
  await shown(page, "[data-testid=settings-dialog]");
  await settled(page);
  const overCard = await page.evaluate(overPopover, [cardBox, ".driver-popover.cw-tutorial", "[data-testid=settings-dialog]"]);
  await page.screenshot({ path: join(outDir, "settings-over-the-tour.png") });
  await page.keyboard.press("Escape");
  await page.getByTestId("settings-dialog").waitFor({ state: "detached", timeout: SHOWN_MS });
  const tourAfterDialog = await card.count();
  await page.keyboard.press("Escape");
  await card.waitFor({ state: "detached", timeout: SHOWN_MS });
  const ended = await held(page);
  check(
    overCard.open && overCard.covered && tourAfterDialog === 1 && during.selected > 0 && JSON.stringify(ended) === JSON.stringify(during),
    `Settings opens over the tour's card, which stays; Escape closes Settings, the next ends the tour, and the selection stays (${JSON.stringify([overCard, tourAfterDialog, during, ended])})`,
  );
  await keysBehindDialogs(page);
  check(errors.length === 0, `no page errors (${errors.join(" | ").slice(0, 200)})`);
  await context.close();
} catch (error) {
  check(false, `the run ended early: ${error.stack ?? error}`);
} finally {
  await browser?.close();
  child.kill("SIGTERM");
}
await finish();

// The workspace's help, tooltips and hints in Chromium with its scroll bars shown, against the
// real back end: while the back end's sound engine starts (held by the test) the status line says
// "Loading sounds…", and while the piano roll's code loads (held too) its view says "Loading…";
// with contextual help on, every "?" opens its article in the Help Center (the header's, the
// sidebar's, the piano roll toolbar's, Generate's and the Export dialog's link), straight on it;
// Generate, the clear actions and the transport's controls show their tooltips in the bubble, and
// with tooltips off the transport's carry none (Clear Harmony its name); with tooltips off the
// "?" buttons still show their labels, under the pointer and on keyboard focus; the style picker's
// rows, the ruler, the loop brace and a note's resize grip show theirs in the bubble, the rows on
// keyboard focus too; Scale with no key gives its hint, with notes and without; a style with
// shaping still to come says so. Screenshots at 1024 and 1920 wide, in both themes, go
// to OUTDIR.
// Usage: node help-hints.browser.mjs BRIDGE OUTDIR
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { checker, launchChromium, PAGE_START_MS, scratchFolder, settled, SHOWN_MS, startBridge } from "./harness.mjs";

const [bridgeBinary, outDir] = process.argv.slice(2);
const { check, finish } = checker();
mkdirSync(outDir, { recursive: true });
const home = scratchFolder("lumivox-help-");
const { address } = await startBridge(bridgeBinary, { HOME: home, XDG_CONFIG_HOME: join(home, ".config") });

// A pickup, a tie over the bar and a rest, in 3/4: a tune as a user brings one.
const tune = [
  [67, 2, 1], [72, 3, 1.5], [74, 4.5, 0.5], [76, 5, 2], [74, 8, 1], [72, 9, 1], [71, 10, 1], [72, 11, 3],
].map(([pitch, start, duration]) => ({ pitch, start, duration, velocity: 0.8 }));

// Answers a function that lets go of what `route` held, and a promise of its first hold.
function holder() {
  let release;
  const released = new Promise((r) => (release = r));
  let seen;
  const held = new Promise((r) => (seen = r));
  return { release: () => release(), released, held, seen: () => seen() };
}

const statusText = (page) => page.evaluate(() => document.querySelector("[data-testid=status]")?.textContent ?? "");
const bubbleFor = async (page, locator) => {
  await page.mouse.move(0, 0);
  await locator.hover();
  await page.getByTestId("tooltip-bubble").waitFor({ timeout: SHOWN_MS });
  await page.waitForFunction(() => document.querySelector("[data-testid=tooltip-bubble]")?.classList.contains("cw-bubble--ready"), null, { timeout: SHOWN_MS });
  return page.getByTestId("tooltip-bubble").textContent();
};

// The title of the article the Help Center shows, once it is `expected` (or the wait ran out).
async function articleTitle(page, expected) {
  await page
    .waitForFunction((t) => document.querySelector("[data-testid=help-article] h2")?.textContent === t, expected, { timeout: SHOWN_MS })
    .catch(() => {});
  return page.getByTestId("help-article").locator("h2").textContent({ timeout: SHOWN_MS }).catch(() => null);
}

// In the page: every article title the Help Center shows from now on, each frame's as the DOM
// holds it before it is painted.
function watchArticles() {
  const seen = (window.__articlesSeen = []);
  new MutationObserver(() => {
    const title = document.querySelector("[data-testid=help-article] h2")?.textContent;
    if (title !== undefined && seen.at(-1) !== title) seen.push(title);
  }).observe(document.body, { subtree: true, childList: true, characterData: true });
}

// Opens the Help Center through the "?" labelled `label` and answers the article's title once it
// is `expected`, or the titles it showed on the way when it did not open straight on it; closes it.
async function openedArticle(page, label, expected) {
  const button = page.locator(`.contextual-help-button[aria-label="${label}"]`);
  if ((await button.count()) !== 1) return `${await button.count()} buttons`;
  const tip = await button.getAttribute("data-tooltip");
  if (tip !== label) return `tooltip ${JSON.stringify(tip)}`;
  await page.evaluate(() => (window.__articlesSeen.length = 0));
  await button.click();
  const title = await articleTitle(page, expected);
  const seen = await page.evaluate(() => window.__articlesSeen.slice());
  await page.getByRole("button", { name: "Close Help Center" }).click();
  await page.getByTestId("help-article").waitFor({ state: "detached", timeout: SHOWN_MS });
  return seen.length === 1 ? title : `shown in turn: ${JSON.stringify(seen)}`;
}

async function pickStyle(page, id) {
  await page.getByTestId("preset-button").click();
  await page.getByTestId(`preset-${id}`).click();
}

let browser;
try {
  browser = await launchChromium({ scrollbars: true });
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  await context.addInitScript(() => (window.__CW_TEST__ = true));
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));

  // The sound engine's start and the piano roll's code are held until the test lets them go.
  const sounds = holder();
  const roll = holder();
  await page.route("**/invoke", async (route) => {
    if (/"command":"audio_init"/.test(route.request().postData() ?? "")) {
      sounds.seen();
      await sounds.released;
    }
    await route.continue();
  });
  await page.route(/\/assets\/PianoRollSlot-[^/]*\.js$/, async (route) => {
    roll.seen();
    await roll.released;
    await route.continue();
  });
  await page.goto(address);
  await page.getByTestId("generation-panel").waitFor({ timeout: PAGE_START_MS });
  // The automation's own readout is no part of what a musician sees.
  await page.addStyleTag({ content: ".test-harmony-output { display: none !important; }" });
  await roll.held;
  const loadingView = await page.getByTestId("view-loading").textContent({ timeout: SHOWN_MS }).catch(() => null);
  check(loadingView === "Loading…", `the view says "Loading…" while the piano roll's code loads (${JSON.stringify(loadingView)})`);
  roll.release();
  await page.getByTestId("piano-roll-grid").waitFor({ timeout: PAGE_START_MS });
  check((await page.getByTestId("view-loading").count()) === 0, "the piano roll replaces it once loaded");

  await sounds.held;
  const loading = await page
    .waitForFunction(() => document.querySelector("[data-testid=status]")?.textContent === "Loading sounds…", null, { timeout: SHOWN_MS })
    .then(() => true, () => false);
  check(loading, `the status line says "Loading sounds…" while the sounds load (${JSON.stringify(await statusText(page))})`);
  await settled(page);
  await page.locator(".app-header").screenshot({ path: join(outDir, "loading-sounds-header.png") });
  sounds.release();
  const done = await page
    .waitForFunction(() => document.querySelector("[data-testid=status]")?.hidden === true, null, { timeout: SHOWN_MS })
    .then(() => true, () => false);
  check(done, `and stops saying it once they have loaded (${JSON.stringify(await statusText(page))})`);
  await page.unroute("**/invoke");

  // Scale with no key: the hint tells what to do, without notes and then with them.
  const scaleHint = async () => {
    await page.getByRole("button", { name: "Scale-lock enabled" }).click();
    await page.waitForFunction(() => document.querySelector("[data-testid=status]")?.textContent.startsWith("Select a key first"), null, { timeout: SHOWN_MS }).catch(() => {});
    return page.evaluate(() => {
      const el = document.querySelector("[data-testid=status]");
      return { text: el.textContent, hint: el.classList.contains("app-ambient-status--hint") };
    });
  };
  const empty = await scaleHint();
  check(
    empty.hint && empty.text === "Select a key first to enable Scale Lock. Import or record a melody and it will be detected for you.",
    `Scale with no notes and no key gives its hint (${JSON.stringify(empty)})`,
  );
  await page.evaluate((notes) => window.__CW_SET_MELODY__(notes), tune);
  const keyed = await page.evaluate(() => window.__CW_GET_TEST_STATE__().detectedKey);
  const withNotes = await scaleHint();
  check(
    keyed === null && withNotes.hint && withNotes.text === "Select a key first to enable Scale Lock. Set one in the Key panel.",
    `Scale with notes and no key points to the Key panel (key ${keyed}; ${JSON.stringify(withNotes)})`,
  );

  // Tooltips (on by default): Generate and the two clear actions, with harmony to clear.
  await page.getByTestId("generate").click();
  await page.waitForFunction(() => window.__CW_GET_TEST_STATE__().harmonyNotes.length > 0 || !!document.querySelector("[data-testid=error-notice]"), null, { timeout: 120_000 });
  await page.waitForFunction(() => !document.querySelector("[data-testid=generate]")?.hasAttribute("disabled"), null, { timeout: SHOWN_MS });
  for (const [testId, text] of [
    ["generate", "Generate harmony from melody (G)"],
    ["clear-harmony", "Clear all harmony notes"],
    ["clear-all", "Clear the notes, the harmony tracks and the detected key"],
  ]) {
    const shown = await bubbleFor(page, page.getByTestId(testId)).catch((e) => `none (${e.message.split("\n")[0]})`);
    check(shown === text, `${testId} shows the tooltip ${JSON.stringify(text)} (${JSON.stringify(shown)})`);
  }
  await page.mouse.move(0, 0);

  // The transport's tooltips are the same bubble, disabled controls' too; with tooltips off the
  // transport's controls carry none, nor the browser's own.
  await page.setViewportSize({ width: 1600, height: 900 });
  await settled(page);
  const bar = page.getByTestId("transport-bar");
  const transportTips = [
    [page.getByTestId("transport-play"), "Play (Space)"],
    [page.getByTestId("transport-stop"), "Stop playback"],
    [bar.getByRole("button", { name: "Return to Start" }), "Return to start (Home)"],
    [page.getByTestId("transport-record"), "Choose a MIDI input device in record options or Settings"],
    [bar.getByRole("button", { name: "Enable loop playback" }), "Loop playback repeats when reaching the end. Drag the top of the ruler to loop a section"],
    [page.getByTestId("transport-position"), "Click to switch between bars and time"],
    [page.getByTestId("transport-tempo"), "Click to edit, drag up/down to adjust"],
    [bar.getByRole("button", { name: "Tap tempo" }), "Tap in time to set the tempo (T)"],
    [bar.locator(".ts-meter > button"), "Click to change time signature"],
    [bar.getByRole("slider", { name: "Master volume" }), "Master volume. Double-click to reset"],
    // The piano roll's toolbar shows its tooltips in the same bubble.
    [page.getByRole("button", { name: "Paint mode" }), "Paint (B). Click the grid to add a note, or drag to draw its length. Click a note to remove it."],
    [page.getByRole("button", { name: "Fit view to notes" }), "Fit view to notes"],
  ];
  const tipFaults = [];
  for (const [control, text] of transportTips) {
    // A control without the text for the bubble is told at once, not after a wait for a bubble.
    const attached = (await control.getAttribute("data-tooltip")) === text;
    const shown = attached ? await bubbleFor(page, control).catch((e) => `none (${e.message.split("\n")[0]})`) : "no data-tooltip";
    const title = await control.getAttribute("title");
    if (shown !== text || title !== null) tipFaults.push(`${text}: ${JSON.stringify(shown)}, title ${JSON.stringify(title)}`);
  }
  check(tipFaults.length === 0, `each transport control and the piano roll toolbar's show their tooltip in the bubble, the Stop and Record buttons while disabled (${tipFaults.join("; ") || transportTips.length + " controls"})`);
  await page.mouse.move(0, 0);
  await page.getByTestId("help-menu-button").click();
  await page.getByTestId("help-menu-tooltips").click();
  await page.keyboard.press("Escape");
  // Clear Harmony in the bar keeps its name as its tooltip, its "Clear" over "Harmony" or its icon
  // saying less.
  const tipsOff = await bar.evaluate((el) =>
    [...el.querySelectorAll("button, input, [data-tooltip], [title]")]
      .filter((c) => c.hasAttribute("title") || (c.hasAttribute("data-tooltip") && !(c.dataset.testid === "clear-harmony" && c.dataset.tooltip === "Clear Harmony")))
      .map((c) => c.getAttribute("aria-label") ?? c.textContent));
  check(tipsOff.length === 0 && (await page.getByTestId("tooltip-bubble").count()) === 0, `with tooltips off no transport control carries a tooltip but Clear Harmony its name (${JSON.stringify(tipsOff)})`);

  // Still with tooltips off, contextual help on: nothing in the workspace or the style picker
  // carries a tooltip but the "?" buttons, each its label, and Clear Harmony its name; the "?"
  // beside Generate shows its label in the bubble under the pointer and on keyboard focus.
  await page.getByTestId("help-menu-button").click();
  await page.getByTestId("help-menu-contextual").click();
  await page.keyboard.press("Escape");
  await page.getByTestId("preset-button").click();
  await page.getByTestId("preset-picker").waitFor({ timeout: SHOWN_MS });
  const carriers = await page.evaluate(() =>
    [...document.querySelectorAll("[data-tooltip], [title]")]
      .filter((c) => c.hasAttribute("title") || !((c.classList.contains("contextual-help-button") && c.dataset.tooltip === c.getAttribute("aria-label")) || (c.dataset.testid === "clear-harmony" && c.dataset.tooltip === "Clear Harmony")))
      .map((c) => `${c.getAttribute("aria-label") ?? c.textContent.trim().slice(0, 20)}: ${c.dataset.tooltip ?? c.getAttribute("title")}`));
  const helpButtons = await page.locator(".contextual-help-button").count();
  check(carriers.length === 0 && helpButtons >= 8, `with tooltips off only the ${helpButtons} "?" buttons and Clear Harmony carry a tooltip (${JSON.stringify(carriers.slice(0, 6))})`);
  await page.keyboard.press("Escape");
  const generateHelp = page.locator('[data-testid=generate-controls] .contextual-help-button[aria-label="Learn about Generate Harmony"]');
  const hovered = await bubbleFor(page, generateHelp).catch((e) => `none (${e.message.split("\n")[0]})`);
  await page.mouse.move(0, 0);
  await page.getByTestId("tooltip-bubble").waitFor({ state: "detached", timeout: SHOWN_MS });
  await page.getByTestId("generate").focus();
  await page.keyboard.press("Tab");
  const focusedTip = await page
    .waitForFunction(() => document.activeElement?.matches(".contextual-help-button") && document.querySelector("[data-testid=tooltip-bubble].cw-bubble--ready")?.textContent, null, { timeout: SHOWN_MS })
    .then((h) => h.jsonValue(), () => null);
  check(
    hovered === "Learn about Generate Harmony" && focusedTip === "Learn about Generate Harmony",
    `with tooltips off "Learn about Generate Harmony" shows its label in the bubble, under the pointer and on keyboard focus (${JSON.stringify([hovered, focusedTip])})`,
  );
  await page.keyboard.press("Escape");
  await page.getByTestId("help-menu-button").click();
  await page.getByTestId("help-menu-contextual").click();
  await page.keyboard.press("Escape");
  await page.getByTestId("help-menu-button").click();
  await page.getByTestId("help-menu-tooltips").click();
  await page.keyboard.press("Escape");
  await page.setViewportSize({ width: 1280, height: 900 });

  // Tooltips on: the style picker's rows show their descriptions in the bubble, under the pointer
  // and on keyboard focus, and the current style is the group's checked choice.
  await page.getByTestId("preset-button").click();
  await page.getByTestId("preset-picker").waitFor({ timeout: SHOWN_MS });
  const SIXTHS = "A line a sixth away from your melody, shaped like thirds but with more space between the parts.";
  const OPEN = "A third on one side of your melody and an octave on the other for a wide, full sound, and you can swap the sides.";
  const rowHover = await bubbleFor(page, page.getByTestId("preset-simple-harmony-6ths")).catch(() => null);
  await page.mouse.move(0, 0);
  await page.getByTestId("preset-simple-harmony-6ths").focus();
  await page.keyboard.press("Tab");
  const rowFocus = await page
    .waitForFunction(() => document.activeElement?.dataset.testid === "preset-open-harmony-3rds" && document.querySelector("[data-testid=tooltip-bubble].cw-bubble--ready")?.textContent, null, { timeout: SHOWN_MS })
    .then((h) => h.jsonValue(), () => null);
  const picker = await page.evaluate(() => {
    const rows = [...document.querySelectorAll("[data-testid=preset-picker] .gp-picker-row")];
    return {
      group: !!document.querySelector("[data-testid=preset-picker] [role=radiogroup]"),
      radios: rows.every((r) => r.getAttribute("role") === "radio"),
      checked: rows.filter((r) => r.getAttribute("aria-checked") === "true").map((r) => r.dataset.testid),
      titles: rows.filter((r) => r.hasAttribute("title")).length,
    };
  });
  check(
    rowHover === SIXTHS && rowFocus === OPEN && picker.group && picker.radios && picker.checked.join() === "preset-simple-harmony-3rds" && picker.titles === 0,
    `the style picker's rows show their descriptions in the bubble under the pointer and on keyboard focus, the current style checked (${JSON.stringify([rowHover, rowFocus, picker])})`,
  );
  await page.keyboard.press("Escape");
  await page.getByTestId("preset-picker").waitFor({ state: "detached", timeout: SHOWN_MS });

  // The piano roll's ruler, loop brace and a note's resize grip show theirs in the bubble too.
  await settled(page);
  const grid = page.getByTestId("piano-roll-grid");
  const gridBox = await grid.boundingBox();
  const view = await grid.evaluate((c) => ({ ...c.dataset }));
  const onNote = (pitch, beat, dx) => ({
    x: gridBox.x + beat * Number(view.pixelsPerBeat) - Number(view.scrollLeft) + dx,
    y: gridBox.y + (108 - pitch + 0.5) * Number(view.rowHeight) - Number(view.scrollTop),
  });
  const bubbleAt = async (x, y) => {
    await page.mouse.move(x, y, { steps: 3 });
    return page
      .waitForFunction(() => document.querySelector("[data-testid=tooltip-bubble].cw-bubble--ready")?.textContent, null, { timeout: SHOWN_MS })
      .then((h) => h.jsonValue(), () => null);
  };
  // The tune's C5 from beat 3 to 4.5: its middle, then its right grip.
  const middle = onNote(72, 3.75, 0);
  await page.mouse.move(0, 0);
  await page.mouse.move(middle.x, middle.y, { steps: 3 });
  const noTipMid = await grid.evaluate((c) => c.dataset.tooltip ?? null);
  const grip = onNote(72, 4.5, -2);
  const gripTip = await bubbleAt(grip.x, grip.y);
  const gripTitle = await grid.getAttribute("title");
  await page.mouse.move(middle.x, middle.y, { steps: 3 });
  const gone = await page.getByTestId("tooltip-bubble").waitFor({ state: "detached", timeout: SHOWN_MS }).then(() => true, () => false);
  const ruler = await page.getByTestId("piano-roll-ruler").boundingBox();
  await page.mouse.move(0, 0);
  const rulerTip = await bubbleAt(ruler.x + 60, ruler.y + 24);
  await page.mouse.move(ruler.x + 60, ruler.y + 8);
  await page.mouse.down();
  await page.mouse.move(ruler.x + 220, ruler.y + 8, { steps: 6 });
  await page.mouse.up();
  const brace = await page.getByTestId("loop-brace").boundingBox();
  await page.mouse.move(0, 0);
  const braceTip = await bubbleAt(brace.x + brace.width / 2, brace.y + brace.height / 2);
  const titles = await page.evaluate(() => document.querySelectorAll(".prv-grid-container [title]").length);
  await page.mouse.move(0, 0);
  await page.keyboard.press("Escape");
  check(
    noTipMid === null && gripTip === "Drag to resize" && gripTitle === null && gone &&
      rulerTip === "Click to move the playhead. Drag along the top to loop a section" &&
      braceTip === "Loop section. Drag to move, drag the ends to resize, right-click to clear" && titles === 0,
    `a note's resize grip, the ruler and the loop brace show their tooltips in the bubble, none as the browser's title (${JSON.stringify({ noTipMid, gripTip, gone, rulerTip, braceTip, titles })})`,
  );

  // Contextual help on, through the Help menu: every "?" the workspace shows opens its article,
  // straight on it, not on the one it last showed.
  await page.evaluate(watchArticles);
  await page.getByTestId("help-menu-button").click();
  await page.getByTestId("help-menu-contextual").click();
  await page.keyboard.press("Escape");
  const table = [
    ["Learn about Import MIDI", "Import MIDI"],
    ["Learn about Drag MIDI To A DAW", "Drag MIDI To A DAW"],
    ["Learn about Harmony Presets", "Harmony Presets Explained"],
    ["Learn about Replace Vs Add Layer", "Replace Vs Add Layer"],
    ["Learn about Voices", "Voices"],
    ["Learn about Placement", "Placement"],
    ["Learn about Generate Harmony", "Getting Started"],
    ["Learn about Track Controls", "Track Controls"],
    ["Learn about Paint mode", "Piano Roll Editing"],
    ["Learn about Snap, Grid, and Loop Range", "Snap, Grid, and Loop Range"],
  ];
  for (const [label, title] of table) {
    const opened = await openedArticle(page, label, title);
    check(opened === title, `"${label}" opens "${title}" (${JSON.stringify(opened)})`);
  }
  // Two buttons share this label: the KEY & SCALE heading's and the piano roll toolbar's Scale.
  const keyHelp = page.locator('.contextual-help-button[aria-label="Learn about Key, Scale, and Scale Lock"]');
  const keyPlaces = await keyHelp.evaluateAll((els) => els.map((e) => (e.closest("[aria-label='Key and scale']") ? "key panel" : e.closest(".track-strip") ? "toolbar" : "elsewhere")));
  check(JSON.stringify([...keyPlaces].sort()) === '["key panel","toolbar"]', `the Key, Scale and Scale Lock "?" stands in the key panel and the toolbar (${JSON.stringify(keyPlaces)})`);
  for (const i of [0, 1]) {
    await keyHelp.nth(i).click();
    const title = await articleTitle(page, "Key, Scale, and Scale Lock");
    check(title === "Key, Scale, and Scale Lock", `the ${keyPlaces[i]}'s opens "Key, Scale, and Scale Lock" (${JSON.stringify(title)})`);
    await page.getByRole("button", { name: "Close Help Center" }).click();
  }
  // Open Thirds reads its placement as orientation; Four-Part's role sits in Advanced Shaping.
  await pickStyle(page, "open-harmony-3rds");
  const orientation = await openedArticle(page, "Learn about Open Thirds Orientation", "Why Did Lumivox Do That?");
  check(orientation === "Why Did Lumivox Do That?", `Open Thirds' orientation "?" opens "Why Did Lumivox Do That?" (${JSON.stringify(orientation)})`);
  await pickStyle(page, "four-part-satb");
  await page.getByTestId("advanced-shaping").click();
  const role = await openedArticle(page, "Learn about SATB Role Detection", "Why Did Lumivox Do That?");
  check(role === "Why Did Lumivox Do That?", `Four-Part's role "?" opens "Why Did Lumivox Do That?" (${JSON.stringify(role)})`);

  // Counter Melody's shaping has more to come; Fifths & Octaves has all its controls.
  await pickStyle(page, "counterpoint");
  const note = await page.getByTestId("planned-controls-note").textContent({ timeout: SHOWN_MS }).catch(() => null);
  check(
    note === "More preset-aware shaping options for Counter Melody are still being developed and will appear in future updates as they become available.",
    `Counter Melody's Advanced Shaping says more options are coming (${JSON.stringify(note)})`,
  );
  await page.mouse.move(0, 0);
  await page.getByTestId("planned-controls-note").scrollIntoViewIfNeeded();
  await settled(page);
  await page.getByTestId("side-panel").screenshot({ path: join(outDir, "planned-controls-note.png") });
  // The dice's "Randomize advanced shaping" below it is a switch, which Space turns.
  const randomize = page.getByRole("switch", { name: "Include advanced shaping when randomizing" });
  const was = await randomize.isChecked().catch(() => null);
  await randomize.focus().catch(() => {});
  await page.keyboard.press("Space");
  const turned = await randomize.isChecked().catch(() => null);
  await page.keyboard.press("Space");
  const playing = await page.getByTestId("transport-play").getAttribute("aria-label");
  check(was !== null && turned === !was && (await randomize.isChecked()) === was && playing === "Play",
    `"Randomize advanced shaping" is a switch that Space turns without playing (${was} → ${turned}, ${playing})`);
  await pickStyle(page, "simple-harmony-octaves-fifths");
  check((await page.getByTestId("planned-controls-note").count()) === 0, "Fifths & Octaves' says nothing of the kind");
  await page.getByTestId("advanced-shaping").click();

  // The Export dialog's link opens the article and closes the dialog.
  await page.getByTestId("export-midi").click();
  await page.getByTestId("export-dialog").waitFor({ timeout: SHOWN_MS });
  // Its choices' tooltips show in the bubble, drawn over the dialog: a pixel of the bubble's padding
  // in a screenshot is the bubble's colour.
  const segmentTip = await bubbleFor(page, page.getByTestId("export-mode-combined")).catch(() => null);
  const overDialog = await page.getByTestId("tooltip-bubble").evaluate((b) => {
    const r = b.getBoundingClientRect();
    return { x: r.left + 2, y: r.top + r.height / 2, bg: getComputedStyle(b).backgroundColor };
  });
  const png = await page.screenshot({ clip: { x: overDialog.x, y: overDialog.y, width: 1, height: 1 } });
  const pixel = await page.evaluate(async (data) => {
    const img = new Image();
    img.src = `data:image/png;base64,${data}`;
    await img.decode();
    const g = new OffscreenCanvas(1, 1).getContext("2d");
    g.drawImage(img, 0, 0);
    return [...g.getImageData(0, 0, 1, 1).data.slice(0, 3)];
  }, png.toString("base64"));
  const want = overDialog.bg.match(/\d+/g).slice(0, 3).map(Number);
  check(
    segmentTip === "One file with everything merged into a single track" && pixel.every((v, i) => Math.abs(v - want[i]) <= 6),
    `the Export dialog's choices show their tooltip in the bubble, over the dialog (${JSON.stringify(segmentTip)}; ${pixel} where the bubble is ${overDialog.bg})`,
  );
  await page.mouse.move(0, 0);
  const link = page.locator('.contextual-help-button--link[aria-label="Learn about Export MIDI"]');
  const linkText = await link.textContent({ timeout: SHOWN_MS }).catch(() => null);
  check(linkText === "Learn more", `the Export dialog shows its "Learn more" link (${JSON.stringify(linkText)})`);
  await settled(page);
  await page.getByTestId("export-dialog").screenshot({ path: join(outDir, "export-dialog-help.png") });
  await link.click();
  const exportArticle = await articleTitle(page, "Export MIDI");
  check(exportArticle === "Export MIDI" && (await page.getByTestId("export-dialog").count()) === 0, `it opens "Export MIDI" and closes the dialog (${JSON.stringify(exportArticle)})`);
  await page.getByRole("button", { name: "Close Help Center" }).click();

  // With contextual help off again no "?" is left.
  await page.getByTestId("help-menu-button").click();
  await page.getByTestId("help-menu-contextual").click();
  await page.keyboard.press("Escape");
  check((await page.locator(".contextual-help-button").count()) === 0, "with contextual help off no help button shows");

  // Turned on in a narrow window, the "?" beside Generate finds room as the transport bar folds.
  await page.setViewportSize({ width: 560, height: 860 });
  await settled(page);
  await page.getByTestId("help-menu-button").click();
  await page.getByTestId("help-menu-contextual").click();
  await page.keyboard.press("Escape");
  await settled(page);
  const unreached = await page.evaluate(() =>
    [...document.querySelectorAll("[data-testid=transport-slot] button, [data-testid=transport-slot] .contextual-help-button")]
      .filter((b) => b.offsetParent && !b.closest("[role=menu], [role=dialog]"))
      .filter((b) => {
        const r = b.getBoundingClientRect();
        const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
        return r.right > innerWidth || !b.contains(hit);
      })
      .map((b) => b.getAttribute("aria-label") || b.textContent.trim()),
  );
  check(unreached.length === 0, `at 560 px with contextual help turned on there, every transport control and Generate's "?" is reached (${JSON.stringify(unreached)})`);
  await page.screenshot({ path: join(outDir, "help-560.png") });

  // The workspace with every "?" shown, at 1024 and 1920 wide, in both themes.
  for (const width of [1024, 1920]) {
    await page.setViewportSize({ width, height: 860 });
    for (const theme of ["light", "dark"]) {
      const dark = await page.evaluate(() => document.documentElement.dataset.theme !== "light");
      if (dark !== (theme === "dark")) await page.keyboard.press("Control+Alt+Period");
      await page.mouse.move(0, 0);
      await settled(page);
      await page.screenshot({ path: join(outDir, `help-${width}-${theme}.png`) });
      const crowded = await page.evaluate(() =>
        [...document.querySelectorAll(".contextual-help-button")]
          .filter((b) => b.offsetParent)
          .filter((b) => {
            const r = b.getBoundingClientRect();
            const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
            return !b.contains(hit);
          })
          .map((b) => b.getAttribute("aria-label")),
      );
      check(crowded.length === 0, `at ${width} px in the ${theme} theme every shown "?" can be clicked (${JSON.stringify(crowded)})`);
    }
  }
  check(errors.length === 0, `no page errors (${errors.join(" | ").slice(0, 300)})`);
} catch (error) {
  check(false, `the run failed: ${error.stack ?? error}`);
} finally {
  if (browser) await browser.close();
}
await finish();

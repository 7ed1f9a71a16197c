// The piano roll in Chromium: enter notes with the mouse, move one, undo the move, resize, and
// delete with a double-click, with the tooltips on; the notes and keys as a screen reader finds
// them, the focus following the selection; the loop brace's tooltip, cursor and drags; a pan over
// the velocity lane; the track chips' full and tight harmony labels at 560 to 1920 px, 100 and
// 150% text, contextual help off and on, with one to six harmony tracks, on this page and on the
// real one; and, on the real page at 1024, 1280 and 1920 wide, notes drawn with clicks into an
// empty song land on the rows aimed at while the notices above the view come and go (screenshots
// to OUTDIR). Usage: node pianoroll.browser.mjs [BRIDGE [OUTDIR]]
import { mkdirSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { checkTrackChips, eventually, launchChromium, openReachPage, PAGE_START_MS, reachContext, settled, SHOWN_MS, startBridge, trackChips } from "./harness.mjs";
import { harmoniseWaltz } from "./workspace.mjs";
import { startHarness } from "./vite-harness.mjs";

const [bridgeBinary, shotsDir] = process.argv.slice(2);

const failures = [];
function check(ok, what) {
  console.log(`${ok ? "ok  " : "FAIL"} ${what}`);
  if (!ok) failures.push(what);
}

// Waits until the view stands still: no note entering, and its placement the same over two
// frames (a glide to a fitted view moves it every frame).
async function viewAtRest(page) {
  const still = () =>
    page.evaluate(
      () =>
        new Promise((resolve) => {
          const grid = document.querySelector("[data-testid=piano-roll-grid]");
          const placement = () => JSON.stringify(grid?.dataset ?? null);
          const before = placement();
          requestAnimationFrame(() => requestAnimationFrame(() => resolve(grid?.dataset.entering === "false" && placement() === before)));
        }),
    );
  if (!(await eventually(still))) throw new Error("the piano roll's view did not come to rest");
}

const harness = await startHarness();
const browser = await launchChromium();
try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  page.on("console", (m) => m.type() === "error" && errors.push(m.text()));
  await page.goto(`${harness.url}pianoroll.html`);
  const grid = page.getByTestId("piano-roll-grid");
  await grid.waitFor({ timeout: PAGE_START_MS });
  await viewAtRest(page);
  const melody = () => page.evaluate(() => window.__harness.store.getState().project.tracks[0].notes);
  const box = await grid.boundingBox();
  const view = await grid.evaluate((c) => ({ ...c.dataset }));
  const ppb = Number(view.pixelsPerBeat);
  const row = Number(view.rowHeight);
  // Screen point of a beat, and of the middle of a pitch's row.
  const rowMid = (p) => box.y + (108 - p) * row - Number(view.scrollTop) + row / 2 - 1;
  const at = (beat, y) => ({ x: box.x + beat * ppb - Number(view.scrollLeft) + 2, y });
  const P = 60;

  await page.mouse.click(at(1, rowMid(P)).x, at(1, rowMid(P)).y);
  let notes = await melody();
  check(notes.length === 1 && notes[0].start === 1 && notes[0].duration === 1, `a click adds a one-beat note at beat 1 (${JSON.stringify(notes)})`);
  const pitch = notes[0]?.pitch;

  await page.mouse.click(at(3, rowMid(P)).x, at(3, rowMid(P)).y);
  notes = await melody();
  check(notes.length === 2 && notes[1].start === 3, "a second click adds a second note");

  // Drag the first note two beats right and two rows up.
  // The grid's cursor and tooltip where the pointer stands.
  const pointer = () => grid.evaluate((c) => ({ cursor: c.style.cursor, tooltip: c.dataset.tooltip ?? null, title: c.getAttribute("title") }));
  // The tooltip bubble's text once it shows, else null.
  const bubble = () =>
    page
      .waitForFunction(() => document.querySelector("[data-testid=tooltip-bubble].cw-bubble--ready")?.textContent, null, { timeout: SHOWN_MS })
      .then((h) => h.jsonValue(), () => null);
  const p0 = at(1.5, rowMid(P));
  await page.mouse.move(p0.x, p0.y);
  const overNote = await pointer();
  await page.mouse.down();
  await page.mouse.move(p0.x + ppb, p0.y - row, { steps: 4 });
  const moving = await pointer();
  await page.mouse.move(p0.x + 2 * ppb, p0.y - 2 * row, { steps: 4 });
  await page.mouse.up();
  notes = await melody();
  check(notes[0].start === 3 && notes[0].pitch === pitch + 2, `dragging moves the note by 2 beats and 2 semitones (${JSON.stringify(notes[0])})`);
  check(overNote.cursor === "grab" && moving.cursor === "grabbing" && (await pointer()).cursor === "grab", `a note shows the grab cursor, grabbing while it moves (${overNote.cursor}, ${moving.cursor})`);

  await page.keyboard.press("Control+z");
  notes = await melody();
  check(notes[0].start === 1 && notes[0].pitch === pitch && notes.length === 2, "one undo takes the whole drag back");

  // Resize the second note from its right edge by one beat.
  const right = at(4, rowMid(P));
  await page.mouse.move(right.x - 5, right.y);
  await page.mouse.down();
  await page.mouse.move(right.x - 5 + ppb, right.y, { steps: 5 });
  await page.mouse.up();
  notes = await melody();
  check(notes[1].duration === 2, `dragging the right edge lengthens the note to 2 beats (${notes[1].duration})`);
  // In help mode the grips at a note's ends say what they do, in the tooltip bubble; its middle
  // does not.
  const grips = [];
  for (const beat of [5, 3.15, 4]) {
    await page.mouse.move(at(beat, rowMid(P)).x - 5, rowMid(P), { steps: 2 });
    const look = await pointer();
    grips.push({ ...look, bubble: look.tooltip ? await bubble() : null });
  }
  const gripTip = { cursor: "ew-resize", tooltip: "Drag to resize", title: null, bubble: "Drag to resize" };
  check(
    JSON.stringify(grips) === JSON.stringify([gripTip, gripTip, { cursor: "grab", tooltip: null, title: null, bubble: null }]),
    `the resize grips show "Drag to resize" in the bubble and the east-west cursor, the note's middle neither (${JSON.stringify(grips)})`,
  );

  // Marquee over both, then the arrow key moves them a semitone up.
  await page.mouse.move(box.x + ppb * 0.5, rowMid(P) - row * 2);
  await page.mouse.down();
  await page.mouse.move(box.x + ppb * 6, rowMid(P) + row * 2, { steps: 6 });
  await page.mouse.up();
  check((await grid.getAttribute("data-selected-count")) === "2", "a marquee selects both notes");
  await page.keyboard.press("ArrowUp");
  notes = await melody();
  check(notes.every((n) => n.pitch === pitch + 1), "ArrowUp moves the selection a semitone up");

  // A screen reader finds each note by its name; the marquee, drawn in the grid, took the focus to
  // the selection's last note, and stepping the selection takes it along. (The names follow the
  // notes at the next frame.)
  const firstName = `Note ${pitch + 1} at beat 1.00, duration 1.00 beats`;
  const secondName = `Note ${pitch + 1} at beat 3.00, duration 2.00 beats`;
  const GRID_NAME = "Piano Roll Grid - Click to add notes, drag to move or resize";
  const focused = () => page.evaluate(() => document.activeElement?.getAttribute("aria-label"));
  const focusGoesTo = (name) => page.waitForFunction((n) => document.activeElement?.getAttribute("aria-label") === n, name, { timeout: SHOWN_MS }).then(() => true, () => false);
  const cellNamed = (name) => page.getByRole("gridcell", { name, exact: true });
  await cellNamed(`${secondName}, selected`).waitFor({ timeout: SHOWN_MS }).catch(() => {});
  const cells = await page.getByRole("gridcell").evaluateAll((els) => els.map((e) => e.getAttribute("aria-label")).sort());
  check(JSON.stringify(cells) === JSON.stringify([`${firstName}, selected`, `${secondName}, selected`]), `the notes have their names (${cells.join(" | ")})`);
  check(await focusGoesTo(`${secondName}, selected`), `the selection's last note has the focus, also after it moved (${await focused()})`);
  await page.keyboard.press("Alt+Home");
  check((await focusGoesTo(`${firstName}, selected`)) && (await cellNamed(secondName).count()) === 1, `Alt+Home selects the first note alone and the focus goes with it (${await focused()})`);
  await page.keyboard.press("Escape");
  check(await focusGoesTo(GRID_NAME), `Escape clears the selection and the focus goes back to the grid (${await focused()})`);
  check((await cellNamed(firstName).count()) === 1 && (await cellNamed(firstName).getAttribute("tabindex")) === null, "an unselected note keeps its name and is no tab stop");

  // The keys, each by its name; with scale lock in D major, F is out of scale and D the root.
  const key = (name) => page.getByRole("button", { name, exact: true });
  const keyCount = await page.getByRole("button", { name: /^Piano key / }).count();
  check(keyCount === 85 && (await key("Piano key 60 (pitch 60)").count()) === 1, `the 85 keys have their names (${keyCount})`);
  await page.evaluate(() => window.__harness.store.setState((s) => ({ project: { ...s.project, key: "D", scale: "major" }, scaleLockEnabled: true })));
  await key("Piano key 62 (pitch 62) (root)").waitFor({ timeout: SHOWN_MS });
  check((await key("Piano key 65 (pitch 65) (out of scale)").getAttribute("aria-disabled")) === "true", "with scale lock in D major, F is out of scale and D is the root");
  const heard = await page.evaluate(() => window.__harness.previews.length);
  await key("Piano key 62 (pitch 62) (root)").dispatchEvent("click");
  check((await page.evaluate(() => window.__harness.previews.at(-1)?.pitch)) === 62 && (await page.evaluate(() => window.__harness.previews.length)) === heard + 1,
    "a key pressed by a screen reader sounds once");
  await page.evaluate(() => window.__harness.store.setState((s) => ({ project: { ...s.project, key: null, scale: null }, scaleLockEnabled: false })));
  await key("Piano key 62 (pitch 62)").waitFor({ timeout: SHOWN_MS });

  // A double-click on a note deletes it.
  await page.keyboard.press("Escape");
  const del = at(1.5, rowMid(P + 1));
  await page.mouse.dblclick(del.x, del.y);
  notes = await melody();
  check(notes.length === 1 && notes[0].start === 3, `a double-click deletes the note (${notes.length} left)`);

  // The context menu on a note offers the note actions.
  const cm = at(3.5, rowMid(P + 1));
  await page.mouse.click(cm.x, cm.y, { button: "right" });
  const menu = page.getByRole("menu", { name: "Note actions" });
  check(await menu.isVisible(), "a right-click on a note opens Note actions");
  await page.getByRole("menuitem", { name: /^Duplicate/ }).click();
  notes = await melody();
  check(notes.length === 2 && notes[1].start === 5, `menu Duplicate places the copy after the note (${JSON.stringify(notes.map((n) => n.start))})`);

  // Paint mode: B, then a drag from beat 8 draws a two-beat note.
  await page.keyboard.press("Escape");
  await page.keyboard.press("b");
  const paint = at(8, rowMid(67));
  await page.mouse.move(paint.x, paint.y);
  await page.mouse.down();
  await page.mouse.move(paint.x + ppb * 1.5, paint.y, { steps: 5 });
  await page.mouse.up();
  notes = await melody();
  const painted = notes.find((n) => n.pitch === 67);
  check(painted?.start === 8 && painted?.duration === 2, `paint mode draws a note to the pointer, rounded up to whole steps (${JSON.stringify(painted)})`);
  await page.mouse.click(paint.x + 4, paint.y);
  notes = await melody();
  check(!notes.some((n) => n.pitch === 67), "a click on a note in paint mode removes it");
  await page.keyboard.press("b");

  // The ruler: a click seeks with magnetic snap; a drag along its top makes a loop range.
  const ruler = await page.getByTestId("piano-roll-ruler").boundingBox();
  await page.mouse.click(ruler.x + 4 * ppb + 5, ruler.y + 24);
  const seconds = await page.evaluate(() => window.__harness.playhead());
  check(Math.abs(seconds - 2) < 1e-9, `a click on the ruler near bar 2 seeks to its line (${seconds} s)`);
  await page.mouse.move(ruler.x + 8 * ppb + 2, ruler.y + 8);
  await page.mouse.down();
  await page.mouse.move(ruler.x + 12 * ppb, ruler.y + 8, { steps: 6 });
  await page.mouse.up();
  const loop = await page.evaluate(() => window.__harness.store.getState().project.loopRangeBeats);
  check(loop?.start === 8 && loop?.end === 12, `dragging along the ruler's top sets the loop range (${JSON.stringify(loop)})`);
  const named = await Promise.all([
    page.getByRole("group", { name: "Loop range from beat 8.00 to 12.00" }).count(),
    page.getByRole("separator", { name: "Resize loop start" }).count(),
    page.getByRole("separator", { name: "Resize loop end" }).count(),
  ]);
  check(named.join() === "1,1,1", `the loop brace and its two handles have accessible names (${named})`);
  // The brace stands over the ruler with its own tooltip and its handles' east-west cursor; a drag
  // on it moves the loop, and one on a handle resizes it.
  const loopNow = () => page.evaluate(() => window.__harness.store.getState().project.loopRangeBeats);
  const under = (x, y) =>
    page.evaluate(([x, y]) => {
      const el = document.elementFromPoint(x, y);
      return { title: el?.closest("[data-tooltip]")?.dataset.tooltip ?? null, browserTitle: !!el?.closest("[title]"), cursor: el ? getComputedStyle(el).cursor : null };
    }, [x, y]);
  const brace = await page.getByTestId("loop-brace").boundingBox();
  const braceY = brace.y + brace.height / 2;
  const looks = [await under(brace.x + brace.width / 2, braceY), await under(brace.x + brace.width + 2, braceY), await under(ruler.x + 2 * ppb, ruler.y + 24)];
  await page.mouse.move(0, 0);
  await page.mouse.move(brace.x + brace.width / 2, braceY, { steps: 2 });
  const braceBubble = await bubble();
  const LOOP_TIP = "Loop section. Drag to move, drag the ends to resize, right-click to clear";
  check(
    looks[0].title === LOOP_TIP && looks[1].title === LOOP_TIP && looks[1].cursor === "ew-resize" && looks[2].title === "Click to move the playhead. Drag along the top to loop a section" &&
      looks.every((l) => !l.browserTitle) && braceBubble === LOOP_TIP,
    `the brace shows its own tooltip in the bubble over the ruler's, its handles the east-west cursor (${JSON.stringify([looks, braceBubble])})`,
  );
  const drag = async (x, dx) => {
    await page.mouse.move(x, braceY);
    await page.mouse.down();
    await page.mouse.move(x + dx, braceY, { steps: 6 });
    await page.mouse.up();
  };
  await drag(brace.x + brace.width / 2, 2 * ppb);
  const moved = await loopNow();
  await drag(brace.x + 2 * ppb + brace.width + 2, 2 * ppb);
  const resized = await loopNow();
  check(moved?.start === 10 && moved?.end === 14 && resized?.start === 10 && resized?.end === 16, `dragging the brace moves the loop, its end handle resizes it (${JSON.stringify([moved, resized])})`);
  await page.keyboard.press("Escape");
  check(!(await page.evaluate(() => window.__harness.store.getState().project.loopRangeBeats)), "Escape clears the loop range");
  await page.mouse.move(ruler.x + 8 * ppb + 2, ruler.y + 8);
  await page.mouse.down();
  await page.mouse.move(ruler.x + 12 * ppb, ruler.y + 8, { steps: 6 });
  await page.mouse.up();
  await page.mouse.click(ruler.x + 10 * ppb, braceY, { button: "right" });
  await page.getByRole("menu", { name: "Loop range actions" }).getByRole("menuitem", { name: "Clear loop selection" }).click();
  check(!(await loopNow()), "a right-click on the brace offers to clear the loop, and clears it");

  // The velocity lane: dragging a stem up sets its note's velocity.
  await page.getByRole("button", { name: "Velocity lane" }).click();
  const lane = page.getByTestId("velocity-lane");
  await lane.waitFor();
  const lb = await lane.boundingBox();
  const first = (await melody())[0];
  const sx = lb.x + first.start * ppb - Number(view.scrollLeft);
  await page.mouse.move(sx, lb.y + 30);
  await page.mouse.down();
  await page.mouse.move(sx, lb.y - 40, { steps: 4 });
  await page.mouse.up();
  const v = (await melody())[0].velocity;
  check(v === 1, `dragging a stem to the top sets velocity 1 (${v})`);

  const previews = await page.evaluate(() => window.__harness.previews.length);
  check(previews > 0, "editing sounds the notes");
  // The custom scrollbar: pressing at the end of the horizontal bar scrolls time to the end.
  await page.goto(`${harness.url}pianoroll.html?notes=200&lane=1`);
  await grid.waitFor({ timeout: PAGE_START_MS });
  await viewAtRest(page);
  const bar = await page.getByTestId("piano-roll-hscroll").boundingBox();
  await page.mouse.click(bar.x + bar.width - 2, bar.y + bar.height / 2);
  // The view scrolls on its next frame, which a loaded machine may draw late.
  await page
    .waitForFunction(() => Number(document.querySelector("[data-testid=piano-roll-grid]")?.getAttribute("data-scroll-left")) > 1000, null, { timeout: SHOWN_MS })
    .catch(() => {});
  const scrolled = Number(await grid.getAttribute("data-scroll-left"));
  check(scrolled > 1000, `the horizontal scrollbar scrolls the grid (${scrolled} px)`);

  // Alt+Ctrl with the primary button pans over the velocity lane as over the grid, in time only,
  // and draws no velocities.
  const placement = () => grid.evaluate((c) => [Number(c.dataset.scrollLeft), Number(c.dataset.scrollTop)]);
  const velocities = () => page.evaluate(() => JSON.stringify(window.__harness.store.getState().project.tracks.map((t) => t.notes.map((n) => n.velocity))));
  const [left0, top0] = await placement();
  const before = await velocities();
  const laneBox = await page.getByTestId("velocity-lane").boundingBox();
  await page.keyboard.down("Alt");
  await page.keyboard.down("Control");
  await page.mouse.move(laneBox.x + 400, laneBox.y + 20);
  await page.mouse.down();
  await page.mouse.move(laneBox.x + 700, laneBox.y - 60, { steps: 6 });
  await page.mouse.up();
  await page.keyboard.up("Control");
  await page.keyboard.up("Alt");
  await page.waitForFunction((was) => Number(document.querySelector("[data-testid=piano-roll-grid]").dataset.scrollLeft) !== was, left0, { timeout: SHOWN_MS }).catch(() => {});
  const [left1, top1] = await placement();
  check(Math.abs(left0 - left1 - 300) < 1 && top1 === top0 && (await velocities()) === before, `Alt+Ctrl drags over the velocity lane pan time only (${left0} to ${left1}, top ${top0} to ${top1})`);

  // Freshly generated voices above the melody: they enter in full and the fitted view stays put
  // while the page around the view re-renders it.
  const initial = await grid.evaluate((c) => ({ ...c.dataset }));
  await page.evaluate(() => {
    const s = window.__harness.store.getState();
    s.setNotes("harmony-1", s.project.tracks[1].notes.map((n) => ({ ...n, pitch: n.pitch + 40 })));
    s.setTriggerFitToNotes(true);
    s.requestNoteAppear(["harmony-1"]);
  });
  const rerenders = async () => {
    for (let i = 0; i < 5; i++) {
      await page.evaluate(() => window.__harness.rerender());
      await page.waitForTimeout(60);
    }
  };
  await rerenders();
  await viewAtRest(page).catch(() => {}); // the check below says what it shows
  const fitted = await grid.evaluate((c) => ({ ...c.dataset, height: c.clientHeight }));
  check(fitted.entering === "false", "the entry of the new notes finishes although the view re-rendered during it");
  check(fitted.pixelsPerBeat !== initial.pixelsPerBeat, `the view fits the result (${initial.pixelsPerBeat} to ${fitted.pixelsPerBeat} px a beat)`);
  const pitches = await page.evaluate(() => window.__harness.store.getState().project.tracks.flatMap((t) => t.notes.map((n) => n.pitch)));
  const top = (108 - Math.max(...pitches)) * Number(fitted.rowHeight) - Number(fitted.scrollTop);
  const bottom = (109 - Math.min(...pitches)) * Number(fitted.rowHeight) - Number(fitted.scrollTop);
  check(top >= 0 && bottom <= fitted.height, `every pitch, the voices above included, is in view (rows from ${top.toFixed(0)} to ${bottom.toFixed(0)} of ${fitted.height} px)`);
  await rerenders();
  await viewAtRest(page).catch(() => {});
  const later = await grid.evaluate((c) => ({ ...c.dataset }));
  check(
    ["pixelsPerBeat", "rowHeight", "scrollLeft", "scrollTop"].every((k) => later[k] === fitted[k]),
    `re-renders after the fit leave the view where it is (${later.pixelsPerBeat} px a beat, top ${later.scrollTop})`,
  );

  check(errors.length === 0, `no page errors (${errors.join(" | ").slice(0, 300)})`);

  await chipLabelTable();
  if (bridgeBinary) {
    await chipsOnTheRealPage();
    await drawIntoEmptySongs();
  }
} catch (error) {
  check(false, `the run failed: ${error.stack ?? error}`);
} finally {
  await browser.close();
  await harness.close();
}

// The track strip's chips at each width, text size, with contextual help on and off, and with one,
// three and six harmony tracks: every harmony label shown stands whole; harmony chips read their
// full names whenever the strip holds them, and their tight labels all together otherwise. The
// desktop window's 150% zooms the page: W px laid out on W / 1.5 CSS px, 1.5 device pixels to each.
async function chipLabelTable() {
  const outDir = join(shotsDir ?? join(tmpdir(), "lumivox-screenshots", "pianoroll"), "chips");
  mkdirSync(outDir, { recursive: true });
  for (const size of [100, 150]) {
    for (const help of [false, true]) {
      const context = await browser.newContext({ viewport: { width: 1024, height: 600 }, deviceScaleFactor: size / 100 });
      const page = await context.newPage();
      const errors = [];
      page.on("pageerror", (e) => errors.push(String(e)));
      await page.goto(`${harness.url}pianoroll.html?notes=4${help ? "&help=1" : ""}`);
      await page.locator(".ts-track-btn").first().waitFor({ timeout: PAGE_START_MS });
      for (const width of [560, 1024, 1280, 1920]) {
        await page.setViewportSize({ width: Math.round((width * 100) / size), height: Math.round((600 * 100) / size) });
        for (const harmonies of [1, 3, 6]) {
          const tag = `${width} px, ${size}%, help ${help ? "on" : "off"}, ${harmonies} harmony track(s)`;
          await page.evaluate((n) => {
            const { store } = window.__harness;
            const [melody] = store.getState().project.tracks;
            const harmony = (i) => ({ ...melody, id: `h${i}`, type: "harmony", name: `Harmony ${i}`, notes: [] });
            store.getState().setTracks([melody, ...Array.from({ length: n }, (_, i) => harmony(i + 1))]);
          }, harmonies);
          const strip = await trackChips(page, harmonies + 1);
          const shown = checkTrackChips(strip, tag, check);
          const expected = ["Melody", ...Array.from({ length: harmonies }, (_, i) => `Harmony ${i + 1}`)];
          check(strip.chips.every((c) => expected.includes(c.full)), `${tag}: each chip names its own track`);
          await page.locator(".track-strip").screenshot({ path: join(outDir, `${width}-${size}-help-${help ? "on" : "off"}-${harmonies}.png`) });
          console.log(`     ${tag}: ${shown}`);
        }
      }
      check(errors.length === 0, `${size}%, help ${help ? "on" : "off"}: no page errors (${errors.join(" | ").slice(0, 300)})`);
      await context.close();
    }
  }
}

// On the real page, the waltz harmonised in one voice and in two: the strip beside the side panel at
// each window width, at 100 and 150% text, with contextual help off and on (the header's Help menu).
async function chipsOnTheRealPage() {
  const outDir = join(shotsDir ?? join(tmpdir(), "lumivox-screenshots", "pianoroll"), "chips");
  mkdirSync(outDir, { recursive: true });
  const { child, address } = await startBridge(bridgeBinary);
  try {
    for (const size of [100, 150]) {
      const css = (width, height) => ({ width: Math.round((width * 100) / size), height: Math.round((height * 100) / size) });
      const context = await reachContext(browser, size, css(1920, 1080), {}, { deviceScaleFactor: size / 100 });
      const { page, errors } = await openReachPage(context, address);
      for (const voices of [1, 2]) {
        await harmoniseWaltz(page, { voices });
        for (const help of [false, true]) {
          const on = (await page.locator(".track-strip .contextual-help-button").count()) > 0;
          if (on !== help) {
            await page.getByTestId("help-menu-button").click();
            await page.getByTestId("help-menu-contextual").click();
            await page.keyboard.press("Escape");
          }
          // At 560 px and 150% the harmony panel leaves the piano roll too narrow for a chip.
          for (const width of size === 100 ? [560, 1024, 1280, 1920] : [1024, 1280, 1920]) {
            const tag = `real page, ${width} px, ${size}%, help ${help ? "on" : "off"}, ${voices} harmony track(s)`;
            await page.setViewportSize(css(width, width === 1920 ? 1080 : 768));
            await settled(page);
            const strip = await trackChips(page, voices + 1);
            console.log(`     ${tag}: ${checkTrackChips(strip, tag, check)}`);
            await page.locator(".track-strip").screenshot({ path: join(outDir, `page-${width}-${size}-help-${help ? "on" : "off"}-${voices}.png`) });
            if (width === 1920 || width === 1024) await page.screenshot({ path: join(outDir, `page-${width}-${size}-help-${help ? "on" : "off"}-${voices}-window.png`) });
          }
        }
      }
      check(errors.length === 0, `real page, ${size}%: no page errors (${errors.join(" | ").slice(0, 300)})`);
      await context.close();
    }
  } finally {
    child.kill("SIGTERM");
  }
}

// A musician aims at rows as the view shows them, then clicks: the notes must sound the pitches aimed
// at, though the first note dismisses Clear All's notice and the fourth the Generate hint, each of
// which sits above the view.
async function drawIntoEmptySongs() {
  const outDir = shotsDir ?? join(tmpdir(), "lumivox-screenshots", "pianoroll");
  mkdirSync(outDir, { recursive: true });
  const { child, address } = await startBridge(bridgeBinary);
  try {
    for (const [width, height] of [[1024, 768], [1280, 800], [1920, 1080]]) {
      const tag = `${width}x${height}`;
      const context = await browser.newContext({ viewport: { width, height } });
      await context.addInitScript(() => (window.__CW_TEST__ = true));
      const page = await context.newPage();
      const errors = [];
      page.on("pageerror", (e) => errors.push(String(e)));
      page.on("console", (m) => m.type() === "error" && errors.push(m.text()));
      await page.goto(address);
      const grid = page.getByTestId("piano-roll-grid");
      await grid.waitFor({ timeout: PAGE_START_MS });
      await page.addStyleTag({ content: ".test-harmony-output { display: none !important; }" });
      await viewAtRest(page);
      await settled(page);
      const pitches = () => page.evaluate(() => window.__CW_GET_TEST_STATE__().melodyNotes.map((n) => n.pitch));
      // Screen points of [beat, pitch] pairs, in the view as it stands now.
      const aim = async (targets) => {
        const view = await grid.evaluate((c) => ({ ...c.dataset }));
        const box = await grid.boundingBox();
        const row = Number(view.rowHeight);
        return targets.map(([beat, pitch]) => ({
          x: box.x + beat * Number(view.pixelsPerBeat) - Number(view.scrollLeft) + 6,
          y: box.y + (108 - pitch) * row - Number(view.scrollTop) + row / 2,
        }));
      };
      // Each click's note drawn and what it takes away (a notice above the view) gone before
      // the next: a view that moved under the pointer would put the next note elsewhere.
      const clickAll = async (points) => {
        for (const p of points) {
          const before = (await pitches()).length;
          await page.mouse.click(p.x, p.y);
          await page.waitForFunction((n) => window.__CW_GET_TEST_STATE__().melodyNotes.length !== n, before, { timeout: SHOWN_MS }).catch(() => {});
          await settled(page);
        }
      };

      await clickAll(await aim([[0, 62], [1, 65]]));
      await page.getByRole("button", { name: "Clear All" }).click();
      await page.getByTestId("clear-undo-notice").waitFor({ timeout: SHOWN_MS });
      await settled(page);
      check((await pitches()).length === 0, `${tag}: Clear All leaves an empty song`);
      await clickAll(await aim([[1, 60], [2, 64], [3, 67]]));
      const drawn = await pitches();
      check(JSON.stringify(drawn) === "[60,64,67]", `${tag}: three clicks into the emptied song draw the pitches aimed at (${drawn})`);
      const named = await Promise.all([
        page.getByRole("gridcell", { name: "Note C4 at beat 1.00, duration 1.00 beats", exact: true }).count(),
        page.getByRole("gridcell", { name: "Note G4 at beat 3.00, duration 1.00 beats", exact: true }).count(),
        page.getByRole("button", { name: "Piano key C4 (pitch 60)", exact: true }).count(),
      ]);
      check(named.join() === "1,1,1", `${tag}: the notes and keys are named as the key spells them (${named})`);
      await page.screenshot({ path: join(outDir, `empty-song-${width}-three-notes.png`) });

      await page.getByTestId("generate").click();
      await page.getByTestId("generate-nudge").waitFor({ timeout: SHOWN_MS });
      await settled(page);
      await clickAll(await aim([[4, 62], [5, 65]]));
      const more = await pitches();
      check(
        JSON.stringify(more) === "[60,64,67,62,65]" && (await page.getByTestId("generate-nudge").count()) === 0,
        `${tag}: the fourth note takes the Generate hint away and the fifth still lands where aimed (${more})`,
      );
      await page.screenshot({ path: join(outDir, `empty-song-${width}-five-notes.png`) });
      check(errors.length === 0, `${tag}: no page errors (${errors.join(" | ").slice(0, 300)})`);
      await context.close();
    }
  } finally {
    child.kill("SIGTERM");
  }
}
console.log(failures.length ? `${failures.length} failed` : "all passed");
process.exit(failures.length ? 1 : 0);

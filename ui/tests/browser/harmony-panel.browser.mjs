// The generation panel on the real page and engine, with scroll bars shown: Four-Part's default
// over a soprano melody (the settings it leaves, the request it sends, no "adjusted" notice, one
// undo step); the guided tour started over a 6/8 jig at 120 and undone (meter, tempo, instrument
// and notes back); the engine's notice under a five-string bass line harmonised by Close Harmony
// one below, shown in the panel and dropped with the settings it was made for, with screenshots
// of the panel at 560 and 1024 wide, at 100% and 150% text, in SCREENSHOT_DIR (artefacts to look at).
// Usage: node harmony-panel.browser.mjs BRIDGE [SCREENSHOT_DIR]
import { mkdirSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import tonejsMidi from "@tonejs/midi";
import { checker, generateAndWait, launchChromium, openApp, openReachPage, reachContext, recordCommands, scratchFolder, settled, SHOWN_MS, startBridge } from "./harness.mjs";
import { jig, sailorBass } from "../support/tunes.mjs";

const { Midi } = tonejsMidi;
const [bridgeBinary, shotsDir] = process.argv.slice(2);
const { check, finish } = checker();
const shots = shotsDir ?? join(tmpdir(), "lumivox-screenshots", "harmony-panel");
mkdirSync(shots, { recursive: true });
const work = scratchFolder("lumivox-harmony-panel-");

// A tune as a notation program writes it: tempo, meter and the melody's General MIDI program.
function tuneFile(name, { notes, tempo, meter, program }) {
  const midi = new Midi();
  midi.header.setTempo(tempo);
  midi.header.timeSignatures.push({ ticks: 0, timeSignature: meter });
  midi.header.update();
  const track = midi.addTrack();
  track.instrument.number = program;
  for (const n of notes) track.addNote({ midi: n.pitch, ticks: Math.round(n.start * 480), durationTicks: Math.round(n.duration * 480), velocity: 0.8 });
  const path = join(work, `${name}.mid`);
  writeFileSync(path, midi.toArray());
  return path;
}

const state = (page) => page.evaluate(() => window.__CW_GET_TEST_STATE__());
async function pickStyle(page, id) {
  await page.getByTestId("preset-button").click();
  await page.getByTestId(`preset-${id}`).click();
}

const { child, address } = await startBridge(bridgeBinary);
let browser;
try {
  browser = await launchChromium({ scrollbars: true });

  // Four-Part over a soprano melody: three voices, and the panel offers and stores Below only.
  {
    const { page, errors } = await openApp(browser, address);
    const sent = await recordCommands(page);
    const soprano = [72, 74, 76, 77, 79, 77, 76, 74, 72, 71, 72, 76].map((pitch, i) => ({ pitch, start: i, duration: 1, velocity: 0.8 }));
    await page.evaluate((notes) => window.__CW_SET_MELODY__(notes), soprano);
    const before = await state(page);
    await pickStyle(page, "four-part-satb");
    await page.waitForFunction(() => window.__CW_GET_TEST_STATE__().placement === "below", null, { timeout: SHOWN_MS });
    const offered = await page.getByTestId("placement").getByRole("radio").evaluateAll((rs) => rs.map((r) => [r.dataset.testid, r.getAttribute("aria-checked")]));
    check(JSON.stringify(offered) === JSON.stringify([["placement-below", "true"]]), `the panel offers Below only, chosen (${JSON.stringify(offered)})`);
    const last = await generateAndWait(page);
    const after = await state(page);
    check(
      last?.preset === "four-part-satb" && after.preset === "four-part-satb" && after.voices === 3 && after.placement === "below",
      `Four-Part's default leaves three voices below in the settings (${after.preset}, ${after.voices}, ${after.placement})`,
    );
    const input = (await sent("plan_generate_full")).at(-1)?.args.request.input;
    check(input?.placement === "below" && input?.voiceCount === 3 && input?.resolvedFourPartRole === "soprano", `and asks the engine for that (${input?.placement}, ${input?.voiceCount}, ${input?.resolvedFourPartRole})`);
    const notices = await page.getByTestId("placement-notice").count();
    const adjusted = notices ? await page.getByTestId("placement-notice").textContent() : "";
    check(!/adjusted/.test(adjusted), `no placement notice says the placement was adjusted (${adjusted || "none"})`);
    // The pick and its stored placement are one undo step: two undos go back past the Generate and the pick.
    await page.getByTestId("undo").click();
    await page.getByTestId("undo").click();
    const undone = await state(page);
    check(undone.preset === before.preset && undone.placement === before.placement, `two undos bring back the style before the pick (${undone.preset}, ${undone.placement})`);
    await page.getByTestId("redo").click();
    const redone = await state(page);
    check(redone.preset === "four-part-satb" && redone.placement === "below", `redo brings back Four-Part below (${redone.preset}, ${redone.placement})`);
    check(errors.length === 0, `no console errors (${errors.join(" | ").slice(0, 300)})`);
    await page.close();
  }

  // The tour over a 6/8 jig at 120 with its flute, exited at once, then undone.
  {
    const { page, errors } = await openApp(browser, address);
    await page.getByTestId("import-input").setInputFiles(tuneFile("jig", { notes: jig.notes, tempo: 120, meter: [6, 8], program: 73 }));
    await page.waitForFunction((n) => window.__CW_GET_TEST_STATE__().melodyNotes.length === n, jig.notes.length, { timeout: SHOWN_MS });
    const before = await state(page);
    check(before.tempo === 120 && before.timeSignature.join("/") === "6/8" && before.melodyInstrument === "flute", `the jig comes in at 120 in 6/8 on a flute (${before.tempo}, ${before.timeSignature.join("/")}, ${before.melodyInstrument})`);
    await page.getByTestId("help-menu-button").click();
    await page.getByTestId("help-menu-tutorial").click();
    const gate = page.getByTestId("welcome-gate");
    await gate.waitFor({ timeout: SHOWN_MS });
    check((await gate.textContent()).includes("Undo brings it back."), "the welcome gate promises that Undo brings the project back");
    await page.getByTestId("welcome-start").click();
    await page.locator(".driver-popover.cw-tutorial .cw-tutorial-exit").click({ timeout: SHOWN_MS });
    await page.waitForFunction(() => !document.querySelector(".driver-popover"), null, { timeout: SHOWN_MS });
    const tour = await state(page);
    check(tour.timeSignature.join("/") === "4/4" && tour.tempo !== 120, `the tour's melody replaced it (${tour.tempo}, ${tour.timeSignature.join("/")}, ${tour.melodyNotes.length} notes)`);
    await page.getByTestId("undo").click();
    await page.waitForFunction((n) => window.__CW_GET_TEST_STATE__().melodyNotes.length === n, jig.notes.length, { timeout: SHOWN_MS });
    const back = await state(page);
    const same = (a, b) => JSON.stringify(a.melodyNotes.map((n) => [n.pitch, n.start, n.duration])) === JSON.stringify(b.melodyNotes.map((n) => [n.pitch, n.start, n.duration]));
    check(
      back.tempo === 120 && back.timeSignature.join("/") === "6/8" && back.melodyInstrument === "flute" && same(back, before),
      `Undo brings back the jig whole (${back.tempo}, ${back.timeSignature.join("/")}, ${back.melodyInstrument}, ${back.melodyNotes.length} notes)`,
    );
    const shown = [await page.locator(".ts-meter > button").textContent(), await page.getByTestId("transport-tempo").textContent()];
    check(shown[0] === "6/8" && shown[1].includes("120"), `the transport shows 6/8 and 120 again (${shown.join(", ")})`);
    await page.getByTestId("redo").click();
    const again = await state(page);
    check(again.tempo === tour.tempo && again.timeSignature.join("/") === "4/4" && same(again, tour), `Redo brings back the tour's melody at its tempo and meter (${again.tempo}, ${again.timeSignature.join("/")})`);
    check(errors.length === 0, `no console errors (${errors.join(" | ").slice(0, 300)})`);
    await page.close();
  }

  // Under a five-string line, Close Harmony one below: the engine says why the voice sounds above.
  const bass = tuneFile("five-string", sailorBass);
  // The desktop window's text size zooms the page: a window of W px at 150% lays the page out on
  // W / 1.5 CSS px, drawn with 1.5 device pixels to each.
  const cssSize = (width, size) => ({ width: Math.round((width * 100) / size), height: Math.round((768 * 100) / size) });
  for (const size of [100, 150]) {
    const context = await reachContext(browser, size, cssSize(1024, size), {}, { deviceScaleFactor: size / 100 });
    const { page, errors } = await openReachPage(context, address);
    await page.getByTestId("import-input").setInputFiles(bass);
    await page.waitForFunction(() => window.__CW_GET_TEST_STATE__().melodyNotes.length > 0, null, { timeout: SHOWN_MS });
    await pickStyle(page, "close-harmony");
    // Two voices below (the placement notice may join the engine's), then one, where only the
    // engine speaks: another voice count drops the notices of the last generation.
    for (const voices of [2, 1]) {
      await page.getByTestId(`voices-${voices}`).click();
      check((await page.getByTestId("engine-notice").count()) === 0, `${size}%, ${voices} voice(s): no notice before Generate`);
      await page.getByTestId("placement-below").click();
      // The engine's seed is drawn afresh each time; over this line its answers give the notice.
      let text = "";
      for (let tries = 0; tries < 4 && !text; tries++) {
        const last = await generateAndWait(page);
        check(last?.preset === "close-harmony" && last.voiceCount === voices, `${size}%, ${voices} voice(s): Close Harmony wrote them (${last?.route})`);
        if (await page.getByTestId("engine-notice").count()) text = await page.getByTestId("engine-notice").textContent();
      }
      const tag = `${size}%, ${voices} voice(s)`;
      const says = voices === 1 ? "the voice placed below sounds above it instead." : "the voices placed below sound above it instead.";
      check(text.endsWith(says) && /^[A-Z]/.test(text), `${tag}: the panel says why the voices sound above (${text})`);
      const live = await page.getByTestId("generation-notices").evaluate((el) => [el.getAttribute("role"), el.getAttribute("aria-live")]);
      check(live.join(" ") === "status polite", `${tag}: in the panel's polite live region (${live})`);
      const withPlacement = (await page.getByTestId("placement-notice").count()) > 0;
      for (const width of [560, 1024]) {
        await page.setViewportSize(cssSize(width, size));
        await settled(page);
        const notice = page.getByTestId("generation-notices");
        await notice.scrollIntoViewIfNeeded();
        await settled(page);
        const fit = await notice.evaluate((el) => {
          const panel = el.closest("[data-testid=side-panel]");
          const box = el.getBoundingClientRect();
          const side = panel.getBoundingClientRect();
          const texts = [...el.querySelectorAll("*")].filter((e) => e.scrollWidth > e.clientWidth + 1 && getComputedStyle(e).overflow !== "visible").length;
          return { inside: box.left >= side.left - 0.5 && box.right <= side.right + 0.5, clipped: texts, sideScroll: panel.scrollWidth > panel.clientWidth + 1, height: box.height };
        });
        check(fit.inside && !fit.clipped && !fit.sideScroll, `${tag} at ${width}${withPlacement ? ", under the placement notice" : ""}: the notice lies inside the panel, nothing cut or scrolled sideways (${JSON.stringify(fit)})`);
        await page.getByTestId("side-panel").screenshot({ path: join(shots, `engine-notice-${voices}v-${width}-${size}.png`) });
      }
      await page.setViewportSize(cssSize(1024, size));
    }
    await page.getByTestId("placement-above").click();
    const left = await page.getByTestId("engine-notice").count();
    check(left === 0, `${size}%: choosing another placement drops the notice`);
    check(errors.length === 0, `${size}%: no page errors (${errors.join(" | ").slice(0, 300)})`);
    await context.close();
  }
} catch (error) {
  check(false, `the panel flow failed: ${error.stack ?? error}`);
} finally {
  if (browser) await browser.close();
  child.kill("SIGTERM");
}
finish();

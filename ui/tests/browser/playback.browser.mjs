// Playback and recording in the application against the real back end: a JACK server on the
// dummy driver stands in for the sound card, a virtual keyboard on a JACK MIDI port for the
// player. At 90 BPM a melody ending mid-bar plays to the bar end and stops; with loop on it
// wraps; with no keyboard chosen Record says where to choose one; a take recorded after a
// count-in lands in the melody as one undo step, and one begun while playing starts where playback
// paused; a chord played into a take shows the badge each time and the status hint the first time.
// The record options follow the keyboards: one plugged in while they are open appears in their
// list, hanging from its select at 560, 1024 and 1920 wide, and goes when pulled out, and the
// chosen one, pulled out and plugged in again, records again; so it does after its JACK server
// crashed, and after it was restarted (the list's screenshots go to OUTDIR).
// Usage: node playback.browser.mjs BRIDGE KEYBOARD [OUTDIR]
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { checker, eventually, PAGE_START_MS, recordCommands, scratchFolder, settled, SHOWN_MS, themedListAt } from "./harness.mjs";
import { chooseKeyboard, keyboardFlow } from "./jack.mjs";

const [bridgeBinary, keyboardBinary, outDir] = process.argv.slice(2);
const { check, finish } = checker();
const home = scratchFolder("lumivox-playback-");
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

await keyboardFlow({ bridgeBinary, keyboardBinary, home, check, finish }, async ({ session, browser }) => {
  const { address } = session;
  let { keyboard } = session;

  const context = await browser.newContext({ viewport: { width: 1440, height: 900 } });
  await context.addInitScript(() => {
    window.__CW_TEST__ = true;
  });
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.goto(address);
  await page.getByTestId("transport-play").waitFor({ timeout: PAGE_START_MS });
  const commands = await recordCommands(page);
  const playLabel = () => page.getByTestId("transport-play").getAttribute("aria-label");

  // 90 BPM, a melody of six beats: the run ends at the bar end, 8 beats = 5.33 s.
  await page.getByTestId("transport-tempo").click();
  await page.getByLabel("Tempo in BPM").fill("90");
  await page.getByLabel("Tempo in BPM").press("Enter");
  await page.evaluate(() =>
    window.__CW_SET_MELODY__([
      { pitch: 60, start: 0, duration: 2, velocity: 0.8 },
      { pitch: 64, start: 2, duration: 2, velocity: 0.8 },
      { pitch: 67, start: 4, duration: 2, velocity: 0.8 },
    ]),
  );
  const t0 = Date.now();
  await page.getByTestId("transport-play").click();
  await page.waitForFunction(() => document.querySelector("[data-testid=transport-play]")?.getAttribute("aria-label") === "Pause", null, { timeout: SHOWN_MS });
  const [play] = await commands("audio_play_arrangement");
  check(!!play?.answer && play.answer.duration_seconds > 3.9 && play.answer.duration_seconds < 5.3, `the back end accepted the arrangement (${JSON.stringify(play?.answer ?? play?.error)})`);
  const keys = play?.args.payload.notes.filter((n) => !n.click).map((n) => n.key);
  check(JSON.stringify(keys) === "[60,64,67]", `the payload holds the melody (${keys})`);
  await page.waitForFunction(() => document.querySelector("[data-testid=transport-play]")?.getAttribute("aria-label") === "Play", null, { timeout: SHOWN_MS });
  // Not at the arrangement's end (4 s) but at the bar's; a busy machine may end it later still.
  const took = (Date.now() - t0) / 1000;
  check(took > 5, `playback ends at the bar end, after ${took.toFixed(2)} s`);
  // A change to the tracks while playing restarts the run with a new arrangement (a loaded
  // machine can see one land after the first), so the end must stop the last one sent.
  await page.waitForFunction(() => window.__commands.some((c) => c.command === "audio_stop_arrangement"), null, { timeout: SHOWN_MS }).catch(() => {});
  const stops = await commands("audio_stop_arrangement");
  const running = (await commands("audio_play_arrangement")).at(-1);
  check(
    stops.length >= 1 && stops.at(-1).args.generation === running?.answer?.generation,
    `the end stops the run's own generation (stopped ${stops.at(-1)?.args.generation}, playing ${running?.answer?.generation})`,
  );

  // Loop on: the run wraps to 0 at the bar end and keeps playing.
  await page.getByRole("button", { name: "Enable loop playback" }).click();
  await page.getByTestId("transport-play").click();
  await page.waitForFunction(() => document.querySelector("[data-testid=transport-play]")?.getAttribute("aria-label") === "Pause", null, { timeout: SHOWN_MS });
  // The run wraps at the bar end (5.33 s), sending the arrangement again.
  await page.waitForFunction(() => window.__commands.filter((c) => c.command === "audio_play_arrangement").length >= 3, null, { timeout: SHOWN_MS }).catch(() => {});
  const plays = await commands("audio_play_arrangement");
  check(plays.length >= 3 && (await playLabel()) === "Pause", `with loop on the run wraps and plays on (${plays.length} arrangements sent)`);
  await page.getByTestId("transport-stop").click();
  await page.getByRole("button", { name: "Disable loop playback" }).click();

  // With no keyboard chosen Record says where to choose one.
  const recordTip = await page.getByTestId("transport-record").getAttribute("data-tooltip");
  check(
    (await page.getByTestId("transport-record").isDisabled()) && recordTip === "Choose a MIDI input device in record options or Settings",
    `with no keyboard chosen Record is off and says where to choose one (${JSON.stringify(recordTip)})`,
  );

  // Recording: choose the keyboard, count in one bar, play two notes, stop.
  await chooseKeyboard(page);
  await page.waitForFunction(() => window.__commands.some((c) => c.command === "midi_start" && ("answer" in c || "error" in c)), null, { timeout: SHOWN_MS }).catch(() => {});
  const starts = await commands("midi_start");
  check(starts.length >= 1 && !starts.at(-1).error, `the keyboard is opened (${JSON.stringify(starts.at(-1)?.error ?? "ok")})`);
  await page.evaluate(() => window.__CW_SET_MELODY__([{ pitch: 55, start: 0, duration: 1, velocity: 0.8 }, { pitch: 57, start: 8, duration: 1, velocity: 0.8 }]));
  // The take starts at the playhead, moved one bar on: bar 1 stays as it was.
  await page.locator("body").press("]");
  await page.getByTestId("transport-record").click();
  await page.getByTestId("count-in").waitFor({ timeout: SHOWN_MS });
  check(true, "the count-in shows");
  await page.getByTestId("count-in").waitFor({ state: "detached", timeout: SHOWN_MS }); // one bar of 4/4 at 90 BPM, 2.67 s
  keyboard.send("on 72 100");
  await sleep(600);
  keyboard.send("off 72");
  keyboard.send("on 74 100");
  await sleep(600);
  keyboard.send("off 74");
  // Once the take shows `pitch`, Record stops it; the melody once monitoring is off.
  const endTake = async (pitch) => {
    await page.waitForFunction((p) => window.__CW_GET_TEST_STATE__().melodyNotes.some((n) => n.pitch === p), pitch, { timeout: SHOWN_MS }).catch(() => {});
    await page.getByTestId("transport-record").click();
    await page.waitForFunction(() => (window.__commands.filter((c) => c.command === "midi_set_monitoring").at(-1)?.args.enabled === false), null, { timeout: SHOWN_MS }).catch(() => {});
    return page.evaluate(() => window.__CW_GET_TEST_STATE__().melodyNotes);
  };
  // A one-note melody, the playhead at its start, and a take of one note played on `device`.
  const recordOneNote = async (device, pitch) => {
    await page.evaluate(() => window.__CW_SET_MELODY__([{ pitch: 55, start: 0, duration: 1, velocity: 0.8 }]));
    await page.locator("body").press("[");
    await page.getByTestId("transport-record").click();
    await page.getByTestId("count-in").waitFor({ timeout: SHOWN_MS });
    await page.getByTestId("count-in").waitFor({ state: "detached", timeout: SHOWN_MS });
    device.send(`on ${pitch} 100`);
    await sleep(600);
    device.send(`off ${pitch}`);
    return endTake(pitch);
  };
  const melody = await endTake(74);
  const pitches = melody.map((n) => n.pitch);
  check(pitches.includes(72) && pitches.includes(74) && pitches.includes(57), `the take lands in the melody and keeps what lies after it (${JSON.stringify(pitches)})`);
  const first = melody.find((n) => n.pitch === 72);
  check(pitches.includes(55) && first?.start > 3.8, `the take starts at the playhead in bar 2 and keeps bar 1 (C5 at ${first?.start})`);
  const mon = (await commands("midi_set_monitoring")).map((c) => c.args.enabled);
  check(JSON.stringify(mon.slice(-2)) === "[true,false]", `monitoring is on only during the take (${JSON.stringify(mon)})`);
  await page.getByTestId("undo").click();
  const after = await page.evaluate(() => window.__CW_GET_TEST_STATE__().melodyNotes.map((n) => n.pitch));
  check(JSON.stringify(after) === "[55,57]", `one undo takes the whole take back (${JSON.stringify(after)})`);

  // Record pressed while playing: playback pauses where it stands and the take starts there, past
  // beat 5, not at bar 1.
  const beatsShown = () =>
    page.evaluate(() => {
      const m = /(\d+)\.(\d+)\.(\d+)/.exec(document.querySelector("[data-testid=transport-position]")?.textContent ?? "");
      return m ? (Number(m[1]) - 1) * 4 + Number(m[2]) - 1 + (Number(m[3]) - 1) / 4 : -1;
    });
  await page.locator("body").press("[");
  await page.getByTestId("transport-play").click();
  await eventually(async () => (await beatsShown()) >= 5);
  await page.getByTestId("transport-record").click();
  await page.getByTestId("count-in").waitFor({ timeout: SHOWN_MS });
  const paused = (await playLabel()) === "Play";
  const countingFrom = await beatsShown();
  await page.getByTestId("count-in").waitFor({ state: "detached", timeout: SHOWN_MS });
  keyboard.send("on 72 100");
  await sleep(600);
  keyboard.send("off 72");
  const second = await endTake(72);
  const struck = second.find((n) => n.pitch === 72);
  check(
    paused && countingFrom >= 1 && second.some((n) => n.pitch === 55 && n.start === 0) && struck?.start > 4.85,
    `Record while playing pauses playback (${paused}), counts in from a bar before where it stood (${countingFrom}) and the take starts there (C5 at ${struck?.start}), bar 1 kept`,
  );

  // A chord played into a take keeps its top note: the badge says so at each chord, and the status
  // line explains it the first time only.
  const chordTake = async () => {
    await page.getByTestId("transport-record").click();
    await page.getByTestId("count-in").waitFor({ timeout: SHOWN_MS });
    await page.getByTestId("count-in").waitFor({ state: "detached", timeout: SHOWN_MS });
    keyboard.send("on 64 100");
    keyboard.send("on 67 100");
    const badge = await page.getByText("Chord kept its top note").waitFor({ timeout: SHOWN_MS }).then(() => true, () => false);
    const status = await page.evaluate(() => {
      const el = document.querySelector("[data-testid=status]");
      return { text: el.textContent, hint: el.classList.contains("app-ambient-status--hint") };
    });
    keyboard.send("off 67");
    keyboard.send("off 64");
    await endTake(67);
    return { badge, status };
  };
  const firstChord = await chordTake();
  check(
    firstChord.badge && firstChord.status.hint && firstChord.status.text === "Chords become one melody note. We keep the top note.",
    `the first chord in a take shows the badge and the status hint (${JSON.stringify(firstChord)})`,
  );
  // Once the hint has been read and gone.
  await page.waitForFunction(() => document.querySelector("[data-testid=status]")?.hidden, null, { timeout: SHOWN_MS });
  const secondChord = await chordTake();
  check(secondChord.badge && secondChord.status.text !== firstChord.status.text, `a later chord shows the badge only (${JSON.stringify(secondChord)})`);

  // A keyboard plugged in while the record options are open appears in their list at once, and
  // goes from it when pulled out; nothing is opened again by hand.
  await page.getByRole("button", { name: "Record options" }).click();
  const select = page.getByTestId("midi-input-select");
  await select.click();
  const late = session.plug("LumivoxLateKeys");
  await late.ready;
  const lateOption = page.getByRole("option", { name: /LumivoxLateKeys/ });
  const appeared = await lateOption.first().waitFor({ timeout: SHOWN_MS }).then(() => true, () => false);
  check(appeared, "a keyboard plugged in while the record options are open appears in their list");
  if (outDir) {
    mkdirSync(outDir, { recursive: true });
    await settled(page);
    await page.screenshot({ path: join(outDir, "record-options-keyboard-plugged-in.png") });
  }
  // The list of the keyboards hangs from its select, inside the window, in a narrow window (the
  // record options then open from the bar's "…" menu), a middling one and a wide one.
  for (const width of [560, 1024, 1920]) {
    await page.keyboard.press("Escape");
    await page.keyboard.press("Escape");
    await page.setViewportSize({ width, height: 720 });
    await settled(page);
    if (!(await page.getByRole("button", { name: "Record options" }).count())) await page.getByRole("button", { name: "More controls" }).click();
    await page.getByRole("button", { name: "Record options" }).click();
    await select.click();
    await lateOption.first().waitFor({ timeout: SHOWN_MS });
    await settled(page);
    const at = await page.evaluate(themedListAt);
    const row = await page.locator(".ts-record-row", { hasText: "MIDI input" }).locator("span").first().evaluate((e) => {
      const text = document.createRange();
      text.selectNodeContents(e);
      return new Set([...text.getClientRects()].map((r) => Math.round(r.top))).size;
    });
    check(!at && row === 1, `at ${width} wide the keyboards' list hangs from its select inside the window (${at || "it does"}), and "MIDI input" keeps to one line (${row} lines)`);
    if (outDir) await page.screenshot({ path: join(outDir, `record-options-list-${width}.png`) });
  }
  await page.keyboard.press("Escape");
  await page.keyboard.press("Escape");
  await page.setViewportSize({ width: 1440, height: 900 });
  await page.getByRole("button", { name: "Record options" }).click();
  await select.click();
  await lateOption.first().waitFor({ timeout: SHOWN_MS });
  await late.unplug();
  const went = await lateOption.first().waitFor({ state: "detached", timeout: SHOWN_MS }).then(() => true, () => false);
  check(went, "and goes from the list when it is pulled out");
  await page.keyboard.press("Escape");
  await page.keyboard.press("Escape");

  // The chosen keyboard pulled out and plugged in again (same name) is opened again, and records.
  const opened = (await commands("midi_start")).filter((c) => "answer" in c).length;
  await keyboard.unplug();
  keyboard = session.plug();
  await keyboard.ready;
  const reopened = await eventually(async () => (await commands("midi_start")).filter((c) => "answer" in c).length > opened);
  check(reopened, "the chosen keyboard, plugged in again, is opened again");
  const replugged = await recordOneNote(keyboard, 76);
  check(replugged.some((n) => n.pitch === 76), `a take played on it lands in the melody (${JSON.stringify(replugged.map((n) => n.pitch))})`);

  // The JACK server crashes under the open keyboard, then as a control program restarts it; each
  // time another server comes up under its name with the keyboard back on it, which the record
  // options list, and which is opened again and records, the back end answering all along.
  for (const [signal, pitch] of [["SIGKILL", 77], ["SIGTERM", 79]]) {
    const before = (await commands("midi_start")).filter((c) => "answer" in c).length;
    check(await session.restartServer(signal), `the JACK server, ended by ${signal}, is started again`);
    await keyboard.unplug();
    keyboard = session.plug();
    await keyboard.ready;
    const again = await eventually(async () => (await commands("midi_start")).filter((c) => "answer" in c).length > before);
    check(again, `after the server ended by ${signal} the chosen keyboard is opened again`);
    await page.getByRole("button", { name: "Record options" }).click();
    await page.getByTestId("midi-input-select").click();
    const back = await page.getByRole("option", { name: /LumivoxTestKeys/ }).first().waitFor({ timeout: SHOWN_MS }).then(() => true, () => false);
    check(back, `the record options list it on the new server (${signal})`);
    if (outDir && signal === "SIGKILL") await page.screenshot({ path: join(outDir, "record-options-after-server-crash.png") });
    await page.keyboard.press("Escape");
    await page.keyboard.press("Escape");
    const took = await recordOneNote(keyboard, pitch);
    check(took.some((n) => n.pitch === pitch), `and a take played on it lands in the melody (${JSON.stringify(took.map((n) => n.pitch))})`);
  }

  // The JACK server stops answering (SIGSTOP, as a driver that hangs or a stopped process does)
  // and another keyboard on it is chosen: the page is answered all the same, the record options
  // and Record say why nothing is listed, and once the server goes on the keyboard is listed,
  // opened and records.
  const other = session.plug("LumivoxOtherKeys");
  await other.ready;
  session.signalServer("SIGSTOP");
  const startsBefore = (await commands("midi_start")).length;
  await chooseKeyboard(page, "LumivoxOtherKeys");
  const silentStart = await eventually(async () => (await commands("midi_start")).slice(startsBefore).some((c) => c.error === "the JACK server is not answering"));
  check(silentStart, `with the server stopped, the other keyboard's start is answered: the server is not answering (${JSON.stringify((await commands("midi_start")).slice(startsBefore).map((c) => c.error ?? c.answer))})`);
  const silentTip = "The JACK server is not responding. Record works again once it responds.";
  const recordSays = () => page.evaluate(() => {
    const r = document.querySelector("[data-testid=transport-record]");
    return [r.disabled, r.getAttribute("data-tooltip")];
  });
  const recordOff = await eventually(async () => JSON.stringify(await recordSays()) === JSON.stringify([true, silentTip]));
  check(recordOff, `and Record is off and says why (${JSON.stringify(await recordSays())})`);
  await page.getByRole("button", { name: "Record options" }).click();
  const silentNote = "The JACK server is not responding, so its MIDI keyboards can't be listed. They appear here again once it responds.";
  const noted = await page.locator(".ts-record-note", { hasText: silentNote }).waitFor({ timeout: SHOWN_MS }).then(() => true, () => false);
  check(noted, "the record options say why no keyboard is listed");
  if (outDir) {
    await settled(page);
    await page.screenshot({ path: join(outDir, "record-options-server-not-answering.png") });
  }
  await page.keyboard.press("Escape");
  session.signalServer("SIGCONT");
  const recordBack = await eventually(async () => (await recordSays())[0] === false);
  check(recordBack, `once the server goes on, Record is on again (${JSON.stringify(await recordSays())})`);
  await page.getByRole("button", { name: "Record options" }).click();
  const listedAgain = await page.locator("[data-testid=midi-input-select] .themed-select-label", { hasText: "LumivoxOtherKeys" }).waitFor({ timeout: SHOWN_MS }).then(() => true, () => false);
  check(listedAgain, "and the record options show the keyboard chosen again");
  await page.keyboard.press("Escape");
  const resumed = await recordOneNote(other, 81);
  check(resumed.some((n) => n.pitch === 81), `and a take played on it lands in the melody (${JSON.stringify(resumed.map((n) => n.pitch))})`);
  return errors;
});

// Playback and recording in the application against the real back end: a JACK server on the
// dummy driver stands in for the sound card, a virtual keyboard on a JACK MIDI port for the
// player. At 90 BPM a melody ending mid-bar plays to the bar end and stops; with loop on it
// wraps; a take recorded after a count-in (the bar's beats over the whole window) lands in the
// melody as one undo step, and one begun while playing starts where playback paused.
// Usage: node playback.browser.mjs BRIDGE KEYBOARD
import { spawn } from "node:child_process";
import { join } from "node:path";
import { checker, eventually, launchChromium, own, PAGE_START_MS, recordCommands, scratchFolder, SHOWN_MS, startBridge } from "./harness.mjs";
import { dummyJack, endChild } from "./jack.mjs";

const [bridgeBinary, keyboardBinary] = process.argv.slice(2);
const { check, finish } = checker();
const home = scratchFolder("lumivox-playback-");
const jack = dummyJack();
const env = { HOME: home, ...jack.env };
const children = [];
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function startKeyboard() {
  const kb = own(spawn(keyboardBinary, ["LumivoxTestKeys"], { stdio: ["pipe", "pipe", "inherit"], env: { ...process.env, ...env } }));
  children.push(kb);
  let out = "";
  kb.stdout.on("data", (d) => (out += d.toString()));
  const ready = new Promise((resolve, reject) => {
    const timeout = setTimeout(() => reject(new Error("the virtual keyboard opened no port")), SHOWN_MS);
    const t = setInterval(() => out.includes("ready") && (clearInterval(t), clearTimeout(timeout), resolve()), 50);
  });
  return { ready, send: (line) => kb.stdin.write(`${line}\n`) };
}

let browser;
try {
  if (!check(await jack.start(), "a JACK server runs on the dummy driver")) throw new Error("no JACK server");
  const keyboard = startKeyboard();
  await keyboard.ready;
  const { child, address } = await startBridge(bridgeBinary, env);
  children.push(child);

  browser = await launchChromium();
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

  // Recording: choose the keyboard, count in one bar, play two notes, stop.
  await page.getByRole("button", { name: "Record options" }).click();
  const select = page.getByTestId("midi-input-select");
  let listed = false;
  for (let i = 0; i < 60 && !listed; i++) {
    await select.click();
    listed = await page.getByRole("option", { name: /LumivoxTestKeys/ }).first().isVisible().catch(() => false);
    if (!listed) {
      await page.keyboard.press("Escape");
      await page.getByRole("button", { name: "Record options" }).click();
      await page.getByRole("button", { name: "Record options" }).click();
      await sleep(500);
    }
  }
  await page.getByRole("option", { name: /LumivoxTestKeys/ }).first().click();
  await page.keyboard.press("Escape");
  await page.waitForFunction(() => window.__commands.some((c) => c.command === "midi_start" && ("answer" in c || "error" in c)), null, { timeout: SHOWN_MS }).catch(() => {});
  const starts = await commands("midi_start");
  check(starts.length >= 1 && !starts.at(-1).error, `the keyboard is opened (${JSON.stringify(starts.at(-1)?.error ?? "ok")})`);
  await page.evaluate(() => window.__CW_SET_MELODY__([{ pitch: 55, start: 0, duration: 1, velocity: 0.8 }, { pitch: 57, start: 8, duration: 1, velocity: 0.8 }]));
  // The take starts at the playhead, moved one bar on: bar 1 stays as it was.
  await page.locator("body").press("]");
  // The count-in's beats as they show, with what a screen reader is told at each.
  await page.evaluate(() => {
    window.__countIn = [];
    new MutationObserver(() => {
      const layer = document.querySelector("[data-testid=count-in]");
      const beat = layer?.querySelector("[data-testid=count-in-beat]")?.textContent;
      if (beat && window.__countIn.at(-1)?.beat !== beat) {
        const r = layer.getBoundingClientRect();
        window.__countIn.push({
          beat,
          spoken: layer.querySelector("[aria-live=assertive]")?.textContent,
          ready: layer.textContent.includes("Get ready…"),
          covers: r.left <= 0 && r.top <= 0 && r.right >= innerWidth && r.bottom >= innerHeight,
          z: getComputedStyle(layer).zIndex,
        });
      }
    }).observe(document.body, { childList: true, subtree: true, characterData: true });
  });
  await page.getByTestId("transport-record").click();
  await page.getByTestId("count-in").waitFor({ timeout: SHOWN_MS });
  await page.getByTestId("count-in").waitFor({ state: "detached", timeout: SHOWN_MS }); // one bar of 4/4 at 90 BPM, 2.67 s
  const counted = await page.evaluate(() => window.__countIn);
  check(
    counted.map((c) => c.beat).join(",") === "1,2,3,4" && counted.every((c) => c.spoken === `Count-in beat ${c.beat}` && c.ready && c.covers && c.z === "9998"),
    `the count-in covers the window, says "Get ready…" and counts the bar's beats 1 to 4, each announced (${JSON.stringify(counted)})`,
  );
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
  check(errors.length === 0, `no page errors (${errors.join(" | ").slice(0, 300)})`);
} catch (error) {
  check(false, `the run failed: ${error.stack ?? error}`);
} finally {
  if (browser) await browser.close();
  // The bridge first, while the JACK server it plays into still runs.
  for (const c of children.reverse()) await endChild(c);
  await jack.stop();
}
finish();

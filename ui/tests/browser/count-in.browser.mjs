// The count-in as a musician meets it, in Chromium with scroll bars shown, against the real back
// end: a JACK server on the dummy driver and a virtual keyboard on a JACK MIDI port. A one-bar
// count-in at 60 BPM lays a dimmed layer over the whole window that says "Get ready…", shows the
// beats of the bar 1, 2, 3, 4, tells each one assertively and is gone when the take starts, which
// keeps a note clicked into the grid through it; Record pressed again takes it away with nothing
// recorded; two bars of 3/4 and of 6/8 count the beats of their meter. The record options show
// the chosen count-in pressed, right after the click, in both looks. Screenshots of the layer and the options at 1024 and 1920 wide go to OUTDIR.
// Usage: node count-in.browser.mjs BRIDGE KEYBOARD [OUTDIR]
import { mkdirSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { checker, openApp, scratchFolder, setLook, settled, SHOWN_MS } from "./harness.mjs";
import { chooseKeyboard, keyboardFlow } from "./jack.mjs";

const [bridgeBinary, keyboardBinary, shotsArg] = process.argv.slice(2);
const { check, finish } = checker();
const shots = shotsArg ?? join(tmpdir(), "lumivox-screenshots", "count-in");
mkdirSync(shots, { recursive: true });
const home = scratchFolder("lumivox-count-in-");

// In the page, from before Record is pressed: each change of the layer's beat and of what is
// told, in order, and whether the layer was there.
function watchCountIn() {
  const log = (window.__countIn = { beats: [], told: [] });
  const read = () => {
    const beat = document.querySelector("[data-testid=count-in-beat]")?.textContent ?? null;
    if (beat !== null && log.beats.at(-1) !== beat) log.beats.push(beat);
    const told = document.querySelector("[data-testid=count-in-announcement]")?.textContent ?? "";
    if (told && log.told.at(-1) !== told) log.told.push(told);
  };
  new MutationObserver(read).observe(document.body, { subtree: true, childList: true, characterData: true });
}

// The mean colour of a box of a screenshot (a PNG the page decodes) as [r, g, b].
async function meanColour(page, png, box) {
  return page.evaluate(
    async ([data, b]) => {
      const img = new Image();
      img.src = `data:image/png;base64,${data}`;
      await img.decode();
      const c = new OffscreenCanvas(Math.round(b.width), Math.round(b.height));
      const g = c.getContext("2d");
      g.drawImage(img, Math.round(b.x), Math.round(b.y), c.width, c.height, 0, 0, c.width, c.height);
      const px = g.getImageData(0, 0, c.width, c.height).data;
      const sum = [0, 0, 0];
      for (let i = 0; i < px.length; i += 4) for (let k = 0; k < 3; k++) sum[k] += px[i + k];
      return sum.map((v) => v / (px.length / 4));
    },
    [png.toString("base64"), box],
  );
}
const luminance = ([r, g, b]) => 0.2126 * r + 0.7152 * g + 0.0722 * b;
const distance = (a, b) => Math.hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);

await keyboardFlow({ bridgeBinary, keyboardBinary, home, check, finish, shots }, async ({ session, browser }) => {
  const { keyboard, address } = session;

  const { page, errors } = await openApp(browser, address);
  await page.setViewportSize({ width: 1920, height: 1080 });
  // The automation's own readout is no part of what a musician sees.
  await page.addStyleTag({ content: ".test-harmony-output { display: none !important; }" });
  await chooseKeyboard(page);
  await page.evaluate(watchCountIn);

  const layer = page.getByTestId("count-in");
  const record = page.getByTestId("transport-record");
  const melody = () => page.evaluate(() => window.__CW_GET_TEST_STATE__().melodyNotes);
  const counted = () => page.evaluate(() => structuredClone(window.__countIn));
  const forget = () => page.evaluate(() => ((window.__countIn.beats = []), (window.__countIn.told = [])));
  const setTempo = async (bpm) => {
    await page.getByTestId("transport-tempo").click();
    await page.getByLabel("Tempo in BPM").fill(String(bpm));
    await page.getByLabel("Tempo in BPM").press("Enter");
  };
  const setMeter = async (meter) => {
    await page.locator(".ts-meter > button").click();
    await page.getByRole("option", { name: meter, exact: true }).click();
  };
  const countIn = async (choice) => {
    await page.getByRole("button", { name: "Record options" }).click();
    await page.getByRole("button", { name: choice, exact: true }).click();
    await page.keyboard.press("Escape");
  };
  // Ends a take once the layer has gone, and waits until the recorder is idle again.
  const endTake = async () => {
    await record.click();
    await page.locator(".transport-bar.is-recording").waitFor({ state: "detached", timeout: SHOWN_MS });
  };
  const theme = (look) => setLook(page, look);

  // One bar of 4/4 at 60 BPM, the default count-in, from the song's start.
  await setTempo(60);
  await page.evaluate(() => window.__CW_SET_MELODY__([]));
  await settled(page);
  const sideBox = await page.getByTestId("side-panel").boundingBox();
  const panelAt = { x: sideBox.x + 20, y: sideBox.y + 200, width: sideBox.width - 40, height: 200 };
  const before = await meanColour(page, await page.screenshot(), panelAt);
  await record.click();
  await layer.waitFor({ timeout: SHOWN_MS });
  const facts = await layer.evaluate((el) => {
    const r = el.getBoundingClientRect();
    const s = getComputedStyle(el);
    return { rect: [r.x, r.y, r.width, r.height], view: [innerWidth, innerHeight], position: s.position, z: s.zIndex, bg: s.backgroundColor, text: el.textContent };
  });
  check(
    facts.position === "fixed" && facts.z === "9998" && JSON.stringify(facts.rect) === JSON.stringify([0, 0, ...facts.view]),
    `the count-in is a layer over the whole window at z-order 9998 (${facts.position}, ${facts.z}, ${facts.rect} in ${facts.view})`,
  );
  check(facts.text.startsWith("Get ready…"), `it says "Get ready…" (${facts.text})`);
  const digits = await page.getByTestId("count-in-beat").evaluate((el) => getComputedStyle(el).fontSize);
  check(digits === "160px", `the beat shows in 160 px digits (${digits})`);
  const dimmed = await meanColour(page, await page.screenshot({ path: join(shots, "dark-1920-count-in.png") }), panelAt);
  check(luminance(dimmed) < luminance(before) - 4, `it dims what lies under it (the side panel ${luminance(before).toFixed(1)} → ${luminance(dimmed).toFixed(1)}; ${facts.bg})`);
  const live = await page.getByTestId("count-in-announcement").evaluate((el) => [el.getAttribute("aria-live"), el.getAttribute("aria-atomic")].join());
  check(live === "assertive,true", `each beat is told assertively (${live})`);
  // A note clicked into the grid during the count-in, through the layer: C4 at beat 2.
  const clicked = await page.getByTestId("piano-roll-grid").evaluate((grid) => {
    const r = grid.getBoundingClientRect();
    const v = grid.dataset;
    return {
      x: r.x + 2 * Number(v.pixelsPerBeat) - Number(v.scrollLeft) + 2,
      y: r.y + (108 - 60) * Number(v.rowHeight) - Number(v.scrollTop) + Number(v.rowHeight) / 2 - 1,
    };
  });
  await page.mouse.click(clicked.x, clicked.y);
  const inCountIn = await layer.count();
  await layer.waitFor({ state: "detached", timeout: SHOWN_MS });
  const recording = await page.locator(".transport-bar.is-recording").count();
  const bar = await counted();
  check(JSON.stringify(bar.beats) === '["1","2","3","4"]', `the layer counts the bar's beats from 1 (${bar.beats})`);
  check(
    JSON.stringify(bar.told) === JSON.stringify([1, 2, 3, 4].map((n) => `Count-in beat ${n}`)),
    `and tells each as "Count-in beat N" (${bar.told.join(" | ")})`,
  );
  const quiet = await page.getByTestId("count-in-announcement").textContent();
  // A press the server dropped with its period (the keyboard's ear says so) is released and
  // pressed again, as a player presses again a key that did not sound.
  for (let presses = 1; presses < 4 && !(await keyboard.play("on 72 100")); presses++) {
    console.log("note the JACK server lost the period of the press of 72; pressed again");
    keyboard.send("off 72");
  }
  keyboard.send("wait 300");
  keyboard.send("off 72");
  await page.waitForFunction(() => window.__CW_GET_TEST_STATE__().melodyNotes.some((n) => n.pitch === 72), null, { timeout: SHOWN_MS }).catch(() => {});
  await endTake();
  const take = await melody();
  const played = take.filter((n) => n.pitch === 72);
  check(
    recording === 1 && quiet === "" && played.length === 1 && played[0].start >= 0 && played[0].start < 1,
    `the layer is gone when the take starts, which takes the note played then (${recording ? "recording" : "not recording"}; ${JSON.stringify(take)})`,
  );
  check(
    inCountIn === 1 && take.length === 2 && take.some((n) => n.pitch === 60 && n.start === 2 && n.duration === 1),
    `the note clicked into the grid during the count-in is kept when the take lands (${JSON.stringify(take)})`,
  );

  // Record pressed again while it counts in: the pointer passes through the layer to Record.
  await page.setViewportSize({ width: 1024, height: 768 });
  await forget();
  await record.click();
  await layer.waitFor({ timeout: SHOWN_MS });
  await settled(page);
  await page.screenshot({ path: join(shots, "dark-1024-count-in.png") });
  await endTake();
  const gone = (await layer.count()) === 0 && (await page.getByTestId("count-in-announcement").textContent()) === "";
  check(gone && JSON.stringify(await melody()) === JSON.stringify(take), "Record pressed again during the count-in takes the layer away and records nothing");

  // Two bars of 3/4 and of 6/8: the beats of the meter as the count-in counts them, in the light
  // look. The tempo and the meter are set in the wide window, where the bar shows them.
  await theme("light");
  await page.setViewportSize({ width: 1920, height: 1080 });
  await setTempo(120);
  await countIn("2 bars");
  for (const [meter, beats, width, height] of [["3/4", 3, 1920, 1080], ["6/8", 6, 1024, 768]]) {
    await page.setViewportSize({ width: 1920, height: 1080 });
    await setMeter(meter);
    await page.setViewportSize({ width, height });
    await forget();
    await record.click();
    await layer.waitFor({ timeout: SHOWN_MS });
    await page.screenshot({ path: join(shots, `light-${width}-count-in-${meter.replace("/", "-")}.png`) });
    await layer.waitFor({ state: "detached", timeout: SHOWN_MS });
    await endTake();
    const seen = (await counted()).beats;
    const want = [1, 2].flatMap(() => Array.from({ length: beats }, (_, i) => String(i + 1)));
    check(JSON.stringify(seen) === JSON.stringify(want), `two bars of ${meter} count ${want.join(" ")} (${seen.join(" ")})`);
  }

  // The chosen count-in looks unlike the others, the pointer still on it after the click, in
  // both looks and at both widths.
  for (const look of ["light", "dark"]) {
    await theme(look);
    for (const [width, height] of [[1024, 768], [1920, 1080]]) {
      await page.setViewportSize({ width, height });
      await page.getByRole("button", { name: "Record options" }).click();
      const popover = page.locator(".ts-record-options");
      const seen = [];
      for (const choice of ["Off", "1 bar", "2 bars"]) {
        await page.getByRole("button", { name: choice, exact: true }).click();
        await settled(page);
        const png = await page.screenshot();
        const colours = {};
        for (const other of ["Off", "1 bar", "2 bars"]) {
          const b = page.getByRole("button", { name: other, exact: true });
          colours[other] = { mean: await meanColour(page, png, await b.boundingBox()), pressed: await b.getAttribute("aria-pressed"), bg: await b.evaluate((e) => getComputedStyle(e).backgroundColor) };
        }
        const others = Object.keys(colours).filter((k) => k !== choice);
        const apart = Math.min(...others.map((k) => distance(colours[choice].mean, colours[k].mean)));
        const ok = colours[choice].pressed === "true" && others.every((k) => colours[k].pressed === "false" && colours[k].bg !== colours[choice].bg) && apart > 40;
        seen.push(`${ok ? "" : "NOT "}${choice} ${apart.toFixed(0)} apart (${colours[choice].bg} beside ${colours[others[0]].bg})`);
        if (choice === "2 bars") await popover.screenshot({ path: join(shots, `${look}-${width}-record-options.png`) });
      }
      check(!seen.some((t) => t.startsWith("NOT")), `${look} ${width}: each count-in chosen looks pressed beside the others, the pointer still on it: ${seen.join("; ")}`);
      await page.keyboard.press("Escape");
    }
  }
  return errors;
});

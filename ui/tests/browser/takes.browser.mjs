// "Snap to grid" after a take as a musician meets it, in Chromium with scroll bars shown, against
// the real back end: a JACK server on the dummy driver and a virtual keyboard on a JACK MIDI port.
// After each take the transport offers the snap; it goes, and the melody that comes in keeps its
// notes where they were, when a MIDI file is imported (a jig's off-beat eighths), a project is
// opened, a MIDI file is dropped, or the take is undone; clicked after a take, it moves the
// melody's starts onto the grid and goes. The project opened holds a harmony track, which the
// piano roll's screen-reader layer names too. Screenshots in both looks go to OUTDIR.
// Usage: node takes.browser.mjs BRIDGE KEYBOARD [OUTDIR]
import { mkdirSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { checker, midiFile, openApp, scratchFolder, setLook, settled, SHOWN_MS } from "./harness.mjs";
import { chooseKeyboard, keyboardFlow } from "./jack.mjs";

const [bridgeBinary, keyboardBinary, shotsArg] = process.argv.slice(2);
const { check, finish } = checker();
const shots = shotsArg ?? join(tmpdir(), "lumivox-screenshots", "takes");
mkdirSync(shots, { recursive: true });
const home = scratchFolder("lumivox-takes-");
const files = scratchFolder("lumivox-takes-files-");

// A jig in 6/8: eighths, some on the off-beats (B4 at 4.5 before the D5 at 5.0).
const jig = [[67, 0, 0.5], [71, 0.5, 0.5], [74, 1, 0.5], [72, 1.5, 1], [71, 2.5, 0.5], [69, 3, 1.5], [71, 4.5, 0.5], [74, 5, 1]];
const jigPath = join(files, "Jig.mid");
writeFileSync(jigPath, midiFile(jig, 120, [6, 8]));
const reelPath = join(files, "Reel.mid");
writeFileSync(reelPath, midiFile([[62, 0.25, 0.5], [64, 0.75, 0.5], [66, 1.25, 0.75], [67, 2, 1]], 120));
// A project with a harmony track under its melody, both on half beats.
const projectPath = join(files, "Waltz.lvx");
const melodyNotes = [[64, 0.5], [67, 1.5], [72, 2.5], [71, 3.5]].map(([pitch, start]) => ({ pitch, start, duration: 1, velocity: 0.8 }));
const harmonyNotes = melodyNotes.map((n) => ({ ...n, pitch: n.pitch - 4 }));
const track = (id, type, name, notes) => ({ id, type, name, notes, muted: false, solo: false, visible: true, instrument: "piano" });
writeFileSync(
  projectPath,
  JSON.stringify({
    version: "1.0.0",
    fileType: "lumivox-project",
    name: "Waltz",
    createdAt: "2025-01-01T00:00:00.000Z",
    savedAt: "2025-01-01T00:00:00.000Z",
    project: { tempo: 120, timeSignature: [3, 4], key: null, scale: null, tracks: [track("melody", "melody", "Melody", melodyNotes), track("harmony-1", "harmony", "Harmony 1", harmonyNotes)] },
    harmonySettings: { preset: "simple-harmony-3rds", resultHandling: "replace", voices: 1, placement: "below" },
    generationConfig: { style: "classical", preset: "Close 3-Part Harmony", follow: "medium", density: "normal", noteLength: "match" },
    appState: { scaleLockEnabled: false, keySource: "auto", lastDetectedFingerprint: "", keyConfidence: null, selectedInstrument: "piano" },
  }),
);

await keyboardFlow({ bridgeBinary, keyboardBinary, home, check, finish, shots }, async ({ session, browser }) => {
  const { keyboard, address } = session;
  // No count-in, so that a take begins as Record is pressed; imports replace without asking.
  const { page, errors } = await openApp(browser, address, { settings: { countInBars: 0, askBeforeReplacingNotes: false } });
  await page.addStyleTag({ content: ".test-harmony-output { display: none !important; }" });
  await chooseKeyboard(page);

  const record = page.getByTestId("transport-record");
  const chip = page.locator(".ts-snap-recording");
  const melody = () => page.evaluate(() => window.__CW_GET_TEST_STATE__().melodyNotes.map((n) => [n.pitch, n.start, n.duration]));
  const status = () => page.getByTestId("status").textContent();
  const statusStarts = (text) =>
    page.waitForFunction((t) => (document.querySelector("[data-testid=status]")?.textContent ?? "").startsWith(t), text, { timeout: SHOWN_MS }).then(() => true, () => false);
  const dismissSaveQuestion = async () => {
    const asked = page.getByTestId("save-changes-dialog");
    if (await asked.waitFor({ timeout: 3000 }).then(() => true, () => false)) await page.getByTestId("save-changes-discard").click();
  };
  // A take of two notes off the grid, from the playhead; answers whether the chip is offered after it.
  let pitch = 76;
  const take = async () => {
    pitch += 1;
    await record.click();
    await page.locator(".transport-bar.is-recording").waitFor({ timeout: SHOWN_MS });
    keyboard.send("wait 330");
    keyboard.send(`on ${pitch} 100`);
    keyboard.send("wait 200");
    keyboard.send(`off ${pitch}`);
    keyboard.send("wait 120");
    keyboard.send(`on ${pitch + 2} 100`);
    keyboard.send("wait 250");
    keyboard.send(`off ${pitch + 2}`);
    await page.waitForFunction((p) => window.__CW_GET_TEST_STATE__().melodyNotes.some((n) => n.pitch === p + 2), pitch, { timeout: SHOWN_MS }).catch(() => {});
    await record.click();
    await page.locator(".transport-bar.is-recording").waitFor({ state: "detached", timeout: SHOWN_MS });
    return chip.waitFor({ timeout: SHOWN_MS }).then(() => true, () => false);
  };
  const chipGone = () => chip.waitFor({ state: "detached", timeout: SHOWN_MS }).then(() => true, () => false);
  const pick = async (action, path) => {
    const chooser = page.waitForEvent("filechooser", { timeout: SHOWN_MS });
    await action();
    await (await chooser).setFiles(path);
  };
  const theme = (look) => setLook(page, look);

  for (const look of ["dark", "light"]) {
    await theme(look);
    // Import MIDI: the jig comes in with its off-beat eighths where they were.
    const offered = await take();
    await settled(page);
    await page.getByTestId("transport-bar").screenshot({ path: join(shots, `${look}-1280-snap-offered.png`) }).catch(() => page.screenshot({ path: join(shots, `${look}-1280-snap-offered.png`) }));
    await pick(() => page.getByTestId("import-midi").click(), jigPath);
    await dismissSaveQuestion();
    const imported = await statusStarts("Imported: Jig");
    const gone = await chipGone();
    check(offered && imported && gone, `${look}: a take offers "Snap to grid", which goes when a MIDI file is imported (${offered}, ${imported ? "imported" : await status()}, ${gone ? "gone" : "still there"})`);
    const notes = await melody();
    check(JSON.stringify(notes) === JSON.stringify(jig), `${look}: the jig keeps its off-beat eighths (${JSON.stringify(notes)})`);
    await settled(page);
    await page.screenshot({ path: join(shots, `${look}-1280-after-import.png`) });

    // Open Project: the waltz comes in as it was saved, and its harmony is named for a screen reader.
    check(await take(), `${look}: a take over the jig offers the snap again`);
    await page.getByTestId("file-menu-button").click();
    await pick(() => page.getByTestId("menu-open").click(), projectPath);
    await dismissSaveQuestion();
    const opened = await statusStarts('Loaded "Waltz"') || (await statusStarts("Project loaded."));
    check(opened && (await chipGone()), `${look}: the snap goes when a project is opened (${await status()})`);
    const waltz = await melody();
    check(JSON.stringify(waltz) === JSON.stringify(melodyNotes.map((n) => [n.pitch, n.start, n.duration])), `${look}: the waltz keeps its half-beat starts (${JSON.stringify(waltz)})`);
    await page.waitForFunction(() => document.querySelectorAll("[role=gridcell][data-track-id=harmony-1]").length > 0, null, { timeout: SHOWN_MS }).catch(() => {});
    const named = await page.evaluate(() =>
      [...document.querySelectorAll("[role=gridcell]")].map((c) => `${c.dataset.trackId}:${c.getAttribute("aria-label")}${c.getAttribute("aria-readonly") === "true" ? " (read-only)" : ""}`).sort(),
    );
    const wantNamed = [
      ...harmonyNotes.map((n) => `harmony-1:Note ${["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"][n.pitch % 12]}${Math.floor(n.pitch / 12) - 1} at beat ${n.start.toFixed(2)}, duration 1.00 beats (read-only)`),
    ];
    check(wantNamed.every((w) => named.includes(w)) && named.filter((n) => n.startsWith("melody:")).length === melodyNotes.length,
      `${look}: after opening, the screen-reader layer names the harmony's notes as well as the melody's (${named.join(" | ")})`);

    // A MIDI file dropped on the window.
    check(await take(), `${look}: a take over the waltz offers the snap again`);
    await page.evaluate(async (bytes) => {
      const dt = new DataTransfer();
      dt.items.add(new File([new Uint8Array(bytes)], "Reel.mid", { type: "audio/midi" }));
      window.dispatchEvent(new DragEvent("dragenter", { dataTransfer: dt, bubbles: true }));
      window.dispatchEvent(new DragEvent("drop", { dataTransfer: dt, bubbles: true, cancelable: true }));
    }, [...midiFile([[62, 0.25, 0.5], [64, 0.75, 0.5], [66, 1.25, 0.75], [67, 2, 1]], 120)]);
    await dismissSaveQuestion();
    check((await statusStarts("Imported: Reel")) && (await chipGone()), `${look}: the snap goes when a MIDI file is dropped (${await status()})`);

    // Undone, the take takes its snap with it.
    check(await take(), `${look}: a take over the reel offers the snap again`);
    await page.keyboard.press("Control+z");
    check(await chipGone(), `${look}: the snap goes when the take is undone`);

    // Clicked, it moves the melody's starts onto the grid (a beat, the default) and goes.
    check(await take(), `${look}: another take offers the snap`);
    await chip.click();
    await chipGone();
    const snapped = await melody();
    check(snapped.length > 0 && snapped.every(([, start]) => Number.isInteger(start)), `${look}: clicked, it puts every start of the melody on a beat and goes (${JSON.stringify(snapped)})`);
  }
  return errors;
});

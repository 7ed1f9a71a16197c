// "Drag MIDI to DAW" in the browser page, in Debian's Chromium with its scroll bars shown against the
// real back end. Chromium on Linux hands the program a drag lands on only the drag's text, so the
// bridge writes the file as the pointer comes over the handle (and again as it is pressed) and the
// drag's text is that file's URI, which a DAW's track list opens: the handle and a part's name in
// the track bar each drag a file holding their notes, and the status says where to drop it.
// Screenshots of the header after a drag go to OUTDIR, at 1024, 1280 and 1920 px wide and at 150%
// text.
// Usage: node dragout.browser.mjs BRIDGE OUTDIR
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync } from "node:fs";
import { join } from "node:path";
import { checker, eventually, generateAndWait, launchChromium, openReachPage, reachContext, recordCommands, scratchFolder, settled, SHOWN_MS, startBridge } from "./harness.mjs";

const [bridgeBinary, outDir] = process.argv.slice(2);
const { check, finish } = checker();
mkdirSync(outDir, { recursive: true });
const home = scratchFolder("lumivox-dragout-");
const runtime = scratchFolder("lumivox-dragout-runtime-");
const { address } = await startBridge(bridgeBinary, { HOME: home, XDG_RUNTIME_DIR: runtime });
const dragFolder = join(runtime, "lumivox-drag-export");
const melody = [60, 62, 64, 65, 67, 65, 64, 62].map((pitch, i) => ({ pitch, start: i, duration: 1, velocity: 0.8 }));
const DROP_HINT = "Drop it on your DAW's tracks. Where it is not taken, Export saves the MIDI to Downloads.";

// The notes of a MIDI file as python3-mido reads them, all tracks together: [pitch, beat].
function notesIn(file) {
  const python = existsSync("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  const script = `
import json, sys, mido
f = mido.MidiFile(sys.argv[1])
out = []
for track in f.tracks:
    t = 0
    for m in track:
        t += m.time
        if m.type == "note_on" and m.velocity > 0:
            out.append([m.note, t / f.ticks_per_beat])
print(json.dumps(sorted(out, key=lambda n: (n[1], n[0]))))`;
  return JSON.parse(execFileSync(python, ["-c", script, file]).toString());
}

// Drags from `locator` a little way over the page, as a user starts a drag out of the window, and
// answers what the page put in the drag (read as it started). The press comes once the bridge has
// answered the write the pointer's coming over asked for, as it does at a user's pace on a busy
// machine too (the page's answer to a press before then is a test of its own).
async function dragFrom(page, locator, commands) {
  const writes = async () => (await commands("start_midi_drag_export")).filter((c) => "answer" in c || "error" in c).length;
  const before = await writes();
  await page.evaluate(() => {
    window.__dragged = null;
    window.addEventListener("dragstart", (e) => {
      const d = e.dataTransfer;
      window.__dragged = { types: [...d.types], text: d.getData("text/plain"), download: d.getData("DownloadURL"), files: [...d.items].filter((i) => i.kind === "file").length };
    }, { once: true });
  });
  await locator.hover();
  await eventually(async () => (await writes()) > before);
  const box = await locator.boundingBox();
  await page.mouse.down();
  await page.mouse.move(box.x + box.width / 2 + 60, box.y + box.height / 2 + 120, { steps: 8 });
  await page.mouse.up();
  return page.evaluate(() => window.__dragged);
}

const fileUri = (path) => `file://${path.split("/").map(encodeURIComponent).join("/")}`;

const browser = await launchChromium({ scrollbars: true });
try {
  for (const [size, width] of [[100, 1280], [100, 1024], [100, 1920], [150, 1280]]) {
    const tag = `${width} px at ${size}%`;
    const context = await reachContext(browser, size, { width, height: 800 });
    const { page, errors } = await openReachPage(context, address);
    const commands = await recordCommands(page);
    await page.evaluate((notes) => window.__CW_SET_MELODY__(notes), melody);
    const harmony = await generateAndWait(page);
    check(!!harmony, `${tag}: the harmony is generated`);
    const expected = await page.evaluate(() => {
      const s = window.__CW_GET_TEST_STATE__();
      return [...s.melodyNotes, ...s.harmonyNotes].map((n) => [n.pitch, n.start]).sort((a, b) => a[1] - b[1] || a[0] - b[0]);
    });

    const handle = page.getByTestId("midi-drag");
    const dragged = await dragFrom(page, handle, commands);
    const written = join(dragFolder, "Lumivox-Arrangement.mid");
    check(await eventually(async () => existsSync(written)), `${tag}: the handle's file is written before the drop (${written})`);
    check(dragged?.text === fileUri(written), `${tag}: the drag's text names the written file (${JSON.stringify(dragged)})`);
    check(dragged?.files === 1 && dragged?.download.startsWith("audio/midi:Lumivox-Arrangement.mid:blob:"), `${tag}: the drag carries the file and its download address as well`);
    check(JSON.stringify(notesIn(written)) === JSON.stringify(expected), `${tag}: the file holds the melody and the harmony, note for note`);
    const status = await page.getByTestId("status").textContent();
    check(status === DROP_HINT, `${tag}: the status says where to drop it (${status})`);
    await settled(page);
    await page.screenshot({ path: join(outDir, `dragout-${width}-${size}.png`), clip: { x: 0, y: 0, width, height: 200 } });

    const chip = page.getByTestId("track-chip-melody");
    const part = await dragFrom(page, chip, commands);
    const melodyFile = join(dragFolder, "Melody.mid");
    check(part?.text === fileUri(melodyFile) && existsSync(melodyFile), `${tag}: a part's name drags its own file (${JSON.stringify(part)})`);
    check(JSON.stringify(notesIn(melodyFile)) === JSON.stringify(melody.map((n) => [n.pitch, n.start])), `${tag}: the part's file holds its notes alone`);
    check(errors.length === 0, `${tag}: no page errors (${errors.join(" | ").slice(0, 300)})`);
    await context.close();
  }
} catch (error) {
  check(false, `the flow ran to its end (${error.message})`);
} finally {
  await browser.close();
}
await finish();

// The plug-in's panel in Debian's Chromium against the panel harness (a processor and the
// editor's loopback bridge, no host): every native function completes through the bridge, the
// panel generates through the real engine from a dropped MIDI file, the transport reaches the
// panel as events, and the bridge refuses requests without its token, from another host or
// origin, and paths outside the assets folder.
// A take of more notes than a track keeps comes back cut, with a notice of how many it left out
// (the panel's screenshot then goes to SHOT, when given).
// Usage: node panel.browser.mjs HARNESS PANEL_ASSETS [SHOT]
import { spawn, spawnSync } from "node:child_process";
import { mkdirSync, writeFileSync, symlinkSync, readFileSync, readdirSync, existsSync } from "node:fs";
import { createServer, request } from "node:http";
import { dirname, join, resolve } from "node:path";
import { checker, checkHelpPopup, checkTrackChips, generateAndWait, launchChromium, midiFile, own, scratchFolder, showScore, trackChips } from "../../../ui/tests/browser/harness.mjs";
import { sailorBass } from "../../../ui/tests/support/tunes.mjs";

const [harnessBinary, panelAssetsArg, longTakeShot] = process.argv.slice(2);
const panelAssets = resolve(panelAssetsArg);
const { check, finish } = checker();
const work = scratchFolder("lumivox-panel-");
const home = join(work, "home");
mkdirSync(home);

// A folder the main harness sees read-only, as a folder on a read-only disk is: a read-only mount in
// a mount namespace of the harness's own, where the system lets the test make one (as root, or in
// a user namespace); the system's folders stay as they are.
const readOnlyFolder = join(home, "Archive");
mkdirSync(readOnlyFolder);
const mountReadOnly = ["sh", "-c", 'mount -t tmpfs -o ro,size=64k lumivox-read-only "$0" && exec "$@"', readOnlyFolder];
const unshareArgs = [["-m"], ["-rm"]].find((a) => spawnSync("unshare", [...a, ...mountReadOnly, "true"]).status === 0);

function startHarness(assets, { readOnly = false, env = {} } = {}) {
  const [command, args] = readOnly && unshareArgs ? ["unshare", [...unshareArgs, ...mountReadOnly, harnessBinary]] : [harnessBinary, []];
  const child = own(spawn(command, args, {
    stdio: ["pipe", "pipe", "inherit"],
    env: { ...process.env, HOME: home, XDG_RUNTIME_DIR: join(work, "run"), XDG_CONFIG_HOME: join(home, ".config"),
      LUMIVOX_PANEL_ASSETS: assets, LUMIVOX_UPDATE_HOST: "http://127.0.0.1:9", LUMIVOX_UPDATE_PUBLIC_KEY: "", ...env },
  }));
  const lines = [];
  const waiters = [];
  let out = "";
  child.stdout.on("data", (d) => {
    out += d.toString();
    let nl;
    while ((nl = out.indexOf("\n")) >= 0) {
      lines.push(out.slice(0, nl));
      out = out.slice(nl + 1);
      waiters.splice(0).forEach((w) => w());
    }
  });
  const nextLine = (prefix) =>
    new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`no line starting ${prefix}`)), 30000);
      const look = () => {
        const i = lines.findIndex((l) => l.startsWith(prefix));
        if (i < 0) return waiters.push(look);
        clearTimeout(timer);
        resolve(lines.splice(i, 1)[0]);
      };
      look();
    });
  return {
    child,
    address: nextLine("http://127.0.0.1:"),
    nextLine,
    send: (line) => child.stdin.write(line + "\n"),
    // The next file dialog's answer; commands run on the harness's message thread, so a dialog
    // opened before the answer is queued would be cancelled.
    choose: async (path) => {
      child.stdin.write(`choose${path ? ` ${path}` : ""}\n`);
      await nextLine("queued");
    },
    stop: () => new Promise((resolve) => {
      child.on("exit", resolve);
      child.stdin.end("quit\n");
    }),
  };
}

async function openAbout(page) {
  await page.getByTestId("help-menu-button").click();
  await page.getByTestId("help-menu-about").click();
  await page.getByTestId("about-dialog").waitFor({ timeout: 30000 });
}

// A raw request, so that the Host and Origin headers can be anything.
function raw(address, path, { method = "GET", host, origin, body } = {}) {
  const url = new URL(address);
  return new Promise((resolve, reject) => {
    const headers = { Host: host ?? url.host };
    if (origin) headers.Origin = origin;
    if (body !== undefined) {
      headers["Content-Type"] = "application/json";
      headers["Content-Length"] = Buffer.byteLength(body);
    }
    const req = request({ hostname: "127.0.0.1", port: url.port, path, method, headers }, (res) => {
      let data = "";
      res.on("data", (d) => (data += d));
      res.on("end", () => resolve({ status: res.statusCode, type: res.headers["content-type"], body: data }));
    });
    req.on("error", reject);
    if (body !== undefined) req.write(body);
    req.end();
  });
}

// ---- The asset provider and the bridge's refusals, on a small assets folder ----
const assets = join(work, "assets");
mkdirSync(join(assets, "assets"), { recursive: true });
mkdirSync(join(assets, "sub"));
writeFileSync(join(assets, "index.html"), "<html><head></head><body>fixture</body></html>");
writeFileSync(join(assets, "assets", "app.js"), "console.log(1)");
writeFileSync(join(assets, "Face.WOFF2"), "font");
writeFileSync(join(assets, "README"), "readme");
writeFileSync(join(assets, "empty.css"), "");
writeFileSync(join(work, "secret.txt"), "outside the assets folder");
symlinkSync(join(work, "secret.txt"), join(assets, "escape.js"));
{
  const h = startHarness(assets);
  const address = await h.address;
  const url = new URL(address);
  const base = url.pathname.replace(/\/$/, "");
  check(/^\/[0-9a-f]{32}$/.test(base), `the token is 128 random bits in hex (${base.length - 1} digits)`);
  const cases = [
    ["/ is the index as text/html", `${base}/`, 200, "text/html"],
    ["/index.html is the index", `${base}/index.html`, 200, "text/html"],
    ["a script in a folder", `${base}/assets/app.js`, 200, "text/javascript"],
    ["an upper-case extension is octet-stream", `${base}/Face.WOFF2`, 200, "application/octet-stream"],
    ["no extension is octet-stream", `${base}/README`, 200, "application/octet-stream"],
    ["an empty file is served empty", `${base}/empty.css`, 200, "text/css"],
    ["a query part names no file", `${base}/index.html?v=2`, 404],
    ["a folder is no resource", `${base}/sub`, 404],
    ["dot-dot steps out of the folder", `${base}/../secret.txt`, 404],
    ["encoded dot-dot steps", `${base}/%2e%2e/secret.txt`, 404],
    ["dot-dot inside the path", `${base}/assets/../../secret.txt`, 404],
    ["an absolute path after the token", `${base}//etc/passwd`, 404],
    ["a link that leads out of the folder", `${base}/escape.js`, 404],
    ["no token", `/index.html`, 404],
    ["a wrong token", `/0123456789abcdef0123456789abcdef/`, 404],
  ];
  for (const [name, path, status, type] of cases) {
    const r = await raw(address, path);
    check(r.status === status && (!type || r.type === type), `${name}: ${path} gives ${r.status} ${r.type ?? ""}`);
  }
  const index = await raw(address, `${base}/`);
  check(index.body.includes("__juce__/helper.js") && index.body.includes("fixture"), "the index carries the helper script");
  const escape = await raw(address, `${base}/escape.js`);
  check(!escape.body.includes("outside the assets folder"), "the linked file's content is not served");
  const wrongHost = await raw(address, `${base}/`, { host: `localhost:${url.port}` });
  check(wrongHost.status === 421, `another Host is refused (${wrongHost.status})`);
  const rebound = await raw(address, `${base}/`, { host: `evil.example:${url.port}` });
  check(rebound.status === 421, `a rebound name is refused (${rebound.status})`);
  const call = JSON.stringify({ name: "cwEngineVersion", params: [], resultId: 1, page: "p" });
  const noOrigin = await raw(address, `${base}/invoke`, { method: "POST", body: call });
  check(noOrigin.status === 403, `a call without the panel's Origin is refused (${noOrigin.status})`);
  const foreign = await raw(address, `${base}/invoke`, { method: "POST", origin: "http://evil.example", body: call });
  check(foreign.status === 403, `a call from another origin is refused (${foreign.status})`);
  const foreignGet = await raw(address, `${base}/`, { origin: "http://evil.example" });
  check(foreignGet.status === 403, `a read from another origin is refused (${foreignGet.status})`);
  const noToken = await raw(address, `/invoke`, { method: "POST", origin: url.origin, body: call });
  check(noToken.status === 404, `a call without the token is refused (${noToken.status})`);
  const deep = "[".repeat(5000) + "]".repeat(5000);
  const nested = await raw(address, `${base}/invoke`, { method: "POST", origin: url.origin, body: deep });
  check(nested.status === 400, `a deeply nested body is refused before it is read as JSON (${nested.status})`);
  await h.stop();
}
{
  const h = startHarness(join(work, "nowhere"));
  const address = await h.address;
  const base = new URL(address).pathname.replace(/\/$/, "");
  const start = await raw(address, `${base}/`);
  check(start.status === 200 && start.body.includes("Lumivox panel assets are missing"), "without assets / is the built-in page");
  const other = await raw(address, `${base}/app.js`);
  check(other.status === 404, `without assets other paths find nothing (${other.status})`);
  await h.stop();
}

// ---- The real panel ----
const melody = [60, 62, 64, 65, 67, 65, 64, 62, 60, 64, 67, 72].map((p, i) => [p, i, 1]);
const midiPath = join(work, "Song.final.mid");
writeFileSync(midiPath, midiFile(melody));
const projectBytes = Buffer.from('{"fileType":"lumivox-project"}');
const importPath = join(work, "Imported.lvx");
writeFileSync(importPath, projectBytes);
const h = startHarness(panelAssets, { readOnly: true });
const address = await h.address;
let browser;
try {
  browser = await launchChromium();
  const page = await browser.newPage({ viewport: { width: 1440, height: 900 } });
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  page.on("console", (m) => m.type() === "error" && console.log(`console: ${m.text()}`));
  page.on("response", (r) => r.status() >= 400 && console.log(`response ${r.status()} ${r.url()}`));
  await page.addInitScript(() => {
    window.__CW_TEST__ = true;
  });
  await page.goto(address);
  await page.getByTestId("generation-panel").waitFor({ timeout: 30000 });
  check(await page.evaluate(() => Array.isArray(window.__JUCE__.initialisationData.__juce__functions)), "the helper names the native functions");
  const names = await page.evaluate(() => window.__JUCE__.initialisationData.__juce__functions);
  check(names.length === 54 && names[0] === "cwGenerate" && names[53] === "cwSetHostSpaceForwarding", `54 native functions in order (${names.length})`);
  await checkHelpPopup(page, check, "the panel");

  // Calls a native function through the helper, as the panel's bridge does.
  const native = (name, ...params) =>
    page.evaluate(
      ([n, p]) =>
        new Promise((resolve) => {
          const backend = window.__JUCE__.backend;
          const id = 100000 + Math.floor(Math.random() * 1e9);
          const token = backend.addEventListener("__juce__complete", (m) => {
            if (m.promiseId !== id) return;
            backend.removeEventListener(token);
            resolve({ value: m.result === undefined ? "(undefined)" : m.result });
          });
          backend.emitEvent("__juce__invoke", { name: n, params: p, resultId: id });
        }),
      [name, params],
    ).then((r) => r.value);
  const events = () => page.evaluate(() => window.__panelEvents ?? []);
  await page.evaluate(() => {
    window.__panelEvents = [];
    for (const name of ["cwHostTransport", "cwMidiDragOver", "cwMidiDropped"]) {
      window.__JUCE__.backend.addEventListener(name, (v) => window.__panelEvents.push([name, v]));
    }
  });

  const b64 = (s) => Buffer.from(s).toString("base64");
  const table = [
    ["cwEngineVersion", [], (v) => v === "1.0.9"],
    ["cwPreviewVoice", [], (v) => ["soundfont", "sine"].includes(JSON.parse(v).voice)],
    ["cwHaptic", [1, 2, 3], (v) => v === true],
    ["cwWindowInsets", [], (v) => JSON.stringify(v) === '{"leading":0}'],
    ["cwSystemAccessibility", ["x"], (v) => JSON.stringify(v) === '{"increaseContrast":false,"showBorders":false}'],
    ["cwPagePainted", [], (v) => v === true],
    ["cwKeepAwake", ["yes"], (v) => v === true],
    ["cwDeferBottomEdge", [true], (v) => v === true],
    ["cwMenuState", [], (v) => v === true],
    ["cwShareFiles", [{}, 2], (v) => v === false],
    ["cwPrintFile", [], (v) => v === false],
    ["cwBluetoothMidi", [{}], (v) => v === false],
    ["cwOpenUrl", ["Support"], (v) => v === false], // a key the plug-in does not know opens nothing, and says so
    ["cwDragPasteboardMidi", [], (v) => JSON.stringify(v) === "{}"],
    ["cwProjectList", [], (v) => v === "[]"],
    ["cwProjectWrite", ["Song.lvx", "a\nb"], (v) => v === true],
    ["cwProjectRead", ["Song.lvx"], (v) => v === "a\r\nb"],
    ["cwProjectList", [], (v) => JSON.parse(v).length === 1 && JSON.parse(v)[0].file === "Song.lvx" && JSON.parse(v)[0].size === 4],
    ["cwProjectWrite", ["../x.lvx", "x"], (v) => v === false],
    ["cwProjectWrite", ["A, B.lvx", "x"], (v) => v === false],
    ["cwProjectRead", ["D:x.lvx"], (v) => v === ""],
    ["cwProjectWrite", ["Song.lvx", ""], (v) => v === false],
    ["cwProjectWrite", ["Other.lvx", "o"], (v) => v === true],
    ["cwProjectRename", ["Song.lvx", "Other.lvx"], (v) => v === false],
    ["cwProjectRead", ["Other.lvx"], (v) => v === "o"],
    ["cwProjectDelete", ["Other.lvx"], (v) => v === true],
    ["cwProjectRename", ["Song.lvx", "Tune.lvx"], (v) => v === true],
    ["cwProjectDelete", ["Tune.lvx"], (v) => v === true],
    ["cwProjectDelete", ["Tune.lvx"], (v) => v === false],
    ["cwClockStart", [90, 0, 3, 4], (v) => v === true],
    ["cwMetronome", [5, 1.7], (v) => v === true],
    ["cwMetronomeVolume", [], (v) => v === true],
    ["cwClockStop", [], (v) => v === true],
    ["cwSetArmed", [], (v) => v === false],
    ["cwEchoesDropped", [], (v) => v === 0],
    ["cwGetCapturedPhrase", [], (v) => typeof JSON.parse(v) === "object"],
    ["cwTakeHeld", [], (v) => v === '{"armed": false, "rolled": false, "playing": false, "pending": false}'],
    ["cwGetState", [], (v) => v === "{}"],
    ["cwSetState", ["not json"], (v) => v === '"ok"'],
    ["cwGetState", [], (v) => v === "not json"],
    ["cwSetState", [], (v) => v === '"ok"'],
    ["cwGetState", [], (v) => v === "not json"],
    ["cwSetSetting", ["lumivox-check", "on"], (v) => v === true],
    ["cwGetSettings", [], (v) => JSON.parse(v)["lumivox-check"] === "on"],
    ["cwSetSetting", ["lumivox-check"], (v) => v === true],
    ["cwGetSettings", [], (v) => !("lumivox-check" in JSON.parse(v))],
    ["cwSetSetting", [], (v) => v === false],
    // This build has no update key: the check fetches nothing and says so in the desktop's words.
    ["cwCheckForUpdate", [], (v) => v === '{"error": "no update key is configured in this build, so updates are off"}'],
    ["cwGetUpdatePrefs", [], (v) => v === "{}"],
    ["cwSetUpdatePrefs", ['{"auto":false}'], (v) => v === '"ok"'],
    ["cwGetUpdatePrefs", [], (v) => v === '{"auto":false}'],
    ["cwUpdatesEnabled", [], (v) => v === false], // this build has no update key
    ["cwPreviewStart", ['{"notes":[{"pitch":60,"durationBeats":1}]}'], (v) => v === true],
    ["cwPreviewSetMix", [], (v) => v === true],
    ["cwPreviewStop", [], (v) => v === true],
    ["cwLiveHeld", [], (v) => v === '{"fingerprint": "none", "notes": 0}'],
    ["cwLiveStart", ["not json"], (v) => v === true],
    ["cwLiveHeld", [], (v) => v === '{"fingerprint": "8-87817168-1df69fe3", "notes": 0}'],
    ["cwLiveStop", [], (v) => v === true],
    ["cwLiveHeld", [], (v) => JSON.parse(v).fingerprint === "none"],
    ["cwProgramChange", [3, 200], (v) => v === true],
    ["cwPartMix", [2, 200, -7], (v) => v === true],
    ["cwHostInfo", [], (v) => typeof JSON.parse(v).wrapper === "string"],
    ["cwCanControlTransport", [], (v) => v === "false"],
    ["cwTransportPlay", [], (v) => v === true],
    ["cwSetHostSpaceForwarding", [true], (v) => v === false],
    ["cwExportFile", [b64("%PDF"), "", "xml"], (v) => v === false],
    ["cwExportMidi", ["not base64!"], (v) => v?.error === "could not read the data to export: it is not base64"],
    ["cwExportMidi", ["TVRoZA=="], (v) => v === false], // the dialog is cancelled (no answer queued)
    ["cwStartMidiDrag", ["TVRoZA==", "a/b:c"], (v) => v === true],
    ["cwStartMidiDrag", ["-_-_"], (v) => v === true],
    ["cwImportMidi", [], (v) => v === ""], // cancelled
    ["cwNoSuchFunction", [], (v) => v === null || v === "(undefined)"],
  ];
  for (const [name, params, ok] of table) {
    const value = await native(name, ...params);
    check(ok(value), `${name}(${JSON.stringify(params).slice(1, -1).slice(0, 40)}) completes with ${JSON.stringify(value).slice(0, 80)}`);
  }
  check((await h.nextLine("dialog: Export harmony MIDI")).endsWith("| *.mid | Lumivox harmony.mid"), "without a name the export proposes Lumivox harmony.mid");
  h.send("drag");
  const drag = await h.nextLine("drag: ");
  check(drag.endsWith("/lumivox-exports/abc.mid") && existsSync(drag.slice(6)), `a drag-out starts from the private export folder (${drag})`);
  check(readFileSync(drag.slice(6)).toString() === "MThd", "the dragged file holds the decoded bytes");

  // Dialogs: the harness answers with the queued file, as a user would.
  const saveTo = join(work, "Saved.mid");
  await h.choose(saveTo);
  check((await native("cwExportMidi", "TVRoZA==", "My tune")) === saveTo && readFileSync(saveTo).toString() === "MThd", "cwExportMidi saves where the user chose, and says where");
  const dialog = await h.nextLine("dialog: Export harmony MIDI");
  check(dialog.endsWith("| *.mid | My tune.mid"), `the save dialog proposes My tune.mid (${dialog})`);
  await h.choose(join(work, "Score.musicxml"));
  check((await native("cwExportFile", b64("<score/>"), "Score", "MusicXML")) === join(work, "Score.musicxml"), "cwExportFile saves a MusicXML file");
  check((await h.nextLine("dialog: Export MusicXML")).includes("| *.musicxml |"), "the kind's title and pattern");
  await h.choose(importPath);
  check((await native("cwImportProject")) === projectBytes.toString("base64"), "cwImportProject hands the chosen file's bytes as base64");
  await h.choose(midiPath);
  check((await native("cwImportMidi")) === readFileSync(midiPath).toString("base64"), "cwImportMidi hands the chosen MIDI file");
  const big = join(work, "big.mid");
  writeFileSync(big, Buffer.alloc(8 * 1024 * 1024 + 1));
  await h.choose(big);
  check((await native("cwImportMidi")) === "", "an import above 8 MiB is refused");
  await h.choose();
  check((await native("cwImportProject")) === "", "a cancelled import completes with the empty text");

  // The transport: only while something needs it (the clock started in the table above, now
  // capture), and once more when that ends; arming at an unchanged position sends nothing.
  await native("cwSetArmed", true);
  // Armed, the panel hears the standing transport first.
  await page.waitForFunction(() => window.__panelEvents.some(([n]) => n === "cwHostTransport"), null, { timeout: 30000 });
  h.send("transport 1 4.5");
  await page.waitForFunction(() => window.__panelEvents.some(([n, v]) => n === "cwHostTransport" && v.playing && v.beats === 4.5), null, { timeout: 30000 });
  await native("cwSetArmed", false);
  await page.waitForFunction(() => window.__panelEvents.filter(([n]) => n === "cwHostTransport").length >= 3, null, { timeout: 30000 });
  await page.waitForTimeout(200);
  const transport = (await events()).filter(([n]) => n === "cwHostTransport").map(([, v]) => v);
  check(
    JSON.stringify(transport) === JSON.stringify([{ beats: 0, playing: false }, { beats: 4.5, playing: true }, { playing: false, beats: 4.5 }]),
    `armed, playing, disarmed: ${JSON.stringify(transport)}`,
  );

  // A dropped MIDI file reaches the panel, which imports it and generates through the engine.
  await page.evaluate(() => (window.__panelEvents = []));
  h.send(`drop ${join(work, "notes.txt")} ${midiPath}`);
  await page.waitForFunction(() => window.__CW_GET_TEST_STATE__?.().melodyNotes.length === 12, null, { timeout: 30000 });
  const dropped = await events();
  check(dropped[0]?.[0] === "cwMidiDragOver" && dropped[0][1] === false, "a drop first ends the drag-over");
  check(dropped[1]?.[0] === "cwMidiDropped" && dropped[1][1].name === "Song.final" && dropped[1][1].data === readFileSync(midiPath).toString("base64"),
    `the dropped file arrives as an event, named ${dropped[1]?.[1]?.name}`);
  check(true, "the panel takes the dropped melody of 12 notes");
  await page.evaluate(() => (window.__CW_LAST_HARMONY__ = undefined));
  await page.getByTestId("generate").click();
  await page.waitForFunction(() => window.__CW_LAST_HARMONY__ !== undefined || !!document.querySelector("[data-testid=error-notice]"), null, { timeout: 120000 });
  const last = await page.evaluate(() => window.__CW_LAST_HARMONY__);
  const notice = page.locator("[data-testid=error-notice]");
  const error = (await notice.count()) ? await notice.textContent() : null;
  check(!error && last && last.voiceCount > 0 && typeof last.route === "string", `the panel generates harmony through the engine (${last?.voiceCount} voice(s) by ${last?.route}${error ? `, error: ${error}` : ""})`);

  h.send(`drop ${join(work, "nothing.mid")}`);
  await page.waitForFunction(() => window.__panelEvents.filter(([n]) => n === "cwMidiDropped").length === 2, null, { timeout: 30000 });
  const refusal = (await events()).filter(([n]) => n === "cwMidiDropped")[1][1];
  check(refusal.error === "That does not look like a MIDI file. Drop a .mid or .midi.", `a missing file is refused: ${refusal.error}`);

  // ---- The panel's pages, through the bridge module's translation of the desktop commands ----
  const status = () => page.getByTestId("status").textContent();
  const waitStatus = (prefix) =>
    page.waitForFunction((t) => document.querySelector("[data-testid=status]")?.textContent?.startsWith(t), prefix, { timeout: 30000 }).then(() => true, () => false);
  const menu = async (testId) => {
    await page.getByTestId("file-menu-button").click();
    await page.getByTestId(testId).click();
  };
  const preview = async () => {
    h.send("preview");
    const line = await h.nextLine("preview: ");
    return Object.fromEntries(line.slice("preview: ".length).split(" ").map((kv) => kv.split("=")));
  };
  const until = async (test, ms = 30000) => {
    for (const end = Date.now() + ms; Date.now() < end; await page.waitForTimeout(100)) {
      const value = await test();
      if (value) return value;
    }
    return test();
  };
  const melodyCount = async () => (await page.evaluate(() => window.__CW_GET_TEST_STATE__())).melodyNotes.length;

  // A preview note: pressing a key of the piano roll sounds one note, letting go stops it.
  const keys = await page.getByTestId("piano-roll-keys").boundingBox();
  let pressed;
  for (const at of [0.5, 0.47, 0.53, 0.44, 0.56]) {
    await page.mouse.move(keys.x + keys.width / 2, keys.y + keys.height * at);
    await page.mouse.down();
    pressed = await until(async () => {
      const p = await preview();
      return p.playing === "1" && /^\d+@0$/.test(p.notes) ? p : undefined;
    }, 2000);
    if (pressed) break;
    await page.mouse.up();
  }
  check(!!pressed, `pressing a piano key plays one preview note (${JSON.stringify(pressed)})`);
  await page.mouse.up();
  check(!!(await until(async () => (await preview()).playing === "0")), "letting the key go stops the preview");

  // Playing the song installs it as one preview of every voice; stopping ends it.
  await page.getByTestId("transport-play").evaluate((b) => b.click()); // the test output may lie over it
  const playing = await until(async () => {
    const p = await preview();
    return p.playing === "1" && p.notes.split(",").length > 12 ? p : undefined;
  }, 15000);
  const voices = new Set((playing?.notes ?? "").split(",").map((n) => n.split("@")[1]));
  check(!!playing && voices.has("0") && voices.size >= 2, `play installs melody and harmony as one preview (voices ${[...voices].join(" ")})`);
  await page.getByTestId("transport-stop").evaluate((b) => b.click());
  check(!!(await until(async () => (await preview()).playing === "0")), "stop ends the preview");

  // A row held in the chord readout's list sounds its whole chord as one preview.
  await page.getByTestId("chord-readout").click();
  const chordRow = page.locator("[data-testid=chord-menu] [role=option]").first();
  const rowBox = await chordRow.boundingBox();
  await page.mouse.move(rowBox.x + rowBox.width / 2, rowBox.y + rowBox.height / 2);
  await page.mouse.down();
  const chord = await until(async () => {
    const p = await preview();
    return p.playing === "1" && p.notes.split(",").length >= 2 ? p : undefined;
  }, 15000);
  await page.mouse.up();
  check(!!chord, `holding a row of the chord readout's list sounds its chord as one preview (${chord?.notes})`);
  await page.keyboard.press("Escape");
  await page.getByTestId("chord-menu").waitFor({ state: "detached", timeout: 30000 });

  // A project save goes to the plug-in's project folder, an open comes through its import dialog.
  const projects = join(home, "Documents", "Lumivox");
  const lvx = () => readdirSync(projects).filter((f) => f.endsWith(".lvx")).sort();
  await menu("menu-save");
  check(await waitStatus("Project saved as "), `saving names the project (${await status()})`);
  const savedName = (await status()).slice("Project saved as ".length);
  check(JSON.stringify(lvx()) === JSON.stringify([savedName]), `the project folder holds the saved project and nothing else (${lvx()})`);
  const savedText = readFileSync(join(projects, savedName), "utf8");
  const savedFile = JSON.parse(savedText);
  check(savedFile.fileType === "lumivox-project" && savedFile.project.tracks.some((t) => t.notes.length === 12), "the saved file is the project with its 12 melody notes");
  await menu("menu-start-fresh");
  check(!!(await until(async () => (await melodyCount()) === 0)), "start fresh empties the document");
  // Open Project lists the project folder in the page; a project of it opens by name.
  await menu("menu-open");
  const listed = page.getByTestId("page-dialog-projects");
  await listed.waitFor();
  const shown = await listed.innerText();
  check(shown.includes(savedName.replace(/\.lvx$/, "")), `Open Project lists the project folder (${shown})`);
  await listed.getByRole("button").first().click();
  check(await waitStatus("Loaded "), `the listed project opens (${await status()})`);
  check((await melodyCount()) === 12, "with its melody");
  check(await page.evaluate(() => window.__CW_GET_TEST_STATE__().currentProjectPath) === `/Documents/Lumivox/${savedName}`, "from its place in the project folder");
  await menu("menu-start-fresh");
  check(!!(await until(async () => (await melodyCount()) === 0)), "start fresh empties the document again");
  // Any other file comes through the plug-in's import dialog.
  await h.choose(join(projects, savedName));
  await menu("menu-open");
  await page.getByTestId("page-dialog-ok").click();
  check((await h.nextLine("dialog: Open a Lumivox project")).includes("| *.lvx;*.cwz |"), "another file is asked for through the plug-in's import dialog");
  check(await waitStatus("Loaded "), `the chosen project opens (${await status()})`);
  check((await melodyCount()) === 12, "with its melody");
  // The opened copy is saved into the folder under a name of its own, beside the original.
  await page.keyboard.press("Control+s");
  check(await waitStatus("Project saved"), `saving the opened project (${await status()})`);
  check(JSON.stringify(lvx()) === JSON.stringify(["Imported project.lvx", savedName].sort()), `it becomes a project of its own (${lvx()})`);
  check(readFileSync(join(projects, savedName), "utf8") === savedText, "the original is untouched");

  // An export goes through the plug-in's save dialog to where the user chose: into the Music
  // folder it opens in, made when this home has none, and the status names that folder.
  const exportTo = join(home, "Music", "Exported.mid");
  const exportThroughDialog = async (chosen) => {
    await h.choose(chosen);
    await page.getByTestId("export-midi").click();
    await page.getByTestId("export-dialog").waitFor();
    await page.getByTestId("export-submit").click();
    await page.getByTestId("export-dialog").waitFor({ state: "detached" });
    return h.nextLine("dialog: Export harmony MIDI");
  };
  check(!existsSync(join(home, "Music")) && (await exportThroughDialog(exportTo)).endsWith("| *.mid | Lumivox.mid"), "the export asks through the plug-in's save dialog");
  check(await waitStatus("Exported separate tracks: Exported · 1 file · in Music"), `the export reports the file it saved and its folder (${await status()})`);
  check(existsSync(exportTo) && readFileSync(exportTo).subarray(0, 4).toString() === "MThd", "the chosen file holds the MIDI export, in the Music folder made for it");
  // A place that cannot be written says why.
  writeFileSync(join(home, "notes.txt"), "x");
  await exportThroughDialog(join(home, "notes.txt", "Exported.mid"));
  const exportError = await page.getByTestId("error-notice").getByRole("alert").textContent({ timeout: 30000 }).catch(() => null);
  check(exportError === 'Could not export "Exported.mid": not a directory. Pick another location and export again.', `an export that cannot be written says why, of the file chosen (${exportError})`);
  await page.getByRole("button", { name: "Dismiss error" }).click();
  // A file chosen in a read-only folder: the refusal names that file and folder, not the name the
  // export proposed.
  if (unshareArgs) {
    await exportThroughDialog(join(readOnlyFolder, "Chosen.mid"));
    const readOnlyError = await page.getByTestId("error-notice").getByRole("alert").textContent({ timeout: 30000 }).catch(() => null);
    check(readOnlyError === `Could not export "Chosen.mid" — the folder "${readOnlyFolder}" is read-only. Pick another location and export again.`,
      `an export into a read-only folder names the file and folder chosen (${readOnlyError})`);
    await page.getByRole("button", { name: "Dismiss error" }).click();
  } else {
    console.log("note: no read-only folder could be made here (no mount namespace), so the export into one is not tried");
  }

  // Under a five-string bass line, Close Harmony one below: the engine's notice reaches the panel.
  await page.evaluate((notes) => {
    window.__CW_SET_MELODY__(notes);
    window.__CW_SET_HARMONY_SETTINGS__({ preset: "close-harmony", voices: 1, placement: "below" });
  }, sailorBass.notes);
  let engineNotice = "";
  for (let tries = 0; tries < 4 && !engineNotice; tries++) {
    await generateAndWait(page);
    const shown = page.getByTestId("engine-notice");
    if (await shown.count()) engineNotice = await shown.textContent();
  }
  check(engineNotice.endsWith("the voice placed below sounds above it instead."), `the panel shows the engine's notice on its answer (${engineNotice})`);

  // The piano roll's track strip in the panel, at its usual size and in a 1024 px editor window:
  // "Harmony 1" reads whole where it fits, and the chips stay in the strip.
  await showScore(page, false);
  for (const [width, height] of [[1440, 900], [1024, 768]]) {
    await page.setViewportSize({ width, height });
    const strip = await trackChips(page, 2);
    console.log(`     panel at ${width} px: ${checkTrackChips(strip, `panel at ${width} px`, check)}`);
    if (longTakeShot) await page.locator(".track-strip").screenshot({ path: join(dirname(longTakeShot), `panel-track-strip-${width}.png`) });
  }
  await page.setViewportSize({ width: 1440, height: 900 });

  const generated = JSON.parse(await native("cwGenerate"));
  check(typeof generated.error === "string" && generated.error.startsWith("bad request JSON: "), `cwGenerate without a request: ${generated.error}`);
  const asObject = JSON.parse(await native("cwGenerate", { input: {} }));
  check(typeof asObject.error === "string" && asObject.error.startsWith("bad request JSON: "), "a request passed as an object is no request");
  // The page's event stream drops (eight newer streams push it out); what is sent while it is
  // down reaches the page once and in order when its EventSource comes back with Last-Event-ID.
  await page.evaluate(() => {
    window.__replayed = [];
    for (const name of ["cwMidiDragOver", "cwMidiDropped"]) {
      window.__JUCE__.backend.addEventListener(name, (v) => window.__replayed.push([name, v, Date.now()]));
    }
  });
  const url = new URL(address);
  const streamPath = `${url.pathname.replace(/\/$/, "")}/events`;
  const others = [];
  await Promise.all(Array.from({ length: 8 }, () => new Promise((resolve, reject) => {
    const req = request({ hostname: "127.0.0.1", port: url.port, path: streamPath, headers: { Host: url.host } }, (res) => {
      res.resume();
      resolve();
    });
    req.on("error", () => {});
    req.on("timeout", () => reject(new Error("no event stream")));
    others.push(req);
    req.end();
  })));
  const sentAt = Date.now();
  for (const name of ["a.mid", "b.mid", "c.mid"]) h.send(`drop ${join(work, "missing", name)}`);
  await page.waitForFunction(() => window.__replayed.length >= 6, null, { timeout: 30000 }).catch(() => {});
  await page.waitForTimeout(500);
  const replayed = await page.evaluate(() => window.__replayed);
  const refusal3 = "That does not look like a MIDI file. Drop a .mid or .midi.";
  check(
    JSON.stringify(replayed.map(([n, v]) => [n, v])) ===
      JSON.stringify([0, 1, 2].flatMap(() => [["cwMidiDragOver", false], ["cwMidiDropped", { error: refusal3 }]])),
    `the events sent while the stream was down arrive once each, in order (${replayed.length})`,
  );
  check(replayed.length > 0 && replayed.every(([, , at]) => at - sentAt > 1000), "they came with the reconnection, not live");
  others.forEach((r) => r.destroy());
  check((await native("cwEngineVersion")) === "1.0.9", "calls complete again over the new stream");

  // Record while a host without a transport plays 10,250 notes into the plug-in: the take keeps a
  // track's first 10,000, and the notice says so.
  await page.evaluate(() => window.__CW_SET_MELODY__([{ pitch: 50, start: 0, duration: 1, velocity: 0.8 }]));
  if (await page.getByRole("button", { name: "Dismiss error" }).count()) await page.getByRole("button", { name: "Dismiss error" }).click();
  await page.getByTestId("transport-record").click();
  await page.waitForFunction(() => document.querySelector("[data-testid=transport-record]")?.getAttribute("aria-label") === "Stop recording", null, { timeout: 30000 });
  await native("cwLiveHeld"); // the calls are taken in turn: capture is armed
  h.send("play 10250");
  await h.nextLine("played");
  await page.getByTestId("transport-record").click();
  await page.waitForFunction(() => !window.__CW_GET_TEST_STATE__().melodyNotes.some((n) => n.pitch === 50), null, { timeout: 60000 }).catch(() => {});
  const longNotice = page.getByTestId("error-notice");
  await longNotice.waitFor({ timeout: 30000 }).catch(() => {});
  const longText = (await longNotice.textContent().catch(() => "")) ?? "";
  const longTake = (await page.evaluate(() => window.__CW_GET_TEST_STATE__())).melodyNotes;
  check(longTake.length === 10000 && longTake[0].pitch === 60 && longTake.at(-1).pitch === 60 + (9999 % 12),
    `a take of 10,250 notes keeps its first 10,000 (${longTake.length}, from ${longTake[0]?.pitch} to ${longTake.at(-1)?.pitch})`);
  check(longText.includes("A take keeps at most 10,000 notes: the last 250 played were left out."), `and says so (${longText})`);
  if (longTakeShot) await page.screenshot({ path: longTakeShot });

  // A damaged state the host hands back: the panel, opened afterwards, says what was left out.
  h.send('restore {"notes":[{"startBeats":1e308,"durationBeats":1e308,"pitch":60,"velocity":1},{"startBeats":0,"durationBeats":1,"pitch":62,"velocity":1}]}');
  await h.nextLine("restored");
  await page.reload();
  const report = page.getByTestId("import-report");
  await report.waitFor({ timeout: 30000 }).catch(() => {});
  const reportText = (await report.textContent().catch(() => "")) ?? "";
  check(reportText.includes("1 note of the saved live arrangement lay beyond the timeline and was left out."),
    `the panel tells what of a damaged state was left out (${reportText})`);


  // This build has no update key: the panel, started again after the restore, asks nothing about
  // updates, and About says they are off.
  await openAbout(page);
  const off = page.getByTestId("about-updates-off");
  await off.waitFor({ timeout: 30000 });
  check((await off.textContent()) === "Updates are turned off in this copy of Lumivox.", "the panel's About says updates are off");
  const launches = JSON.parse(JSON.parse(await native("cwGetSettings"))["lumivox-updates"] ?? "{}").state?.launchCount;
  check((await page.getByTestId("update-prompt").count()) === 0 && launches >= 2, `the panel started again (${launches}) does not ask to check for updates`);
  if (longTakeShot) await page.screenshot({ path: join(dirname(longTakeShot), "panel-about-updates-off.png") });
  await page.keyboard.press("Escape");

  check(errors.length === 0, `no page errors (${errors.join(" | ")})`);
} finally {
  await browser?.close();
  await h.stop();
}

// With an update key and a manifest offering 1.0.10 on its update host, the panel's About finds
// it, and "Full release history" in its what's-new dialog opens the release history's page.
{
  const manifest = JSON.stringify({ version: "1.0.10", notes: "- New: Chord names in the transport bar" });
  const host = createServer((req, res) => {
    res.writeHead(req.url === "/latest-windows.json" ? 200 : 404);
    res.end(req.url === "/latest-windows.json" ? manifest : "");
  });
  await new Promise((resolve) => host.listen(0, "127.0.0.1", resolve));
  const keyed = startHarness(panelAssets, { env: { LUMIVOX_UPDATE_HOST: `http://127.0.0.1:${host.address().port}`, LUMIVOX_UPDATE_PUBLIC_KEY: "RWTtestkeyline" } });
  let keyedBrowser;
  try {
    const at = await keyed.address;
    keyedBrowser = await launchChromium();
    const page = await keyedBrowser.newPage({ viewport: { width: 1024, height: 768 } });
    await page.addInitScript(() => (window.__CW_TEST__ = true));
    await page.goto(at);
    await page.getByTestId("generation-panel").waitFor({ timeout: 30000 });
    await openAbout(page);
    await page.getByTestId("about-check").click();
    const prompt = page.getByTestId("update-prompt");
    await prompt.getByText("Lumivox 1.0.10 is available.").waitFor({ timeout: 30000 });
    check(true, "with a key the panel's About finds 1.0.10 on the update host");
    await prompt.getByRole("button", { name: "See what's new" }).click();
    const dialog = page.getByRole("dialog", { name: "What's new in Lumivox 1.0.10" });
    await dialog.waitFor({ timeout: 30000 });
    await dialog.getByRole("button", { name: "Full release history" }).click();
    // The link is opened on the plug-in's message thread, after the call that asks for it.
    let link = "";
    for (let i = 0; i < 100 && link !== "link: https://lumivox.app/releases"; i++) {
      if (i) await new Promise((r) => setTimeout(r, 100));
      keyed.send("link");
      link = await keyed.nextLine("link: ");
    }
    check(link === "link: https://lumivox.app/releases", `"Full release history" opens the release history from the panel (${link})`);
    check((await dialog.getByRole("alert").count()) === 0, "and says no failure");
    if (longTakeShot) await page.screenshot({ path: join(dirname(longTakeShot), "panel-whats-new.png") });
  } finally {
    await keyedBrowser?.close();
    await keyed.stop();
    host.close();
  }
}
finish();

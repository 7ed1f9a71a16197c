// What the browser tests share: pass/fail lines, Debian's Chromium, and a browser bridge started
// for the run (optionally with a home folder of its own).
import { spawn, execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium } from "playwright-core";

// Limits for a busy machine (the whole suite at ctest -j$(nproc) on eight cores). A wait ends as
// soon as what it waits for is there; the limit only ends a wait for what never comes.
export const PAGE_START_MS = 120_000; // a page loaded or reloaded, until its workspace shows
export const SHOWN_MS = 30_000; // what an action brings: a dialog, a notice, a status, a file

// Waits until the page's animations and transitions that end have ended and a frame is drawn
// after them: a screenshot or a look at the layout then sees the page at rest.
export async function settled(page) {
  await page.evaluate(async () => {
    const frames = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    await frames(); // a transition the last change starts begins with the next frame
    const ending = document.getAnimations().filter((a) => a.effect?.getComputedTiming().endTime !== Infinity);
    await Promise.all(ending.map((a) => a.finished.catch(() => {})));
    await frames();
  });
}

// Turns the page to the look `look` ("light" or "dark") by its key, Ctrl+Alt+., when it shows the
// other, and waits until it shows it.
export async function setLook(page, look) {
  const light = await page.evaluate(() => document.documentElement.classList.contains("light-mode"));
  if (light !== (look === "light")) await page.keyboard.press("Control+Alt+Period");
  await page.waitForFunction((l) => document.documentElement.classList.contains("light-mode") === l, look === "light", { timeout: SHOWN_MS });
}

// Waits until `test` (run here, in node) gives true, looking every tenth of a second; false when
// SHOWN_MS pass first.
export async function eventually(test, timeout = SHOWN_MS) {
  for (const end = Date.now() + timeout; ; await new Promise((r) => setTimeout(r, 100))) {
    if (await test()) return true;
    if (Date.now() > end) return false;
  }
}

// What a run started is ended however the run ends. At its finish, and on SIGTERM, SIGINT or
// SIGHUP (after which it exits as the signal would have ended it), its children still running are
// sent SIGTERM and waited for (killed after five seconds), then its scratch folders are removed;
// an error thrown past the test ends the process the same way, without the wait. Playwright
// closes its browsers on the same signals. Only ctest's SIGKILL at a test's limit passes this by;
// it ends the test's children too, but leaves the folders.
const children = new Set();
const folders = new Set();
const removeFolders = () => {
  for (const folder of folders) rmSync(folder, { recursive: true, force: true });
  folders.clear();
};
process.on("exit", () => {
  for (const child of children) child.kill("SIGTERM");
  removeFolders();
});
async function endChildren() {
  await Promise.all(
    [...children].map(async (child) => {
      const gone = new Promise((resolve) => child.once("exit", resolve));
      child.kill("SIGTERM");
      const late = setTimeout(() => child.kill("SIGKILL"), 5000);
      await gone;
      clearTimeout(late);
    }),
  );
  removeFolders();
}
for (const [signal, number] of [["SIGTERM", 15], ["SIGINT", 2], ["SIGHUP", 1]]) {
  process.on(signal, () => {
    console.log(`FAIL the run was ended by ${signal}`);
    endChildren().finally(() => process.exit(128 + number));
  });
}

// Makes `child` (a server or tool the test spawned) one the run ends with it.
export function own(child) {
  children.add(child);
  child.once("exit", () => children.delete(child));
  return child;
}

// A new scratch folder under `base`, removed when the run ends unless `keep`.
export function scratchFolder(prefix, { base = tmpdir(), keep = false } = {}) {
  const folder = mkdtempSync(join(base, prefix));
  if (!keep) folders.add(folder);
  return folder;
}

export function checker() {
  const passes = [];
  const failures = [];
  const check = (ok, what) => {
    console.log(`${ok ? "ok  " : "FAIL"} ${what}`);
    (ok ? passes : failures).push(what);
    return ok;
  };
  const finish = async () => {
    console.log(`${passes.length} passed, ${failures.length} failed`);
    await endChildren();
    process.exit(failures.length ? 1 : 0);
  };
  return { check, finish };
}

export function findChromium() {
  for (const name of ["chromium", "chromium-browser"]) {
    try {
      return execFileSync("which", [name]).toString().trim();
    } catch {}
  }
  throw new Error("chromium is not installed");
}

// The back end finds no sound output unless a test gives it one (a JACK server of its own in
// `env`): no JACK or PulseAudio server, none started for it, no ALSA configuration, whatever the
// machine running the test has, so that its pages play alike everywhere.
const noSoundOutput = {
  JACK_NO_START_SERVER: "1",
  JACK_DEFAULT_SERVER: "lumivox-no-sound-output",
  PULSE_SERVER: "unix:/dev/null/no-pulse",
  ALSA_CONFIG_PATH: "/dev/null",
};

// The back end keeps what it writes for the session (the now-playing artwork) in the runtime
// folder, or in a folder of its own in /tmp where there is none: the test gives it one that goes
// with the run.
export function startBridge(binary, env = {}) {
  const runtime = { XDG_RUNTIME_DIR: scratchFolder("lumivox-bridge-runtime-") };
  const child = own(spawn(binary, [], { stdio: ["ignore", "pipe", "inherit"], env: { ...process.env, ...noSoundOutput, ...runtime, ...env } }));
  return new Promise((resolve, reject) => {
    let out = "";
    const timer = setTimeout(() => reject(new Error("the bridge printed no address")), SHOWN_MS);
    child.stdout.on("data", (d) => {
      out += d.toString();
      const m = out.match(/browser bridge: (http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]+\/)/);
      if (m) {
        clearTimeout(timer);
        resolve({ child, address: m[1] });
      }
    });
    child.on("exit", (code) => reject(new Error(`the bridge ended early (${code})`)));
  });
}

// Headless Chromium hides scroll bars unless asked; `scrollbars` shows them, as a user's browser
// does, so that a pane whose bar comes and goes is laid out as it would be.
export async function launchChromium({ scrollbars = false } = {}) {
  const args = ["--disable-gpu", "--disable-dev-shm-usage"];
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
  // Its temporary folder is the run's: Chromium leaves its socket's folder there when it is killed.
  const env = { ...process.env, TMPDIR: scratchFolder("lumivox-chromium-") };
  return chromium.launch({ executablePath: findChromium(), headless: true, args, env, ...(scrollbars ? { ignoreDefaultArgs: ["--hide-scrollbars"] } : {}) });
}

// Opens the page in a new window and waits for the workspace; collects console errors.
// `settings` are stored before the page starts, as saved preferences.
export async function openApp(browser, address, { settings } = {}) {
  const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  const errors = [];
  page.on("console", (m) => m.type() === "error" && errors.push(m.text()));
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.addInitScript((stored) => {
    window.__CW_TEST__ = true;
    if (stored && !sessionStorage.getItem("settings-stored")) {
      localStorage.setItem("lumivox-settings", JSON.stringify({ state: stored, version: 1 }));
      sessionStorage.setItem("settings-stored", "1");
    }
  }, settings ?? null);
  await page.goto(address);
  await page.getByTestId("generation-panel").waitFor({ timeout: PAGE_START_MS });
  return { page, errors };
}

// A browser context for a reach check: the test's marker set and the text size (in percent),
// with any other `settings`, stored before the page first starts, as saved preferences;
// `options` go to the context (a device scale factor, as the desktop window's zoom gives).
export async function reachContext(browser, size, viewport, settings = {}, options = {}) {
  const context = await browser.newContext({ viewport, ...options });
  await context.addInitScript((state) => {
    window.__CW_TEST__ = true;
    if (!sessionStorage.getItem("reach-stored")) {
      localStorage.setItem("lumivox-settings", JSON.stringify({ state, version: 1 }));
      sessionStorage.setItem("reach-stored", "1");
    }
  }, { ...settings, uiScale: size });
  return context;
}

// The app in a new page of `context`, once its workspace shows, without the automation's own
// readout (no part of what a musician sees); collects the page's errors.
export async function openReachPage(context, address) {
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.goto(address);
  await page.getByTestId("generation-panel").waitFor({ timeout: PAGE_START_MS });
  await page.addStyleTag({ content: ".test-harmony-output { display: none !important; }" });
  return { page, errors };
}

// A project file named `name` of the tracks [id, name, [[pitch, start, duration] in beats]], the
// first the melody, the others harmony tracks.
export function projectFile(name, { tempo, meter, key, scale }, tracks) {
  const notes = (rows) => rows.map(([pitch, start, duration]) => ({ pitch, start, duration, velocity: 0.8 }));
  const track = ([id, title, rows], i) => ({ id, type: i ? "harmony" : "melody", name: title, notes: notes(rows), muted: false, solo: false, visible: true, instrument: "piano" });
  return {
    version: "1.0.0", fileType: "lumivox-project", name, createdAt: "2025-01-01T00:00:00.000Z", savedAt: "2025-01-01T00:00:00.000Z",
    project: { tempo, timeSignature: meter, key, scale, tracks: tracks.map(track) },
    harmonySettings: { preset: "simple-harmony-3rds", resultHandling: "replace", voices: 1, placement: "below" },
    generationConfig: {},
    appState: {},
  };
}

// Opens the project file at `path` with File > Open Project and the browser's picker, leaving
// the unsaved work the page asks about once the file is read; answers when the melody holds
// `melodyCount` notes.
export async function openProject(page, path, melodyCount) {
  const chooser = page.waitForEvent("filechooser", { timeout: SHOWN_MS });
  await page.getByTestId("file-menu-button").click();
  await page.getByTestId("menu-open").click();
  await (await chooser).setFiles(path);
  const opened = (n) => window.__CW_GET_TEST_STATE__?.().melodyNotes.length === n;
  await page.waitForFunction((n) => !!document.querySelector("[data-testid=save-changes-dialog]") || window.__CW_GET_TEST_STATE__?.().melodyNotes.length === n, melodyCount, { timeout: SHOWN_MS });
  if (await page.getByTestId("save-changes-dialog").count()) await page.getByTestId("save-changes-discard").click();
  await page.waitForFunction(opened, melodyCount, { timeout: SHOWN_MS });
}

// Shows the score (`on`) or the piano roll through the header's toggle, and waits until it is
// drawn and the page is at rest.
export async function showScore(page, on) {
  if ((await page.getByTestId("score-panel").count()) > 0 !== on) await page.getByTestId("view-toggle").click();
  await page.locator(on ? "[data-testid=notation-score] svg [data-lv-ref]" : "[data-testid=piano-roll-grid]").first().waitFor({ timeout: PAGE_START_MS });
  await settled(page);
}

// The noteheads under `scope` of a score opened afresh, once the whole of it is drawn: a long
// score is drawn system by system from the top and says how far it has come meanwhile, and its
// summary reads the score only once the drawing is done. (A score drawn before keeps its summary
// while it is drawn again.)
export async function drawnNoteheads(page, scope = "[data-testid=notation-score]") {
  await page.waitForFunction(
    () => !document.querySelector("[data-testid=notation-working]") && /^\d+ bars?, /.test(document.querySelector("[data-testid=notation-summary]")?.textContent ?? ""),
    null,
    { timeout: PAGE_START_MS, polling: 100 },
  );
  return page.evaluate((sc) => document.querySelectorAll(`${sc} [data-lv-ref]`).length, scope);
}

// Waits until a score that is shown has been drawn for the page as it is now (after a resize, it
// is drawn again for the new width) and the page is at rest, for a screenshot.
export async function scoreAtRest(page) {
  await settled(page);
  await page.waitForFunction(() => !document.querySelector("[data-testid=notation-working]"), null, { timeout: PAGE_START_MS, polling: 100 });
  await settled(page);
}

// Waits until the status line tells how an export after the one it showed (`previous`) came out,
// or an error notice shows.
export async function exportOutcome(page, previous) {
  await page.waitForFunction(
    (before) => {
      const text = document.querySelector("[data-testid=status]")?.textContent ?? "";
      return (text !== before && /^(Exported|Could not)/.test(text)) || !!document.querySelector("[data-testid=error-notice]");
    },
    previous,
    { timeout: PAGE_START_MS },
  );
}

// Keeps a record of the commands the page sends (arguments, answer or error); answers the function
// that gives the entries of one command.
export async function recordCommands(page) {
  await page.evaluate(() => {
    const shell = window.__LUMIVOX_SHELL__;
    const invoke = shell.invoke.bind(shell);
    window.__commands = [];
    shell.invoke = async (command, args, bytes) => {
      const entry = { command, args: JSON.parse(args) };
      if (bytes) entry.args[bytes.key] = { byteLength: bytes.data.length };
      window.__commands.push(entry);
      try {
        entry.answer = JSON.parse(await (bytes ? invoke(command, args, bytes) : invoke(command, args)));
        return JSON.stringify(entry.answer);
      } catch (e) {
        entry.error = String(e.message ?? e);
        throw e;
      }
    };
  });
  return (name) => page.evaluate((n) => window.__commands.filter((c) => c.command === n), name);
}

// Presses Generate and waits for the engine's answer (or the error notice) and for Generate to be
// ready again; answers what automation read of the answer (undefined after an error).
export async function generateAndWait(page, timeout = 120_000) {
  await page.evaluate(() => (window.__CW_LAST_HARMONY__ = undefined));
  await page.getByTestId("generate").click();
  await page.waitForFunction(() => window.__CW_LAST_HARMONY__ !== undefined || !!document.querySelector("[data-testid=error-notice]"), null, { timeout });
  await page.waitForFunction(() => !document.querySelector("[data-testid=generate]")?.hasAttribute("disabled"), null, { timeout: SHOWN_MS });
  return page.evaluate(() => window.__CW_LAST_HARMONY__);
}

// A one-track Standard MIDI File: 480 ticks per quarter, the notes ([pitch, start, duration] in
// beats) in order, at the tempo and, when given, the meter ([9, 8]).
export function midiFile(notes, bpm = 120, meter = null) {
  const vlq = (n) => {
    const bytes = [n & 0x7f];
    while ((n >>= 7)) bytes.unshift((n & 0x7f) | 0x80);
    return bytes;
  };
  const timeline = [];
  for (const [pitch, start, duration] of notes) {
    timeline.push([start * 480, [0x90, pitch, 96]], [(start + duration) * 480, [0x80, pitch, 0]]);
  }
  timeline.sort((a, b) => a[0] - b[0] || a[1][0] - b[1][0]);
  const micros = Math.round(60000000 / bpm);
  const events = [0, 0xff, 0x51, 3, (micros >>> 16) & 255, (micros >>> 8) & 255, micros & 255];
  if (meter) events.push(0, 0xff, 0x58, 4, meter[0], Math.log2(meter[1]), 24, 8);
  let now = 0;
  for (const [tick, bytes] of timeline) {
    events.push(...vlq(tick - now), ...bytes);
    now = tick;
  }
  events.push(0, 0xff, 0x2f, 0);
  const len = events.length;
  return Buffer.from([
    0x4d, 0x54, 0x68, 0x64, 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xe0,
    0x4d, 0x54, 0x72, 0x6b, (len >>> 24) & 255, (len >>> 16) & 255, (len >>> 8) & 255, len & 255, ...events,
  ]);
}

// Opens the Help menu and checks that it draws as a popup: an opaque box under its button, above
// what lies beneath it, with the header's controls where they were; closes it again. `check` is
// the run's checker, `tag` names the place in its lines; `whileOpen` (a screenshot) runs before it closes.
export async function checkHelpPopup(page, check, tag, whileOpen = async () => {}) {
  const header = () =>
    page.evaluate(() => [...document.querySelectorAll("header button")].filter((b) => !b.closest("[role=menu]")).map((b) => {
      const r = b.getBoundingClientRect();
      return `${b.dataset.testid ?? b.textContent.trim().slice(0, 12)}@${Math.round(r.left)},${Math.round(r.top)},${Math.round(r.width)}x${Math.round(r.height)}`;
    }).join(" "));
  const before = await header();
  await page.getByTestId("help-menu-button").click();
  await page.getByTestId("help-menu").waitFor({ timeout: SHOWN_MS });
  await settled(page);
  const after = await header();
  const drawn = await page.evaluate(() => {
    const menu = document.querySelector("[data-testid=help-menu]");
    const button = document.querySelector("[data-testid=help-menu-button]").getBoundingClientRect();
    const r = menu.getBoundingClientRect();
    const style = getComputedStyle(menu);
    const opaque = !/rgba\(.*,\s*0\)|transparent/.test(style.backgroundColor) && style.backgroundColor !== "";
    const items = [...menu.querySelectorAll("[role^=menuitem]")];
    const reached = items.every((i) => {
      const b = i.getBoundingClientRect();
      return i.contains(document.elementFromPoint(b.left + b.width / 2, b.top + b.height / 2));
    });
    const oneColumn = items.every((i, k) => k === 0 || i.getBoundingClientRect().top >= items[k - 1].getBoundingClientRect().bottom - 1);
    return {
      floating: style.position === "absolute" || style.position === "fixed",
      under: r.top >= button.bottom - 1 && r.top - button.bottom < 16 && Math.abs(r.left - button.left) < 24,
      inside: r.left >= 0 && r.right <= innerWidth && r.bottom <= innerHeight,
      opaque, reached, oneColumn, bg: style.backgroundColor, box: `${Math.round(r.left)},${Math.round(r.top)} ${Math.round(r.width)}x${Math.round(r.height)}`,
    };
  });
  check(drawn.floating && drawn.opaque && drawn.under && drawn.inside, `${tag}: the Help menu is an opaque popup under its button (${drawn.box}, ${drawn.bg})`);
  check(drawn.oneColumn && drawn.reached, `${tag}: its items stand in one column, each reached by a click`);
  check(after === before, `${tag}: the header's controls stay where they were${after === before ? "" : ` (${before} | ${after})`}`);
  await whileOpen();
  await page.keyboard.press("Escape");
  await page.getByTestId("help-menu").waitFor({ state: "detached", timeout: SHOWN_MS });
}

// In the page: where the open list of a themed select stands against its select, "" when it
// hangs from it and lies inside the window (scroll bars excluded). Hanging: its top edge 6 px
// (give or take 2) under the select's bottom, or, only when it would not fit there, its bottom
// edge as far over the select's top; its left edge on the select's, unless the window's right
// edge pushed it left; no narrower than the select.
export function themedListAt() {
  const list = document.querySelector(".themed-select-list");
  const select = document.querySelector("[role=combobox][aria-haspopup=listbox][aria-expanded=true]");
  if (!list || !select) return `${list ? "" : "no list"}${!list && !select ? " and " : ""}${select ? "" : "no open select"}`;
  const l = list.getBoundingClientRect();
  const s = select.getBoundingClientRect();
  const vw = document.documentElement.clientWidth;
  const vh = document.documentElement.clientHeight;
  const box = (r) => `${Math.round(r.left)},${Math.round(r.top)}–${Math.round(r.right)},${Math.round(r.bottom)}`;
  const bad = [];
  if (l.left < -0.5 || l.top < -0.5 || l.right > vw + 0.5 || l.bottom > vh + 0.5) bad.push(`leaves the ${vw}×${vh} window`);
  const below = Math.abs(l.top - (s.bottom + 6)) <= 2;
  const above = Math.abs(s.top - 6 - l.bottom) <= 2 && vh - 8 - (s.bottom + 6) < l.height - 0.5;
  if (!below && !above) bad.push("neither hangs under the select nor, lacking room there, over it");
  if (!(Math.abs(l.left - s.left) <= 1 || (l.left < s.left && Math.abs(l.right - (vw - 8)) <= 1))) bad.push("is not aligned with the select's left edge");
  if (l.width < s.width - 1) bad.push("is narrower than the select");
  return bad.length ? `the list at ${box(l)} ${bad.join(", ")} (select at ${box(s)})` : "";
}

// The track strip's chips as the page lays them out, once each of the `tracks` has a chip or a
// place in the overflow menu, the chips were fitted to the group's present width (on a busy machine
// the fitting may come some frames after a resize), none is fading in or out, and they stand still
// over two frames: each chip's label, whether it shows its tight harmony label, the label's text
// width against its name area, and the full name's width in the chips' name style; the room the
// chips and the overflow button leave free in their group.
export async function trackChips(page, tracks) {
  // Read in the frame that finds the strip at rest, so that what is read is what stood still.
  let strip = null;
  const atRest = async () =>
    (strip = await page.evaluate(
      (n) =>
        new Promise((resolve) => {
          const shape = () => {
            const group = document.querySelector(".ts-tracks");
            if (!group || Number(group.dataset.fittedWidth) !== group.clientWidth) return null;
            const chips = [...group.querySelectorAll(":scope > .ts-track-btn")];
            // A chip fading in or out (one leaving for the menu stays a moment) is no chip at rest.
            if (chips.some((c) => getComputedStyle(c).opacity !== "1")) return null;
            const more = Number(document.querySelector(".ts-track-overflow-btn")?.textContent.slice(1) ?? 0);
            return chips.length + more === n ? JSON.stringify(chips.map((c) => [c.textContent, c.getBoundingClientRect().width, c.getBoundingClientRect().left])) : null;
          };
          const read = () => {
            const group = document.querySelector(".ts-tracks");
            const probe = group.querySelector(".ts-name-probe");
            const textWidth = (text) => {
              probe.textContent = text;
              const w = probe.getBoundingClientRect().width;
              probe.textContent = "";
              return w;
            };
            const chips = [...group.querySelectorAll(":scope > .ts-track-btn")].map((chip) => {
              const name = chip.querySelector(".ts-track-name");
              const range = document.createRange();
              range.selectNodeContents(name);
              const tight = chip.classList.contains("ts-track-btn--tight-harmony");
              const label = name.textContent;
              const full = tight ? `Harmony ${label.slice(1)}` : label;
              const box = chip.getBoundingClientRect();
              return { label, full, tight, harmony: name.hasAttribute("data-harmony-name"), text: range.getBoundingClientRect().width, area: name.getBoundingClientRect().width, fullText: textWidth(full), width: box.width, right: box.right };
            });
            const overflow = group.querySelector(".ts-track-overflow-btn");
            const box = group.getBoundingClientRect();
            const used = chips.reduce((a, c) => a + c.width + 6, 0) + (overflow ? overflow.getBoundingClientRect().width + 6 : 0) - 6;
            const more = overflow ? { overflow: Number(overflow.textContent.slice(1)), overflowRight: overflow.getBoundingClientRect().right } : { overflow: 0, overflowRight: 0 };
            return { chips, ...more, group: box.width, groupRight: box.right, free: box.width - used };
          };
          const before = shape();
          requestAnimationFrame(() => requestAnimationFrame(() => resolve(before !== null && shape() === before ? read() : null)));
        }),
      tracks,
    ));
  if (!(await eventually(atRest))) throw new Error(`the track strip did not come to rest with ${tracks} tracks`);
  return strip;
}

// What a musician must find in the strip: harmony labels whole, full or tight all together, tight
// only where the full names do not fit, and every chip inside the strip.
export function checkTrackChips(strip, tag, check) {
  const harmony = strip.chips.filter((c) => c.harmony);
  const cut = harmony.filter((c) => c.text > c.area + 0.5);
  check(cut.length === 0, `${tag}: every harmony label shown stands whole (${cut.map((c) => `${c.label} ${c.text.toFixed(1)} in ${c.area.toFixed(1)}`).join(", ") || "none cut"})`);
  const tight = harmony.filter((c) => c.tight);
  check(tight.length === 0 || tight.length === harmony.length, `${tag}: harmony chips read their tight labels all together or not at all (${harmony.map((c) => c.label).join(", ")})`);
  check(harmony.every((c) => (c.tight ? /^H\d+$/ : /^Harmony \d+$/).test(c.label)), `${tag}: each harmony label is its name or its tight form`);
  // With every chip in the strip, tight labels only where the full names would not stand in the
  // chips plus the room left free. (Where some wait in the menu, the full names' sizing may show
  // more chips than the tight one does.)
  const lack = tight.reduce((a, c) => a + Math.max(0, c.fullText - c.area), 0);
  check(!tight.length || strip.overflow > 0 || lack > strip.free + 0.5, `${tag}: tight labels only where the full names do not fit (they lack ${lack.toFixed(1)} px, ${strip.free.toFixed(1)} px free)`);
  check(
    strip.chips.every((c) => c.right <= strip.groupRight + 0.5) && strip.overflowRight <= strip.groupRight + 0.5,
    `${tag}: the chips and the overflow button stand inside the strip (${strip.overflow} in the menu)`,
  );
  return `${strip.chips.map((c) => `${c.label} ${c.width.toFixed(0)}`).join(" | ")}${strip.overflow ? ` | +${strip.overflow}` : ""} (group ${strip.group.toFixed(0)}, free ${strip.free.toFixed(0)})`;
}

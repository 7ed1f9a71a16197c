// What the browser tests share: pass/fail lines, Debian's Chromium, and a browser bridge started
// for the run (optionally with a home folder of its own).
import { spawn, execFileSync } from "node:child_process";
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

// Waits until `test` (run here, in node) gives true, looking every tenth of a second; false when
// SHOWN_MS pass first.
export async function eventually(test, timeout = SHOWN_MS) {
  for (const end = Date.now() + timeout; ; await new Promise((r) => setTimeout(r, 100))) {
    if (await test()) return true;
    if (Date.now() > end) return false;
  }
}

export function checker() {
  const passes = [];
  const failures = [];
  const check = (ok, what) => {
    console.log(`${ok ? "ok  " : "FAIL"} ${what}`);
    (ok ? passes : failures).push(what);
    return ok;
  };
  const finish = () => {
    console.log(`${passes.length} passed, ${failures.length} failed`);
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

export function startBridge(binary, env = {}) {
  const child = spawn(binary, [], { stdio: ["ignore", "pipe", "inherit"], env: { ...process.env, ...noSoundOutput, ...env } });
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
  return chromium.launch({ executablePath: findChromium(), headless: true, args, ...(scrollbars ? { ignoreDefaultArgs: ["--hide-scrollbars"] } : {}) });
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

// Keeps a record of the commands the page sends (arguments, answer or error); answers the function
// that gives the entries of one command.
// The score draws system by system from the top: its noteheads under `scope` are counted once the
// drawing is done and the count holds over two looks.
export async function drawnNoteheads(page, scope = "[data-testid=notation-score]") {
  const count = () =>
    page.evaluate((sc) => (document.querySelector("[data-testid=notation-working]") ? -1 : document.querySelectorAll(`${sc} [data-lv-ref]`).length), scope);
  let last = await count();
  for (let i = 0; i < 100; i++) {
    await page.waitForTimeout(300);
    const now = await count();
    if (now >= 0 && now === last) return now;
    last = now;
  }
  return last;
}

export async function recordCommands(page) {
  await page.evaluate(() => {
    const shell = window.__LUMIVOX_SHELL__;
    const invoke = shell.invoke.bind(shell);
    window.__commands = [];
    shell.invoke = async (command, args) => {
      const entry = { command, args: JSON.parse(args) };
      window.__commands.push(entry);
      try {
        entry.answer = JSON.parse(await invoke(command, args));
        return JSON.stringify(entry.answer);
      } catch (e) {
        entry.error = String(e.message ?? e);
        throw e;
      }
    };
  });
  return (name) => page.evaluate((n) => window.__commands.filter((c) => c.command === n), name);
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

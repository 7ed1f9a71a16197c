// What the browser tests share: pass/fail lines, Debian's Chromium, and a browser bridge started
// for the run (optionally with a home folder of its own).
import { spawn, execFileSync } from "node:child_process";
import { chromium } from "playwright-core";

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

export function startBridge(binary, env = {}) {
  const child = spawn(binary, [], { stdio: ["ignore", "pipe", "inherit"], env: { ...process.env, ...env } });
  return new Promise((resolve, reject) => {
    let out = "";
    const timer = setTimeout(() => reject(new Error("the bridge printed no address")), 20000);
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
  await page.getByTestId("generation-panel").waitFor({ timeout: 30000 });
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

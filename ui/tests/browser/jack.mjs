// A JACK server on the dummy driver, standing in for a sound card, for the browser tests that
// play through the back end. Those tests take the sound servers' lock, so they share one server
// name per checkout: JACK reclaims a dead server's registry entry only for a server of the same
// name, so a name that changes every run would fill its eight entries after crashes.
import { spawn, spawnSync } from "node:child_process";
import { createHash } from "node:crypto";
import { appendFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { eventually, launchChromium, own, SHOWN_MS, startBridge } from "./harness.mjs";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Ends a child and waits for it; one that does not end in time is killed, so no process is left
// holding the test runner's output open.
export async function endChild(child, graceMs = 2000) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const gone = new Promise((r) => child.once("exit", r));
  child.kill("SIGTERM");
  if (await Promise.race([gone.then(() => true), sleep(graceMs).then(() => false)])) return;
  child.kill("SIGKILL");
  await gone;
}

// JACK's table of servers (scripts/jack_servers.py): a watcher apart from this process, started
// with its first server, stops the servers still running and gives back their entries once this
// process has ended, however it ended (a test that runs out of time is killed with all its
// processes, which no handler of its sees).
const jackServers = fileURLToPath(new URL("../../../scripts/jack_servers.py", import.meta.url));
let watchList;
function noteJackServer(name, pid) {
  if (watchList === undefined) {
    const watch = spawnSync("python3", [jackServers, "watch", String(process.pid)], { encoding: "utf8", stdio: ["ignore", "pipe", "ignore"] });
    watchList = watch.status === 0 ? watch.stdout.trim() : "";
  }
  if (watchList) appendFileSync(watchList, `${name} ${pid}\n`);
}

// The server's environment for the processes that play into it (`env`); `start` answers whether
// it came up; `stop` gives it longer than other children, and gives back its registry entry when
// a signal had to end it (or ended it before); `kill` ends it with a signal, as a crash (SIGKILL)
// or a control program (SIGTERM) does, and waits for its end.
export function dummyJack() {
  const server = `lvx-ui-${createHash("sha1").update(process.cwd()).digest("hex").slice(0, 8)}`;
  const env = { JACK_NO_START_SERVER: "1", JACK_DEFAULT_SERVER: server };
  const withEnv = { ...process.env, ...env };
  let jack = null;
  return {
    env,
    async start() {
      jack = own(spawn("jackd", ["--no-realtime", "-n", server, "-d", "dummy", "-r", "48000", "-p", "512"], { stdio: "ignore", env: withEnv }));
      noteJackServer(server, jack.pid);
      return eventually(() => spawnSync("jack_lsp", ["-s", server], { env: withEnv, timeout: 5000 }).status === 0);
    },
    // Sends `signal` and goes on (SIGSTOP: the server stops answering; SIGCONT: it goes on).
    signal: (signal) => jack?.kill(signal),
    async stop() {
      if (!jack) return;
      jack.kill("SIGCONT"); // a stopped server takes SIGTERM only once it goes on
      await endChild(jack, 15000);
      if (jack.signalCode) spawnSync("python3", [jackServers, "give-back", server], { stdio: "ignore", timeout: 120000 });
    },
    async kill(signal) {
      if (!jack || jack.exitCode !== null || jack.signalCode !== null) return;
      const gone = new Promise((r) => jack.once("exit", r));
      jack.kill(signal);
      await gone;
    },
  };
}

// The virtual keyboard (its binary) on a JACK MIDI port named `name`, in the server of `env`:
// `ready` settles once its port is open; `send` plays a line ("on 72 100", "off 72", "wait 300");
// `unplug` ends it, and its port goes as a keyboard's does when pulled out. With `ear`, a client
// of its own listens to its port as the bridge's input does: `play` plays a line and answers
// whether the server passed it on (the dummy server, not run in real time, loses a period now and
// then on a busy machine, and what was written in it reaches no client).
export function virtualKeyboard(binary, env, name = "LumivoxTestKeys", { ear = false } = {}) {
  const kb = own(spawn(binary, ear ? [name, "--ear"] : [name], { stdio: ["pipe", "pipe", "inherit"], env: { ...process.env, ...env } }));
  let out = "";
  kb.stdout.on("data", (d) => (out += d.toString()));
  const ready = eventually(() => out.includes("ready")).then((up) => {
    if (!up) throw new Error("the virtual keyboard opened no port");
  });
  const send = (line) => kb.stdin.write(`${line}\n`);
  const play = async (line) => {
    const from = out.length;
    send(line);
    const said = () => out.slice(from).match(new RegExp(`^(heard|dropped) ${line}$`, "m"))?.[1];
    await eventually(() => said() !== undefined);
    return said() === "heard";
  };
  return { child: kb, ready, send, play, unplug: () => endChild(kb) };
}

// Chooses the keyboard `name` in the record options once the back end lists it (the port shows in
// JACK's list a moment after it opens), and closes them.
export async function chooseKeyboard(page, name = "LumivoxTestKeys") {
  const options = page.getByRole("button", { name: "Record options" });
  await options.click();
  const select = page.getByTestId("midi-input-select");
  const entry = page.getByRole("option", { name: new RegExp(name) }).first();
  const listed = await eventually(async () => {
    await select.click();
    if (await entry.isVisible().catch(() => false)) return true;
    // Opened again, the options list the inputs again.
    await page.keyboard.press("Escape");
    await options.click();
    await options.click();
    return false;
  }, SHOWN_MS);
  if (!listed) throw new Error(`the record options never listed ${name}`);
  await entry.click();
  await page.keyboard.press("Escape");
}

// What a recording test plays into: a JACK server on the dummy driver, the virtual keyboard (its
// binary, with its ear) on it and the browser bridge (its binary) with the home folder `home`; the server's start
// is a check of the test's (`check`). `plug` starts another keyboard on the server, as one plugged
// in (`ready` once its port is open). `restartServer` ends the server with a signal and starts
// another under its name (whether it came up). `end` stops them, the bridge and the keyboards
// before the server; a start that fails stops what it started. `signalServer` sends the server a
// signal (SIGSTOP, SIGCONT) and goes on.
export async function keyboardSession(bridgeBinary, keyboardBinary, home, check) {
  const jack = dummyJack();
  const env = { HOME: home, ...jack.env };
  const children = [];
  const end = async () => {
    for (const c of children.reverse()) await endChild(c);
    await jack.stop();
  };
  try {
    if (!check(await jack.start(), "a JACK server runs on the dummy driver")) throw new Error("no JACK server");
    const keyboard = virtualKeyboard(keyboardBinary, env, undefined, { ear: true });
    children.push(keyboard.child);
    await keyboard.ready;
    const { child, address } = await startBridge(bridgeBinary, env);
    children.push(child);
    const plug = (name) => {
      const another = virtualKeyboard(keyboardBinary, env, name);
      children.push(another.child);
      return another;
    };
    const restartServer = async (signal) => {
      await jack.kill(signal);
      return jack.start();
    };
    return { keyboard, address, plug, restartServer, signalServer: (signal) => jack.signal(signal), end };
  } catch (error) {
    await end();
    throw error;
  }
}

// A recording flow: the keyboard session (keyboardSession, in `home`) and Chromium with its scroll
// bars shown, handed to `body`, which answers the errors its pages logged; a body that throws
// fails the run. Both are ended however the body ends; then the screenshots' folder (`shots`,
// when given) is named and the run finishes.
export async function keyboardFlow({ bridgeBinary, keyboardBinary, home, check, finish, shots }, body) {
  let browser;
  let session;
  try {
    session = await keyboardSession(bridgeBinary, keyboardBinary, home, check);
    browser = await launchChromium({ scrollbars: true });
    const errors = await body({ session, browser });
    check(errors.length === 0, `no page errors (${errors.join(" | ").slice(0, 300)})`);
  } catch (error) {
    check(false, `the run failed: ${error.stack ?? error}`);
  } finally {
    if (browser) await browser.close();
    await session?.end();
  }
  if (shots) console.log(`screenshots in ${shots}`);
  finish();
}

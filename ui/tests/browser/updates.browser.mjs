// Updates as the page offers them, against the real back end. A build without an update key (as
// the repository makes it) never asks "Check for updates automatically?", and About and Settings
// say that updates are turned off. With a key given at run time and an update host of the test's
// own (HTTPS on loopback, its CA, certificate and minisign key made now), the second start asks,
// "Yes, check" finds the newer version its signed manifest offers, the what's-new dialog lists its
// notes, and "Full release history", which the page cannot open beside the bridge, says where the
// page is; a manifest signed with another key is not believed. Screenshots of the dialogs, at 1024
// and 1920 wide in both looks, go to OUTDIR.
// Usage: node updates.browser.mjs BRIDGE OUTDIR
import { execFileSync } from "node:child_process";
import { createHash, generateKeyPairSync, randomBytes, sign } from "node:crypto";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { createServer } from "node:https";
import { join } from "node:path";
import { checker, launchChromium, PAGE_START_MS, scratchFolder, settled, SHOWN_MS, startBridge } from "./harness.mjs";

const [bridgeBinary, outDir] = process.argv.slice(2);
const { check, finish } = checker();
mkdirSync(outDir, { recursive: true });
const OFF = "Updates are turned off in this copy of Lumivox.";

// A minisign key: its public key line, and the signature file of a text ("Ed", the message itself).
function minisignKey() {
  const { publicKey, privateKey } = generateKeyPairSync("ed25519");
  const id = randomBytes(8);
  const raw = Buffer.from(publicKey.export({ format: "jwk" }).x, "base64url");
  const keyLine = Buffer.concat([Buffer.from("Ed"), id, raw]).toString("base64");
  const signFile = (text) => {
    const sig = sign(null, Buffer.from(text), privateKey);
    const trusted = "timestamp:0\tfile:latest-linux.json";
    const global = sign(null, Buffer.concat([sig, Buffer.from(trusted)]), privateKey);
    return `untrusted comment: test key\n${Buffer.concat([Buffer.from("Ed"), id, sig]).toString("base64")}\ntrusted comment: ${trusted}\n${global.toString("base64")}\n`;
  };
  return { keyLine, signFile };
}

// An HTTPS host on 127.0.0.1 with a certificate from a CA made for the run; `files` by path.
async function updateHost(dir) {
  const ssl = (...args) => execFileSync("openssl", args, { cwd: dir, stdio: ["ignore", "ignore", "pipe"] });
  const ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"];
  ssl("req", "-x509", ...ec, "-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=Lumivox test CA",
    "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign");
  ssl("req", ...ec, "-keyout", "host.key", "-out", "host.csr", "-subj", "/CN=127.0.0.1");
  writeFileSync(join(dir, "host.ext"), "subjectAltName=IP:127.0.0.1\n");
  ssl("x509", "-req", "-in", "host.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-out", "host.pem", "-days", "2", "-extfile", "host.ext");
  const files = new Map();
  const requests = [];
  const server = createServer({ key: readFileSync(join(dir, "host.key")), cert: readFileSync(join(dir, "host.pem")) }, (req, res) => {
    requests.push(req.url);
    const body = files.get(req.url);
    res.writeHead(body === undefined ? 404 : 200);
    res.end(body ?? "");
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return { files, requests, base: `https://127.0.0.1:${server.address().port}/desktop`, ca: join(dir, "ca.pem"), close: () => server.close() };
}

// A page whose preferences say the tour was seen and the look `theme`; its storage lasts across
// reloads (the starts of the program).
async function openPage(browser, address, width, theme) {
  const context = await browser.newContext({ viewport: { width, height: 800 } });
  await context.addInitScript((look) => {
    window.__CW_TEST__ = true;
    if (!sessionStorage.getItem("stored")) {
      localStorage.setItem("lumivox-settings", JSON.stringify({ state: { theme: look }, version: 1 }));
      localStorage.setItem("lumivox-tutorial", JSON.stringify({ state: { hasCompletedTutorial: true, dismissCount: 2, tutorialVersion: 2, currentStep: 0 }, version: 0 }));
      sessionStorage.setItem("stored", "1");
    }
  }, theme);
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.goto(address);
  await page.getByTestId("generation-panel").waitFor({ timeout: PAGE_START_MS });
  return { page, errors, context };
}

const restart = async (page) => {
  await page.reload();
  await page.getByTestId("generation-panel").waitFor({ timeout: PAGE_START_MS });
};

async function openAbout(page) {
  await page.getByTestId("help-menu-button").click();
  await page.getByTestId("help-menu-about").click();
  await page.getByTestId("about-dialog").waitFor({ timeout: SHOWN_MS });
}

async function shot(page, name) {
  await settled(page);
  await page.screenshot({ path: join(outDir, `${name}.png`) });
}

const enabled = (page) => page.evaluate(async () => JSON.parse(await window.__LUMIVOX_SHELL__.invoke("updater_enabled", "{}")));

let browser;
const closers = [];
try {
  browser = await launchChromium({ scrollbars: true });

  // Without a key: nothing is offered, and the page says why.
  {
    const home = scratchFolder("lumivox-updates-off-");
    const { child, address } = await startBridge(bridgeBinary, { HOME: home, XDG_CONFIG_HOME: join(home, ".config"), LUMIVOX_UPDATE_PUBLIC_KEY: "" });
    closers.push(() => child.kill("SIGTERM"));
    for (const [width, theme] of [[1024, "light"], [1920, "dark"]]) {
      const { page, errors, context } = await openPage(browser, address, width, theme);
      check((await enabled(page)) === false, `${width}: the back end says this build has no update key`);
      await restart(page);
      await openAbout(page);
      const off = page.getByTestId("about-updates-off");
      await off.waitFor({ timeout: SHOWN_MS });
      check((await off.textContent()) === OFF && (await page.getByTestId("about-check").count()) === 0, `${width}: About says "${OFF}" in place of the check`);
      // About's answer and the start's decision come from the one question to the back end.
      check((await page.getByTestId("update-prompt").count()) === 0, `${width}: the second start does not ask to check for updates`);
      await shot(page, `about-updates-off-${width}-${theme}`);
      await page.keyboard.press("Escape");
      await page.getByTestId("file-menu-button").click();
      await page.getByRole("menuitem", { name: /^Settings/ }).click();
      await page.getByTestId("settings-dialog").waitFor({ timeout: SHOWN_MS });
      const row = page.getByTestId("settings-dialog").getByText(OFF);
      await row.waitFor({ timeout: SHOWN_MS });
      check((await page.getByRole("group", { name: "Check for updates automatically" }).count()) === 0, `${width}: Settings says so in the updates row and offers no choice`);
      await shot(page, `settings-updates-off-${width}-${theme}`);
      const stored = await page.evaluate(() => JSON.parse(localStorage.getItem("lumivox-updates") ?? "{}").state);
      check(stored?.launchCount === 2 && stored?.consent === "unasked" && stored?.lastCheckAtMs === null, `${width}: the starts are counted and nothing was checked (${JSON.stringify(stored)})`);
      check(errors.length === 0, `${width}: no page errors (${errors.join(" | ").slice(0, 200)})`);
      await context.close();
    }
  }

  // With a key and a signed manifest offering 1.0.10.
  {
    const dir = scratchFolder("lumivox-update-host-");
    const host = await updateHost(dir);
    closers.push(host.close);
    const key = minisignKey();
    const installer = Buffer.from("not really an installer");
    const manifest = JSON.stringify({
      version: "1.0.10",
      notes: "## Lumivox 1.0.10\n- New: Chord names in the transport bar\n- Fixed: Export names keep their accents",
      platforms: { "linux-x86_64": { file: "lumivox_1.0.10_amd64.deb", size: installer.length, sha256: createHash("sha256").update(installer).digest("hex") } },
    });
    host.files.set("/desktop/latest-linux.json", manifest);
    host.files.set("/desktop/latest-linux.json.minisig", key.signFile(manifest));
    host.files.set("/desktop/lumivox_1.0.10_amd64.deb", installer);
    const home = scratchFolder("lumivox-updates-on-");
    const { child, address } = await startBridge(bridgeBinary, {
      HOME: home, XDG_CONFIG_HOME: join(home, ".config"), XDG_CACHE_HOME: join(home, ".cache"),
      LUMIVOX_UPDATE_PUBLIC_KEY: key.keyLine, LUMIVOX_UPDATE_BASE_URL: host.base, LUMIVOX_UPDATE_CA_FILE: host.ca,
    });
    closers.push(() => child.kill("SIGTERM"));
    for (const [width, theme] of [[1024, "light"], [1920, "dark"]]) {
      const { page, errors, context } = await openPage(browser, address, width, theme);
      check((await enabled(page)) === true, `${width}: with a key the back end offers updates`);
      await restart(page);
      const prompt = page.getByTestId("update-prompt");
      await prompt.getByText("Check for updates automatically?").waitFor({ timeout: SHOWN_MS });
      check(true, `${width}: the second start asks "Check for updates automatically?"`);
      await shot(page, `update-ask-${width}-${theme}`);
      await prompt.getByRole("button", { name: "Yes, check" }).click();
      await prompt.getByText("Lumivox 1.0.10 is available.").waitFor({ timeout: SHOWN_MS });
      check(true, `${width}: "Yes, check" finds 1.0.10 in the signed manifest`);
      await prompt.getByRole("button", { name: "See what's new" }).click();
      const dialog = page.getByRole("dialog", { name: "What's new in Lumivox 1.0.10" });
      await dialog.waitFor({ timeout: SHOWN_MS });
      const items = await dialog.locator("li").allTextContents();
      check(JSON.stringify(items.map((t) => t.trim())) === JSON.stringify(["New Chord names in the transport bar", "Fixed Export names keep their accents"]), `${width}: what's new lists the notes (${JSON.stringify(items)})`);
      await dialog.getByRole("button", { name: "Full release history" }).click();
      const failed = dialog.getByRole("alert");
      await failed.waitFor({ timeout: SHOWN_MS });
      check((await failed.textContent()) === "Lumivox could not open your browser. The release history is at https://lumivox.app/releases.", `${width}: a release history the page cannot open says where it is (${await failed.textContent()})`);
      await shot(page, `whats-new-${width}-${theme}`);
      await dialog.getByRole("button", { name: "Close" }).click();
      await prompt.getByRole("button", { name: "Dismiss" }).click();
      await openAbout(page);
      await page.getByTestId("about-check").click();
      // About hands an update it finds to the update prompt.
      await prompt.getByText("Lumivox 1.0.10 is available.").waitFor({ timeout: SHOWN_MS });
      check(true, `${width}: About > Check for updates finds 1.0.10 too`);
      check(errors.length === 0, `${width}: no page errors (${errors.join(" | ").slice(0, 200)})`);
      await context.close();
    }
    check(host.requests.includes("/desktop/latest-linux.json.minisig"), "the back end read the manifest's signature");

    // A manifest signed with another key is not taken: the check fails as any failed check does.
    const stranger = minisignKey();
    host.files.set("/desktop/latest-linux.json.minisig", stranger.signFile(manifest));
    const { page, context } = await openPage(browser, address, 1024, "light");
    await openAbout(page);
    await page.getByTestId("about-check").click();
    await page.waitForFunction(() => document.querySelector("[data-testid=about-check]")?.textContent === "Could not check just now", null, { timeout: SHOWN_MS });
    check((await page.getByTestId("update-prompt").count()) === 0, "a manifest signed with another key offers nothing");
    await context.close();
  }
} catch (error) {
  check(false, `the run failed: ${error.stack ?? error}`);
} finally {
  if (browser) await browser.close();
  for (const close of closers) close();
}
await finish();

// Drives the real page against the real back end: starts the browser bridge, opens its address in
// Debian's Chromium through Playwright, and checks that the application frame loads, the command path with
// a generation, and that the bridge refuses calls from elsewhere; that an unknown address under the
// bridge, nested or not, shows the application; and that a browser on a Mac gets the page's own
// menus. Usage: node bridge.browser.mjs BRIDGE SOURCE_DIR
import { readFileSync, existsSync } from "node:fs";
import { join } from "node:path";
import { checker, launchChromium, startBridge } from "./harness.mjs";

const [bridgeBinary, sourceDir] = process.argv.slice(2);
const { check, finish } = checker();

const { child, address } = await startBridge(bridgeBinary);
const origin = new URL(address).origin;
let browser;
try {
  // Refusals, straight over HTTP.
  const noOrigin = await fetch(`${address}invoke`, {
    method: "POST",
    body: JSON.stringify({ command: "cantor_core_info", args: {} }),
  });
  check(noOrigin.status === 403, `a POST without the bridge's Origin is refused (${noOrigin.status})`);
  const foreign = await fetch(`${address}invoke`, {
    method: "POST",
    headers: { Origin: "http://evil.example" },
    body: JSON.stringify({ command: "cantor_core_info", args: {} }),
  });
  check(foreign.status === 403, `a POST from another origin is refused (${foreign.status})`);
  const wrongToken = await fetch(`${origin}/0123456789abcdef0123456789abcdef/`);
  check(wrongToken.status === 404, `a wrong token finds nothing (${wrongToken.status})`);

  browser = await launchChromium();
  const page = await browser.newPage();
  const consoleErrors = [];
  page.on("console", (m) => m.type() === "error" && consoleErrors.push(m.text()));
  await page.goto(address);
  await page.getByTestId("app-shell").waitFor({ timeout: 30000 });
  check((await page.title()) === "Untitled - Lumivox", `the page starts as an untitled document (${await page.title()})`);
  check(await page.evaluate(() => window.__LUMIVOX_DESKTOP__ === true), "the page sees the desktop marker");

  const call = (command, a) =>
    page.evaluate(
      async ([c, x]) => {
        try {
          return { ok: true, value: JSON.parse(await window.__LUMIVOX_SHELL__.invoke(c, JSON.stringify(x))) };
        } catch (e) {
          return { ok: false, error: String(e.message) };
        }
      },
      [command, a],
    );
  const bad = await call("set_document_state", { title: "x" });
  check(
    bad.error === "invalid args `edited` for command `set_document_state`: command set_document_state missing required key edited",
    "argument errors reach the page unchanged",
  );

  const probe = await call("plan_generate_full", {});
  if (probe.error && probe.error.startsWith("command plan_generate_full not found")) {
    console.log("note plan_generate_full is not in this build yet; checking the engine path with plan_skeleton");
    const melodyNotes = Array.from({ length: 8 }, (_, i) => ({ pitch: 60 + (i % 5) * 2, start: i, duration: 1, velocity: 0.8 }));
    const skel = await call("plan_skeleton", {
      request: { melodyNotes, phrases: [], scalePitchClasses: [0, 2, 4, 5, 7, 9, 11], skeletonMode: "phrase-sequence", skeletonConfig: {} },
    });
    const keys = skel.ok ? Object.keys(skel.value).join(",") : skel.error;
    check(skel.ok && keys === "cadences,harmonicSkeleton", `plan_skeleton answers through the bridge (${String(keys).slice(0, 200)})`);
  } else {
    const samplePath = join(sourceDir, "tools", "cantor-cli", "samples", "plan_pipeline_request.json");
    const request = existsSync(samplePath) ? JSON.parse(readFileSync(samplePath, "utf8")) : null;
    check(!!request, "the sample generation request exists");
    if (request) {
      const answer = await call("plan_generate_full", { request });
      const keys = answer.ok ? Object.keys(answer.value).join(",") : answer.error;
      check(answer.ok && keys === "output,route,draws", `plan_generate_full gives a generation answer (${keys.slice(0, 200)})`);
      check(answer.ok && Array.isArray(answer.value.output.voices), "the answer holds the generated voices");
    }
  }
  check(consoleErrors.length === 0, `no console errors (${consoleErrors.join(" | ").slice(0, 300)})`);

  // An address under the bridge that names no file gets the application, nested or not, with its
  // assets from their own addresses.
  for (const nested of ["a", "a/b", "a/b/c/"]) {
    const other = await browser.newPage();
    const errors = [];
    other.on("console", (m) => m.type() === "error" && errors.push(m.text()));
    other.on("pageerror", (e) => errors.push(String(e)));
    const answered = await other.goto(`${address}${nested}`);
    const up = await other.getByTestId("generation-panel").waitFor({ timeout: 60000 }).then(() => true, () => false);
    check(answered.status() === 200 && up && errors.length === 0, `the unknown address /${nested} shows the application (${answered.status()}, ${up ? "up" : "blank"}; ${errors.join(" | ").slice(0, 200)})`);
    await other.close();
  }

  // A browser that says it runs on a Mac has no native menus: the page draws its own File and
  // Help menus.
  const mac = await browser.newContext({ userAgent: "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_5) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36" });
  // Under automation the page offers no tour, whose card would lie over the menus a moment in.
  await mac.addInitScript(() => (window.__CW_TEST__ = true));
  const macPage = await mac.newPage();
  await macPage.goto(address);
  await macPage.getByTestId("app-shell").waitFor({ timeout: 60000 });
  const menus = await macPage.evaluate(() => ["file-menu-button", "help-menu-button"].filter((id) => document.querySelector(`[data-testid=${id}]`)));
  await macPage.getByTestId("file-menu-button").click().catch(() => {});
  // A busy machine may draw the menu a while after the click.
  const fileMenu = await macPage.getByTestId("menu-save").waitFor({ timeout: 30000 }).then(() => true, () => false);
  check(JSON.stringify(menus) === '["file-menu-button","help-menu-button"]' && fileMenu, `a Mac's browser gets the page's File and Help menus (${menus}; File menu open: ${fileMenu})`);
  check((await macPage.title()) === "Untitled - Lumivox", `and the title of a page without native menus (${await macPage.title()})`);
  await mac.close();

  // A page whose bridge has gone says so in a plain sentence.
  const ended = new Promise((resolve) => child.once("exit", resolve));
  child.kill("SIGTERM");
  await ended;
  // The page turns the transport's failure into that sentence (its unit test shows how); here the
  // real browser must fail the way that rule expects: fetch rejects with a TypeError.
  const failure = await page.evaluate(async () => {
    try {
      await window.__LUMIVOX_SHELL__.invoke("cantor_core_info", "{}");
      return "answered";
    } catch (e) {
      return e instanceof TypeError ? "TypeError" : String(e);
    }
  });
  check(failure === "TypeError", `a command to a stopped bridge fails as the page expects (${failure})`);
} catch (error) {
  check(false, `the browser run failed: ${error.stack ?? error}`);
} finally {
  if (browser) await browser.close();
  child.kill("SIGTERM");
}
finish();

// Starting the browser bridge and Debian's Chromium for the page tests.
import { execFileSync, spawn } from "node:child_process";
import { chromium } from "playwright-core";

export function findChromium() {
  for (const name of ["chromium", "chromium-browser"]) {
    try {
      return execFileSync("which", [name]).toString().trim();
    } catch {}
  }
  throw new Error("chromium is not installed");
}

// Starts the bridge binary; resolves with the child and the address it prints.
export function startBridge(bridgeBinary, env = {}) {
  const child = spawn(bridgeBinary, [], { stdio: ["ignore", "pipe", "inherit"], env: { ...process.env, ...env } });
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

export function launchChromium() {
  const args = ["--disable-gpu", "--disable-dev-shm-usage"];
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
  return chromium.launch({ executablePath: findChromium(), headless: true, args });
}

export function checker() {
  const passes = [];
  const failures = [];
  const check = (ok, what) => {
    console.log(`${ok ? "ok  " : "FAIL"} ${what}`);
    (ok ? passes : failures).push(what);
  };
  const finish = () => {
    console.log(`${passes.length} passed, ${failures.length} failed`);
    process.exit(failures.length ? 1 : 0);
  };
  return { check, finish };
}

// Opens the page in a new window and waits for the engine; collects console errors.
export async function openApp(browser, address) {
  const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  const errors = [];
  page.on("console", (m) => m.type() === "error" && errors.push(m.text()));
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.goto(address);
  await page.getByTestId("engine-info").waitFor({ timeout: 30000 });
  return { page, errors };
}

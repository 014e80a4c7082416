// Debian's Chromium, driven by playwright-core; no browser is ever downloaded.
import { existsSync, mkdirSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const executablePath = process.env.CHROMIUM || "/usr/bin/chromium";
const screenshotDir = fileURLToPath(new URL("../../build/screenshots/", import.meta.url));

export async function launchBrowser() {
  if (!existsSync(executablePath)) {
    throw new Error(`Chromium not found at ${executablePath}: apt-get install chromium`);
  }
  // launch() starts every browser on a fresh temporary profile (its own --user-data-dir).
  return chromium.launch({
    executablePath,
    headless: true,
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
}

const problemLists = new WeakMap();

// What went wrong in a page so far: uncaught errors and Content-Security-Policy violations
// (both the events and the console lines Chromium writes for them), across its loads.
export function problemsOf(page) {
  return problemLists.get(page) ?? [];
}

// Starts collecting what problemsOf(page) returns; before the page loads anything.
export async function watchProblems(page) {
  const problems = [];
  problemLists.set(page, problems);
  page.on("pageerror", (e) => problems.push(`error: ${e.message}`));
  page.on("console", (m) => {
    if (m.type() === "error" && /Content.Security.Policy/i.test(m.text())) problems.push(`console: ${m.text()}`);
  });
  // Bindings and init scripts come in through the debugging protocol, which the page's
  // policy does not govern.
  await page.exposeFunction("__reportViolation", (v) => problems.push(`violation: ${v}`));
  await page.addInitScript(() => {
    document.addEventListener("securitypolicyviolation", (e) =>
      window.__reportViolation(`${e.violatedDirective} ${e.blockedURI} ${e.sourceFile}:${e.lineNumber}`));
  });
}

// A page with a fixed locale and zone, so local times are known, and a paused clock, so the
// two-second poll runs only when a test moves time on. Its problems are watched (problemsOf).
// `options` go to the context (a deviceScaleFactor, say).
export async function openPage(browser, daemon, options = {}) {
  const context = await browser.newContext({
    locale: "zh-CN",
    timezoneId: "Asia/Shanghai",
    viewport: { width: 960, height: 720 },
    ...options,
  });
  const page = await context.newPage();
  await watchProblems(page);
  // Clock calls are replayed on every load; a pause well after the start stays in the future
  // however long that replay takes.
  await page.clock.install({ time: new Date("2030-01-01T00:00:00Z") });
  await page.clock.pauseAt(new Date("2030-01-01T01:00:00Z"));
  await page.goto(daemon.url);
  return page;
}

export function text(page, id) {
  return page.locator(`#${id}`).textContent();
}

export async function waitForText(page, id, expected) {
  await page.waitForFunction(
    ([id, expected]) => document.getElementById(id).textContent === expected,
    [id, expected],
  );
}

export async function screenshot(page, name) {
  mkdirSync(screenshotDir, { recursive: true });
  // Transitions finished at once: the quota bar eases to its width in real time, which the
  // paused clock does not hold.
  await page.screenshot({ path: `${screenshotDir}${name}.png`, fullPage: true, animations: "disabled" });
}

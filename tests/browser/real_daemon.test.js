// The real tarneld's loopback server in a real browser: a page on another origin can neither
// log the daemon in nor read its status, while the daemon's own page still can.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import http from "node:http";
import net from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, test } from "node:test";
import { launchBrowser, problemsOf, watchProblems } from "./browser.js";
import { ANSWER_POLICY, PAGE_POLICY } from "./fake_daemon.js";

const root = fileURLToPath(new URL("../../", import.meta.url));
const build = process.env.TARNEL_BUILD || join(root, "build/linux");
const programs = {
  tarneld: join(build, "client/tarneld"),
  gost: join(build, "standins/engine/gost"),
  controlplane: join(build, "standins/controlplane/controlplane"),
};
const account = { account: "demo@tarnel.local", password: "demo-password-1" };

let work;
let browser;
let cp;
let daemon;
let attacker;
const children = [];

function start(program, args) {
  if (!existsSync(program)) throw new Error(`${program} is missing: build the linux preset first`);
  const child = spawn(program, args, { stdio: ["ignore", "pipe", "pipe"] });
  let output = "";
  child.stdout.on("data", (d) => (output += d));
  child.stderr.on("data", (d) => (output += d));
  child.output = () => output;
  children.push(child);
  return child;
}

async function until(what, check, ms = 15000) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await check().catch(() => undefined);
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

// A port that was free a moment ago; the daemon takes its listen address as an option.
function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer().listen(0, "127.0.0.1", () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
    s.on("error", reject);
  });
}

async function loginRequests() {
  const res = await fetch(`${cp}/_admin/requests?path=${encodeURIComponent("/api/v1/auth/login")}`);
  return (await res.json()).requests.length;
}

async function daemonStatus() {
  return (await fetch(`${daemon}/api/status`)).json();
}

before(async () => {
  work = mkdtempSync(join(tmpdir(), "tarnel-browser-"));
  start(programs.controlplane, ["-listen", "127.0.0.1:0", "-seed", join(root, "scripts/demo-data/seed.json"),
                                "-port-file", join(work, "cp.addr")]);
  cp = "http://" + (await until("the control plane", async () => readFileSync(join(work, "cp.addr"), "utf8").trim()));

  const ui = `127.0.0.1:${await freePort()}`;
  start(programs.tarneld, ["-server", cp, "-gost", programs.gost, "-state", join(work, "state.json"),
                           "-ui", ui, "-local-api", `127.0.0.1:${await freePort()}`]);
  daemon = `http://${ui}`;
  await until("the daemon's status", async () => (await daemonStatus()).last_sync !== undefined);

  // Another origin on the same machine, as any web page the user opens could be.
  attacker = http.createServer((req, res) => {
    res.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
    res.end("<!doctype html><title>elsewhere</title>");
  });
  await new Promise((resolve) => attacker.listen(0, "127.0.0.1", resolve));
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  attacker?.close();
  for (const child of children) child.kill("SIGINT");
  await Promise.all(children.map((c) => c.exitCode !== null ? null : new Promise((r) => c.once("exit", r))));
  if (work) rmSync(work, { recursive: true, force: true });
});

test("a page on another origin cannot log the daemon in or read its status", async () => {
  const page = await (await browser.newContext()).newPage();
  await page.goto(`http://127.0.0.1:${attacker.address().port}/`);
  const outcomes = await page.evaluate(async ({ daemon, account }) => {
    const attempt = async (url, init) => {
      try {
        const res = await fetch(url, init);
        return res.type === "opaque" ? "opaque" : `${res.status} ${await res.text()}`;
      } catch (e) {
        return "refused";
      }
    };
    const body = JSON.stringify(account);
    return {
      // Needs a preflight, which the daemon refuses.
      jsonLogin: await attempt(`${daemon}/api/login`, {
        method: "POST", headers: { "Content-Type": "application/json" }, body }),
      // A "simple" request goes out without a preflight; the daemon must refuse it itself.
      simpleLogin: await attempt(`${daemon}/api/login`, { method: "POST", mode: "no-cors", body }),
      refresh: await attempt(`${daemon}/api/refresh`, { method: "POST", mode: "no-cors" }),
      status: await attempt(`${daemon}/api/status`),
    };
  }, { daemon, account });
  assert.deepEqual(outcomes, { jsonLogin: "refused", simpleLogin: "opaque", refresh: "opaque", status: "refused" });

  // Nothing reached the control plane and the daemon stays logged out.
  assert.equal(await loginRequests(), 0);
  assert.equal((await daemonStatus()).logged_in, false);
  await page.context().close();
});

test("the daemon sends the page's policy with its files and the strict one with every other answer", async () => {
  const page = await (await browser.newContext()).newPage();
  await watchProblems(page);
  const answers = [];
  page.on("response", (r) => answers.push([new URL(r.url()).pathname, r.headers()["content-security-policy"]]));
  await page.goto(`${daemon}/`);
  await page.waitForFunction(() => document.getElementById("syncAt").textContent !== "");
  const files = answers.filter(([path]) => !path.startsWith("/api/"));
  assert.ok(files.some(([path]) => path === "/app.js") && files.some(([path]) => path === "/app.css"));
  for (const [path, policy] of files) assert.equal(policy, PAGE_POLICY, path);
  for (const path of ["/api/status", "/api/refresh", "/nope"]) {
    assert.equal((await fetch(`${daemon}${path}`)).headers.get("content-security-policy"), ANSWER_POLICY, path);
  }
  assert.deepEqual(problemsOf(page), []);
  await page.context().close();
});

test("the daemon's own page logs in", async () => {
  const page = await (await browser.newContext()).newPage();
  await page.goto(`${daemon}/`);
  await page.fill("#phone", account.account);
  await page.fill("#password", account.password);
  await page.click("#loginBtn");
  await page.waitForFunction(() => document.getElementById("loginBox").classList.contains("hide"), null,
                             { timeout: 15000 }).catch(async (e) => {
    throw new Error(`${e.message}; the page says "${await page.textContent("#loginMsg")}"; ` +
                    `the daemon wrote:\n${children[1].output()}`);
  });
  assert.equal(await loginRequests(), 1);
  await until("the daemon to log in", async () => (await daemonStatus()).logged_in === true);
  await page.context().close();
});

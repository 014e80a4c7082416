// The status page in a real browser against a scripted daemon.
import assert from "node:assert/strict";
import { after, afterEach, before, beforeEach, describe, test } from "node:test";
import { FakeDaemon, json, raw } from "./fake_daemon.js";
import { launchBrowser, openPage, screenshot, text, waitForText } from "./browser.js";

const GIB = 1024 ** 3;
const ZERO_TIME = "0001-01-01T00:00:00Z";

// What the daemon publishes before its first sync, and after a cycle without a token.
const loggedOut = {
  logged_in: false,
  plan: "",
  expires_at: ZERO_TIME,
  bandwidth_mbps: 0,
  quota_name: "",
  quota_used: 0,
  quota_limit: "",
  quota_known: false,
  quota_limit_bytes: 0,
  quota_active: false,
  quota_expired: false,
  quota_blocked: false,
  gost_running: false,
  tunnels: null,
  last_sync: ZERO_TIME,
};

const tunnel = (fields) => ({
  id: 1, name: "t", proto: "tcp", public_port: 20001, local_addr: "127.0.0.1:22",
  relay_addr: "relay.example:443", domain: "", public_addr: "", access_url: "", status: "running",
  ...fields,
});

const markup = "<img src=x onerror=window.__injected=1>";

const loggedIn = {
  ...loggedOut,
  logged_in: true,
  plan: "专业版",
  expires_at: "2030-01-02T03:04:05Z",
  quota_name: "user-7",
  quota_used: 1.5 * GIB,
  quota_limit: "10GB",
  quota_known: true,
  quota_limit_bytes: 10 * GIB,
  quota_active: true,
  gost_running: true,
  tunnels: [
    tunnel({ id: 1, name: "家里 NAS", public_port: 20001, local_addr: "192.168.1.10:5000" }),
    tunnel({ id: 2, name: "远程桌面", public_port: 20002, local_addr: "127.0.0.1:3389", status: "failed",
             error: "连接目标失败: dial tcp 127.0.0.1:3389: connection refused" }),
    tunnel({ id: 3, name: "web", public_port: 0, local_addr: "", status: "pending" }),
    tunnel({ id: 4, name: markup, status: "stopped", error: markup }),
  ],
  last_sync: "2030-01-01T16:30:00.5+08:00",
  message: "连接目标失败: dial tcp 127.0.0.1:3389: connection refused",
};

let browser;
const daemon = new FakeDaemon();
let page;

before(async () => {
  browser = await launchBrowser();
  await daemon.start();
});
after(async () => {
  await daemon.stop();
  await browser?.close();
});
beforeEach(() => {
  daemon.status = loggedOut;
  daemon.login = () => json(200, { ok: true });
  daemon.logins = [];
});
afterEach(async () => {
  await page?.context().close();
  page = undefined;
});

// Loads the page against this status; a test that opens again reloads the same page.
async function open(status) {
  daemon.status = status;
  if (page) await page.goto(daemon.url);
  else page = await openPage(browser, daemon);
  // The first refresh fills the sync time (or "-"), whatever else the answer holds.
  await page.waitForFunction(() => document.getElementById("syncAt").textContent !== "");
}

// The page at another device scale factor (1.5: a 144 DPI display), photographed.
async function screenshotScaled(status, scale, name) {
  daemon.status = status;
  const scaled = await openPage(browser, daemon, { deviceScaleFactor: scale });
  try {
    await scaled.waitForFunction(() => document.getElementById("syncAt").textContent !== "");
    await screenshot(scaled, name);
  } finally {
    await scaled.context().close();
  }
}

async function rows() {
  return page.locator("#tunnels tr").evaluateAll((trs) =>
    trs.map((tr) => [...tr.cells].map((td) => td.textContent)));
}

describe("status", () => {
  test("logged out: login card, empty values and the placeholder row", async () => {
    await open(loggedOut);
    assert.equal(await page.locator("#loginBox").isVisible(), true);
    assert.equal(await text(page, "plan"), "-");
    assert.equal(await text(page, "expires"), "-");
    assert.equal(await text(page, "gost"), "未运行");
    assert.equal(await page.locator("#gost").getAttribute("class"), "bad");
    assert.equal(await text(page, "quota"), "-");
    assert.equal(await text(page, "syncAt"), "同步于 -");
    assert.deepEqual(await rows(), [["暂无隧道"]]);
    assert.equal(await text(page, "notice"), "");
    await screenshot(page, "status-logged-out");
  });

  test("logged in: card hidden, plan, times and tunnel rows", async () => {
    await open(loggedIn);
    assert.equal(await page.locator("#loginBox").isVisible(), false);
    assert.equal(await text(page, "plan"), "专业版");
    assert.equal(await text(page, "expires"), "2030/1/2 11:04:05");
    assert.equal(await text(page, "gost"), "运行中");
    assert.equal(await page.locator("#gost").getAttribute("class"), "ok");
    assert.equal(await text(page, "syncAt"), "同步于 2030/1/1 16:30:00");
    assert.equal(await text(page, "notice"), loggedIn.message);
    assert.equal(await page.locator("#notice").getAttribute("class"), "warn");
    assert.deepEqual(await rows(), [
      ["家里 NAS", "20001", "192.168.1.10:5000", "running"],
      ["远程桌面", "20002", "127.0.0.1:3389", "failed " + loggedIn.tunnels[1].error],
      ["web", "-", "-", "pending"],
      [markup, "20001", "127.0.0.1:22", "stopped " + markup],
    ]);
    // Markup in a name or an error is shown as text above and never runs.
    assert.equal(await page.locator("#tunnels img").count(), 0);
    assert.equal(await page.evaluate(() => window.__injected), undefined);
    await screenshot(page, "status-logged-in");
  });

  test("status badges: colour by status, a failure's error in red right after the badge", async () => {
    await open(loggedIn);
    const badges = await page.locator("#tunnels td:last-child").evaluateAll((tds) =>
      tds.map((td) => {
        const [badge, error] = td.querySelectorAll("span");
        return {
          badge: badge.className,
          colour: getComputedStyle(badge).color,
          background: getComputedStyle(badge).backgroundColor,
          error: error && { className: error.className, colour: getComputedStyle(error).color,
                            afterBadge: error.previousSibling.previousSibling === badge },
        };
      }));
    const neutral = badges[3];
    assert.deepEqual(badges, [
      { badge: "tag running", colour: "rgb(47, 191, 113)", background: "rgb(18, 53, 36)", error: undefined },
      { badge: "tag failed", colour: "rgb(255, 107, 107)", background: "rgb(58, 22, 24)",
        error: { className: "bad tunnel-error", colour: "rgb(255, 107, 107)", afterBadge: true } },
      { badge: "tag pending", colour: "rgb(245, 166, 35)", background: "rgb(51, 41, 15)", error: undefined },
      { ...neutral, badge: "tag stopped" },
    ]);
    assert.ok(!["rgb(47, 191, 113)", "rgb(255, 107, 107)", "rgb(245, 166, 35)"].includes(neutral.colour));
  });

  test("quota: what the engine enforces, its bar, and red once expired or used up", async () => {
    const known = { quota_known: true, quota_expired: false, quota_blocked: false };
    const cases = [
      { ...known, quota_used: 1.5 * GIB, quota_limit_bytes: 10 * GIB, quota: "1.5 GB / 10 GB", bar: "15%" },
      // The engine reads a bare number as no cap; the control plane's text is never shown.
      { ...known, quota_used: 50 * GIB, quota_limit: "100", quota_limit_bytes: 0, quota: "50 GB / 不限", bar: "0%" },
      { ...known, quota_used: 1023, quota_limit_bytes: 0, quota: "1023 B / 不限", bar: "0%" },
      { ...known, quota_used: 1536, quota_limit_bytes: 0, quota: "1.5 KB / 不限", bar: "0%" },
      // 1.25 KB rounds half up, as the desktop client does.
      { ...known, quota_used: 1280, quota_limit_bytes: 100 * GIB, quota: "1.3 KB / 100 GB", bar: "0%" },
      { ...known, quota_used: undefined, quota_limit_bytes: 10 * GIB, quota: "0 B / 10 GB", bar: "0%" },
      { ...known, quota_used: 2.5 * 1024 ** 5, quota_limit_bytes: 0, quota: "2560 TB / 不限", bar: "0%" },
      { ...known, quota_used: 3 * GIB, quota_limit_bytes: 2 * GIB, quota_blocked: true,
        quota: "3 GB / 2 GB · 已用完", bar: "100%", bad: true },
      { ...known, quota_used: GIB, quota_limit_bytes: 0, quota_expired: true, quota_blocked: true,
        quota: "1 GB / 不限 · 已过期", bar: "0%", bad: true },
      { ...known, quota_used: GIB, quota_limit_bytes: 3 * GIB, quota_expired: true,
        quota: "1 GB / 3 GB · 已过期", bar: "33.3%", bad: true },
      // The engine did not answer this cycle, or an older daemon sends nothing about it.
      { quota_known: false, quota_used: GIB, quota_limit_bytes: 10 * GIB, quota_expired: true, quota: "-", bar: "0%" },
      { quota_known: undefined, quota_used: GIB, quota_limit: "10GB", quota_limit_bytes: undefined, quota: "-", bar: "0%" },
    ];
    for (const { quota, bar, bad, ...fields } of cases) {
      await open({ ...loggedIn, ...fields });
      const got = {
        quota: await text(page, "quota"),
        bar: await page.locator("#quotaBar").evaluate((e) => e.style.width),
        bad: (await page.locator("#quota").getAttribute("class")) === "bad",
      };
      assert.deepEqual(got, { quota, bar, bad: bad === true }, JSON.stringify(fields));
    }
  });

  test("quota: the next poll takes the red back when the limit is raised", async () => {
    const usedUp = { ...loggedIn, quota_used: 10 * GIB, quota_limit_bytes: 10 * GIB, quota_blocked: true };
    const raised = { ...usedUp, quota_limit_bytes: 20 * GIB, quota_blocked: false };
    await open(usedUp);
    assert.equal(await text(page, "quota"), "10 GB / 10 GB · 已用完");
    await screenshot(page, "status-quota-used-up-96");
    daemon.status = raised;
    await page.clock.runFor(2000);
    await waitForText(page, "quota", "10 GB / 20 GB");
    assert.equal(await page.locator("#quota").getAttribute("class"), "");
    assert.equal(await page.locator("#quotaBar").evaluate((e) => e.style.width), "50%");
    await screenshot(page, "status-quota-96");
    // The same two lines on a 150 % display.
    await screenshotScaled(usedUp, 1.5, "status-quota-used-up-144");
    await screenshotScaled(raised, 1.5, "status-quota-144");
  });

  test("times: zero and empty show '-', unparsable text shows unchanged", async () => {
    const cases = [
      { expires_at: ZERO_TIME, expires: "-" },
      { expires_at: "", expires: "-" },
      { expires_at: "bald", expires: "bald" },
      { expires_at: "2030-06-01T00:00:00+08:00", expires: "2030/6/1 00:00:00" },
    ];
    for (const c of cases) {
      await open({ ...loggedIn, expires_at: c.expires_at, last_sync: undefined });
      assert.deepEqual({ expires: await text(page, "expires"), syncAt: await text(page, "syncAt") },
                       { expires: c.expires, syncAt: "-" }, JSON.stringify(c));
    }
  });
});

describe("daemon unreachable", () => {
  const healthy = { ...loggedIn, message: undefined };
  const failures = [
    { name: "daemon stopped", fail: () => daemon.stop(), heal: () => daemon.start(), text: /^本地服务不可达：\S/ },
    { name: "answer not JSON", fail: () => { daemon.status = raw(200, "text/html", "<html>"); },
      text: /^本地服务不可达：\S/ },
    { name: "error status", fail: () => { daemon.status = json(500, { error: "boom" }); },
      text: /^本地服务不可达：HTTP 500$/ },
  ];
  for (const f of failures) {
    test(`${f.name}: notice shows, last values stay, polling goes on`, async () => {
      await open(loggedIn);
      const before = { quota: await text(page, "quota"), rows: await rows() };

      await f.fail();
      await page.clock.runFor(2000);
      await page.waitForFunction(() => document.getElementById("notice").textContent.startsWith("本地服务不可达："));
      assert.match(await text(page, "notice"), f.text);
      assert.deepEqual({ quota: await text(page, "quota"), rows: await rows() }, before);
      assert.equal(await page.locator("#loginBox").isVisible(), false);

      await f.heal?.();
      daemon.status = healthy;
      await page.clock.runFor(2000);
      await waitForText(page, "notice", "");
    });
  }
});

describe("login", () => {
  test("sends the trimmed account and the password unchanged as JSON", async () => {
    await open(loggedOut);
    await page.fill("#phone", "  13800000000 \t");
    await page.fill("#password", " pass word ");
    await page.click("#loginBtn");
    await waitForText(page, "loginMsg", "");
    assert.deepEqual(daemon.logins, [{
      method: "POST",
      contentType: "application/json",
      body: JSON.stringify({ account: "13800000000", password: " pass word " }),
    }]);
  });

  test("a refused login shows the daemon's error in red and enables the button again", async () => {
    const cases = [
      { answer: json(401, { error: "账号或密码错误" }), shown: "账号或密码错误" },
      { answer: json(400, { error: "账号（手机号或邮箱）和密码必填" }), shown: "账号（手机号或邮箱）和密码必填" },
      { answer: json(401, { error: "" }), shown: "登录失败" },
      { answer: raw(502, "text/plain", "Bad Gateway"), shown: "登录失败" },
    ];
    await open(loggedOut);
    for (const c of cases) {
      // The daemon holds its answer until the test has seen the page waiting for it.
      let arrived;
      const held = new Promise((resolve) => { arrived = resolve; });
      daemon.login = () => new Promise((answer) => arrived(answer));
      await page.fill("#phone", "a@b.c");
      await page.fill("#password", "wrong");
      await page.click("#loginBtn");
      const answer = await held;
      assert.equal(await text(page, "loginMsg"), "登录中…");
      assert.equal(await page.locator("#loginBtn").isDisabled(), true);

      answer(c.answer);
      await waitForText(page, "loginMsg", c.shown);
      assert.equal(await page.locator("#loginMsg").getAttribute("class"), "bad", c.shown);
      assert.equal(await page.locator("#loginBtn").isEnabled(), true, c.shown);
      assert.equal(await page.locator("#loginBox").isVisible(), true, c.shown);
    }
  });

  test("a network failure shows the browser's error text", async () => {
    await open(loggedOut);
    await daemon.stop();
    try {
      await page.fill("#phone", "a@b.c");
      await page.fill("#password", "pw");
      await page.click("#loginBtn");
      await page.waitForFunction(() => document.getElementById("loginBtn").disabled === false
        && document.getElementById("loginMsg").textContent !== "登录中…");
      assert.notEqual(await text(page, "loginMsg"), "");
      assert.equal(await page.locator("#loginMsg").getAttribute("class"), "bad");
    } finally {
      await daemon.start();
    }
  });

  test("a right password hides the card at once, without waiting for the next poll", async () => {
    await open(loggedOut);
    daemon.login = () => {
      daemon.status = loggedIn;
      return json(200, { ok: true });
    };
    await page.fill("#phone", "13800000000");
    await page.fill("#password", "right");
    await page.click("#loginBtn");
    // The clock stays paused, so only the refresh that the login runs can hide the card.
    await page.locator("#loginBox").waitFor({ state: "hidden" });
    assert.equal(await text(page, "loginMsg"), "");
    assert.equal(await text(page, "plan"), "专业版");
  });
});

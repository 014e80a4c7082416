// The status page in a real browser against a scripted daemon.
import assert from "node:assert/strict";
import { after, afterEach, before, beforeEach, describe, test } from "node:test";
import { FakeDaemon, PAGE_POLICY, json, raw } from "./fake_daemon.js";
import { launchBrowser, openPage, problemsOf, screenshot, text, waitForText } from "./browser.js";

const KIB = 1024;
const MIB = 1024 ** 2;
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

// The daemon's shape of the rates: one list of reading times for the record ("rate_times"),
// and per tunnel its rates at the newest of them ("rates_in", "rates_out"). Tests write a
// tunnel's samples as "rates": [[unix_ms, in, out], ...]; every tunnel's times must then be
// the newest of all, as one reading of the engine covers every tunnel.
function daemonShape(status) {
  if (typeof status === "function") return () => daemonShape(status());
  if (!Array.isArray(status?.tunnels) || !status.tunnels.some((t) => "rates" in t)) return status;
  const times = [...new Set(status.tunnels.flatMap((t) => (t.rates ?? []).map(([at]) => at)))].sort((a, b) => a - b);
  const tunnels = status.tunnels.map(({ rates, ...t }) => {
    if (!Array.isArray(rates)) return t;
    assert.deepEqual(rates.map(([at]) => at), times.slice(times.length - rates.length),
                     "a tunnel's samples are at the newest of the record's times");
    return { ...t, rates_in: rates.map(([, rateIn]) => rateIn), rates_out: rates.map(([, , rateOut]) => rateOut) };
  });
  return { rate_times: times, ...status, tunnels };
}

// Rate samples [unix_ms, in, out], one per [in, out] pair, `gap` ms apart.
const START = Date.parse("2030-01-01T00:59:00Z");
function samples(pairs, { start = START, gap = 2000 } = {}) {
  return pairs.map(([rateIn, rateOut], k) => [start + k * gap, rateIn, rateOut]);
}

// A daemon with traffic through three tunnels and one failed tunnel.
const wave = (base, swing, phase) =>
  Array.from({ length: 30 }, (_, k) => Math.max(0, Math.round(base + swing * Math.sin(k / 3 + phase))));
const traffic = (received, sent) => samples(received.map((rate, k) => [rate, sent[k]]));
const busy = {
  ...loggedIn,
  quota_used: 9.3 * GIB,
  message: undefined,
  tunnels: [
    tunnel({ id: 1, name: "家里 NAS", public_port: 20001, local_addr: "192.168.1.10:5000", conns: 3,
             bytes_in: 5.2 * GIB, bytes_out: 812 * MIB,
             rates: traffic(wave(900 * KIB, 700 * KIB, 0), wave(60 * KIB, 40 * KIB, 2)) }),
    tunnel({ id: 2, name: "远程桌面", public_port: 20002, local_addr: "127.0.0.1:3389", conns: 1,
             bytes_in: 96 * MIB, bytes_out: 1.4 * GIB,
             rates: traffic(wave(20 * KIB, 15 * KIB, 1), wave(300 * KIB, 250 * KIB, 4)) }),
    tunnel({ id: 3, name: "web", proto: "http", public_port: 20003, local_addr: "127.0.0.1:8080", conns: 12,
             bytes_in: 3.1 * MIB, bytes_out: 48 * MIB,
             // Made a little later than the others: rates at the newest times only.
             rates: samples([[4 * KIB, 90 * KIB], [6 * KIB, 120 * KIB], [5 * KIB, 80 * KIB], [0, 0],
                             [2 * KIB, 40 * KIB], [3 * KIB, 64 * KIB]], { start: START + 48_000 }) }),
    tunnel({ id: 4, name: "备份", public_port: 20004, local_addr: "192.168.1.20:873", status: "failed",
             error: "连接目标失败: dial tcp 192.168.1.20:873: connection refused", conns: 0, bytes_in: 0,
             bytes_out: 0, rates: [] }),
  ],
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
  // Whatever a test did, the page ran with no policy violation and no uncaught error.
  const problems = page ? problemsOf(page) : [];
  await page?.context().close();
  page = undefined;
  assert.deepEqual(problems, []);
});

// Loads the page against this status; a test that opens again reloads the same page.
async function open(status) {
  daemon.status = daemonShape(status);
  if (page) await page.goto(daemon.url);
  else page = await openPage(browser, daemon);
  // The first refresh fills the sync time (or "-"), whatever else the answer holds.
  await page.waitForFunction(() => document.getElementById("syncAt").textContent !== "");
}

// The page at another device scale factor (1.5: a 144 DPI display), photographed.
async function screenshotScaled(status, scale, name) {
  daemon.status = daemonShape(status);
  const scaled = await openPage(browser, daemon, { deviceScaleFactor: scale });
  try {
    await scaled.waitForFunction(() => document.getElementById("syncAt").textContent !== "");
    await screenshot(scaled, name);
    assert.deepEqual(problemsOf(scaled), []);
  } finally {
    await scaled.context().close();
  }
}

// Each tunnel's row (or the placeholder), without the figures under it.
async function rows() {
  return page.locator("#tunnels tr:not(.figures)").evaluateAll((trs) =>
    trs.map((tr) => [...tr.cells].map((td) => td.textContent)));
}

// Each tunnel's figures as shown: latest rates, connections, traffic.
async function figures() {
  return page.locator("#tunnels tr.figures").evaluateAll((trs) => trs.map((tr) => {
    const shown = (name) => [...tr.querySelector(`.${name}`).children].slice(1).map((e) => e.textContent);
    return { rate: shown("rate-now"), conns: shown("conns")[0], bytes: shown("bytes") };
  }));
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
    const badges = await page.locator("#tunnels tr.tunnel td:last-child").evaluateAll((tds) =>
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
      { expires_at: "build 1", expires: "build 1" },  // the browser alone would make 2001 of it
      { expires_at: "2030-06-01T00:00:00+08:00", expires: "2030/6/1 00:00:00" },
    ];
    for (const c of cases) {
      await open({ ...loggedIn, expires_at: c.expires_at, last_sync: undefined });
      assert.deepEqual({ expires: await text(page, "expires"), syncAt: await text(page, "syncAt") },
                       { expires: c.expires, syncAt: "-" }, JSON.stringify(c));
    }
  });
});

// The rate graph of one tunnel's figures row: its box and the points of its two lines.
async function graph(row) {
  return page.locator("#tunnels tr.figures").nth(row).evaluate((tr) => {
    const svg = tr.querySelector("svg.rate-graph");
    const line = (name) => (svg.querySelector(`polyline.${name}`)?.getAttribute("points") ?? "")
      .split(" ").filter(Boolean).map((p) => p.split(",").map(Number));
    const box = svg.getBoundingClientRect();
    return { width: box.width, height: box.height, children: svg.childElementCount, in: line("in"), out: line("out") };
  });
}

// The quota bar's colour, by name.
async function barColour() {
  const { image, colour } = await page.locator("#quotaBar").evaluate((e) =>
    ({ image: getComputedStyle(e).backgroundImage, colour: getComputedStyle(e).backgroundColor }));
  if (image.includes("rgb(47, 191, 113)")) return "green";
  if (image.includes("rgb(245, 166, 35)")) return "amber";
  if (image === "none" && colour === "rgb(255, 107, 107)") return "red";
  return `${image} ${colour}`;
}

describe("traffic figures", () => {
  test("per tunnel: latest rates, connections and traffic; bad or missing samples leave an empty graph", async () => {
    const t = START;
    await open({ ...loggedIn, rate_times: [t - 2000, t, t + 2000], tunnels: [
      tunnel({ conns: 2, bytes_in: 123456, bytes_out: 7890123, rates_in: [0, 1200], rates_out: [0, 56000] }),
      tunnel({ name: "an older daemon" }),  // no figures at all
      // Bad rates, and more of them than there are times: only the last is a sample.
      tunnel({ conns: 1, rates_in: [1, "x", -5, 2048], rates_out: [1, 2, 3, 512] }),
      tunnel({ status: "failed", error: "boom", conns: 0, bytes_in: 0, bytes_out: 0, rates_in: [], rates_out: [] }),
    ] });
    assert.deepEqual(await figures(), [
      { rate: ["↓ 1.2 KB/s", "↑ 54.7 KB/s"], conns: "2", bytes: ["↓ 120.6 KB", "↑ 7.5 MB"] },
      { rate: ["-"], conns: "0", bytes: ["↓ 0 B", "↑ 0 B"] },
      { rate: ["↓ 2 KB/s", "↑ 512 B/s"], conns: "1", bytes: ["↓ 0 B", "↑ 0 B"] },
      { rate: ["-"], conns: "0", bytes: ["↓ 0 B", "↑ 0 B"] },
    ]);
    const [twoSamples, none, oneSample, failed] = await Promise.all([0, 1, 2, 3].map(graph));
    assert.equal(twoSamples.in.length, 2);
    // The one good sample is the latest: at the right edge, its larger rate at the top.
    assert.deepEqual({ in: oneSample.in.length, right: oneSample.in[0][0] > 0.9 * oneSample.width,
                       above: oneSample.in[0][1] < oneSample.out[0][1] }, { in: 1, right: true, above: true });
    for (const empty of [none, failed]) {
      assert.deepEqual(empty, { width: 160, height: 36, children: 0, in: [], out: [] });
    }
  });

  test("the graph follows the traffic as it rises, falls and pauses", async () => {
    // Received rates; the tunnel sends half as much. After the fall the page was closed for a
    // while, so the daemon's next sample came a sync cycle (30 s) later.
    const pattern = [
      { t: 0, in: 0 }, { t: 2000, in: 1000 }, { t: 4000, in: 2000 }, { t: 6000, in: 4000 },  // rise
      { t: 8000, in: 3000 }, { t: 10000, in: 1000 },                                           // fall
      { t: 40000, in: 0 }, { t: 42000, in: 0 },                                                // pause
      { t: 44000, in: 500 },
    ].map((s) => [START + s.t, s.in, s.in / 2]);
    let shown = 1;
    daemon.status = () => ({ ...loggedIn, tunnels: [tunnel({ rates: pattern.slice(0, shown) })] });
    await open(daemon.status);

    for (; shown <= pattern.length; shown++) {
      if (shown > 1) {
        await page.clock.runFor(2000);
        await page.waitForFunction((n) => document.querySelectorAll("polyline.in")[0]?.getAttribute("points")
          .split(" ").length === n, shown);
      }
      const { width, height, ...lines } = await graph(0);
      const history = pattern.slice(0, shown);
      const first = lines.in[0];
      const last = lines.in[lines.in.length - 1];
      // Across: where each sample's time lies between the first and the last; a single one at the right.
      const span = history[history.length - 1][0] - history[0][0];
      if (!span) assert.ok(first[0] > 0.9 * width, `a single sample at x ${first[0]}`);
      else history.forEach(([t], k) => {
        const expected = (t - history[0][0]) / span;
        const actual = (lines.in[k][0] - first[0]) / (last[0] - first[0]);
        assert.ok(Math.abs(actual - expected) < 0.02, `step ${shown}, sample ${k}: x at ${actual}, not ${expected}`);
      });
      // Up: each rate's share of the largest one shown, from the baseline of the first (zero) sample.
      const peak = Math.max(...history.map(([, i, o]) => Math.max(i, o)));
      const baseline = first[1];
      const top = Math.min(...lines.in.map(([, y]) => y));
      history.forEach(([, rateIn, rateOut], k) => {
        for (const [name, rate] of [["in", rateIn], ["out", rateOut]]) {
          const y = lines[name][k][1];
          const share = peak ? (baseline - y) / (baseline - top) : 0;
          assert.ok(y >= 0 && y <= height && y <= baseline, `step ${shown}: ${name} ${k} outside the box`);
          if (peak) assert.ok(Math.abs(share - rate / peak) < 0.03, `step ${shown}: ${name} ${k} at ${share}`);
        }
      });
      for (const [x] of lines.in) assert.ok(x >= 0 && x <= width, `step ${shown}: x ${x} outside the box`);
    }

    // The same, in plain words, at the end.
    const { in: received, out: sent } = await graph(0);
    const y = received.map(([, v]) => v);
    assert.ok(y[0] > y[1] && y[1] > y[2] && y[2] > y[3], "rise: each sample higher than the one before");
    assert.ok(y[3] < y[4] && y[4] < y[5], "fall: each sample lower than the one before");
    assert.ok(y[6] === y[0] && y[7] === y[0] && y[8] < y[0], "pause on the baseline, then traffic again");
    const gap = (k) => received[k][0] - received[k - 1][0];
    assert.ok(Math.abs(gap(6) / gap(1) - 15) < 0.5, "the pause is as wide as its 30 s");
    assert.ok(sent[3][1] > y[3], "half as much sent stands lower");
    assert.deepEqual((await figures())[0].rate, ["↓ 500 B/s", "↑ 250 B/s"]);
  });

  test("usage bar and the forecast of when the quota runs out", async () => {
    const quota = { quota_known: true, quota_expired: false, quota_blocked: false, quota_limit_bytes: 10 * GIB };
    const flowing = [tunnel({ rates: samples([[1024, 1024]]) })];  // 2 KiB/s
    // Current speed: each tunnel's mean over its last minute (A: 1000 and 3000, B: 500), summed.
    const twoTunnels = [tunnel({ rates: samples([[500, 500], [1000, 2000]]) }),
                        tunnel({ id: 2, rates: samples([[300, 200]], { start: START + 2000 }) })];
    // What came before the last minute, before the newest sample, is not current.
    const stale = [tunnel({ rates: [[START - 61_000, 1e9, 1e9], [START - 60_000, 1e9, 1e9],
                                    ...samples([[1000, 1000], [500, 1500]])] }),
                   tunnel({ id: 2, rates: [] })];
    const cases = [
      { name: "no limit", quota_used: 5 * GIB, quota_limit_bytes: 0, tunnels: flowing,
        bar: "0%", colour: "green", forecast: "" },
      // 8.5 GiB left at 2500 B/s: 42.3 days.
      { name: "per tunnel, then summed", quota_used: 1.5 * GIB, tunnels: twoTunnels,
        bar: "15%", colour: "green", forecast: "按当前速度，约 43 天后用完" },
      // 8.5 GiB left at 2000 B/s: 52.8 days.
      { name: "the last minute only", quota_used: 1.5 * GIB, tunnels: stale,
        bar: "15%", colour: "green", forecast: "按当前速度，约 53 天后用完" },
      // 1 GiB left at 2 KiB/s: 6.07 days.
      { name: "90 %", quota_used: 9 * GIB, tunnels: flowing, bar: "90%", colour: "amber",
        forecast: "按当前速度，约 7 天后用完" },
      { name: "under 90 %, a few bytes left", quota_used: 8990, quota_limit_bytes: 10000, tunnels: flowing,
        bar: "89.9%", colour: "green", forecast: "按当前速度，约 1 天后用完" },
      { name: "used up", quota_used: 10 * GIB, tunnels: flowing, bar: "100%", colour: "red", forecast: "" },
      { name: "over", quota_used: 11 * GIB, tunnels: flowing, bar: "100%", colour: "red", forecast: "" },
      { name: "blocked by the engine", quota_used: GIB, quota_blocked: true, tunnels: flowing,
        bar: "10%", colour: "red", forecast: "" },
      { name: "expired", quota_used: GIB, quota_expired: true, tunnels: flowing, bar: "10%", colour: "green",
        forecast: "" },
      { name: "nothing flows", quota_used: GIB, tunnels: [tunnel({ rates: samples([[0, 0], [0, 0]]) })],
        bar: "10%", colour: "green", forecast: "" },
      { name: "no samples", quota_used: GIB, tunnels: [tunnel({ rates: [] })], bar: "10%", colour: "green",
        forecast: "" },
      { name: "no tunnels", quota_used: GIB, tunnels: null, bar: "10%", colour: "green", forecast: "" },
      { name: "the engine did not answer", quota_used: GIB, quota_known: false, tunnels: flowing,
        bar: "0%", colour: "green", forecast: "" },
    ];
    for (const { name, bar, colour, forecast, ...fields } of cases) {
      await open({ ...loggedIn, ...quota, ...fields });
      const got = {
        bar: await page.locator("#quotaBar").evaluate((e) => e.style.width),
        colour: await barColour(),
        forecast: await text(page, "quotaForecast"),
        forecastShown: await page.locator("#quotaForecast").isVisible(),
      };
      assert.deepEqual(got, { bar, colour, forecast, forecastShown: forecast !== "" }, name);
    }
  });

  test("several tunnels with traffic and one failed, photographed at 96 and 144 DPI", async () => {
    await open(busy);
    assert.equal(await text(page, "quotaForecast"), "按当前速度，约 1 天后用完");
    assert.equal(await barColour(), "amber");
    assert.equal((await rows())[3][3], "failed " + busy.tunnels[3].error);
    // The graphs share the record's times: the tunnel made later starts late, and all end together.
    const [nas, web] = [await graph(0), await graph(2)];
    assert.ok(web.in[0][0] > 0.75 * web.width, `web's first sample at x ${web.in[0][0]}`);
    assert.equal(web.in.at(-1)[0], nas.in.at(-1)[0]);
    await screenshotScaled(busy, 1, "status-figures-96");
    await screenshotScaled(busy, 1.5, "status-figures-144");
  });
});

describe("texts from the engine and the control plane", () => {
  test("markup in any of them shows literally and makes no element", async () => {
    const m = markup;
    daemon.login = () => json(401, { error: m });
    await open({
      ...loggedOut, plan: m, expires_at: m, quota_name: m, quota_limit: m, quota_known: true, quota_used: m,
      quota_limit_bytes: m, last_sync: m, message: m,
      rate_times: [m, START],
      tunnels: [tunnel({ name: m, proto: m, public_port: m, local_addr: m, relay_addr: m, domain: m, public_addr: m,
                         access_url: m, status: m, error: m, conns: m, bytes_in: m, bytes_out: m,
                         rates_in: [m, 1], rates_out: [m, 2] })],
    });
    await page.fill("#phone", m);
    await page.fill("#password", m);
    await page.click("#loginBtn");
    await waitForText(page, "loginMsg", m);

    assert.deepEqual({ plan: await text(page, "plan"), expires: await text(page, "expires"),
                       syncAt: await text(page, "syncAt"), notice: await text(page, "notice"),
                       quota: await text(page, "quota") },
                     { plan: m, expires: m, syncAt: "同步于 " + m, notice: m, quota: "0 B / 不限" });
    assert.deepEqual(await rows(), [[m, m, m, m + " " + m]]);
    assert.deepEqual(await figures(), [{ rate: ["↓ 1 B/s", "↑ 2 B/s"], conns: "0", bytes: ["↓ 0 B", "↑ 0 B"] }]);
    const made = await page.evaluate(() => ({
      images: document.querySelectorAll("img").length,
      handlers: [...document.querySelectorAll("*")].filter((e) =>
        [...e.attributes].some((a) => a.name.startsWith("on"))).length,
      injected: window.__injected,
    }));
    assert.deepEqual(made, { images: 0, handlers: 0, injected: undefined });
  });
});

describe("content security policy", () => {
  test("the page and its files carry the policy, and the page runs under it", async () => {
    const answers = [];
    page = await openPage(browser, daemon);
    page.on("response", (r) => answers.push([new URL(r.url()).pathname, r.headers()["content-security-policy"]]));
    daemon.status = daemonShape(busy);
    await page.goto(daemon.url);
    await page.waitForFunction(() => document.querySelectorAll("#tunnels svg").length === 4);
    const files = answers.filter(([path]) => !path.startsWith("/api/"));
    assert.deepEqual(files.map(([path]) => path).sort(),
                     ["/", "/app.css", "/app.js", "/format.js", "/quota.js", "/rate_graph.js", "/rates.js",
                      "/tunnels.js"]);
    for (const [path, policy] of files) assert.equal(policy, PAGE_POLICY, path);
    for (const directive of ["script-src 'self'", "style-src 'self'", "default-src 'none'"]) {
      assert.ok(PAGE_POLICY.includes(directive), directive);
    }
    assert.ok(!PAGE_POLICY.includes("unsafe"));
    // No violation so far, and none after afterEach has looked (problemsOf).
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

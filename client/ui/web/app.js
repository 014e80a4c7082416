// The status page: polls the daemon's status every two seconds and shows it, and logs in.
// Every value from an answer is set as text (textContent) or as a plain attribute, never as markup.
import { formatTime } from "./format.js";
import { quotaForecast, quotaView } from "./quota.js";
import { currentSpeed } from "./rates.js";
import { placeholderRow, tunnelRows } from "./tunnels.js";

const $ = (id) => document.getElementById(id);

function render(s) {
  $("loginBox").classList.toggle("hide", s.logged_in === true);
  $("plan").textContent = s.plan || "-";
  $("expires").textContent = formatTime(s.expires_at);

  const gost = $("gost");
  gost.textContent = s.gost_running ? "运行中" : "未运行";
  gost.className = s.gost_running ? "ok" : "bad";

  const tunnels = Array.isArray(s.tunnels) ? s.tunnels : [];
  const rateTimes = Array.isArray(s.rate_times) ? s.rate_times : [];
  const quota = quotaView(s);
  $("quota").textContent = quota.text;
  $("quota").className = quota.bad ? "bad" : "";
  // A CSSOM property, which the page's policy allows (a style attribute it would not).
  $("quotaBar").style.width = quota.percent.toFixed(1) + "%";
  $("quotaBar").className = quota.level;
  $("quotaForecast").textContent = quotaForecast(s, currentSpeed(tunnels, rateTimes));

  $("syncAt").textContent = s.last_sync ? "同步于 " + formatTime(s.last_sync) : "-";
  $("tunnels").replaceChildren(...(tunnels.length ? tunnels.flatMap((t) => tunnelRows(t, rateTimes)) : [placeholderRow()]));

  showNotice(s.message || "", s.message ? "warn" : "");
}

function showNotice(text, className) {
  const notice = $("notice");
  notice.textContent = text;
  notice.className = className;
}

// Polls can overlap when the daemon is slow; an older answer must not overwrite a newer one.
let lastStarted = 0;
let lastShown = 0;

async function refresh() {
  const seq = ++lastStarted;
  let snapshot, failure;
  try {
    const res = await fetch("/api/status", { cache: "no-store" });
    if (!res.ok) throw new Error("HTTP " + res.status);
    snapshot = await res.json();
    if (snapshot === null || typeof snapshot !== "object") throw new Error("状态不是对象");
  } catch (e) {
    failure = e;
  }
  if (seq < lastShown) return;
  lastShown = seq;
  if (failure) {
    showNotice("本地服务不可达：" + (failure.message || String(failure)), "bad");
    return;
  }
  render(snapshot);
}

async function login(event) {
  event.preventDefault();
  const button = $("loginBtn");
  const msg = $("loginMsg");
  button.disabled = true;
  msg.className = "";
  msg.textContent = "登录中…";
  try {
    const res = await fetch("/api/login", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ account: $("phone").value.trim(), password: $("password").value }),
    });
    const answer = await res.json().catch(() => ({}));
    if (!res.ok) throw new Error((answer && answer.error) || "登录失败");
    msg.textContent = "";
    await refresh();
  } catch (e) {
    msg.className = "bad";
    msg.textContent = e.message || String(e);
  } finally {
    button.disabled = false;
  }
}

$("loginForm").addEventListener("submit", login);
refresh();
setInterval(refresh, 2000);

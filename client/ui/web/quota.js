// The account's traffic quota: its line, its bar and when it runs out at the current speed.
import { formatBytes } from "./format.js";

const HIGH_PERCENT = 90;
const SECONDS_PER_DAY = 86_400;

// Bytes used and the engine's cap (0: none).
function usage(s) {
  return { used: Number(s.quota_used) || 0, limit: Number(s.quota_limit_bytes) || 0 };
}

// The quota as the engine reads and enforces it, never guessed from the control plane's text
// (the engine takes "100" or "10 GB" as no cap at all). `level` is the bar's class: "high"
// from 90 %, "full" once used up or blocked by the engine.
export function quotaView(s) {
  if (s.quota_known !== true) return { text: "-", bad: false, percent: 0, level: "" };
  const { used, limit } = usage(s);
  let text = formatBytes(used) + " / " + (limit > 0 ? formatBytes(limit) : "不限");
  if (s.quota_expired === true) text += " · 已过期";
  else if (s.quota_blocked === true) text += " · 已用完";
  const percent = limit > 0 ? Math.max(0, Math.min(100, used / limit * 100)) : 0;
  const full = s.quota_blocked === true || (limit > 0 && used >= limit);
  return {
    text,
    bad: s.quota_expired === true || s.quota_blocked === true,
    percent,
    level: full ? "full" : percent >= HIGH_PERCENT ? "high" : "",
  };
}

// "按当前速度，约 N 天后用完" at `speed` bytes per second, N whole days rounded up and at least 1;
// empty when nothing can run out: no cap, no traffic, or the quota already used up, blocked
// or expired.
export function quotaForecast(s, speed) {
  const { used, limit } = usage(s);
  if (s.quota_known !== true || limit <= 0 || used >= limit || !(speed > 0)) return "";
  if (s.quota_blocked === true || s.quota_expired === true) return "";
  const days = Math.max(1, Math.ceil((limit - used) / (speed * SECONDS_PER_DAY)));
  return "按当前速度，约 " + days + " 天后用完";
}

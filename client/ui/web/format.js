// How the page writes times, byte counts and rates.

const ZERO_TIME = "0001-01-01T00:00:00Z";
// The daemon writes RFC 3339 times. Only those are read as dates: the browser would also
// make a date of almost any text holding a number ("<b>1</b>" is 2001).
const RFC3339 = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d+)?(Z|[+-]\d{2}:\d{2})$/i;

// The browser's local date and time; "-" for none; any other text unchanged.
export function formatTime(value) {
  if (!value || value === ZERO_TIME) return "-";
  const date = RFC3339.test(value) ? new Date(value) : new Date(NaN);
  return isNaN(date.getTime()) ? String(value) : date.toLocaleString();
}

// Base-2 units with one decimal from KB on, a trailing ".0" dropped: "1023 B", "1.5 KB", "10 GB".
// The desktop client shows the same text (byteSize), so tenths round half up in both.
export function formatBytes(n) {
  n = Number(n) || 0;
  if (n === 0) return "0 B";
  const units = ["B", "KB", "MB", "GB", "TB"];
  let unit = 0;
  while (n >= 1024 && unit < units.length - 1) {
    n /= 1024;
    unit++;
  }
  if (unit === 0) return String(Math.round(n)) + " B";
  const tenths = Math.round(n * 10);
  const whole = Math.trunc(tenths / 10);
  return (tenths % 10 ? whole + "." + (tenths % 10) : String(whole)) + " " + units[unit];
}

// Bytes per second: "0 B/s", "1.2 KB/s".
export function formatRate(bytesPerSecond) {
  return formatBytes(bytesPerSecond) + "/s";
}

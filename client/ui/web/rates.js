// A tunnel's rate history as the daemon reports it ("rates": [unix_ms, in_bytes_per_s,
// out_bytes_per_s], oldest first), and the speed of all tunnels together.

// What counts as the current speed: the samples of this last stretch.
const CURRENT_WINDOW_MS = 60_000;

// The well-formed samples of a tunnel as { t, in, out }, oldest first; anything else in
// "rates" is skipped.
export function samplesOf(tunnel) {
  const rates = Array.isArray(tunnel?.rates) ? tunnel.rates : [];
  return rates
    .filter((s) => Array.isArray(s) && s.length >= 3 && s.slice(0, 3).every((v) => Number.isFinite(v) && v >= 0))
    .map(([t, rateIn, rateOut]) => ({ t, in: rateIn, out: rateOut }))
    .sort((a, b) => a.t - b.t);
}

// Bytes per second through all tunnels now: each tunnel's mean of (in + out) over its samples
// of the last minute, summed. The minute ends at the newest sample of any tunnel, on the
// daemon's clock, so a tunnel whose samples stopped counts no more.
export function currentSpeed(tunnels) {
  const histories = tunnels.map(samplesOf);
  const newest = Math.max(-Infinity, ...histories.flat().map((s) => s.t));
  let speed = 0;
  for (const samples of histories) {
    const recent = samples.filter((s) => newest - s.t <= CURRENT_WINDOW_MS);
    if (recent.length) speed += recent.reduce((sum, s) => sum + s.in + s.out, 0) / recent.length;
  }
  return speed;
}

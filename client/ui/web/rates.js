// A tunnel's rate history as the daemon reports it, and the speed of all tunnels together.
// One reading of the engine covers every tunnel, so the record holds the reading times once
// ("rate_times", unix ms, oldest first) and each tunnel its bytes per second in and out
// ("rates_in", "rates_out", oldest first) at the newest of those times.

// What counts as the current speed: the samples of this last stretch.
const CURRENT_WINDOW_MS = 60_000;

const list = (value) => (Array.isArray(value) ? value : []);

// The well-formed samples of a tunnel as { t, in, out }, oldest first; a sample without a
// time or with a rate that is no count of bytes is skipped.
export function samplesOf(tunnel, times) {
  const [rates, received, sent] = [list(times), list(tunnel?.rates_in), list(tunnel?.rates_out)];
  const first = rates.length - received.length;
  return received
    .map((rateIn, k) => ({ t: rates[first + k], in: rateIn, out: sent[k] }))
    .filter((s) => [s.t, s.in, s.out].every((v) => Number.isFinite(v) && v >= 0))
    .sort((a, b) => a.t - b.t);
}

// Bytes per second through all tunnels now: each tunnel's mean of (in + out) over its samples
// of the last minute, summed. The minute ends at the newest sample of any tunnel, on the
// daemon's clock, so a tunnel whose samples stopped counts no more.
export function currentSpeed(tunnels, times) {
  const histories = tunnels.map((t) => samplesOf(t, times));
  const newest = Math.max(-Infinity, ...histories.flat().map((s) => s.t));
  let speed = 0;
  for (const samples of histories) {
    const recent = samples.filter((s) => newest - s.t <= CURRENT_WINDOW_MS);
    if (recent.length) speed += recent.reduce((sum, s) => sum + s.in + s.out, 0) / recent.length;
  }
  return speed;
}

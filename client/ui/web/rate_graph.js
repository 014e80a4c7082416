// A tunnel's small rate graph, drawn as SVG by DOM calls: received and sent bytes per second
// over the samples' own times (their gaps vary), scaled to the largest rate shown.

const SVG_NS = "http://www.w3.org/2000/svg";
export const GRAPH_WIDTH = 160;
export const GRAPH_HEIGHT = 36;
// Keeps the lines' width and the end dots inside the frame.
const INSET = 3;

function svgElement(name, attributes) {
  const element = document.createElementNS(SVG_NS, name);
  for (const [key, value] of Object.entries(attributes)) element.setAttribute(key, String(value));
  return element;
}

const round = (v) => Math.round(v * 10) / 10;

// `samples` as samplesOf gives them (none: the empty frame); `recordTimes` the record's
// reading times.
export function rateGraph(samples, recordTimes) {
  const svg = svgElement("svg", {
    class: "rate-graph", width: GRAPH_WIDTH, height: GRAPH_HEIGHT,
    viewBox: `0 0 ${GRAPH_WIDTH} ${GRAPH_HEIGHT}`, role: "img", "aria-label": "速率",
  });
  if (samples.length === 0) return svg;

  // Every graph spans all of the record's reading times, so the graphs of tunnels made at
  // different times line up.
  const times = [...samples.map((s) => s.t), ...(Array.isArray(recordTimes) ? recordTimes : [])]
    .filter(Number.isFinite);
  const first = Math.min(...times);
  const span = Math.max(...times) - first;
  const peak = Math.max(...samples.map((s) => Math.max(s.in, s.out)));
  const bottom = GRAPH_HEIGHT - INSET;
  // A single sample stands at the right edge: it is the latest.
  const x = (t) => round(span > 0 ? INSET + (t - first) / span * (GRAPH_WIDTH - 2 * INSET) : GRAPH_WIDTH - INSET);
  const y = (rate) => round(peak > 0 ? bottom - rate / peak * (GRAPH_HEIGHT - 2 * INSET) : bottom);

  for (const direction of ["in", "out"]) {
    const points = samples.map((s) => [x(s.t), y(s[direction])]);
    const line = points.map((p) => p.join(",")).join(" ");
    const [lastX, lastY] = points[points.length - 1];
    svg.append(
      svgElement("polygon", { class: direction, points: `${points[0][0]},${bottom} ${line} ${lastX},${bottom}` }),
      svgElement("polyline", { class: direction, points: line }),
      svgElement("circle", { class: direction, cx: lastX, cy: lastY, r: 2 }));
  }
  return svg;
}

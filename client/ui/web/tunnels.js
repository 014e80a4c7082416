// The tunnel table: per tunnel a row of what it is and how it runs, and under it a row of
// its figures (rate graph, latest rates, connections, traffic). Every text from the daemon
// goes in as text, never as markup.
import { formatBytes, formatRate } from "./format.js";
import { rateGraph } from "./rate_graph.js";
import { samplesOf } from "./rates.js";

const COLUMNS = 4;

function element(name, className, text) {
  const e = document.createElement(name);
  if (className) e.className = className;
  if (text !== undefined) e.textContent = text;
  return e;
}

const cell = (text, className) => element("td", className, text);

// A labelled figure: "连接 2".
function figure(className, label, ...values) {
  const item = element("span", "figure " + className);
  item.append(element("span", "muted", label), ...values);
  return item;
}

// "↓ received" and "↑ sent", in the colours of the graph's lines.
function directions(received, sent) {
  const [down, up] = [element("span", "in", "↓ " + received), element("span", "out", "↑ " + sent)];
  down.title = "收到";
  up.title = "发出";
  return [down, up];
}

function figuresRow(t, rateTimes) {
  const samples = samplesOf(t, rateTimes);
  const latest = samples[samples.length - 1];
  const line = element("div", "figures-line");
  line.append(
    rateGraph(samples, rateTimes),
    figure("rate-now", "速率", ...(latest ? directions(formatRate(latest.in), formatRate(latest.out))
                                          : [element("span", "muted", "-")])),
    figure("conns", "连接", element("span", "", String(Number(t.conns) || 0))),
    figure("bytes", "流量", ...directions(formatBytes(t.bytes_in), formatBytes(t.bytes_out))));
  const td = cell();
  td.colSpan = COLUMNS;
  td.append(line);
  const tr = element("tr", "figures");
  tr.append(td);
  return tr;
}

function statusCell(t) {
  const td = cell();
  td.append(element("span", "tag " + (t.status ?? ""), t.status ?? ""));
  if (t.error) td.append(" ", element("span", "bad tunnel-error", t.error));
  return td;
}

// `rateTimes`: the record's reading times, which the tunnel's rates end at.
export function tunnelRows(t, rateTimes) {
  const tr = element("tr", "tunnel");
  tr.append(
    cell(t.name ?? ""),
    cell(t.public_port ? String(t.public_port) : "-", "port"),
    cell(t.local_addr || "-", "addr"),
    statusCell(t));
  return [tr, figuresRow(t, rateTimes)];
}

export function placeholderRow() {
  const tr = document.createElement("tr");
  const td = cell("暂无隧道", "muted empty");
  td.colSpan = COLUMNS;
  tr.append(td);
  return tr;
}

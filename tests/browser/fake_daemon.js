// A stand-in for tarneld's loopback server: the real status page's files ("/" for index.html)
// with the daemon's headers, and scripted API answers, so each test decides exactly what the
// page sees.
import http from "node:http";
import { readdirSync, readFileSync } from "node:fs";
import { extname } from "node:path";
import { fileURLToPath } from "node:url";

const webDir = fileURLToPath(new URL("../../client/ui/web/", import.meta.url));

// The daemon's Content-Security-Policy of the page's files and of every other answer
// (real_daemon.test.js holds the real daemon to them).
export const PAGE_POLICY = "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; " +
  "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
export const ANSWER_POLICY = "default-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'; sandbox";

const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
};

// The page's answers by path, read once per start so a test run sees the files as they are.
function readPage() {
  const files = new Map();
  for (const name of readdirSync(webDir)) {
    const answer = raw(200, TYPES[extname(name)] ?? "application/octet-stream", readFileSync(webDir + name));
    files.set(name === "index.html" ? "/" : "/" + name, { ...answer, policy: PAGE_POLICY });
  }
  return files;
}

const RAW = Symbol("raw answer");

// An answer sent exactly as given.
export function raw(status, type, body) {
  return { [RAW]: true, status, type, body };
}

export function json(status, value) {
  return raw(status, "application/json; charset=utf-8", JSON.stringify(value) + "\n");
}

export class FakeDaemon {
  // The answer for /api/status: a Snapshot object (sent as 200 JSON), or an answer made by raw() or json(),
  // or a function that returns one of them for each request.
  status = {};
  // Called with the decoded login body; returns the raw answer (may be a promise, to hold the answer back).
  login = () => json(200, { ok: true });
  // Every login request as it arrived.
  logins = [];
  #server;
  #port = 0;

  async start() {
    const page = readPage();
    this.#server = http.createServer((req, res) => this.#handle(req, res, page));
    await new Promise((resolve, reject) => {
      this.#server.once("error", reject);
      // A restart takes the same port again, as the daemon does after it comes back.
      this.#server.listen(this.#port, "127.0.0.1", resolve);
    });
    this.#port = this.#server.address().port;
  }

  async stop() {
    const server = this.#server;
    const closed = new Promise((resolve) => server.close(resolve));
    server.closeAllConnections();
    await closed;
  }

  get url() {
    return `http://127.0.0.1:${this.#port}/`;
  }

  async #handle(req, res, page) {
    const path = new URL(req.url, this.url).pathname;
    let answer;
    if (page.has(path)) {
      answer = page.get(path);
    } else if (path === "/api/status") {
      const status = typeof this.status === "function" ? this.status() : this.status;
      answer = status[RAW] ? status : json(200, status);
    } else if (path === "/api/login") {
      const body = await readBody(req);
      this.logins.push({ method: req.method, contentType: req.headers["content-type"], body });
      let account;
      try {
        account = JSON.parse(body);
      } catch {
        account = null;
      }
      answer = account === null ? json(400, { error: "请求体非法" }) : await this.login(account);
    } else {
      answer = json(404, { error: "not found" });
    }
    res.writeHead(answer.status, { "Content-Type": answer.type, "Cache-Control": "no-store",
                                   "Content-Security-Policy": answer.policy ?? ANSWER_POLICY });
    res.end(answer.body);
  }
}

function readBody(req) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    req.on("data", (c) => chunks.push(c));
    req.on("end", () => resolve(Buffer.concat(chunks).toString("utf8")));
    req.on("error", reject);
  });
}

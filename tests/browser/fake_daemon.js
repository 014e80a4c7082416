// A stand-in for tarneld's loopback server: the real status page at "/" and scripted API answers,
// so each test decides exactly what the page sees.
import http from "node:http";
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";

const pagePath = fileURLToPath(new URL("../../client/ui/web/index.html", import.meta.url));

const RAW = Symbol("raw answer");

// An answer sent exactly as given.
export function raw(status, type, body) {
  return { [RAW]: true, status, type, body };
}

export function json(status, value) {
  return raw(status, "application/json; charset=utf-8", JSON.stringify(value) + "\n");
}

export class FakeDaemon {
  // The answer for /api/status: a Snapshot object (sent as 200 JSON), or an answer made by raw() or json().
  status = {};
  // Called with the decoded login body; returns the raw answer (may be a promise, to hold the answer back).
  login = () => json(200, { ok: true });
  // Every login request as it arrived.
  logins = [];
  #server;
  #port = 0;

  async start() {
    const page = readFileSync(pagePath);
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
    if (path === "/") {
      answer = raw(200, "text/html; charset=utf-8", page);
    } else if (path === "/api/status") {
      answer = this.status[RAW] ? this.status : json(200, this.status);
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
    res.writeHead(answer.status, { "Content-Type": answer.type, "Cache-Control": "no-store" });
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

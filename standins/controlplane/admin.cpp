/*
 * Serves the test switches under "/_admin/": handleAdmin dispatches on path and method to handlers
 * for faults, the request log, client reports, tunnels and registration codes, acting on the
 * FaultTable, RequestLog and Store its caller owns. Input that cannot be read is a 400 in the
 * daemon's failure shape; errors from the store keep the status and code of the Refusal they
 * carry. Any path and method pair not matched is a 404.
 */
#include "standins/controlplane/admin.h"

#include "standins/controlplane/json_input.h"
#include "standins/controlplane/seed.h"
#include "standins/controlplane/texts.h"

namespace tarnel::controlplane {

namespace {

// Value of one hex digit in either case, or -1 so the decoder can leave a malformed escape as
// written.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One query parameter, percent-decoded ("+" is a space); empty when absent.
std::string queryParam(const std::string& target, std::string_view name) {
  // Everything after the first "?" is the query; without one no parameter is found and the result
  // is empty.
  const auto q = target.find('?');
  std::string_view rest =
      q == std::string::npos ? std::string_view() : std::string_view(target).substr(q + 1);
  while (!rest.empty()) {
    // Walks the "&"-separated pairs; std::min turns npos into the end, so the last pair needs no
    // special case.
    const auto amp = std::min(rest.find('&'), rest.size());
    const std::string_view pair = rest.substr(0, amp);
    rest = amp < rest.size() ? rest.substr(amp + 1) : std::string_view();
    const auto eq = std::min(pair.find('='), pair.size());
    // Names are compared before decoding, and the first pair with the name wins: "a=1&a=2" gives
    // "1".
    if (pair.substr(0, eq) != name) continue;
    // A pair without "=" counts as present with an empty value.
    const std::string_view raw = eq < pair.size() ? pair.substr(eq + 1) : std::string_view();
    std::string out;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      // A "%" followed by two hex digits becomes one byte, e.g. "%2Fapi%2Fv1" decodes to
      // "/api/v1"; "%zz" or a trailing "%4" is kept as written.
      if (raw[i] == '%' && i + 2 < raw.size() && hexValue(raw[i + 1]) >= 0 && hexValue(raw[i + 2]) >= 0) {
        out += static_cast<char>(hexValue(raw[i + 1]) * 16 + hexValue(raw[i + 2]));
        i += 2;
      } else {
        out += raw[i] == '+' ? ' ' : raw[i];
      }
    }
    return out;
  }
  return {};
}

// The body of every switch that has no data to return: {"ok":true}.
Answer ok() {
  return okJson({{"ok", true}});
}
// Input the switch could not read: 400 with the bad-request code, in the daemon's shape.
Answer bad(std::string_view message) {
  return errorAnswer(Style::kDaemon, 400, texts::kCodeBadRequest, message);
}
// Store errors keep the status and code of their Refusal, e.g. 404 for an unknown account or 409
// for a tunnel id in use.
Answer refused(const Error& e) {
  return refusalAnswer(Style::kDaemon, e);
}

// A body naming the account a switch works on.
struct AccountBody {
  // The whole parsed body, kept so the caller can read its other fields after the account.
  Json json;
  std::string account;
};

// Parses the body as one JSON object and requires its "account" text; either failure becomes the
// error behind a 400. Whether the account exists is left to the store.
Result<AccountBody> accountBody(const ServerRequest& request) {
  auto body = parseObject(request.body);
  if (!body) return body.error();
  AccountBody out{std::move(*body), {}};
  FieldReader r(out.json);
  r.text("account", out.account, true);
  if (!r.ok()) return r.status().error();
  return out;
}

// GET lists the faults, DELETE removes all of them, and any other method, which handleAdmin limits
// to POST, adds one fault. A body that is not an object or not a valid fault is a 400 and adds
// nothing.
Answer faultSwitch(const ServerRequest& request, FaultTable& faults) {
  if (request.method == "GET") return okJson({{"faults", faults.list()}});
  if (request.method == "DELETE") {
    faults.clear();
    return ok();
  }
  auto body = parseObject(request.body);
  if (!body) return bad(body.error().text());
  auto fault = parseFault(*body);
  if (!fault) return bad(fault.error().text());
  faults.add(std::move(*fault));
  return ok();
}

// GET takes the account from the "account" query parameter; PUT, POST and DELETE take it from the
// body. PUT replaces the account's whole list, POST adds one tunnel, DELETE removes one by id.
Answer tunnelSwitch(const ServerRequest& request, Store& store) {
  if (request.method == "GET") {
    // An absent parameter is passed on to the store as an empty account.
    auto tunnels = store.tunnels(queryParam(request.target, "account"));
    if (!tunnels) return refused(tunnels.error());
    return okJson({{"tunnels", toJson(*tunnels)}});
  }
  auto body = accountBody(request);
  if (!body) return bad(body.error().text());
  FieldReader r(body->json);
  if (request.method == "PUT") {
    const Json* list = r.array("tunnels", true);
    if (!list) return bad(r.status().error().text());
    std::vector<Tunnel> tunnels;
    // Every entry is parsed before the store is touched, so one bad entry refuses the whole
    // request and leaves the old list in place; the label, e.g. "tunnels[2]", names the entry in
    // the error text.
    for (std::size_t i = 0; i < list->size(); ++i) {
      auto t = parseTunnel((*list)[i], "tunnels[" + std::to_string(i) + "]");
      if (!t) return bad(t.error().text());
      tunnels.push_back(std::move(*t));
    }
    if (auto s = store.replaceTunnels(body->account, std::move(tunnels)); !s) return refused(s.error());
    // Answers with the list as the store now holds it, including whatever the store filled in.
    return okJson({{"tunnels", toJson(*store.tunnels(body->account))}});
  }
  if (request.method == "POST") {
    const Json* one = r.object("tunnel", true);
    if (!one) return bad(r.status().error().text());
    auto t = parseTunnel(*one, "tunnel");
    if (!t) return bad(t.error().text());
    // The answer shows the tunnel as stored, with any id, name or port the store assigned, not the
    // body as sent.
    auto added = store.addTunnel(body->account, std::move(*t));
    if (!added) return refused(added.error());
    return okJson({{"tunnel", toJson(*added)}});
  }
  // DELETE
  std::int64_t id = 0;
  // Only DELETE reaches here, since handleAdmin passes just GET, PUT, POST and DELETE; the id must
  // be an integer from 1 to kMaxTunnelId.
  r.integer("id", id, true, 1, kMaxTunnelId);
  if (!r.ok()) return bad(r.status().error().text());
  if (auto s = store.deleteTunnel(body->account, id); !s) return refused(s.error());
  return ok();
}

}  // namespace

// Routes on request.path(), so a query such as "?account=..." does not change the route. A known
// path with a method it lacks falls through to the same 404 as an unknown path, not a 405.
Answer handleAdmin(const ServerRequest& request, Store& store, FaultTable& faults, RequestLog& log) {
  const std::string path = request.path();
  const std::string& m = request.method;
  if (path == "/_admin/fault" && (m == "GET" || m == "POST" || m == "DELETE"))
    return faultSwitch(request, faults);
  if (path == "/_admin/requests" && m == "GET") {
    return okJson({{"requests", log.list(queryParam(request.target, "path"))}});
  }
  if (path == "/_admin/requests" && m == "DELETE") {
    log.clear();
    return ok();
  }
  // The store's report object is answered as it is, e.g. {"traffic":[...],"tunnel_status":[...]}.
  if (path == "/_admin/reports" && m == "GET") return okJson(store.reports());
  if (path == "/_admin/reports" && m == "DELETE") {
    store.clearReports();
    return ok();
  }
  if (path == "/_admin/tunnels" && (m == "GET" || m == "PUT" || m == "POST" || m == "DELETE")) {
    return tunnelSwitch(request, store);
  }
  // The registration codes the store has issued, so a test can read the code a mail would have
  // carried.
  if (path == "/_admin/codes" && m == "GET") return okJson({{"codes", store.codes()}});
  return errorAnswer(Style::kDaemon, 404, texts::kCodeNotFound, texts::kNoSuchEndpoint);
}

}  // namespace tarnel::controlplane

// The daemon's status API routes on any request: the input's first six lines are the
// method, target, Host, Origin, Content-Type and Sec-Fetch-Site; the rest is the body.
// The hooks count their calls, so the checks can see who got through.
#include "base/strings.h"
#include "client/ui/ui.h"
#include "fuzz/fuzz_support.h"

namespace tarnel::fuzz {
namespace {

// Passed to the routes as their listen address; only this host and "localhost" on the same port
// count as the daemon's own.
constexpr const char* kListen = "127.0.0.1:18090";

struct Calls {
  int snapshot = 0, trigger = 0, checkTarget = 0, checkRelay = 0, login = 0;
  // Zero means no hook ran at all.
  int any() const { return snapshot + trigger + checkTarget + checkRelay + login; }
};

bool ownHost(std::string_view host) { return equalFold(host, kListen) || equalFold(host, "localhost:18090"); }

// What a login needs to get through: JSON, from no other site.
bool mayLogIn(const ui::Request& r) {
  std::string_view type = r.contentType;
  // For "Application/JSON; charset=utf-8", the text before ';' with blanks trimmed is
  // "Application/JSON", which matches letter case aside.
  type = trimSpace(type.substr(0, type.find(';')));
  const bool json = equalFold(type, "application/json");
  const bool sameOrigin = r.origin.empty() || (r.origin.starts_with("http://") && ownHost(r.origin.substr(7)));
  const bool sameSite = r.fetchSite.empty() || r.fetchSite == "same-origin" || r.fetchSite == "none";
  return json && sameOrigin && sameSite;
}

std::string describe(const ui::Request& r) {
  return r.method + " " + r.target + "\nHost: " + r.host + "\nOrigin: " + r.origin + "\nContent-Type: " +
         r.contentType + "\nSec-Fetch-Site: " + r.fetchSite + "\n\n" + r.body;
}

}  // namespace
}  // namespace tarnel::fuzz

using namespace tarnel;
using namespace tarnel::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Lines lines = linesOf(textOf(data, size), 6);
  // Sec-Fetch-Site (the sixth line) is given last and the body sixth, since aggregate
  // initialization follows the order the fields are declared in.
  ui::Request request{std::string(lines.head[0]), std::string(lines.head[1]), std::string(lines.head[2]),
                      std::string(lines.head[3]), std::string(lines.head[4]), std::string(lines.rest),
                      std::string(lines.head[5])};

  Calls calls;
  std::string account, password;
  ui::Hooks hooks;
  hooks.snapshot = [&] {
    ++calls.snapshot;
    return agent::Snapshot{};
  };
  hooks.trigger = [&] { ++calls.trigger; };
  hooks.checkTarget = [&](std::int64_t) {
    ++calls.checkTarget;
    return agent::CheckResult{};
  };
  hooks.checkRelay = [&](std::int64_t) {
    ++calls.checkRelay;
    return agent::CheckResult{};
  };
  hooks.login = [&](std::stop_token, const std::string& a, const std::string& p) -> Status {
    ++calls.login;
    account = a;
    password = p;
    // Both outcomes of a login, chosen by the input.
    if (p.starts_with("bad")) return Error("账号或密码错误");
    return {};
  };

  ui::Routes routes(hooks, kListen);
  ui::Response response = routes.route(request);
  // Routing that defers work must not have called a hook yet. The deferred part then runs with a
  // default stop_token, which never asks to stop.
  FUZZ_CHECK(!(response.later && calls.any()), "slow work after a hook ran: " + describe(request));
  if (response.later) response = response.later(std::stop_token{});
  const std::string what = std::to_string(response.status) + " for\n" + describe(request);

  // A foreign Host must be refused with 403 before any hook runs, whatever the method or target.
  if (!ownHost(request.host)) {
    FUZZ_CHECK(response.status == 403, what);
    FUZZ_CHECK(calls.any() == 0, what);
  }
  if (calls.login) {
    FUZZ_CHECK(calls.login == 1, what);
    FUZZ_CHECK(mayLogIn(request), what);
    FUZZ_CHECK(!account.empty() && !password.empty(), what);
    FUZZ_CHECK(response.status == (password.starts_with("bad") ? 401 : 200), what);
  }
  // The refresh trigger may run only for POST /api/refresh, or after a login that succeeded.
  if (calls.trigger) {
    const bool refresh = request.method == "POST" && request.target.starts_with("/api/refresh");
    FUZZ_CHECK(refresh || (calls.login && response.status == 200), what);
  }
  // The target and relay checks always run together.
  FUZZ_CHECK(calls.checkTarget == calls.checkRelay, what);
  if (calls.checkTarget) FUZZ_CHECK(request.target.starts_with("/api/check"), what);

  FUZZ_CHECK(response.status >= 200 && response.status <= 599, what);
  // Every JSON response body must parse, and to an object.
  if (response.contentType.starts_with("application/json")) {
    auto parsed = jsonx::parse(response.text());
    FUZZ_CHECK(parsed.ok() && parsed->is_object(), what + "\n" + std::string(response.text()));
  }
  return 0;
}

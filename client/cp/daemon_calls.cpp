// The daemon's calls: its login, the configuration it syncs, and its reports.
#include "client/cp/calls.h"
#include "client/cp/cp.h"
#include "client/cp/records.h"
#include "client/cp/texts.h"

namespace tarnel::cp {

namespace {
// Wraps an encoded list as the single member "items", so two report items go out as
// {"items":[{...},{...}]}. Report and ReportTunnelStatus share this shape.
jsonx::OrderedJson itemsBody(const jsonx::OrderedJson& items) {
  jsonx::OrderedJson body = jsonx::OrderedJson::object();
  body["items"] = items;
  return body;
}
}  // namespace

Result<std::string> Client::Login(std::stop_token stop, const std::string& account,
                                  const std::string& password) {
  jsonx::OrderedJson body = jsonx::OrderedJson::object();  // keys in sorted order
  body["account"] = account;
  body["password"] = password;
  TokenAnswer answer;
  // A refusal or an unreadable answer returns here before the token is checked or stored, so a
  // failed login leaves the held token as it was.
  if (Status s = doRequest(stop, "POST", "/api/v1/auth/login", jsonx::dump(body), decodeInto(answer)); !s) {
    return s.error();
  }
  // A success answer with a missing or empty token is refused, not stored, since storing an empty
  // token would clear the login.
  if (answer.token.empty()) return tarnel::Error(texts::kLoginWithoutToken);
  SetToken(answer.token);
  return answer.token;
}

Result<Config> Client::Config(std::stop_token stop, std::string* sentToken) {
  cp::Config config;
  if (Status s = doRequest(stop, "GET", "/api/v1/client/config", std::nullopt, decodeInto(config), sentToken);
      !s) {
    return s.error();
  }
  return config;
}

Status Client::Report(std::stop_token stop, const std::vector<ReportItem>& items) {
  // A null decoder means whatever body comes back is ignored; only the status decides.
  return doRequest(stop, "POST", "/api/v1/client/report", jsonx::dump(itemsBody(jsonx::encode(items))),
                   nullptr);
}

Status Client::ReportTunnelStatus(std::stop_token stop, const std::vector<TunnelStatusItem>& items) {
  // Succeeds without a request, so no empty list reaches the service.
  if (items.empty()) return {};
  // The answer must be a JSON object (or null); its content is not used.
  auto expectObject = [](const std::string& text) -> Status {
    auto parsed = jsonx::parse(text);
    if (!parsed) return parsed.error();
    // `[]` or `"ok"` fails here, while `{}` and `null` pass.
    if (!parsed->is_object() && !parsed->is_null()) return tarnel::Error(texts::kAnswerNotObject);
    return {};
  };
  return doRequest(stop, "POST", "/api/v1/client/tunnel-status", jsonx::dump(itemsBody(jsonx::encode(items))),
                   expectObject);
}

}  // namespace tarnel::cp

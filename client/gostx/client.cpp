/*
 * Drives the engine's configuration API over HTTP. Every method goes through `call`, which sends
 * an optional JSON body with Basic authorization from the shared credential, caps the answer,
 * checks the engine's envelope and hands back its "data" member, which may be absent. Creating
 * methods first refuse names the engine could not address again, then post chain, service or quota
 * objects. Reading methods decode "data" into the private answer records below and turn them into
 * the public QuotaStatus and ServiceStatus.
 */
#include <chrono>
#include <optional>

#include "base/base64.h"
#include "base/strings.h"
#include "client/gostx/gostx.h"
#include "client/gostx/texts.h"

namespace tarnel::gostx {
namespace {

// The engine lists every service with its status and recent events in one answer:
// a thousand services take more than a megabyte.
constexpr std::size_t kMaxAnswer = 16 << 20;

// The engine's answer envelope. The engine itself writes its text under "msg".
struct Envelope {
  // All three members are read from every answer; an answer whose body is not an object of this
  // shape fails in `call` before its status is weighed.
  std::int64_t code = 0;
  std::string message;
  std::string msg;
};
template <class V>
void jsonFields(V& v, Envelope& e) {
  v("code", e.code);
  v("message", e.message);
  v("msg", e.msg);
}

}  // namespace

// Found by argument lookup, so it stands in the record's own namespace.
template <class V>
void jsonFields(V& v, QuotaStatus& s) {
  v("used", s.used);
  v("limit", s.limit);
  v("active", s.active);
  v("expired", s.expired);
  v("blocked", s.blocked);
}

namespace {

// The data of GET /config/quotas/NAME: the counters sit under "status".
struct QuotaAnswer {
  QuotaStatus status;
};
template <class V>
void jsonFields(V& v, QuotaAnswer& q) {
  v("status", q.status);
}

struct QuotaEntry {
  std::string name;
};
template <class V>
void jsonFields(V& v, QuotaEntry& e) {
  v("name", e.name);
}

struct QuotaList {
  std::vector<QuotaEntry> list;
};
template <class V>
void jsonFields(V& v, QuotaList& l) {
  v("list", l.list);
}

struct ServiceEvent {
  std::int64_t time = 0;
  std::string msg;
};
template <class V>
void jsonFields(V& v, ServiceEvent& e) {
  v("time", e.time);
  v("msg", e.msg);
}

}  // namespace
template <class V>
void jsonFields(V& v, ServiceStats& s) {
  v("totalConns", s.totalConns);
  v("currentConns", s.currentConns);
  v("totalErrs", s.totalErrs);
  v("inputBytes", s.inputBytes);
  v("outputBytes", s.outputBytes);
}
namespace {

// Each listed service's "status": its state, its events in the engine's order and its counters.
struct ServiceStatusAnswer {
  std::string state;
  std::vector<ServiceEvent> events;
  ServiceStats stats;
};
template <class V>
void jsonFields(V& v, ServiceStatusAnswer& s) {
  v("state", s.state);
  v("events", s.events);
  v("stats", s.stats);
}

struct ServiceEntry {
  std::string name;
  ServiceStatusAnswer status;
};
template <class V>
void jsonFields(V& v, ServiceEntry& e) {
  v("name", e.name);
  v("status", e.status);
}

struct ServiceList {
  std::vector<ServiceEntry> list;
};
template <class V>
void jsonFields(V& v, ServiceList& l) {
  v("list", l.list);
}

ServiceStatus statusOf(ServiceEntry& entry) {
  ServiceStatus s;
  // The strings are moved out, so an entry can be turned into a status only once.
  s.name = std::move(entry.name);
  s.state = std::move(entry.status.state);
  // The engine writes "service NAME is failed" each time its listener gives up.
  for (const ServiceEvent& e : entry.status.events) {
    // Keeps the latest time among failure events: failures at 100 and 180 around another event at
    // 250 give 180.
    if (e.msg.ends_with(" is failed") && e.time > s.lastFailedAt) s.lastFailedAt = e.time;
  }
  // The last event in list order, not the one with the latest time.
  if (!entry.status.events.empty()) s.lastEvent = std::move(entry.status.events.back().msg);
  s.stats = entry.status.stats;
  return s;
}

// The engine finds its objects by the decoded path, so a "/" in a name makes the object
// unreachable once created; and it trims blanks from names on create, so an object
// created under " a " could never be found as " a " again. Such names are refused
// before anything is created.
Status checkName(const char* kind, const std::string& name) {
  const bool slash = name.find('/') != std::string::npos;
  // A name that trimSpace shortens is refused: " a " is 3 characters against 1. "a b" and an empty
  // name pass both tests.
  const bool blanks = !name.empty() && trimSpace(name).size() != name.size();
  if (!slash && !blanks) return {};
  // The name is quoted as a JSON string, so the message shows a/b together with its quotes.
  return Error(strprintf(texts::kNameRefused, kind, jsonx::dump(jsonx::Json(name)).c_str()));
}

// One hop with one node through the relay.
jsonx::Json chainObject(const std::string& name, const std::string& relayAddr, bool tls) {
  // Builds
  // {"name":name,"hops":[{"name":"hop-0","nodes":[{"name":"node-0","addr":relayAddr,"connector":{"type":"relay"},"dialer":{"type":"tls"
  // or "tcp"}}]}]}.
  jsonx::Json node;
  node["name"] = "node-0";
  node["addr"] = relayAddr;
  node["connector"]["type"] = "relay";
  node["dialer"]["type"] = tls ? "tls" : "tcp";
  jsonx::Json hop;
  hop["name"] = "hop-0";
  hop["nodes"] = jsonx::Json::array({node});
  jsonx::Json chain;
  chain["name"] = name;
  chain["hops"] = jsonx::Json::array({hop});
  return chain;
}

}  // namespace

std::unique_ptr<Client> Client::New(std::string baseURL, std::shared_ptr<const ApiCredential> credential,
                                    std::shared_ptr<platform::HttpClient> hc) {
  // Without a given client, one is made with a 10-second limit and the same 16 MiB cap as
  // kMaxAnswer.
  if (!hc) hc = platform::newHttpClient({std::chrono::seconds(10), kMaxAnswer});
  return std::make_unique<Client>(std::move(baseURL), std::move(credential), std::move(hc));
}

Client::Client(std::string baseURL, std::shared_ptr<const ApiCredential> credential,
               std::shared_ptr<platform::HttpClient> hc)
    : BaseURL(std::move(baseURL)), credential_(std::move(credential)), hc_(std::move(hc)) {}

Result<std::optional<jsonx::Json>> Client::call(std::stop_token stop, const char* method,
                                               const std::string& path, const jsonx::Json* body) {
  platform::HttpRequest request;
  request.method = method;
  request.url = BaseURL + path;
  // A null `body` sends neither a body nor a Content-Type header.
  if (body) {
    request.body = jsonx::dump(*body);
    request.headers.emplace_back("Content-Type", "application/json");
  }
  // A null credential or an empty login sends no Authorization header; the login is read again on
  // each call and sent base64-encoded after "Basic ".
  if (std::string login = credential_ ? credential_->get() : ""; !login.empty()) {
    request.headers.emplace_back("Authorization", "Basic " + base64Encode(login));
  }

  auto answer = hc_->send(request, stop);
  if (!answer) return answer.error();
  std::string& text = answer->body;
  // Cuts an over-long body to the cap before parsing, whatever the HTTP client let through.
  if (text.size() > kMaxAnswer) text.resize(kMaxAnswer);
  const int status = answer->status;

  Envelope envelope;
  auto parsed = jsonx::parse(text);
  // A body that is not JSON, or not an envelope, fails either way. Below status 400 the decode
  // error is wrapped as an unreadable answer; from 400 up it is texts::kHttpFailure with the
  // status and the trimmed body.
  Status decoded = parsed ? jsonx::decodeValue(*parsed, envelope) : Status(parsed.error());
  if (!decoded) {
    if (status < 400) return decoded.error().wrap(texts::kAnswerUnreadable);
    return Error(strprintf(texts::kHttpFailure, status, std::string(trimSpace(text)).c_str()));
  }
  // Success needs both a status below 400 and an envelope code of 0 or 200. Status 200 with code
  // 404 falls through to kApiFailure with "404".
  if (status < 400 && (envelope.code == 0 || envelope.code == 200)) {
    // Handed over as the parsed value: writing it out again as text would recurse once
    // per level of whatever the engine sent.
    jsonx::Json* data = jsonx::findMember(*parsed, "data");
    // An absent "data" gives std::nullopt, while "data":null gives a present null value. Quota
    // treats both as no quota; Services and QuotaExists test only for absence.
    return data ? std::optional(std::move(*data)) : std::nullopt;
  }
  const jsonx::Json* message = jsonx::findMember(*parsed, "message");
  // A present, non-null "message" is shown even when empty, otherwise "msg". {"code":1,"msg":"x"}
  // shows x; {"code":1,"message":"","msg":"x"} shows an empty text.
  const std::string& shown = message && !message->is_null() ? envelope.message : envelope.msg;
  return Error(strprintf(texts::kApiFailure, std::to_string(envelope.code).c_str(), shown.c_str()));
}

Status Client::Health(std::stop_token stop) {
  // Any answer the envelope accepts counts as healthy; the service list itself is dropped.
  auto data = call(stop, "GET", "/config/services", nullptr);
  if (!data) return data.error();
  return {};
}

Status Client::EnsureChain(std::stop_token stop, const std::string& name, const std::string& relayAddr,
                           bool tls) {
  // Tested here because checkName lets an empty name through.
  if (name.empty()) return Error(texts::kNoChainName);
  if (Status s = checkName(texts::kChainName, name); !s) return s;
  const jsonx::Json chain = chainObject(name, relayAddr, tls);
  // Any failed create, not only a duplicate, leads to the lookup below.
  auto created = call(stop, "POST", "/config/chains", &chain);
  if (created) return {};
  // The engine refuses a second chain of the same name; one it already holds is
  // accepted as it is.
  auto existing = call(stop, "GET", "/config/chains/" + escapePathSegment(name), nullptr);
  // When the lookup fails or finds nothing, the create's error is returned, not the lookup's. The
  // found chain's relay address and TLS choice are not compared with the ones asked for.
  if (!existing || !*existing || (*existing)->is_null()) return created.error();
  return {};
}

Status Client::CreateService(std::stop_token stop, const jsonx::Json& service) {
  const jsonx::Json* name = jsonx::findMember(service, "name");
  // A missing or non-string "name" is checked as empty and passes, so the service goes to the
  // engine as given.
  const std::string shownName = name && name->is_string() ? name->get<std::string>() : "";
  if (Status s = checkName(texts::kServiceName, shownName); !s) return s;
  auto data = call(stop, "POST", "/config/services", &service);
  if (!data) return data.error();
  return {};
}

Status Client::DeleteService(std::stop_token stop, const std::string& name) {
  // No checkName here; the name is escaped as one path segment.
  auto data = call(stop, "DELETE", "/config/services/" + escapePathSegment(name), nullptr);
  if (!data) return data.error();
  return {};
}

Status Client::CreateQuota(std::stop_token stop, const std::string& name, const std::string& limit,
                           const std::string& expiresAt) {
  if (Status s = checkName(texts::kQuotaName, name); !s) return s;
  jsonx::Json quota;
  quota["name"] = name;
  // The direction is always "total"; limit and expiry are left out of the object when empty.
  quota["direction"] = "total";
  if (!limit.empty()) quota["limit"] = limit;
  if (!expiresAt.empty()) quota["expiresAt"] = expiresAt;
  auto data = call(stop, "POST", "/config/quotas", &quota);
  if (!data) return data.error();
  return {};
}

Result<std::int64_t> Client::QuotaUsed(std::stop_token stop, const std::string& name) {
  auto quota = Quota(stop, name);
  if (!quota) return quota.error();
  return quota->used;
}

Result<QuotaStatus> Client::Quota(std::stop_token stop, const std::string& name) {
  auto data = call(stop, "GET", "/config/quotas/" + escapePathSegment(name), nullptr);
  if (!data) return data.error();
  // An absent or null "data" is reported as texts::kNoQuota.
  if (!*data || (*data)->is_null()) return Error(texts::kNoQuota);
  QuotaAnswer quota;
  if (Status decoded = jsonx::decodeValue(**data, quota); !decoded) return decoded.error();
  return quota.status;
}

Result<std::vector<ServiceStatus>> Client::Services(std::stop_token stop) {
  auto data = call(stop, "GET", "/config/services", nullptr);
  if (!data) return data.error();
  if (!*data) return Error(texts::kNoData);
  ServiceList services;
  if (Status decoded = jsonx::decodeValue(**data, services); !decoded) return decoded.error();
  std::vector<ServiceStatus> result;
  result.reserve(services.list.size());
  // Converts the entries in list order, moving each one's strings.
  for (ServiceEntry& entry : services.list) result.push_back(statusOf(entry));
  return result;
}

Result<bool> Client::QuotaExists(std::stop_token stop, const std::string& name) {
  auto data = call(stop, "GET", "/config/quotas", nullptr);
  if (!data) return data.error();
  // Absent "data" fails as an empty text would.
  if (!*data) return Error(texts::kNoData);
  QuotaList quotas;
  if (Status decoded = jsonx::decodeValue(**data, quotas); !decoded) return decoded.error();
  for (const QuotaEntry& entry : quotas.list) {
    // Exact comparison over the whole list the engine returns; the first match ends the search.
    if (entry.name == name) return true;
  }
  return false;
}

}  // namespace tarnel::gostx

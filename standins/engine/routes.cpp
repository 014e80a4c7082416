#include "standins/engine/routes.h"

#include "base/strings.h"
#include "standins/engine/log_line.h"
#include "standins/engine/texts.h"

namespace tarnel::engine {

namespace {

Json toJson(const auto& record) {
  return Json(jsonx::encode(record));
}

// {"count": N, "list": [...]}, the list null when empty, as the engine lists.
Json listOf(std::vector<Json> items) {
  const std::size_t count = items.size();
  return {{"count", count}, {"list", items.empty() ? Json(nullptr) : Json(std::move(items))}};
}

// A read of a name that has no object is no refusal: {"data":null}.
ServerResponse dataOrNull(std::optional<Json> found) {
  return data(found ? std::move(*found) : Json(nullptr));
}

// A delete finds the name trimmed of blanks, as a create stores it; a read does not.
std::string trimmed(const std::string& name) {
  return std::string(trimSpace(name));
}

}  // namespace

// The whole configuration, as the engine shows it: "services" always (null when there
// are none), the other kinds only when there are some, and the API section with its
// login in clear text.
ServerResponse getConfig(Call& call) {
  Json config = Json::object();
  std::vector<Json> services = call.store.services();
  config["services"] = services.empty() ? Json(nullptr) : Json(std::move(services));
  Json chains = Json::array();
  for (const ChainSpec& chain : call.store.chains()) chains.push_back(toJson(chain));
  if (!chains.empty()) config["chains"] = std::move(chains);
  if (std::vector<Json> quotas = call.store.quotas(); !quotas.empty()) config["quotas"] = std::move(quotas);
  config["api"] = call.api;
  return ServerResponse::json(200, jsonx::dump(config));
}

ServerResponse listServices(Call& call) {
  return data(listOf(call.store.services()));
}

ServerResponse createService(Call& call) {
  auto spec = readService(call.request.body);
  if (!spec) return refused(spec.error());
  // The object as it came, so that a test can compare it with what the client means to send.
  auto received = jsonx::parse(call.request.body);
  const std::string name = spec->name;
  if (auto s = call.store.addService(std::move(*spec)); !s) return refused(s.error());
  call.log(logLine("info", "service", strprintf(texts::kLogServiceCreated, name.c_str()),
                   {{"service", name}, {"config", received ? *received : Json(nullptr)}}));
  return done();
}

ServerResponse getService(Call& call) {
  return dataOrNull(call.store.service(call.name));
}

ServerResponse deleteService(Call& call) {
  const std::string name = trimmed(call.name);
  if (auto s = call.store.deleteService(name); !s) return refused(s.error());
  call.log(
      logLine("info", "service", strprintf(texts::kLogServiceDeleted, name.c_str()), {{"service", name}}));
  return done();
}

ServerResponse createChain(Call& call) {
  auto chain = readChain(call.request.body);
  if (!chain) return refused(chain.error());
  const std::string name = chain->name;
  if (auto s = call.store.addChain(std::move(*chain)); !s) return refused(s.error());
  call.log(logLine("info", "chain", strprintf(texts::kLogChainCreated, name.c_str()), {{"chain", name}}));
  return done();
}

ServerResponse getChain(Call& call) {
  auto chain = call.store.chain(call.name);
  return data(chain ? toJson(*chain) : Json(nullptr));
}

ServerResponse createQuota(Call& call) {
  auto quota = readQuota(call.request.body);
  if (!quota) return refused(quota.error());
  const std::string name = quota->name, limit = quota->limit;
  Json fields = {
      {"quota", name}, {"direction", quota->direction}, {"limit", limit}, {"expiresAt", quota->expiresAt}};
  if (auto s = call.store.addQuota(std::move(*quota)); !s) return refused(s.error());
  call.log(logLine("info", "quota", strprintf(texts::kLogQuotaCreated, name.c_str()), std::move(fields)));
  if (!limit.empty() && !parseQuotaLimit(limit)) {
    call.log(logLine("warn", "quota",
                     strprintf(texts::kLogQuotaNoLimit, name.c_str(), quotedName(limit).c_str()),
                     {{"quota", name}}));
  }
  return done();
}

ServerResponse listQuotas(Call& call) {
  return data(listOf(call.store.quotas()));
}

ServerResponse getQuota(Call& call) {
  return dataOrNull(call.store.quota(call.name));
}

ServerResponse deleteQuota(Call& call) {
  const std::string name = trimmed(call.name);
  if (auto s = call.store.deleteQuota(name); !s) return refused(s.error());
  call.log(logLine("info", "quota", strprintf(texts::kLogQuotaDeleted, name.c_str()), {{"quota", name}}));
  return done();
}

}  // namespace tarnel::engine

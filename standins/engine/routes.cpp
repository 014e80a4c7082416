#include "standins/engine/routes.h"

#include "base/strings.h"
#include "standins/engine/texts.h"

namespace tarnel::engine {

namespace {

Json toJson(const auto& record) {
  return Json(jsonx::encode(record));
}

Json quotaJson(const QuotaState& quota) {
  Json j = toJson(quota.spec);
  j["status"] = {{"used", quota.used}};
  return j;
}

template <class T>
Json listOf(const std::vector<T>& items, Json (*toItem)(const T&)) {
  Json list = Json::array();
  for (const T& item : items) list.push_back(toItem(item));
  return {{"count", list.size()}, {"list", std::move(list)}};
}

}  // namespace

ServerResponse listServices(Call& call) {
  return data(listOf<ServiceSpec>(call.store.services(), [](const ServiceSpec& s) { return toJson(s); }));
}

ServerResponse createService(Call& call) {
  auto spec = readService(call.request.body);
  if (!spec) return refused(spec.error());
  // The object as it came, so that a test can compare it with what the client means to send.
  auto received = jsonx::parse(call.request.body);
  const std::string line = strprintf(texts::kLogServiceCreated, quotedName(spec->name).c_str(),
                                     received ? jsonx::dump(*received).c_str() : "");
  if (auto s = call.store.addService(std::move(*spec)); !s) return refused(s.error());
  call.log(line);
  return done();
}

ServerResponse deleteService(Call& call) {
  if (auto s = call.store.deleteService(call.name); !s) return refused(s.error());
  call.log(strprintf(texts::kLogServiceDeleted, quotedName(call.name).c_str()));
  return done();
}

ServerResponse createChain(Call& call) {
  auto chain = readChain(call.request.body);
  if (!chain) return refused(chain.error());
  const std::string name = chain->name;
  if (auto s = call.store.addChain(std::move(*chain)); !s) return refused(s.error());
  call.log(strprintf(texts::kLogChainCreated, quotedName(name).c_str()));
  return done();
}

// A name without a chain reads as null "data", as the engine answers it.
ServerResponse getChain(Call& call) {
  auto chain = call.store.chain(call.name);
  return data(chain ? toJson(*chain) : Json(nullptr));
}

ServerResponse createQuota(Call& call) {
  auto quota = readQuota(call.request.body);
  if (!quota) return refused(quota.error());
  const std::string line =
      strprintf(texts::kLogQuotaCreated, quotedName(quota->name).c_str(), quota->direction.c_str(),
                quota->limit.empty() ? "none" : quotedName(quota->limit).c_str(),
                quota->expiresAt.empty() ? "never" : quota->expiresAt.c_str());
  const bool enforced = quota->limit.empty() || parseByteSize(quota->limit).has_value();
  const std::string unenforced =
      strprintf(texts::kLogQuotaUnenforced, quotedName(quota->name).c_str(), quotedName(quota->limit).c_str());
  if (auto s = call.store.addQuota(std::move(*quota)); !s) return refused(s.error());
  call.log(line);
  if (!enforced) call.log(unenforced);
  return done();
}

ServerResponse listQuotas(Call& call) {
  return data(listOf<QuotaState>(call.store.quotas(), quotaJson));
}

// A name without a quota reads as null "data", as a chain does; the client turns it
// into its own message.
ServerResponse getQuota(Call& call) {
  auto quota = call.store.quota(call.name);
  return data(quota ? quotaJson(*quota) : Json(nullptr));
}

}  // namespace tarnel::engine

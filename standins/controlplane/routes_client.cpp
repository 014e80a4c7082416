// What the daemon calls each sync cycle: configuration, reports, the tunnel check.
#include <chrono>

#include "platform/net.h"
#include "standins/controlplane/api.h"
#include "standins/controlplane/json_input.h"
#include "standins/controlplane/seed.h"

namespace tarnel::controlplane {

namespace {

// Caps how long checkTunnel waits on the TCP probe, and so how long that request can take.
constexpr std::chrono::seconds kProbeTimeout{3};

}  // namespace

namespace {

// {"items": [...]} with each item read by `readItem(FieldReader&, Item&)`.
template <class Item, class ReadItem>
Result<std::vector<Item>> readItems(const Call& call, ReadItem readItem) {
  // Any reading error, in the body or in a single item, fails the whole list, so the store
  // receives every item or none.
  auto body = bodyObject(call);
  if (!body) return body.error();
  FieldReader r(*body);
  const Json* list = r.array("items", true);
  if (!list) return r.status().error();
  std::vector<Item> items;
  for (std::size_t i = 0; i < list->size(); ++i) {
    // Each item gets its own reader named by its position, so an error names the element it came
    // from, e.g. "items[2]".
    FieldReader ir((*list)[i], "items[" + std::to_string(i) + "]");
    Item item;
    readItem(ir, item);
    if (!ir.ok()) return ir.status().error();
    items.push_back(std::move(item));
  }
  return items;
}

}  // namespace

Answer clientConfig(Call& call) {
  return okJson(toJson(call.store.config(call.account)));
}

Answer clientReport(Call& call) {
  auto items = readItems<TrafficItem>(call, [](FieldReader& r, TrafficItem& i) {
    // The tunnel id must lie in 1..kMaxTunnelId. "in" and "out" may be missing, in which case the
    // item keeps its initial values.
    r.integer("tunnel_id", i.tunnelId, true, 1, kMaxTunnelId);
    r.integer("in", i.in);
    r.integer("out", i.out);
  });
  if (!items) return badRequest(call, items.error().text());
  // The store adds the counters to the account and also keeps the raw report for the admin
  // switches.
  call.store.recordTraffic(call.account, *items);
  return okJson({{"ok", true}});
}

Answer clientTunnelStatus(Call& call) {
  auto items = readItems<StatusItem>(call, [](FieldReader& r, StatusItem& i) {
    r.integer("tunnel_id", i.tunnelId, true, 1, kMaxTunnelId);
    r.text("status", i.status, true);
    r.text("error", i.error);
  });
  if (!items) return badRequest(call, items.error().text());
  call.store.recordTunnelStatus(call.account, *items);
  return okJson({{"ok", true}});
}

Answer checkTunnel(Call& call) {
  auto id = tunnelIdOf(call);
  if (!id) return badRequest(call, id.error().text());
  auto check = call.store.check(call.account, *id);
  if (!check) return refusalAnswer(call.style, check.error());
  // A real connect to the public port, as a visitor would make it; outside the store's lock.
  const auto started = std::chrono::steady_clock::now();
  auto probe = platform::tcpProbe(check->probeAddress, kProbeTimeout);
  // The time is measured around the whole probe, so a refused or timed-out connect is counted too.
  // A timeout reads as roughly 3000.
  check->latencyMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  check->portOpen = probe.ok();
  // portError is set only when the probe fails. Otherwise it keeps whatever the store's check left
  // in it.
  if (!probe) check->portError = probe.error().text();
  return okJson(toJson(*check));
}

}  // namespace tarnel::controlplane

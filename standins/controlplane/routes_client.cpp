// What the daemon calls each sync cycle: configuration, reports, the tunnel check.
#include "standins/controlplane/api.h"
#include "standins/controlplane/json_input.h"
#include "standins/controlplane/seed.h"

namespace tarnel::controlplane {

namespace {

// {"items": [...]} with each item read by `readItem(FieldReader&, Item&)`.
template <class Item, class ReadItem>
Result<std::vector<Item>> readItems(const Call& call, ReadItem readItem) {
  auto body = bodyObject(call);
  if (!body) return body.error();
  FieldReader r(*body);
  const Json* list = r.array("items", true);
  if (!list) return r.status().error();
  std::vector<Item> items;
  for (std::size_t i = 0; i < list->size(); ++i) {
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
    r.integer("tunnel_id", i.tunnelId, true, 1, kMaxTunnelId);
    r.integer("in", i.in);
    r.integer("out", i.out);
  });
  if (!items) return badRequest(call, items.error().text());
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
  return okJson(toJson(*check));
}

}  // namespace tarnel::controlplane

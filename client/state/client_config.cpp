// client.json: the one reading of the file, which every program uses, and the one way
// to write it.
#include "base/jsonx.h"
#include "client/state/state.h"
#include "client/state/texts.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace tarnel::state {

const char* const kDefaultServer = TARNEL_DEFAULT_SERVER;

namespace {
struct ClientFile {
  std::string server;
  bool notifications = true;  // a file from before the switch has none: on
};
// Read member by member, so that one of the wrong type costs only itself.
struct ServerMember {
  std::string server;
};
template <class V>
void jsonFields(V& v, ServerMember& r) {
  v("server", r.server);
}
struct NotificationsMember {
  bool notifications = true;
};
template <class V>
void jsonFields(V& v, NotificationsMember& r) {
  v("notifications", r.notifications);
}

// What the file holds; a missing or broken file holds nothing but the defaults.
ClientFile readClientFile(const std::string& path) {
  ClientFile config;
  if (path.empty()) return config;
  auto file = platform::readFile(path);
  if (!file || !file->exists) return config;
  // A broken file is no worse than none.
  auto json = jsonx::parse(file->bytes);
  if (!json) return config;
  ServerMember server;
  if (jsonx::decodeValue(*json, server)) config.server = server.server;
  NotificationsMember notifications;
  if (jsonx::decodeValue(*json, notifications)) config.notifications = notifications.notifications;
  return config;
}

Status writeClientFile(const ClientFile& config) {
  std::string path = clientConfigPath();
  if (path.empty()) return Error(texts::kNoConfigDir);
  if (Status made = makeFolderFor(path, 0755); !made) return made;
  // The switch is written only when off, so the usual file stays the one-key object
  // that older programs wrote.
  jsonx::OrderedJson json = {{"server", config.server}};
  if (!config.notifications) json["notifications"] = false;
  return replaceFileContents(path, jsonx::dump(json, 2), 0644);
}
}  // namespace

std::string configServer() {
  ClientFile config = readClientFile(clientConfigPath());
  auto address = normalizeServer(config.server, ShortAddress::kRefused);
  return address ? *address : kDefaultServer;
}

bool configNotifications() {
  return readClientFile(clientConfigPath()).notifications;
}

Status saveClientConfig(const std::string& server) {
  ClientFile config = readClientFile(clientConfigPath());
  config.server = server;
  return writeClientFile(config);
}

Status saveClientConfig(const std::string& server, bool notifications) {
  return writeClientFile({server, notifications});
}

}  // namespace tarnel::state

#include "base/jsonx.h"
#include "base/strings.h"
#include "client/state/state.h"
#include "platform/files.h"

namespace tarnel::state {

namespace {
struct ClientFile {
  std::string server;
};
template <class V>
void jsonFields(V& v, ClientFile& r) {
  v("server", r.server);
}
}  // namespace

std::string clientConfigServerTrimmed() {
  std::string path = clientConfigPath();
  if (path.empty()) return "";
  auto file = platform::readFile(path);
  if (!file || !file->exists) return "";
  ClientFile config;
  if (!jsonx::decode(file->bytes, config)) return "";
  return std::string(trimSpace(config.server));
}

std::string configServer() { return std::string(trimRight(clientConfigServerTrimmed(), '/')); }

}  // namespace tarnel::state

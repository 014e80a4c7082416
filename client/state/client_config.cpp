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
};
template <class V>
void jsonFields(V& v, ClientFile& r) {
  v("server", r.server);
}
}  // namespace

std::string configServer() {
  std::string path = clientConfigPath();
  if (path.empty()) return kDefaultServer;
  auto file = platform::readFile(path);
  if (!file || !file->exists) return kDefaultServer;
  ClientFile config;
  // A broken file is no worse than none.
  if (!jsonx::decode(file->bytes, config)) return kDefaultServer;
  auto address = normalizeServer(config.server, ShortAddress::kRefused);
  return address ? *address : kDefaultServer;
}

Status saveClientConfig(const std::string& server) {
  std::string path = clientConfigPath();
  if (path.empty()) return Error(texts::kNoConfigDir);
  if (Status made = makeFolderFor(path, 0755); !made) return made;
  ClientFile config{server};
  return replaceFileContents(path, jsonx::dump(jsonx::encode(config), 2), 0644);
}

}  // namespace tarnel::state

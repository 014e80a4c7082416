// client.json: the one reading of the file, the programs' views of it, and the one
// way to write it.
#include "base/jsonx.h"
#include "base/strings.h"
#include "client/state/state.h"
#include "client/state/texts.h"
#include "platform/files.h"
#include "platform/paths.h"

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

std::string clientConfigServer() {
  std::string path = clientConfigPath();
  if (path.empty()) return "";
  auto file = platform::readFile(path);
  if (!file || !file->exists) return "";
  ClientFile config;
  // A broken file is no worse than none.
  if (!jsonx::decode(file->bytes, config)) return "";
  return config.server;
}

std::string clientConfigServerTrimmed() { return std::string(trimSpace(clientConfigServer())); }

std::string configServer() { return std::string(trimRight(clientConfigServerTrimmed(), '/')); }

Status saveClientConfig(const std::string& server) {
  std::string path = clientConfigPath();
  if (path.empty()) return Error(texts::kNoConfigDir);
  if (Status made = makeFolderFor(path, 0755); !made) return made;
  ClientFile config{server};
  return replaceFileContents(path, jsonx::dump(jsonx::encode(config), 2), 0644);
}

}  // namespace tarnel::state

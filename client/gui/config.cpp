// client.json (read and written by the GUI) and state.json (read only: the daemon owns it).
#include "base/jsonx.h"
#include "base/strings.h"
#include "client/gui/config.h"
#include "client/gui/texts.h"
#include "client/state/state.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace tarnel::gui {

namespace {
struct clientConfigFile {
  std::string server;
};
template <class V>
void jsonFields(V& v, clientConfigFile& c) {
  v("server", c.server);
}
}  // namespace

std::string clientConfigPath() { return state::clientConfigPath(); }

std::string loadClientConfig() {
  clientConfigFile config{TARNEL_DEFAULT_SERVER};
  std::string path = clientConfigPath();
  if (path.empty()) return config.server;
  auto file = platform::readFile(path);
  if (!file || !file->exists) return config.server;
  clientConfigFile read = config;
  // A broken file is no worse than none: the default stays.
  if (jsonx::decode(file->bytes, read) && !read.server.empty()) config = read;
  return config.server;
}

Status saveClientConfig(const std::string& server) {
  std::string path = clientConfigPath();
  if (path.empty()) return Error(texts::kNoConfigDir);
  if (Status made = platform::createDirectories(platform::dirName(path), 0755); !made) return made;
  jsonx::OrderedJson body = {{"server", server}};
  return state::replaceFileContents(path, jsonx::dump(body, 2), 0644);
}

credential loadCred() {
  credential result = state::readLogin(state::statePath());
  const std::string server = loadClientConfig();
  // The token belongs to the server that issued it: until the daemon has switched to
  // a newly saved address (and the user logged in there), there is none for it.
  if (trimRight(result.Server, '/') != trimRight(server, '/')) result.Token.clear();
  result.Server = server;
  return result;
}

std::string switchedText(const credential& before, const std::string& saved) {
  std::string text = texts::kSwitchedTo + saved;
  if (!before.Token.empty() && trimRight(before.Server, '/') != trimRight(saved, '/')) text += texts::kLogInAgain;
  return text;
}

}  // namespace tarnel::gui

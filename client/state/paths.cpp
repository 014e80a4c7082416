// Where state.json and client.json lie: side by side in the per-user configuration
// folder's "Tarnel" directory.
#include "client/state/state.h"
#include "platform/paths.h"

namespace tarnel::state {

namespace {
// `name` in the client's configuration folder; empty when that folder is unknown.
std::string inConfigFolder(const char* name) {
  std::string dir = platform::configDir();
  if (dir.empty()) return "";
  return platform::joinPath(platform::joinPath(dir, "Tarnel"), name);
}
}  // namespace

std::string statePath() { return inConfigFolder("state.json"); }

std::string DefaultPath() {
  std::string path = statePath();
  return path.empty() ? "tarnel-state.json" : path;
}

std::string clientConfigPath() { return inConfigFolder("client.json"); }

}  // namespace tarnel::state

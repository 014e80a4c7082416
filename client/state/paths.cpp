// Where state.json and client.json lie: side by side in the per-user configuration
// folder's "Tarnel" directory, which is kept from sandboxed processes of the same user.
#include "client/state/state.h"
#include "client/state/texts.h"
#include "platform/file_security.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/paths.h"

namespace tarnel::state {

namespace {
// The client's configuration folder; empty when it is unknown.
std::string clientFolder() {
  std::string dir = platform::configDir();
  return dir.empty() ? "" : platform::joinPath(dir, "Tarnel");
}

// `name` in the client's configuration folder; empty when that folder is unknown.
std::string inConfigFolder(const char* name) {
  std::string dir = clientFolder();
  return dir.empty() ? "" : platform::joinPath(dir, name);
}
}  // namespace

Status makeFolderFor(const std::string& path, int mode) {
  const std::string dir = platform::dirName(path);
  if (Status made = platform::createDirectories(dir, mode); !made) return made;
  // Only the client's own folder: Windows hands a label down to everything a folder
  // holds, and a folder named with -state may hold anything of the user's.
  if (dir.empty() || dir != clientFolder()) return {};
  // A file system that keeps no labels (a network share) must not cost the user the token.
  if (Status labelled = platform::labelMediumNoReadUp(dir); !labelled) {
    platform::logLine(texts::kFolderNotLabelled + labelled.error().text());
  }
  return {};
}

std::string statePath() { return inConfigFolder("state.json"); }

std::string DefaultPath() {
  std::string path = statePath();
  return path.empty() ? "tarnel-state.json" : path;
}

std::string clientConfigPath() { return inConfigFolder("client.json"); }

}  // namespace tarnel::state

// Which running processes are this client's own: the installer stops them before it
// replaces the files, the GUI stops its daemon before a restart. A GOST the user runs
// for something else, or a copy of the client in another folder, is never touched.
#include <algorithm>
#include <cctype>

#include "client/programs/programs.h"

namespace tarnel::programs {

namespace {

// A path as Windows compares them: letter case and separators do not matter.
std::string folded(std::string_view path) {
  std::string out(path);
  for (char& c : out) c = c == '/' ? '\\' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  while (out.size() > 1 && out.back() == '\\') out.pop_back();
  return out;
}

std::string folderOf(const std::string& foldedPath) {
  const auto slash = foldedPath.rfind('\\');
  return slash == std::string::npos ? "" : foldedPath.substr(0, slash);
}

}  // namespace

ownPrograms ownProgramsIn(const std::vector<platform::UserProcess>& running, const std::string& dir) {
  const std::string folder = folded(dir);
  auto from = [&](const platform::UserProcess& p, std::string_view name) {
    const std::string image = folded(p.image);
    return folderOf(image) == folder && image.ends_with(name) && image.size() == folder.size() + 1 + name.size();
  };
  const std::string gui = windowsFileOf(kGui), daemon = windowsFileOf(kDaemon);
  const std::string engine = windowsFileOf(kEngine);
  ownPrograms ours;
  for (const auto& p : running) {
    if (from(p, gui)) ours.guis.push_back(p.pid);
    if (from(p, daemon)) ours.daemons.push_back(p.pid);
  }
  for (const auto& p : running) {
    const std::string image = folded(p.image);
    // The daemon's own engine, wherever its option put it.
    const bool daemonsEngine = image.ends_with("\\" + engine) &&
                               std::find(ours.daemons.begin(), ours.daemons.end(), p.parentPid) != ours.daemons.end();
    if (from(p, engine) || daemonsEngine) ours.engines.push_back(p.pid);
  }
  return ours;
}

}  // namespace tarnel::programs

// Where the payload's entries go in the install folder, and the names users know them by.
#include "installer/install_files.h"

#include "platform/paths.h"

namespace tarnel::installer {

std::string baseName(const std::string& path) {
  size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string entryPath(const std::string& dir, std::string_view name) {
  // Entry names are "/" separated; each piece joins with the platform's separator.
  std::string path = dir;
  for (size_t slash; (slash = name.find('/')) != std::string_view::npos; name.remove_prefix(slash + 1)) {
    path = platform::joinPath(path, std::string(name.substr(0, slash)));
  }
  return platform::joinPath(path, std::string(name));
}

std::string fileNameShown(const std::string& path) {
  std::string name = baseName(path);
  for (const char* suffix : {kStagedSuffix, kOldSuffix}) {
    if (name.ends_with(suffix)) name.resize(name.size() - std::string_view(suffix).size());
  }
  return name;
}

}  // namespace tarnel::installer

// Where the GUI's logs live, and the one rotation the daemon's log gets at each start.
#include <filesystem>
#include <system_error>

#include "client/gui/gui.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace tarnel::gui {

std::string logDir() {
  std::string base = platform::localAppDataDir();
  return platform::joinPath(base.empty() ? platform::tempDir() : base, "Tarnel");
}

Status rotateLog(const std::string& path, std::uintmax_t limit) {
  std::error_code error;
  // UTF-8 as std::filesystem wants it; a plain string is read in the ANSI code page on Windows.
  auto size = std::filesystem::file_size(std::filesystem::path(std::u8string(path.begin(), path.end())), error);
  if (error || size <= limit) return {};  // missing (or unreadable): appending will create or tell
  return platform::replaceFile(path, path + ".1");
}

}  // namespace tarnel::gui

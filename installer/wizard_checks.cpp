// What the wizard checks before it installs: the folder as typed, and whether the
// service answers at the address (state::normalizeServer makes that from the text).
#include "base/strings.h"
#include "installer/texts.h"
#include "installer/wizard_checks.h"
#include "platform/http.h"
#include "platform/paths.h"

namespace tarnel::installer {

Result<std::string> checkInstallDir(std::string_view typed) {
  const std::string dir(trimUnicodeSpace(typed));
  if (dir.empty()) return Error(texts::kEmptyDir);
  // A relative folder would land wherever the installer happens to run (an upgrade
  // runs from the temporary folder), and be registered relative.
  if (!platform::isAbsolutePath(dir)) return Error(strprintf(texts::kRelativeDir, dir.c_str()));
  return dir;
}

Status probeServer(const std::string& address, std::stop_token stop) {
  // The body is of no interest: nothing of it is read.
  auto http = platform::newHttpClient({std::chrono::seconds(8), 0});
  auto answer = http->send({"GET", address + "/healthz", {}, ""}, stop);
  if (!answer) return answer.error();
  if (answer->status != 200) return Error(strprintf(texts::kHealthStatus, answer->status));
  return {};
}

}  // namespace tarnel::installer

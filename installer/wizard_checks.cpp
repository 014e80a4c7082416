// What the wizard checks before it installs: the address as typed and whether the
// service answers there.
#include "base/strings.h"
#include "installer/installer.h"
#include "installer/texts.h"
#include "platform/http.h"

namespace tarnel::installer {

Result<std::string> normalizeWizardServer(const std::string& text) {
  if (text.empty()) return Error(texts::kEmptyServer);
  std::string server = text;
  if (!server.starts_with("http://") && !server.starts_with("https://")) server = "https://" + server;
  return std::string(trimRight(server, '/'));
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

#include "standins/engine/engine.h"

namespace tarnel::engine {

Result<ApiAddress> parseApiAddress(std::string_view text) {
  ApiAddress out;
  // The host part holds no "@", the password may: the last "@" ends the login.
  const auto at = text.rfind('@');
  out.hostPort = std::string(at == std::string_view::npos ? text : text.substr(at + 1));
  if (out.hostPort.empty()) return Error("-api: no address given");
  if (at == std::string_view::npos) return out;

  const std::string_view login = text.substr(0, at);
  const auto colon = login.find(':');
  if (colon == std::string_view::npos || colon == 0) return Error("-api: the login must read user:password");
  out.loginRequired = true;
  out.user = std::string(login.substr(0, colon));
  out.password = std::string(login.substr(colon + 1));
  return out;
}

}  // namespace tarnel::engine

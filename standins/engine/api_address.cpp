/*
 * Turns the two ways of naming the engine's API into one ApiAddress: the text of the -api flag,
 * and the api section of a -C configuration file. loginRequired is set only when a user and a
 * password are given.
 */
#include "base/jsonx.h"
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

Result<ApiAddress> parseConfigApi(std::string_view fileText) {
  auto parsed = jsonx::parse(fileText);
  if (!parsed) return parsed.error().wrap("-C: ");
  const jsonx::Json& config = *parsed;
  const auto api = config.is_object() ? config.find("api") : config.end();
  if (!config.is_object() || api == config.end() || !api->is_object()) return Error("-C: no \"api\" section");
  ApiAddress out;
  const auto addr = api->find("addr");
  if (addr == api->end() || !addr->is_string() || addr->get<std::string>().empty()) {
    return Error("-C: api.addr must be the address to listen on");
  }
  out.hostPort = addr->get<std::string>();
  const auto auth = api->find("auth");
  // A missing or null auth means no login is required.
  if (auth == api->end() || auth->is_null()) return out;
  const auto user = auth->is_object() ? auth->find("username") : auth->end();
  const auto password = auth->is_object() ? auth->find("password") : auth->end();
  // The username must be non-empty text, while the password may be any text, including the empty
  // one.
  if (!auth->is_object() || user == auth->end() || !user->is_string() || user->get<std::string>().empty() ||
      password == auth->end() || !password->is_string()) {
    return Error("-C: api.auth must hold a username and a password");
  }
  out.loginRequired = true;
  out.user = user->get<std::string>();
  out.password = password->get<std::string>();
  return out;
}

}  // namespace tarnel::engine

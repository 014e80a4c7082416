// Takes secrets out of what the support bundle carries: the login token, the engine's
// API login, passwords the client knows, and whatever looks like a credential.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarnel::gui {

// What stands where a secret was.
inline constexpr std::string_view kRemoved = "[removed]";

class redactor {
 public:
  // A secret known by value: removed as it is, in base64, JSON-escaped and
  // percent-encoded. Empty ones are ignored.
  void addSecret(std::string_view secret);
  // A login: user and password each, and "user:password" in base64 as Basic
  // authorization sends it.
  void addLogin(std::string_view user, std::string_view password);

  struct result {
    std::string text;
    int removed = 0;  // how many places were replaced
  };
  // The text with every known secret replaced, and also, unknown secrets alike: the
  // credentials of authorization headers, the user-info of URLs ("scheme://user:pass@"),
  // values of JSON members whose names say token, password, passwd, secret or auth,
  // and such names' values in "name=value" (query strings, log lines).
  result apply(std::string_view text) const;

 private:
  std::vector<std::string> forms_;  // longest first
};

}  // namespace tarnel::gui

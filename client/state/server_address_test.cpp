#include <gtest/gtest.h>

#include "client/state/state.h"
#include "client/state/texts.h"

namespace tarnel::state {
namespace {

// The address saved, or "error: " and the text shown.
std::string outcome(const Result<std::string>& address) {
  return address ? *address : "error: " + address.error().text();
}

// The settings dialog refuses short addresses and the installer's wizard does not; in
// all else the two save the same address for the same text.
TEST(NormalizeServer, TheAddressSavedForWhatWasTyped) {
  const std::string empty = "error: " + std::string(texts::kServerEmpty);
  const std::string malformed = "error: " + std::string(texts::kServerMalformed);
  struct Case {
    std::string typed, settings, wizard;
  } cases[] = {
      {"", empty, empty},
      {" \t\u3000", empty, empty},
      {" \u3000 ", empty, empty},
      {"a.b", malformed, "https://a.b"},
      {"abc.com", malformed, "https://abc.com"},  // 7 bytes
      {"abcd.com", "https://abcd.com", "https://abcd.com"},
      {"http://a.example", "http://a.example", "http://a.example"},
      {"http://127.0.0.1:8080/", "http://127.0.0.1:8080", "http://127.0.0.1:8080"},
      {"https://a.example:8443/base", "https://a.example:8443/base", "https://a.example:8443/base"},
      {"https://api.example.com/base/", "https://api.example.com/base", "https://api.example.com/base"},
      {"api.example.com//", "https://api.example.com", "https://api.example.com"},
      // A scheme in any letter case is that scheme, saved in lower case.
      {"HTTP://a.example", "http://a.example", "http://a.example"},
      {"HttpS://A.example/", "https://A.example", "https://A.example"},
      {"  https://a.example///  ", "https://a.example", "https://a.example"},
      // What an input method leaves around a pasted address: blanks, a full-width one.
      {"\u3000a.example/\u3000", "https://a.example", "https://a.example"},
      {" \t\u3000api.example.com/\u3000\r\n", "https://api.example.com", "https://api.example.com"},
      // Nothing after the scheme: the wizard used to take these and save "http:" or "https:".
      {"http://", malformed, malformed},
      {"HTTP://", malformed, malformed},
      {"https:////", malformed, malformed},
      {"////////", malformed, malformed},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome(normalizeServer(c.typed, ShortAddress::kRefused)), c.settings) << "settings: " << c.typed;
    EXPECT_EQ(outcome(normalizeServer(c.typed, ShortAddress::kAccepted)), c.wizard) << "wizard: " << c.typed;
  }
}

TEST(LoginTravelsInClear, PlainHttpToAnotherMachine) {
  struct Case {
    const char* server;
    bool clear;
  };
  const Case cases[] = {
      {"https://api.tarnel.example", false},
      {"http://api.tarnel.example", true},
      {"HTTP://api.tarnel.example:8080/base", true},
      {"http://192.168.1.2", true},
      {"http://user@127.0.0.1:8000", false},
      {"http://127.0.0.1:8000", false},
      {"http://localhost:8000", false},
      {"http://[::1]:8000/", false},
      {"http://[2001:db8::1]:8000/", true},
  };
  for (const Case& c : cases) EXPECT_EQ(loginTravelsInClear(c.server), c.clear) << c.server;
}

}  // namespace
}  // namespace tarnel::state

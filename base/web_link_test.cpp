/*
 * Runs webLink over a table of addresses. Accepted ones must come back with the scheme in lower
 * case and everything else, the host's case included, unchanged; every other address must be
 * refused.
 */
#include "base/web_link.h"

#include <gtest/gtest.h>

namespace tarnel {
namespace {

TEST(WebLink, OnlyPlainWebAddressesPass) {
  struct Case {
    const char* url;
    const char* opened;  // nullptr: refused
  };
  // Brackets and percent escapes pass, so an IPv6 host and encoded quotes are kept. The refused
  // cases cover other schemes, raw quotes, blanks, escapes, backslashes, a non-ASCII host, a
  // missing host, a port with no host, and leading blanks, which leave no scheme to match.
  const Case cases[] = {
      {"https://web.example.net/", "https://web.example.net/"},
      {"HTTP://Web.Example.net:8080/a?b=c#d", "http://Web.Example.net:8080/a?b=c#d"},
      {"http://[::1]:20001", "http://[::1]:20001"},
      {"http://user@host.example/", "http://user@host.example/"},
      {"https://x.example/%22quoted%22", "https://x.example/%22quoted%22"},
      {"file:///C:/Windows/System32/calc.exe", nullptr},
      {"javascript:alert(1)", nullptr},
      {"https://x.example/\" --flag", nullptr},
      {"https://x.example/a b", nullptr},
      {"https://x.example/'", nullptr},
      {"https://x.example/\x1b[2J", nullptr},
      {"https://x.example/\\..\\", nullptr},
      {"https://x.example/<script>", nullptr},
      {"https://例子.example/", nullptr},  // an IDN goes as its xn-- form
      {"https://", nullptr},
      {"https:///path", nullptr},
      {"https://:80/", nullptr},
      {"  https://x.example/", nullptr},
  };
  for (const Case& c : cases) {
    auto link = webLink(c.url);
    if (c.opened) {
      ASSERT_TRUE(link.ok()) << c.url << ": " << link.error().text();
      EXPECT_EQ(*link, c.opened);
    } else {
      EXPECT_FALSE(link.ok()) << c.url << " -> " << *link;
    }
  }
}

}  // namespace
}  // namespace tarnel

/*
 * Tests the dialog rules with tables of typed input and the resend-code countdown with a fake
 * clock. Cases with several faults show which check wins and which field gets the focus back. The
 * edit cases show that the stored protocol, compared with its exact letter case, decides whether a
 * domain is needed. The countdown runs under a clock whose waits can be refused, the way a closed
 * dialog would end them.
 */
#include <gtest/gtest.h>

#include "base/strings.h"
#include "client/gui/daemon_records.h"
#include "client/gui/dialog_input.h"
#include "client/gui/registration.h"
#include "client/gui/remote_api.h"
#include "client/gui/texts.h"

namespace tarnel::gui {
namespace {

TEST(DialogInput, NewTunnelChecksInTheirOrder) {
  std::vector<nodeInfo> offered = {{11, "上海一号", "", "sh1.example.net", "online"}};
  struct Case {
    const char* name;
    int proto, node;
    std::string target, domain;
    std::string refusal;  // empty: accepted
    // A refusal case leaves want value-initialized; it is read only for accepted cases.
    tunnelRequest want{};
  } cases[] = {
      {"tcp without domain", 0, 0, " 127.0.0.1:3389 ", "", "", {11, "tcp", "127.0.0.1:3389", ""}},
      {"udp with domain", 1, 0, "127.0.0.1:53", "\u3000dns.example.com\u00a0", "", {11, "udp", "127.0.0.1:53", "dns.example.com"}},
      {"target without port", 0, 0, "nas", "", "", {11, "tcp", "nas", ""}},
      {"https", 3, 0, "127.0.0.1:443", "app.example.com", "", {11, "https", "127.0.0.1:443", "app.example.com"}},
      {"blank target", 0, 0, " \u3000", "", texts::kNeedTarget},
      {"blank target before domain", 2, -1, "", "", texts::kNeedTarget},
      {"http domain of spaces", 2, 0, "127.0.0.1:80", "   ", texts::kNeedDomain},
      {"domain before node", 3, 5, "127.0.0.1:80", "", texts::kNeedDomain},
      {"no node", 0, -1, "127.0.0.1:80", "", texts::kNeedNode},
      {"node past the list", 0, 1, "127.0.0.1:80", "", texts::kNeedNode},
  };
  // "blank target before domain" (http, node -1, empty target) and "domain before node" (https,
  // node 5 past a one-node list) show that the target is checked before the domain, and the domain
  // before the node.
  for (const Case& c : cases) {
    auto r = checkNewTunnel(c.proto, c.node, offered, c.target, c.domain);
    if (!c.refusal.empty()) {
      ASSERT_FALSE(r.ok()) << c.name;
      EXPECT_EQ(r.error().text(), c.refusal) << c.name;
      // The focus goes back to the field the refusal names.
      tunnelField field = c.refusal == texts::kNeedNode     ? tunnelField::Node
                          : c.refusal == texts::kNeedDomain ? tunnelField::Domain
                                                            : tunnelField::Target;
      EXPECT_EQ(fieldOfRefusal(r.error()), field) << c.name;
      continue;
    }
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.error().text();
    EXPECT_EQ(r->NodeID, c.want.NodeID) << c.name;
    EXPECT_EQ(r->Proto, c.want.Proto) << c.name;
    EXPECT_EQ(r->Target, c.want.Target) << c.name;
    EXPECT_EQ(r->Domain, c.want.Domain) << c.name;
  }
}

TEST(DialogInput, EditChecksTheStoredProtocol) {
  tunnelState web{5, "site", "http", 20002, "127.0.0.1:80", "", "site.example.com", "", "", "", ""};
  tunnelState udp{6, "dns", "udp", 20003, "127.0.0.1:53", "", "dns.example.com", "", "", "", ""};
  EXPECT_EQ(checkTunnelEdit(web, " ", "x.example.com").error().text(), texts::kNeedTarget);
  EXPECT_EQ(checkTunnelEdit(web, "127.0.0.1:81", " ").error().text(), texts::kWebNeedsDomain);
  EXPECT_EQ(fieldOfRefusal(checkTunnelEdit(web, "127.0.0.1:81", " ").error()), tunnelField::Domain);
  auto cleared = checkTunnelEdit(udp, " 127.0.0.1:5353 ", "");
  ASSERT_TRUE(cleared.ok());
  EXPECT_EQ(cleared->Target, "127.0.0.1:5353");
  EXPECT_EQ(cleared->Domain, "");  // sent, and removes the domain
  tunnelState upper = web;
  upper.Proto = "HTTP";  // not a stored protocol value: not a web tunnel here
  EXPECT_TRUE(checkTunnelEdit(upper, "127.0.0.1:81", "").ok());

  EXPECT_EQ(editTitle(udp), texts::kEditTitle + std::string("dns"));
  // The caption shows udp as UDP.
  EXPECT_EQ(editCaption(udp), strprintf(texts::kEditCaption, "UDP", 20003));
  EXPECT_EQ(deleteQuestion(udp), strprintf(texts::kDeleteQuestion, "dns", 20003));
}

TEST(DialogInput, ProtocolsAndOfferedNodes) {
  const char* want[] = {"tcp", "udp", "http", "https", "", ""};
  int index[] = {0, 1, 2, 3, -1, 4};
  // Indices -1 and 4 fall outside the list and give empty values.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(protoValue(index[i]), want[i]) << index[i];

  std::vector<nodeInfo> nodes = {{1, "a", "", "h1", "online"}, {2, "b", "", "h2", "OnLine"}, {3, "c", "", "h3", ""},
                                 {4, "d", "", "h4", "offline"}, {5, "e", "", "h5", "online "}};
  auto offered = offeredNodes(nodes);
  ASSERT_EQ(offered.size(), 3u);
  EXPECT_EQ(offered[1].ID, 2);
  EXPECT_EQ(offered[2].ID, 3);
  // The node format puts the host in full-width parentheses after the name.
  EXPECT_EQ(nodeText(nodes[0]), "a（h1）");
  EXPECT_TRUE(offeredNodes({nodes[3]}).empty());
}

TEST(DialogInput, RegistrationFields) {
  EXPECT_EQ(codeAddress("  new@example.com\u3000"), "new@example.com");
  // An account without '@', such as a phone number, gets no code address.
  EXPECT_EQ(codeAddress(" 13800000000 "), std::nullopt);
  EXPECT_EQ(registrationInput("  ", "password", ""), std::nullopt);
  EXPECT_EQ(registrationInput("a@b.c", "", "1"), std::nullopt);
  auto input = registrationInput(" a@b.c ", " pw ", " 123456 ");
  ASSERT_TRUE(input);
  EXPECT_EQ(input->Account, "a@b.c");
  EXPECT_EQ(input->Password, " pw ");  // as typed
  EXPECT_EQ(input->Code, "123456");
}

// A clock that only moves when the countdown waits.
struct FakeClock {
  std::chrono::milliseconds now{0};
  // now moves only through wait; waitsAllowed counts down, and once it is spent wait returns
  // false, which ends the countdown.
  int waitsAllowed = 1000;
  bool wait(std::chrono::milliseconds d) {
    if (waitsAllowed-- <= 0) return false;
    now += d;
    return true;
  }
};

TEST(ResendCountdown, KeepsTheButtonDisabledForAMinute) {
  FakeClock clock;
  std::vector<std::pair<long long, sendButtonState>> shown;
  runResendCountdown([&](auto d) { return clock.wait(d); },
                     [&](const sendButtonState& s) { shown.push_back({clock.now.count(), s}); });
  // 61 states: one after each of 60 one-second waits, then the re-enabled state, shown with no
  // further wait.
  ASSERT_EQ(shown.size(), 61u);
  // Nothing in the first second: the button keeps its label, disabled by the sender.
  EXPECT_EQ(shown[0].first, 1000);
  EXPECT_EQ(shown[0].second.Text, strprintf(texts::kResendIn, 60));
  EXPECT_EQ(shown[59].first, 60000);
  EXPECT_EQ(shown[59].second.Text, strprintf(texts::kResendIn, 1));
  for (int i = 0; i < 60; ++i) EXPECT_FALSE(shown[std::size_t(i)].second.Enabled) << i;
  // The text for 1 is replaced at once.
  EXPECT_EQ(shown[60].first, 60000);
  EXPECT_TRUE(shown[60].second.Enabled);
  EXPECT_EQ(shown[60].second.Text, texts::kSendCode);

  // The dialog closed after three seconds: the count ends without enabling anything.
  FakeClock closing;
  // Three waits succeed and the fourth fails: states for 60, 59 and 58 are shown, and the
  // countdown stops before the enabled state.
  closing.waitsAllowed = 3;
  shown.clear();
  runResendCountdown([&](auto d) { return closing.wait(d); },
                     [&](const sendButtonState& s) { shown.push_back({closing.now.count(), s}); });
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown.back().second.Text, strprintf(texts::kResendIn, 58));
}

}  // namespace
}  // namespace tarnel::gui

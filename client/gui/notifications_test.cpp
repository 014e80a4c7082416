#include "client/gui/notifications.h"

#include <gtest/gtest.h>

#include <optional>

#include "client/gui/texts.h"

namespace tarnel::gui {
namespace {

constexpr std::int64_t GiB = std::int64_t(1) << 30;

// A logged-in record with tunnels 1, 2, ... in these states: 'r' running, 'f' failed.
snapshot record(const std::string& states, std::int64_t quotaPercent = 0) {
  snapshot s;
  s.LoggedIn = true;
  for (std::size_t i = 0; i < states.size(); ++i) {
    tunnelState t;
    t.ID = std::int64_t(i + 1);
    t.Name = "t" + std::to_string(i + 1);
    t.Status = states[i] == 'r' ? "running" : "failed";
    s.Tunnels.push_back(t);
  }
  s.QuotaKnown = true;
  s.QuotaLimitBytes = 100 * GiB;
  s.QuotaUsed = quotaPercent * GiB;
  return s;
}

snapshot loggedOut(const std::string& states) {
  snapshot s = record(states);
  s.LoggedIn = false;
  return s;
}

snapshot quotaUnknown(bool blocked) {
  snapshot s = record("r");
  s.QuotaKnown = false;
  s.QuotaBlocked = blocked;
  return s;
}

struct Step {
  std::optional<snapshot> in;  // nullopt: the daemon did not answer
  std::vector<std::string> titles = {};
  bool quiet = false;
  bool expectLogout = false;  // the client switched the service address before this poll
};

const std::string kFailed = texts::kNotifyFailedTitle, kRecovered = texts::kNotifyRecoveredTitle,
                  kHigh = texts::kNotifyQuotaHighTitle, kOut = texts::kNotifyQuotaOutTitle,
                  kLoggedOut = texts::kNotifyLoggedOutTitle;

TEST(Notifications, DecidedFromOneRecordToTheNext) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"what start-up finds is no news", {{record("ff", 95)}, {record("ff", 95)}}},
      {"a failure is told once", {{record("rr")}, {record("fr"), {kFailed}}, {record("fr")}}},
      {"failures of one poll share a balloon", {{record("rrrrr")}, {record("ffffr"), {kFailed}}}},
      {"a told failure's recovery is told",
       {{record("r")}, {record("f"), {kFailed}}, {record("r"), {kRecovered}}}},
      {"a failure and a recovery in one poll",
       {{record("rr")}, {record("fr"), {kFailed}}, {record("rf"), {kFailed, kRecovered}}}},
      {"no recovery of a failure found at start", {{record("f")}, {record("r")}}},
      {"no recovery of a failure the window showed", {{record("r")}, {record("f"), {}, true}, {record("r")}}},
      {"nothing while the window is in front, nor after",
       {{record("r")}, {record("f"), {}, true}, {record("f")}}},
      {"a new tunnel that fails never ran", {{record("r")}, {record("rf")}}},
      {"a daemon that went away is no failure",
       {{record("rr")}, {std::nullopt}, {record("ff")}, {record("ff")}}},
      {"after its return, changes count again",
       {{record("r")}, {std::nullopt}, {record("r")}, {record("f"), {kFailed}}}},
      {"a failed tunnel that was deleted",
       {{record("rr")}, {record("rf"), {kFailed}}, {record("r")}, {record("rr")}}},
      {"quota: 90 % once per crossing, then used up",
       {{record("r", 50)},
        {record("r", 91), {kHigh}},
        {record("r", 95)},
        {record("r", 100), {kOut}},
        {record("r", 100)},
        {record("r", 10)},  // a new period
        {record("r", 92), {kHigh}}}},
      {"quota: straight to used up", {{record("r", 50)}, {record("r", 120), {kOut}}}},
      {"quota: the engine's block counts",
       {{record("r", 50)}, {quotaUnknown(true), {kOut}}, {quotaUnknown(true)}}},
      {"quota: a cycle without the engine changes nothing",
       {{record("r", 95)}, {quotaUnknown(false)}, {record("r", 95)}}},
      {"logged out by the service",
       {{record("r")}, {loggedOut("f"), {kLoggedOut}}, {loggedOut("f")}, {record("r")}}},
      {"logged out by this client", {{record("r")}, {loggedOut(""), {}, false, true}, {record("r")}}},
      {"a failure told before a logout is not recovered after it",
       {{record("r")}, {record("f"), {kFailed}}, {loggedOut("f"), {kLoggedOut}}, {record("r")}}},
  };
  for (const Case& c : cases) {
    notifier n;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      if (step.expectLogout) n.expectLogout();
      std::vector<std::string> titles;
      for (const balloon& b : n.next(step.in ? &*step.in : nullptr, step.quiet)) titles.push_back(b.title);
      EXPECT_EQ(titles, step.titles) << c.name << ", step " << i;
    }
  }
}

TEST(Notifications, TextsNameTheTunnelsAndTheQuota) {
  auto failing = [](const std::string& name, const std::string& error) {
    snapshot s = record("r");
    s.Tunnels[0].Name = name;
    notifier n;
    n.next(&s, false);
    s.Tunnels[0].Status = "failed";
    s.Tunnels[0].Error = error;
    return n.next(&s, false).at(0);
  };
  EXPECT_EQ(
      failing("web", "端口 30001 已被占用"),
      (balloon{texts::kNotifyFailedTitle, "隧道「web」运行失败：端口 30001 已被占用", balloon::icon::error}));
  EXPECT_EQ(failing("web", "").text, "隧道「web」运行失败");
  // Names come from the service: no controls, no reordering of what follows.
  EXPECT_EQ(failing("a\u202Eb\n", "").text, "隧道「a\\u202eb\\x0a」运行失败");

  auto grouped = [](const std::string& before, const std::string& after) {
    notifier n;
    snapshot s = record(before);
    n.next(&s, false);
    s = record(after);
    return n.next(&s, false).at(0).text;
  };
  EXPECT_EQ(grouped("rr", "ff"), "「t1」、「t2」共 2 条隧道运行失败");
  EXPECT_EQ(grouped("rrrrr", "frfff"), "「t1」、「t3」、「t4」等 4 条隧道运行失败");

  notifier n;
  snapshot s = record("r", 50);
  n.next(&s, false);
  s.QuotaUsed = 99 * GiB + GiB / 2;  // not rounded up to a share it has not reached
  EXPECT_EQ(n.next(&s, false),
            (std::vector<balloon>{{texts::kNotifyQuotaHighTitle, "本期流量已用 99%（99.5 GB / 100 GB）。",
                                   balloon::icon::warning}}));
  s.QuotaUsed = 100 * GiB;
  EXPECT_EQ(n.next(&s, false).at(0).text, "本期流量已用完（100 GB / 100 GB），隧道无法再转发流量。");
}

}  // namespace
}  // namespace tarnel::gui

#include <gtest/gtest.h>

#include <thread>

#include "client/ui/ui.h"
#include "platform/http.h"
#include "platform/http_server.h"

namespace tarnel::ui {
namespace {

// The transport under the routes: a real listener, requests from the platform client.
TEST(LocalServer, ServesUntilStoppedAndReportsListenFailures) {
  // Take a free port by listening on it first, then hand the same address to Run.
  auto blocker = platform::HttpServer::start([](const platform::ServerRequest&) { return platform::ServerResponse{}; },
                                             "127.0.0.1:0");
  ASSERT_TRUE(blocker.ok());
  Hooks hooks;
  hooks.snapshot = [] { return agent::Snapshot{}; };
  Server busy((*blocker)->address(), hooks);
  Status failed = busy.Run({});  // returns at once: the address is taken
  ASSERT_FALSE(failed.ok());
  EXPECT_NE(failed.error().text().find("listen"), std::string::npos) << failed.error().text();

  std::string addr = (*blocker)->address();
  (*blocker)->stop();
  blocker->reset();

  std::stop_source stop;
  Server server(addr, hooks);
  Status result;
  std::thread runner([&] { result = server.Run(stop.get_token()); });

  auto client = platform::newHttpClient({std::chrono::seconds(5), 1 << 20});
  Result<platform::HttpResponse> answer = Error("not yet");
  for (int attempt = 0; attempt < 200 && !(answer = client->send({"GET", "http://" + addr + "/api/status", {}, ""})); ++attempt) {
    std::this_thread::yield();
  }
  ASSERT_TRUE(answer.ok()) << answer.error().text();
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->header("Content-Type"), "application/json; charset=utf-8");

  auto refused = client->send({"GET", "http://" + addr + "/api/status", {{"Host", "attacker.example"}}, ""});
  ASSERT_TRUE(refused.ok());
  EXPECT_EQ(refused->status, 403);

  stop.request_stop();
  runner.join();
  EXPECT_TRUE(result.ok());
  EXPECT_FALSE(client->send({"GET", "http://" + addr + "/api/status", {}, ""}).ok());
}

}  // namespace
}  // namespace tarnel::ui

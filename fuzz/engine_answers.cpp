// The engine API client on whatever the engine answers: each part of the input is
// one answer ("STATUS\nBODY"), given in turn to Health, Quota, QuotaExists, Services and
// EnsureChain (which asks a second time when its create is refused).
#include "base/base64.h"
#include "client/gostx/gostx.h"
#include "fuzz/fuzz_support.h"

namespace tarnel::fuzz {
namespace {

constexpr const char* kBase = "http://127.0.0.1:18081";
constexpr const char* kLogin = "engine-user:engine-pass";

bool accepted(const Answer& answer) { return !answer.transportFailure() && answer.status < 400; }

// Whatever the answer, a request that failed in transport or got 400 and above never
// counts as success, and every failure says why.
void checkOutcome(const Status& outcome, bool answerAccepted, const std::string& what) {
  if (outcome) FUZZ_CHECK(answerAccepted, what);
  if (!outcome) FUZZ_CHECK(!outcome.error().text().empty(), what);
}

void checkOutcome(const Status& outcome, const Answer& answer, const char* call) {
  checkOutcome(outcome, accepted(answer), std::string(call) + " on HTTP " + std::to_string(answer.status));
}

}  // namespace
}  // namespace tarnel::fuzz

using namespace tarnel;
using namespace tarnel::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto http = std::make_shared<ScriptedHttp>(answersOf(textOf(data, size), 6));
  auto credential = std::make_shared<gostx::ApiCredential>();
  credential->set(kLogin);
  gostx::Client client(kBase, credential, http);

  checkOutcome(client.Health({}), http->answerTo(0), "Health");
  checkOutcome(statusOf(client.Quota({}, "q-main")), http->answerTo(1), "Quota");
  checkOutcome(statusOf(client.QuotaExists({}, "q-main")), http->answerTo(2), "QuotaExists");
  checkOutcome(statusOf(client.Services({})), http->answerTo(3), "Services");
  const Status chain = client.EnsureChain({}, "chain-relay-1", "relay.example:7000", true);
  // A refused create is accepted only when the engine shows the chain it holds.
  checkOutcome(chain, accepted(http->answerTo(4)) || accepted(http->answerTo(5)), "EnsureChain");

  const char* paths[] = {"/config/services", "/config/quotas/q-main", "/config/quotas", "/config/services",
                         "/config/chains", "/config/chains/chain-relay-1"};
  FUZZ_CHECK(http->requests.size() == 5 || http->requests.size() == 6, std::to_string(http->requests.size()));
  for (std::size_t i = 0; i < http->requests.size(); ++i) {
    const platform::HttpRequest& request = http->requests[i];
    FUZZ_CHECK(request.url == std::string(kBase) + paths[i], request.url);
    FUZZ_CHECK(headerOf(request, "Authorization") == "Basic " + base64Encode(kLogin), request.url);
  }
  return 0;
}

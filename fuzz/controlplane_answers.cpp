// The daemon's control-plane client on whatever the control plane answers: each part
// of the input is one answer ("STATUS\nBODY"), given in turn to Config, CheckTunnel,
// ReportTunnelStatus and Login.
#include "client/cp/cp.h"
#include "fuzz/fuzz_support.h"

namespace tarnel::fuzz {
namespace {

constexpr const char* kToken = "token-before";

// A failed answer (400 and above) always becomes the control plane's error record,
// whatever its body; a transport failure never does; success needs a status below 400.
void checkOutcome(const Status& outcome, const Answer& answer, const char* call) {
  const std::string what = std::string(call) + " on HTTP " + std::to_string(answer.status) + ": " + answer.body;
  if (outcome) {
    FUZZ_CHECK(!answer.transportFailure() && answer.status < 400, what);
    return;
  }
  const Error& error = outcome.error();
  FUZZ_CHECK(!error.text().empty(), what);
  const cp::Error* failure = error.find<cp::Error>();
  if (answer.transportFailure() || answer.status < 400) {
    FUZZ_CHECK(failure == nullptr, what + " => " + error.text());
    return;
  }
  FUZZ_CHECK(failure != nullptr, what + " => " + error.text());
  FUZZ_CHECK(failure->Status == answer.status, what);
  FUZZ_CHECK(error.text() == failure->text(), what + " => " + error.text());
  FUZZ_CHECK(error.text().starts_with("控制面错误 status=" + std::to_string(answer.status) + " code="), error.text());
}

}  // namespace
}  // namespace tarnel::fuzz

using namespace tarnel;
using namespace tarnel::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto http = std::make_shared<ScriptedHttp>(answersOf(textOf(data, size), 4));
  auto client = cp::Client::New("https://cp.example", "0123456789abcdef01234567", "windows/amd64", http);
  client->SetToken(kToken);

  std::string sent;
  checkOutcome(statusOf(client->Config({}, &sent)), http->answerTo(0), "Config");
  FUZZ_CHECK(sent == kToken, sent);
  checkOutcome(statusOf(client->CheckTunnel({}, 42)), http->answerTo(1), "CheckTunnel");
  checkOutcome(client->ReportTunnelStatus({}, {{42, "failed", "端口未监听"}}), http->answerTo(2),
               "ReportTunnelStatus");
  auto login = client->Login({}, "13800000000", "secret");
  checkOutcome(statusOf(login), http->answerTo(3), "Login");
  // Only a successful login replaces the token, and never with an empty one.
  FUZZ_CHECK(client->Token() == (login ? *login : std::string(kToken)), client->Token());
  FUZZ_CHECK(!client->Token().empty(), "empty token");

  FUZZ_CHECK(http->requests.size() == 4, std::to_string(http->requests.size()));
  for (const platform::HttpRequest& request : http->requests) {
    FUZZ_CHECK(request.url.starts_with("https://cp.example/api/v1/"), request.url);
    FUZZ_CHECK(headerOf(request, "X-Device-Fingerprint") == client->Fingerprint, request.url);
  }
  return 0;
}

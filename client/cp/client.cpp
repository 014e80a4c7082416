// The request routine both programs' calls go through, and the call both make.
#include "base/strings.h"
#include "client/cp/calls.h"
#include "client/cp/cp.h"
#include "client/cp/records.h"
#include "client/cp/texts.h"

namespace tarnel::cp {

namespace {
constexpr std::size_t kMaxAnswer = 1 << 20;
}  // namespace

std::string Error::text() const {
  // The service's words reach the status and the log: a line's worth, made harmless.
  return strprintf(texts::kRefused, Status, boundedText(Code, kMaxOutsideText).c_str(),
                   boundedText(Message, kMaxOutsideText).c_str());
}

std::unique_ptr<Client> Client::New(std::string baseURL, std::string fingerprint, std::string platform,
                                    std::shared_ptr<platform::HttpClient> hc) {
  if (!hc) hc = platform::newHttpClient({std::chrono::seconds(15), kMaxAnswer});
  return std::unique_ptr<Client>(new Client(Speaker::kDaemon, std::move(baseURL), std::move(fingerprint),
                                            std::move(platform), std::nullopt, nullptr, std::move(hc)));
}

std::unique_ptr<Client> Client::NewDesktop(std::string baseURL, std::optional<std::string> token,
                                           RefusalText refusal, std::shared_ptr<platform::HttpClient> hc) {
  return std::unique_ptr<Client>(
      new Client(Speaker::kDesktop, std::move(baseURL), "", "", std::move(token), refusal, std::move(hc)));
}

Client::Client(Speaker speaker, std::string baseURL, std::string fingerprint, std::string platform,
               std::optional<std::string> token, RefusalText refusal,
               std::shared_ptr<platform::HttpClient> hc)
    : BaseURL(trimRight(baseURL, '/')),
      Fingerprint(std::move(fingerprint)),
      Platform(std::move(platform)),
      speaker_(speaker),
      refusal_(refusal),
      hc_(std::move(hc)),
      token_(std::move(token)) {}

void Client::SetToken(std::string token) {
  std::unique_lock lock(mu_);
  token_ = token.empty() ? std::nullopt : std::optional(std::move(token));
}

std::string Client::Token() const {
  std::shared_lock lock(mu_);
  return token_.value_or("");
}

Status Client::doRequest(std::stop_token stop, const char* method, const std::string& path,
                         const std::optional<std::string>& body, const AnswerDecoder& decodeAnswer,
                         std::string* sentToken) {
  platform::HttpRequest request;
  request.method = method;
  request.url = BaseURL + path;
  if (body) {
    request.body = *body;
    request.headers.emplace_back("Content-Type", "application/json");
  }
  std::optional<std::string> token;
  {
    std::shared_lock lock(mu_);
    token = token_;
  }
  if (token) request.headers.emplace_back("Authorization", "Bearer " + *token);
  if (sentToken) *sentToken = token.value_or("");
  if (speaker_ == Speaker::kDaemon) {
    request.headers.emplace_back("X-Device-Fingerprint", Fingerprint);
    request.headers.emplace_back("X-Device-Platform", Platform);
  }

  auto answer = hc_->send(request, stop);
  if (!answer) return answer.error();
  std::string& text = answer->body;
  if (text.size() > kMaxAnswer) text.resize(kMaxAnswer);

  // Each program reads an answer its own way (see New and NewDesktop).
  if (speaker_ == Speaker::kDesktop) {
    if (answer->status < 200 || answer->status > 299) return tarnel::Error(refusal_(answer->status, text));
    return decodeAnswer ? decodeAnswer(text) : Status();
  }
  if (answer->status >= 400) {
    // Whatever members decode are kept; an undecodable body leaves them empty.
    cp::Error failure;
    failure.Status = answer->status;
    (void)jsonx::decode(text, failure);
    return tarnel::Error::withDetail(failure.text(), failure);
  }
  if (decodeAnswer) {
    if (Status decoded = decodeAnswer(text); !decoded) return decoded.error().wrap(texts::kAnswerUnreadable);
  }
  return {};
}

Result<TunnelCheck> Client::CheckTunnel(std::stop_token stop, std::int64_t id) {
  TunnelCheck check;
  if (Status s = doRequest(stop, "POST", tunnelPath(id) + "/check", std::nullopt, decodeInto(check)); !s) {
    return s.error();
  }
  return check;
}

}  // namespace tarnel::cp

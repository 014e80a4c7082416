#include "base/strings.h"
#include "client/cp/cp.h"
#include "client/cp/records.h"
#include "client/cp/texts.h"

namespace tarnel::cp {

namespace {

constexpr std::size_t kMaxAnswer = 1 << 20;

// A success answer must carry its record: a bare null is no record at all (read as
// an empty one it would be an account without tunnels, or a port reported closed).
template <class T>
std::function<Status(const std::string&)> decodeInto(T& target) {
  return [&target](const std::string& body) -> Status {
    auto parsed = jsonx::parse(body);
    if (!parsed) return parsed.error();
    if (parsed->is_null()) return tarnel::Error(texts::kNullAnswer);
    return jsonx::decodeValue(*parsed, target);
  };
}

struct LoginAnswer {
  std::string token;
};
template <class V>
void jsonFields(V& v, LoginAnswer& r) {
  v("token", r.token);
}

jsonx::OrderedJson itemsBody(const jsonx::OrderedJson& items) {
  jsonx::OrderedJson body = jsonx::OrderedJson::object();
  body["items"] = items;
  return body;
}

}  // namespace

std::string Error::text() const {
  // The service's words reach the status and the log: a line's worth, made harmless.
  return strprintf(texts::kRefused, Status, boundedText(Code, kMaxOutsideText).c_str(),
                   boundedText(Message, kMaxOutsideText).c_str());
}

std::unique_ptr<Client> Client::New(std::string baseURL, std::string fingerprint, std::string platform,
                                    std::shared_ptr<platform::HttpClient> hc) {
  if (!hc) hc = platform::newHttpClient({std::chrono::seconds(15), kMaxAnswer});
  return std::make_unique<Client>(std::move(baseURL), std::move(fingerprint), std::move(platform), std::move(hc));
}

Client::Client(std::string baseURL, std::string fingerprint, std::string platform,
               std::shared_ptr<platform::HttpClient> hc)
    : BaseURL(std::move(baseURL)), Fingerprint(std::move(fingerprint)), Platform(std::move(platform)), hc_(std::move(hc)) {}

void Client::SetToken(std::string token) {
  std::unique_lock lock(mu_);
  token_ = std::move(token);
}

std::string Client::Token() const {
  std::shared_lock lock(mu_);
  return token_;
}

Status Client::doRequest(std::stop_token stop, const char* method, const std::string& path,
                         const jsonx::OrderedJson* body,
                         const std::function<Status(const std::string&)>& decodeAnswer,
                         std::string* sentToken) {
  platform::HttpRequest request;
  request.method = method;
  request.url = BaseURL + path;
  if (body) {
    request.body = jsonx::dump(*body);
    request.headers.emplace_back("Content-Type", "application/json");
  }
  std::string token = Token();
  if (!token.empty()) request.headers.emplace_back("Authorization", "Bearer " + token);
  if (sentToken) *sentToken = token;
  request.headers.emplace_back("X-Device-Fingerprint", Fingerprint);
  request.headers.emplace_back("X-Device-Platform", Platform);

  auto answer = hc_->send(request, stop);
  if (!answer) return answer.error();
  std::string& text = answer->body;
  if (text.size() > kMaxAnswer) text.resize(kMaxAnswer);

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

Result<std::string> Client::Login(std::stop_token stop, const std::string& account, const std::string& password) {
  jsonx::OrderedJson body = jsonx::OrderedJson::object();  // keys in sorted order
  body["account"] = account;
  body["password"] = password;
  LoginAnswer answer;
  if (Status s = doRequest(stop, "POST", "/api/v1/auth/login", &body, decodeInto(answer)); !s) return s.error();
  if (answer.token.empty()) return tarnel::Error(texts::kLoginWithoutToken);
  SetToken(answer.token);
  return answer.token;
}

Result<Config> Client::Config(std::stop_token stop, std::string* sentToken) {
  cp::Config config;
  if (Status s = doRequest(stop, "GET", "/api/v1/client/config", nullptr, decodeInto(config), sentToken);
      !s) {
    return s.error();
  }
  return config;
}

Status Client::Report(std::stop_token stop, const std::vector<ReportItem>& items) {
  jsonx::OrderedJson body = itemsBody(jsonx::encode(items));
  return doRequest(stop, "POST", "/api/v1/client/report", &body, nullptr);
}

Status Client::ReportTunnelStatus(std::stop_token stop, const std::vector<TunnelStatusItem>& items) {
  if (items.empty()) return {};
  jsonx::OrderedJson body = itemsBody(jsonx::encode(items));
  // The answer must be a JSON object (or null); its content is not used.
  auto expectObject = [](const std::string& text) -> Status {
    auto parsed = jsonx::parse(text);
    if (!parsed) return parsed.error();
    if (!parsed->is_object() && !parsed->is_null()) return tarnel::Error(texts::kAnswerNotObject);
    return {};
  };
  return doRequest(stop, "POST", "/api/v1/client/tunnel-status", &body, expectObject);
}

Result<TunnelCheck> Client::CheckTunnel(std::stop_token stop, std::int64_t id) {
  TunnelCheck check;
  std::string path = "/api/v1/tunnels/" + std::to_string(id) + "/check";
  if (Status s = doRequest(stop, "POST", path, nullptr, decodeInto(check)); !s) return s.error();
  return check;
}

}  // namespace tarnel::cp

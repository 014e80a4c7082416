// The client of the control plane, for the daemon and the desktop client alike: every
// request built the same way (base URL, bearer token, JSON body), answers decoded into
// the records below. The two programs differ in what their requests tell the service
// and in how they read a failed answer, since the daemon's errors go to its log and
// status page and the desktop client's to its user (New and NewDesktop).
#pragma once

#include <cstdint>
#include <memory>
#include <functional>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "base/jsonx.h"
#include "base/result.h"
#include "base/time.h"
#include "platform/http.h"

namespace tarnel::cp {

// A request that reached the control plane and got status 400 or above. It travels
// as the detail of the returned tarnel::Error: `err.find<cp::Error>()`.
struct Error {
  int Status = 0;
  std::string Code;     // the answer's "error" when it is a string
  std::string Message;  // the answer's "message" when it is a string

  // texts::kRefused with the three members.
  std::string text() const;
};

struct Quota {
  std::string Name;  // engine quota name; empty: no quota
  std::string Limit;
  std::string Direction;
  Time ExpiresAt;  // zero: no end
};

struct Traffic {
  std::int64_t In = 0;
  std::int64_t Out = 0;
};

struct Tunnel {
  std::int64_t ID = 0;
  std::string Name;
  std::string Proto;  // "tcp", "udp", "http" or "https"
  int PublicPort = 0;
  std::string LocalAddr;
  std::string RelayAddr;
  std::string Chain;  // empty: derived from RelayAddr
  std::string QuotaName;
  std::string Domain;
  std::string PublicAddr;
  std::string AccessURL;
};

struct Config {
  std::string Plan;
  Time ExpiresAt;
  std::int64_t BandwidthMbps = 0;
  cp::Quota Quota;
  cp::Traffic Traffic;
  std::vector<Tunnel> Tunnels;
};

struct ReportItem {
  std::int64_t TunnelID = 0;
  std::int64_t In = 0;
  std::int64_t Out = 0;
};

struct TunnelStatusItem {
  std::int64_t TunnelID = 0;
  std::string Status;  // "running", "failed", ...
  std::string Error;   // left out of the JSON when empty
};

// One relay node, as the desktop client offers it for a new tunnel.
struct Node {
  std::int64_t ID = 0;
  std::string Name, Region, Host, Status;
};

// What creating a tunnel gives.
struct CreatedTunnel {
  std::string AccessAddress;  // the domain URL when there is one, else the tunnel's access URL
  std::string Warning;
};

struct TunnelCheck {
  bool PortOpen = false;
  std::string PortError;
  std::int64_t LatencyMs = 0;
  std::string AccessURL;
  std::string Advice;
  std::string ClientStatus;
  std::string ClientError;
};

// The desktop client's words for a refused request: the text its user sees, from the
// answer's status and body.
using RefusalText = std::string (*)(int status, const std::string& body);

// One per daemon, used at once by the sync loop and the local server's login; the
// desktop client makes one per call. The token is the only mutable member and is
// guarded by `mu_`, which is never held during network traffic.
class Client {
 public:
  // The daemon's: every request names the device (X-Device-Fingerprint and
  // X-Device-Platform, also when empty) and carries the token when one is held. A
  // status below 400 succeeds; a refusal is an Error with a cp::Error detail; a success
  // answer that does not decode, or a bare null where a record is due, fails after
  // texts::kAnswerUnreadable. `hc` may be null: a client with a 15-second limit and a
  // 1 MiB body cap is made.
  static std::unique_ptr<Client> New(std::string baseURL, std::string fingerprint, std::string platform,
                                     std::shared_ptr<platform::HttpClient> hc = nullptr);
  // The desktop client's, with the daemon's borrowed login: no device headers, and
  // "Bearer " + `token` on every request, also when the token is empty, so the service
  // refuses a missing login in its own words (std::nullopt, for registration: no
  // Authorization header). Only a 2xx status succeeds; any other fails with
  // `refusal`'s text; a success answer that does not decode fails with the decoder's
  // own text.
  static std::unique_ptr<Client> NewDesktop(std::string baseURL, std::optional<std::string> token,
                                            RefusalText refusal, std::shared_ptr<platform::HttpClient> hc);

  const std::string BaseURL;  // without trailing "/"
  const std::string Fingerprint;
  const std::string Platform;

  // An empty token is none: the requests go without Authorization.
  void SetToken(std::string token);
  std::string Token() const;

  // POST /api/v1/auth/login; stores and returns the token.
  Result<std::string> Login(std::stop_token stop, const std::string& account, const std::string& password);
  // GET /api/v1/client/config. `sentToken` (when given) receives the token the
  // request carried, so a caller can tell whether a 401 concerns a newer login.
  Result<cp::Config> Config(std::stop_token stop, std::string* sentToken = nullptr);
  // POST /api/v1/client/report; the answer body is not read.
  Status Report(std::stop_token stop, const std::vector<ReportItem>& items);
  // POST /api/v1/client/tunnel-status; an empty list sends nothing.
  Status ReportTunnelStatus(std::stop_token stop, const std::vector<TunnelStatusItem>& items);
  // POST /api/v1/tunnels/{id}/check
  Result<TunnelCheck> CheckTunnel(std::stop_token stop, std::int64_t id);

  // The desktop client's calls. GET /api/v1/nodes
  Result<std::vector<Node>> Nodes(std::stop_token stop);
  // POST /api/v1/tunnels; an empty domain is left out of the request.
  Result<CreatedTunnel> CreateTunnel(std::stop_token stop, std::int64_t nodeId, const std::string& proto,
                                     const std::string& localAddr, const std::string& domain);
  // PUT /api/v1/tunnels/{id}. The domain is always sent: an empty one removes the
  // tunnel's domain. Gives the tunnel's access URL.
  Result<std::string> UpdateTunnel(std::stop_token stop, std::int64_t id, const std::string& localAddr,
                                   const std::string& domain);
  // DELETE /api/v1/tunnels/{id}; the answer body is not read.
  Status DeleteTunnel(std::stop_token stop, std::int64_t id);
  // POST /api/v1/auth/send-code: a registration code to `email`.
  Status SendCode(std::stop_token stop, const std::string& email);
  // POST /api/v1/auth/register. Gives the answer's token, empty when it carries none;
  // it is not stored.
  Result<std::string> Register(std::stop_token stop, const std::string& account, const std::string& password,
                               const std::string& code);

 private:
  // Whose client it is: see New and NewDesktop.
  enum class Speaker { kDaemon, kDesktop };
  using AnswerDecoder = std::function<Status(const std::string&)>;

  Client(Speaker speaker, std::string baseURL, std::string fingerprint, std::string platform,
         std::optional<std::string> token, RefusalText refusal, std::shared_ptr<platform::HttpClient> hc);

  // One request: `body` (when given) is sent as JSON; a success answer is handed to
  // `decodeAnswer` (when set). `sentToken` (when not null) receives the token the
  // request carried.
  Status doRequest(std::stop_token stop, const char* method, const std::string& path,
                   const std::optional<std::string>& body, const AnswerDecoder& decodeAnswer,
                   std::string* sentToken = nullptr);
  // Decodes a success answer into `record`.
  template <class T>
  AnswerDecoder decodeInto(T& record) const;

  const Speaker speaker_;
  const RefusalText refusal_;  // the desktop client's
  std::shared_ptr<platform::HttpClient> hc_;
  mutable std::shared_mutex mu_;
  std::optional<std::string> token_;
};

}  // namespace tarnel::cp

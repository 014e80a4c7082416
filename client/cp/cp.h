// The daemon's client for the control plane: every request built the same way
// (base URL, bearer token, device headers, JSON body), failed answers turned into
// one error record, answers decoded into the records below.
#pragma once

#include <cstdint>
#include <memory>
#include <functional>
#include <mutex>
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

struct TunnelCheck {
  bool PortOpen = false;
  std::string PortError;
  std::int64_t LatencyMs = 0;
  std::string AccessURL;
  std::string Advice;
  std::string ClientStatus;
  std::string ClientError;
};

// One per daemon; used at once by the sync loop and the local server's login.
// The token is the only mutable member and is guarded by `mu_`, which is never
// held during network traffic.
class Client {
 public:
  // `hc` may be null: a client with a 15-second limit and a 1 MiB body cap is made.
  static std::unique_ptr<Client> New(std::string baseURL, std::string fingerprint, std::string platform,
                                     std::shared_ptr<platform::HttpClient> hc = nullptr);

  const std::string BaseURL;  // without trailing "/"
  const std::string Fingerprint;
  const std::string Platform;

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

  Client(std::string baseURL, std::string fingerprint, std::string platform,
         std::shared_ptr<platform::HttpClient> hc);

 private:
  // One request: `body` (when not null) is sent as JSON; a success answer is handed
  // to `decodeAnswer` (when set), whose failure stands after texts::kAnswerUnreadable.
  // `sentToken` (when not null) receives the token the request carried.
  Status doRequest(std::stop_token stop, const char* method, const std::string& path,
                   const jsonx::OrderedJson* body,
                   const std::function<Status(const std::string&)>& decodeAnswer,
                   std::string* sentToken = nullptr);

  std::shared_ptr<platform::HttpClient> hc_;
  mutable std::shared_mutex mu_;
  std::string token_;
};

}  // namespace tarnel::cp

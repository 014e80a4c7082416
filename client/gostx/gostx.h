// The tunnel engine (GOST v3) as the daemon uses it: a client for its loopback
// configuration API and a supervisor for its process.
//
// The engine's API would answer any program (or web page) on the machine, so every
// engine start gets a fresh random login: the supervisor hands it to the engine in its
// configuration file (`-C FILE`, readable by our user alone; a command line is not)
// and the client sends it as HTTP Basic authorization. The two share one ApiCredential.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/jsonx.h"
#include "base/result.h"
#include "platform/http.h"
#include "platform/peer_identity.h"
#include "platform/process.h"

namespace tarnel::gostx {

// "user:password" of the running engine's API; empty before the first start.
class ApiCredential {
 public:
  std::string get() const;
  void set(std::string userColonPassword);
  // A fresh random "user:password" (letters and digits only).
  static std::string generate();

 private:
  mutable std::mutex mu_;
  std::string value_;
};

// Percent-encodes a name as one URL path segment: letters, digits and - _ . ~ $ & + : = @
// stay; every other byte ("/" included) becomes %XX with upper-case hex digits. The
// names "." and ".." become "%2E" and "%2E%2E", so that nothing on the way removes
// them as dot segments.
std::string escapePathSegment(std::string_view name);

// A service's counters, kept by the engine when the service object asks for them
// ("metadata": {"enableStats": true}); all 0 otherwise. They start from 0 whenever the
// engine starts the service.
struct ServiceStats {
  std::int64_t totalConns = 0;
  std::int64_t currentConns = 0;
  std::int64_t totalErrs = 0;
  std::int64_t inputBytes = 0;
  std::int64_t outputBytes = 0;
};

// One service as the engine reports it in its list.
struct ServiceStatus {
  std::string name;
  // The engine's word for the service: "ready" once it serves, "failed" while its
  // listener cannot bind (it flips back to "ready" each time the engine tries again);
  // empty when the engine gave no status.
  std::string state;
  // Unix seconds of the newest "... is failed" event; 0 when there is none.
  std::int64_t lastFailedAt = 0;
  // The newest event's text, for a failure without a better reason.
  std::string lastEvent;
  ServiceStats stats;
};

// The engine's own reading of a quota: what it counts and enforces.
struct QuotaStatus {
  std::int64_t used = 0;   // bytes counted (in + out for "total")
  std::int64_t limit = 0;  // bytes; 0 when the engine enforces no cap
  bool active = false;     // the engine lets traffic through
  bool expired = false;    // its expiry has passed
  bool blocked = false;    // the limit is used up
};

// The engine API client. No mutable state of its own; safe for concurrent use.
class Client {
 public:
  // `baseURL` is "http://" + the API address, without trailing "/". `hc` may be
  // null: a client with a 10-second limit and a 1 MiB body cap is made.
  static std::unique_ptr<Client> New(std::string baseURL, std::shared_ptr<const ApiCredential> credential,
                                     std::shared_ptr<platform::HttpClient> hc = nullptr);
  Client(std::string baseURL, std::shared_ptr<const ApiCredential> credential,
         std::shared_ptr<platform::HttpClient> hc);
  virtual ~Client() = default;

  const std::string BaseURL;

  // GET /config/services; success means the API answers.
  virtual Status Health(std::stop_token stop);
  // Creates the chain, or accepts one of that name that the engine already holds.
  virtual Status EnsureChain(std::stop_token stop, const std::string& name, const std::string& relayAddr, bool tls);
  // POST /config/services with the service object.
  virtual Status CreateService(std::stop_token stop, const jsonx::Json& service);
  // DELETE /config/services/{name}
  virtual Status DeleteService(std::stop_token stop, const std::string& name);
  // POST /config/quotas; empty limit / expiresAt are left out.
  virtual Status CreateQuota(std::stop_token stop, const std::string& name, const std::string& limit,
                             const std::string& expiresAt);
  // GET /config/quotas/{name}: the quota's "status.used".
  virtual Result<std::int64_t> QuotaUsed(std::stop_token stop, const std::string& name);
  // GET /config/quotas/{name}: the quota's whole "status".
  virtual Result<QuotaStatus> Quota(std::stop_token stop, const std::string& name);
  // GET /config/services: every service with its state, in one request.
  virtual Result<std::vector<ServiceStatus>> Services(std::stop_token stop);
  // GET /config/quotas: whether a quota of exactly this name is listed.
  virtual Result<bool> QuotaExists(std::stop_token stop, const std::string& name);

 protected:
  // One request; handles the answer envelope. Returns "data", parsed; nothing when the
  // answer has none.
  Result<std::optional<jsonx::Json>> call(std::stop_token stop, const char* method, const std::string& path,
                                          const jsonx::Json* body);

 private:
  std::shared_ptr<const ApiCredential> credential_;
  std::shared_ptr<platform::HttpClient> hc_;
};

// Owns the engine's child process: starts at most one, watches it, remembers the last
// start or exit failure, kills it on request. It never restarts the engine by itself.
class Supervisor {
 public:
  virtual ~Supervisor() = default;
  // Starts the engine unless a process is held. True when this call started a new
  // process, which holds no configuration yet; false when one was held already.
  virtual Result<bool> Start() = 0;
  // Whether a process is held (it has not been seen to exit and was not stopped).
  virtual bool Running() const = 0;
  // Text of the last start or exit failure; empty after a successful start.
  virtual std::string LastError() const = 0;
  // Drops and kills the held process, without waiting for it.
  virtual void Stop() = 0;
  // The held process's id; 0 when none is held.
  virtual int Pid() const { return 0; }
  // Who listens on the API address, compared with the held engine (kNone also while
  // none is held). The login and the configuration go to the engine only once it
  // alone holds the port: a squatter there must get neither.
  virtual Result<platform::ListenerProcess> ApiListener() const = 0;

  // The newest warning or error the running engine logged about each service (by
  // service name), since it started; texts capped, names bounded.
  struct ServiceProblem {
    std::string text;
    std::int64_t at = 0;  // unix seconds when it was read
  };
  virtual std::map<std::string, ServiceProblem> ServiceProblems() const { return {}; }
};

// Where the supervisor's log entries go; the process-wide logger when unset.
using LogSink = std::function<void(std::string_view message)>;

// The engine's configuration file in the supervisor's working folder: the API address
// and login of the engine that runs, removed when no engine runs any more.
inline constexpr const char* kApiConfigFile = "gost-api.json";

// The real supervisor: `path` is the engine program, `apiAddr` its API address,
// `workDir` the folder the engine runs in and finds its configuration file in (created
// when missing). Engine output goes to the log as "gost> ..." entries. `log` is called
// from the engine's output reader and watcher threads and must outlive the supervisor.
std::unique_ptr<Supervisor> NewSupervisor(std::string path, std::string apiAddr, std::string workDir,
                                          std::shared_ptr<ApiCredential> credential, LogSink log = nullptr);

}  // namespace tarnel::gostx

// The stand-in's memory: accounts and their tokens, nodes, tunnels, plans, reports and
// e-mail codes. Thread-safe: every operation takes the one mutex for its whole run.
// Refusals are errors carrying a Refusal (status and code).
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/result.h"
#include "standins/controlplane/records.h"
#include "standins/controlplane/seed.h"

namespace tarnel::controlplane {

struct NewTunnel {
  std::int64_t nodeId = 0;
  std::string proto;  // lower case, one of the four protocols
  std::string localAddr;
  std::string domain;
};

class Store {
 public:
  // Fails when the seed's tunnels do not fit their nodes' port ranges.
  static Result<std::unique_ptr<Store>> open(Seed seed);

  // Accounts and tokens.
  Result<std::string> login(const std::string& account, const std::string& password);
  std::optional<std::string> accountForToken(const std::string& token) const;
  // A new six-digit code for the address, valid for ten minutes; replaces an earlier one.
  void sendCode(const std::string& email);
  // Creates the account (e-mail accounts need their code) and returns its first token.
  Result<std::string> registerAccount(const std::string& account, const std::string& password,
                                      const std::string& code);

  // What the daemon fetches and reports.
  ConfigView config(const std::string& account) const;
  void recordTraffic(const std::string& account, const std::vector<TrafficItem>& items);
  void recordTunnelStatus(const std::string& account, const std::vector<StatusItem>& items);
  Result<TunnelCheck> check(const std::string& account, std::int64_t id) const;

  // What the GUI manages.
  std::vector<Node> nodes() const;
  Result<Tunnel> createTunnel(const std::string& account, const NewTunnel& request);
  Result<Tunnel> updateTunnel(const std::string& account, std::int64_t id, const std::string& localAddr,
                              const std::string& domain);
  Status deleteTunnel(const std::string& account, std::int64_t id);

  // The release manifest of the seed, if it has one.
  const std::optional<Json>& release() const { return release_; }

  // Test switches: the tunnels of an account as tests set them, and what was recorded.
  Result<std::vector<Tunnel>> tunnels(const std::string& account) const;
  Status replaceTunnels(const std::string& account, std::vector<Tunnel> tunnels);
  Result<Tunnel> addTunnel(const std::string& account, Tunnel tunnel);
  OrderedJson reports() const;
  void clearReports();
  OrderedJson codes() const;

 private:
  struct Report {
    std::uint64_t seq = 0;
    std::string account;
    OrderedJson items;
  };
  struct Code {
    std::string code;
    std::chrono::steady_clock::time_point expires;
  };

  explicit Store(Seed seed);

  // All private helpers expect mu_ to be held.
  Account* findAccount(const std::string& name);
  const Account* findAccount(const std::string& name) const;
  const Node* findNode(std::int64_t id) const;
  Tunnel* findTunnel(Account& account, std::int64_t id);
  bool tunnelIdTaken(std::int64_t id) const;
  Status completeTunnel(const Account& account, Tunnel& t);
  Result<int> freePort(const Node& node) const;
  std::string newToken();
  void keepReport(std::vector<Report>& list, const std::string& account, OrderedJson items);

  mutable std::mutex mu_;
  std::vector<Account> accounts_;
  std::vector<Node> nodes_;
  Plan newAccountPlan_;
  const std::optional<Json> release_;
  std::map<std::string, std::string> tokens_;      // token -> account
  std::map<std::int64_t, StatusItem> lastStatus_;  // tunnel id -> last reported status
  std::map<std::string, Code> codes_;              // e-mail address -> code
  std::vector<Report> traffic_;
  std::vector<Report> tunnelStatus_;
  std::uint64_t reportSeq_ = 0;
  std::int64_t nextTunnelId_ = 1;
  std::mt19937_64 random_;
};

}  // namespace tarnel::controlplane

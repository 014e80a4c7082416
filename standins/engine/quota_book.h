// The engine's quotas at run time: each counts the bytes of every service that names
// it and says when it has run out (past its limit or its end). Safe for concurrent
// use: the book has its own mutex, the counters are atomic, so forwarding never waits
// for the configuration store.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "standins/engine/objects.h"

namespace tarnel::engine {

// A limit text as the engine reads it: a decimal number (digits, an optional fraction)
// followed at once by one of B, KB, MB, GB, TB, KiB, MiB, GiB, TiB, all powers of 1024
// and case-sensitive ("1.5GB" is 1610612736 bytes). Nothing for any other text ("100",
// "10 GB", "10gb", "10G", "-1"); such a limit is no cap at all.
std::optional<std::int64_t> parseQuotaLimit(std::string_view text);

class QuotaMeter {
 public:
  // `used`: the count to go on from.
  QuotaMeter(QuotaSpec spec, std::int64_t used);
  const QuotaSpec& spec() const { return spec_; }
  std::int64_t used() const { return used_.load(); }

  bool expired() const;
  bool blocked() const { return limit_ > 0 && used() >= limit_; }
  // Blocked or expired: the quota's services carry no more traffic.
  bool exhausted() const { return blocked() || expired(); }
  // Counts a chunk going in (from the public side) or out; false, and nothing counted,
  // when the quota has run out already. The chunk that crosses the limit still passes.
  bool count(bool inbound, std::size_t bytes);
  // The engine's reading: {"used","limit","active","blocked","direction"}, with
  // "expiresAt" (unix seconds) for a readable end and "expired":true once it passed.
  Json reading() const;

 private:
  const QuotaSpec spec_;
  std::int64_t limit_ = 0;  // 0: no cap
  std::optional<std::int64_t> endsAtUnix_;
  std::atomic<std::int64_t> used_;
};

class QuotaBook {
 public:
  // The counts quotas go on from when they are created under these names (what the
  // quota file held at start).
  void resume(std::map<std::string, std::int64_t> counts);
  // Refused (Refusal::kDuplicate) when the name is taken.
  Status add(QuotaSpec quota);
  // Refused (Refusal::kNotFound) when there is none. Its count stays known, so a quota
  // created again under the name goes on from it, as after a restart.
  Status remove(const std::string& name);
  // The quota object with its reading as "status".
  std::optional<Json> find(const std::string& name) const;
  std::vector<Json> list() const;  // in the order of creation
  // For a service's status: one reading with its "name" per quota of these names that exists.
  Json readings(const std::vector<std::string>& names) const;
  // The meters of those names that exist now.
  std::vector<std::shared_ptr<QuotaMeter>> meters(const std::vector<std::string>& names) const;
  // Every count above 0 the book knows, of the quotas there are and of those there were.
  std::map<std::string, std::int64_t> counts() const;

 private:
  struct Entry {
    std::uint64_t order;
    std::shared_ptr<QuotaMeter> meter;
  };
  mutable std::mutex mu_;
  std::map<std::string, Entry> quotas_;
  std::map<std::string, std::int64_t> earlier_;  // counts of names without a quota now
  std::uint64_t nextOrder_ = 0;
};

}  // namespace tarnel::engine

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
#include <vector>

#include "base/result.h"
#include "standins/engine/objects.h"

namespace tarnel::engine {

struct QuotaState {
  QuotaSpec spec;
  std::int64_t used = 0;  // bytes counted so far
};

// A limit text as bytes: a whole number with an optional unit B, K/KB/KiB, M/MB/MiB,
// G/GB/GiB or T/TB/TiB (all powers of 1024, any letter case). Nothing for other texts.
std::optional<std::int64_t> parseByteSize(std::string_view text);

class QuotaMeter {
 public:
  explicit QuotaMeter(QuotaSpec spec);
  const QuotaSpec& spec() const { return spec_; }
  std::int64_t used() const { return used_.load(); }
  bool limitEnforced() const { return limit_.has_value(); }

  // Past the limit (used >= limit) or past the end.
  bool exhausted() const;
  // Counts a chunk going in (from the public side) or out; false, and nothing counted,
  // when the quota has run out already. The chunk that crosses the limit still passes.
  bool count(bool inbound, std::size_t bytes);

 private:
  const QuotaSpec spec_;
  std::optional<std::int64_t> limit_;
  std::optional<std::int64_t> endsAtUnix_;
  std::atomic<std::int64_t> used_{0};
};

class QuotaBook {
 public:
  // Refused (Refusal::kDuplicate) when the name is taken.
  Status add(QuotaSpec quota);
  std::optional<QuotaState> find(const std::string& name) const;
  std::vector<QuotaState> list() const;  // sorted by name
  // The meters of those names that exist now.
  std::vector<std::shared_ptr<QuotaMeter>> meters(const std::vector<std::string>& names) const;

 private:
  mutable std::mutex mu_;
  std::map<std::string, std::shared_ptr<QuotaMeter>> quotas_;
};

}  // namespace tarnel::engine

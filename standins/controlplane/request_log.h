// What the clients sent, kept for tests to read back: method, path, the headers that
// matter and the body. Secrets stay out: the token is recorded only as valid or not,
// passwords in bodies are replaced.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "standins/controlplane/records.h"

namespace tarnel::controlplane {

struct RecordedRequest {
  std::string method;
  std::string path;
  std::string query;
  // "none" (no header), "empty" ("Bearer " alone), "valid", "unknown" (a token the
  // stand-in did not issue) or "malformed" (not a bearer token).
  std::string auth;
  std::string account;                     // owner of a valid token
  std::optional<std::string> fingerprint;  // X-Device-Fingerprint; absent when not sent
  std::optional<std::string> platform;     // X-Device-Platform
  std::optional<std::string> contentType;
  std::string body;
};

// A request body as it may be kept: a JSON object's "password" members become "***";
// anything longer than 64 KiB is cut.
std::string redactBody(std::string_view body);

// Thread-safe; keeps the latest 10000 requests.
class RequestLog {
 public:
  void add(RecordedRequest r);
  // The recorded requests in arrival order; with a pattern (as for faults) only those whose path matches.
  OrderedJson list(std::string_view pathPattern = {}) const;
  void clear();

 private:
  mutable std::mutex mu_;
  std::deque<std::pair<std::uint64_t, RecordedRequest>> requests_;
  std::uint64_t seq_ = 0;
};

}  // namespace tarnel::controlplane

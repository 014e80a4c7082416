// Injected faults: answers that tests order for particular requests (a status with a
// body, a token refusal, a delay, a connection closed without an answer), optionally
// for a limited number of requests or a random share of them.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "standins/controlplane/records.h"

namespace tarnel::controlplane {

struct Fault {
  std::string method;         // upper case; empty matches every method
  std::string path;           // a "*" segment matches any one segment; the query is not compared
  int status = 0;             // 0: answer as usual (after the delay)
  bool unauthorized = false;  // answer exactly as for an unknown token
  bool close = false;         // close the connection without an answer (after the delay)
  std::optional<std::string> body;
  std::string contentType;  // for `body`; empty picks JSON or plain text by the body
  std::chrono::milliseconds delay{0};
  int times = 0;  // answers left; 0 means no limit
  // The share of matching requests it answers, drawn per request; the others go on to
  // the next matching fault or the endpoint, and use up none of `times`.
  int percent = 100;
};

// {"path": ..., "method"?, "status"?, "body"?, "content_type"?, "delay_ms"?, "unauthorized"?, "close"?,
//  "times"?, "percent"?}
Result<Fault> parseFault(const Json& j);
// The command-line form: faults separated by ";", each "[METHOD ]PATH=EFFECT[,EFFECT...]" with
// the effects STATUS, "unauthorized", "close", "delay=MS", "times=N" and "percent=P".
Result<std::vector<Fault>> parseFaultFlag(std::string_view text);
OrderedJson toJson(const Fault& f);

bool pathMatches(std::string_view pattern, std::string_view path);

// Thread-safe. Faults that match the same request are used in the order they were added.
class FaultTable {
 public:
  void add(Fault f);
  void clear();
  // The first fault matching the request, with one use taken from it.
  std::optional<Fault> take(std::string_view method, std::string_view path);
  OrderedJson list() const;

 private:
  mutable std::mutex mu_;
  std::vector<Fault> faults_;
  std::minstd_rand dice_{std::random_device{}()};
};

}  // namespace tarnel::controlplane

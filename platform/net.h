// TCP reachability: open a connection and close it at once.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "base/result.h"

namespace tarnel::platform {

// A blocking name lookup: the IP addresses of `host`, as text ("127.0.0.1", "::1").
using NameLookup = std::function<Result<std::vector<std::string>>(const std::string& host)>;

// Connects to "host:port" ("[v6]:port" too; the port in digits) within `timeout`,
// name resolution included, and closes the connection without sending anything.
// The error reads "dial tcp ADDR: ...". A lookup still running at the deadline is
// left to finish on its own thread; its answer is dropped.
Status tcpProbe(const std::string& address, std::chrono::milliseconds timeout);
// The same with another lookup in place of the system's (tests).
Status tcpProbe(const std::string& address, std::chrono::milliseconds timeout, NameLookup lookup);

}  // namespace tarnel::platform

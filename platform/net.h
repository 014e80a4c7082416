// TCP reachability: open a connection and close it at once.
#pragma once

#include <chrono>
#include <string>

#include "base/result.h"

namespace tarnel::platform {

// Connects to "host:port" ("[v6]:port" too) within `timeout` and closes the
// connection without sending anything. The error reads "dial tcp ADDR: ...".
Status tcpProbe(const std::string& address, std::chrono::milliseconds timeout);

}  // namespace tarnel::platform

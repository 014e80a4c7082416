// Whether our user's daemon answers on its status API.
#pragma once

#include <chrono>
#include <stop_token>

namespace tarnel::gui {

// Whether our user's daemon answers a status request within 500 ms; another user's
// program on the port counts as no daemon.
bool daemonReachable();
// Asks daemonReachable every 300 ms until it holds (true) or `limit` passed (false);
// false at once when `stop` is requested.
bool waitDaemon(std::chrono::milliseconds limit, std::stop_token stop = {});

}  // namespace tarnel::gui

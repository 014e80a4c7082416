// What the tray tells the user between looks at the window: tunnels that failed or
// recovered, a quota nearly or wholly used, a login the service ended. Decided from the
// status records the window reads, one poll after the other.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "client/gui/daemon_records.h"

namespace tarnel::gui {

struct balloon {
  enum class icon { info, warning, error };
  std::string title, text;
  icon kind = icon::info;
  bool operator==(const balloon&) const = default;
};

// Not thread-safe: fed on the UI thread, where the polls arrive.
class notifier {
 public:
  // The next poll: its record, or null when the daemon did not answer. `quiet` when the
  // user sees the window or turned notifications off: the record is taken in and nothing
  // is told. The first record after the start, and after the daemon was unreachable,
  // is the state found, never news.
  std::vector<balloon> next(const snapshot* record, bool quiet);
  // This client itself ends the login (a switch of service address): the next
  // logged-out record is no news.
  void expectLogout() { logoutExpected_ = true; }

 private:
  void tunnelChanges(const snapshot& s, bool quiet, std::vector<balloon>& out);
  void quotaChanges(const snapshot& s, bool quiet, std::vector<balloon>& out);

  bool known_ = false;  // a record came since the start or the daemon's return
  bool loggedIn_ = false;
  bool logoutExpected_ = false;
  std::map<std::int64_t, bool> running_;  // by tunnel id, in the last record
  std::set<std::int64_t> toldFailed_;     // failures a balloon told of, not yet recovered
  bool quotaHigh_ = false, quotaOut_ = false;
};

}  // namespace tarnel::gui

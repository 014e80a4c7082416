// The wizard's checks before it installs. The address typed goes through
// state::normalizeServer, any length accepted.
#pragma once

#include <stop_token>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tarnel::installer {

// The install folder as typed, trimmed of white space (the ideographic blank U+3000
// too); empty or relative folders fail.
Result<std::string> checkInstallDir(std::string_view typed);
// GET address + "/healthz" within 8 s; only 200 passes. A stop request ends it at once.
Status probeServer(const std::string& address, std::stop_token stop = {});

}  // namespace tarnel::installer

// Web addresses that are safe to hand to the system's "open" verb.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace tarnel {

// `url` written anew as an http:// or https:// address (the scheme in lower case, the
// rest as it was), or an error. Refused: any other scheme, no host, and any quote,
// blank, backslash, angle bracket, backtick or control character (also non-ASCII
// ones: a link to open is plain ASCII, its special characters percent-encoded). What
// comes from a control plane must not become a command line or a file to run.
Result<std::string> webLink(std::string_view url);

}  // namespace tarnel

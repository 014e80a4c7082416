// The text of a socket error (for platform/ and net/). mingw's C runtime has no texts
// for Winsock errors, so on Windows the system is asked.
#pragma once

#include <boost/system/error_code.hpp>
#include <string>

#ifdef _WIN32
#include "platform/win_text.h"
#endif

namespace tarnel::platform {

inline std::string asioErrorText(const boost::system::error_code& ec) {
#ifdef _WIN32
  if (ec.category() == boost::system::system_category()) return windowsErrorText(static_cast<unsigned long>(ec.value()));
#endif
  return ec.message();
}

}  // namespace tarnel::platform

/*
 * Returns the fixed POSIX folder of system programs; it cannot fail.
 */
#include "platform/system_folder.h"

namespace tarnel::platform {

std::string systemFolder() {
  return "/usr/bin";
}

}  // namespace tarnel::platform

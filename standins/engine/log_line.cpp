/*
 * Builds one engine log line by setting level, kind, msg and the current local time on the
 * caller's fields object, then dumping it as JSON.
 */
#include "standins/engine/log_line.h"

#include "base/time.h"
#include "platform/clock.h"

namespace tarnel::engine {

std::string logLine(const char* level, const char* kind, const std::string& msg, jsonx::Json fields) {
  fields["level"] = level;
  fields["kind"] = kind;
  fields["msg"] = msg;
  fields["time"] = formatRfc3339(platform::nowLocal());
  return jsonx::dump(fields);
}

}  // namespace tarnel::engine

// The engine's log lines: JSON objects, one per line, as the real engine writes them,
// e.g. {"kind":"service","level":"error","msg":"bind on 0.0.0.0:20001 failed: ...",
// "service":"web","time":"2026-08-01T10:00:00Z"}. Keys come out sorted.
#pragma once

#include <string>

#include "base/jsonx.h"

namespace tarnel::engine {

// `fields` is an object of further members ("service", "sid", ...); "level", "kind",
// "msg" and "time" (now, RFC 3339) are added.
std::string logLine(const char* level, const char* kind, const std::string& msg,
                    jsonx::Json fields = jsonx::Json::object());

}  // namespace tarnel::engine

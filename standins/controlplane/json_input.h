// Strict reading of request bodies and seed files: wrong types and values out of range
// are refused with a text naming the member, never coerced and never thrown.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "standins/controlplane/records.h"

namespace tarnel::controlplane {

// Parses a body that must be one JSON object.
Result<Json> parseObject(std::string_view text);

// Reads members of one object and keeps the first problem. Keys match exactly.
// Absent and null members leave the target unchanged unless they are required.
class FieldReader {
 public:
  // `where` names the object in problems, e.g. "tunnels[2]"; `object` must outlive the reader.
  explicit FieldReader(const Json& object, std::string where = "");

  void text(const char* key, std::string& out, bool required = false);
  void integer(const char* key, std::int64_t& out, bool required = false, std::int64_t min = 0,
               std::int64_t max = std::numeric_limits<std::int64_t>::max());
  void integer(const char* key, int& out, bool required = false, int min = 0,
               int max = std::numeric_limits<int>::max());
  void boolean(const char* key, bool& out);
  // The member when it is an object (or array, with `array`); nullptr when absent or null.
  const Json* object(const char* key, bool required = false);
  const Json* array(const char* key, bool required = false);

  // The member name as problems print it.
  std::string name(const char* key) const { return where_.empty() ? key : where_ + "." + key; }
  bool has(const char* key) const;

  bool ok() const { return !problem_; }
  void fail(std::string problem);
  // The first problem as an error, or success.
  Status status() const { return problem_ ? Status(Error(*problem_)) : Status(); }

 private:
  const Json* member(const char* key, bool required);
  void wrongType(const char* key, const char* want);

  const Json& object_;
  std::string where_;
  std::optional<std::string> problem_;
};

}  // namespace tarnel::controlplane

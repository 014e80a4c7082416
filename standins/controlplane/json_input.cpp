/*
 * Turns request bodies into JSON objects and reads their members with FieldReader, which keeps
 * only the first problem. Once a problem is set, member returns nullptr, so every later read
 * leaves its target untouched, and status turns the stored text into an error. Type checks are
 * exact, and integer bounds are checked before anything is written.
 */
#include "standins/controlplane/json_input.h"

#include "base/strings.h"
#include "standins/controlplane/texts.h"

namespace tarnel::controlplane {

Result<Json> parseObject(std::string_view text) {
  // No exceptions: a parse failure yields a "discarded" value.
  Json parsed = Json::parse(text.begin(), text.end(), nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return Error(texts::kBodyNotObject);
  return parsed;
}

FieldReader::FieldReader(const Json& object, std::string where) : object_(object), where_(std::move(where)) {
  // A non-object sets a problem at once, so every read after it does nothing; the text names
  // `where` when given, else the body as a whole.
  if (object_.is_object()) return;
  problem_ =
      where_.empty() ? texts::kBodyNotObject : strprintf(texts::kFieldWrongType, where_.c_str(), "对象");
}

bool FieldReader::has(const char* key) const {
  auto it = object_.is_object() ? object_.find(key) : object_.end();
  return it != object_.end() && !it->is_null();
}

void FieldReader::fail(std::string problem) {
  // Later problems are dropped, so the error reported is the first one met.
  if (!problem_) problem_ = std::move(problem);
}

const Json* FieldReader::member(const char* key, bool required) {
  if (problem_) return nullptr;
  auto it = object_.find(key);
  // Null counts as absent, so {"name": null} behaves like a missing key.
  if (it == object_.end() || it->is_null()) {
    if (required) fail(strprintf(texts::kFieldMissing, name(key).c_str()));
    return nullptr;
  }
  return &*it;
}

void FieldReader::wrongType(const char* key, const char* want) {
  fail(strprintf(texts::kFieldWrongType, name(key).c_str(), want));
}

void FieldReader::text(const char* key, std::string& out, bool required) {
  const Json* j = member(key, required);
  if (!j) return;
  if (!j->is_string()) return wrongType(key, "文本");
  out = j->get<std::string>();
}

void FieldReader::integer(const char* key, std::int64_t& out, bool required, std::int64_t min,
                          std::int64_t max) {
  const Json* j = member(key, required);
  if (!j) return;
  // Integers are JSON numbers without fraction; 3.0 and "3" are refused like 3.5.
  if (!j->is_number_integer()) return wrongType(key, "整数");
  // Checked before get<std::int64_t>, which could turn an unsigned value above the int64 range
  // into a negative one that would pass the range check below.
  if (j->is_number_unsigned() && j->get<std::uint64_t>() > static_cast<std::uint64_t>(max)) {
    return fail(strprintf(texts::kFieldOutOfRange, name(key).c_str()));
  }
  const std::int64_t value = j->get<std::int64_t>();
  if (value < min || value > max) return fail(strprintf(texts::kFieldOutOfRange, name(key).c_str()));
  out = value;
}

void FieldReader::integer(const char* key, int& out, bool required, int min, int max) {
  // Starting from `out` keeps the old value when the member is absent or refused; the int bounds
  // keep any stored value inside int range, so the cast back never loses digits.
  std::int64_t wide = out;
  integer(key, wide, required, min, max);
  out = static_cast<int>(wide);
}

void FieldReader::boolean(const char* key, bool& out) {
  const Json* j = member(key, false);
  if (!j) return;
  if (!j->is_boolean()) return wrongType(key, "布尔值");
  out = j->get<bool>();
}

const Json* FieldReader::object(const char* key, bool required) {
  const Json* j = member(key, required);
  if (j && !j->is_object()) {
    wrongType(key, "对象");
    return nullptr;
  }
  return j;
}

const Json* FieldReader::array(const char* key, bool required) {
  const Json* j = member(key, required);
  if (j && !j->is_array()) {
    wrongType(key, "数组");
    return nullptr;
  }
  return j;
}

}  // namespace tarnel::controlplane

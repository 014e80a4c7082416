/*
 * Parses JSON text under a nesting limit, writes it back, and decodes parsed values into typed
 * fields. parseWithLimit drives the library's event parser with DepthLimitedBuilder, which stops
 * the parse once kMaxDepth is exceeded. Syntax errors arrive as exceptions and become Error values
 * without the library's tag. The Decoder's read overloads treat null as "leave unchanged" and keep
 * only the first failure.
 */
#include "base/jsonx.h"

#include <utility>

#include "base/strings.h"

namespace tarnel::jsonx {

namespace {

// The library's own value builder, stopped at kMaxDepth levels. The library parses
// without recursion; only what is done with the value afterwards recurses.
class DepthLimitedBuilder : public nlohmann::detail::json_sax_dom_parser<Json> {
  using Builder = nlohmann::detail::json_sax_dom_parser<Json>;

 public:
  explicit DepthLimitedBuilder(Json& result) : Builder(result, /*allow_exceptions=*/true) {}

  bool start_object(std::size_t size) { return enter() && Builder::start_object(size); }
  bool start_array(std::size_t size) { return enter() && Builder::start_array(size); }
  // depth_ drops on every close, so sibling containers do not add up; only the current nesting
  // counts.
  bool end_object() {
    --depth_;
    return Builder::end_object();
  }
  bool end_array() {
    --depth_;
    return Builder::end_array();
  }

 private:
  // Depth 64 is allowed. The 65th nested container returns false before the base builder creates
  // it, and sax_parse then reports a stopped parse.
  bool enter() { return ++depth_ <= kMaxDepth; }
  int depth_ = 0;
};


// `strict`: the text must hold one value and nothing more; otherwise what follows
// the first value is left unread.
Result<Json> parseWithLimit(std::string_view text, bool strict) {
  // Blank text is refused before the library sees it, so it gets this fixed message rather than
  // the library's own.
  if (trimSpace(text).empty()) return Error("unexpected end of JSON input");
  try {
    Json result;
    DepthLimitedBuilder builder(result);
    // Syntax errors throw; a false result means the builder stopped at the depth limit.
    if (!Json::sax_parse(text.begin(), text.end(), &builder, Json::input_format_t::json, strict)) {
      return Error("json: nesting deeper than " + std::to_string(kMaxDepth) + " levels");
    }
    return result;
  } catch (const Json::exception& e) {
    // Drop the library's "[json.exception.parse_error.101] " tag; keep the description.
    std::string_view what = e.what();
    // Only a message that starts with the library tag and contains "] " is shortened. For example,
    // "[json.exception.parse_error.101] parse error ..." becomes "parse error ...".
    if (auto close = what.find("] "); what.starts_with("[json.exception") && close != std::string_view::npos) {
      what.remove_prefix(close + 2);
    }
    return Error(std::string(what));
  }
}

}  // namespace

Result<Json> parse(std::string_view text) { return parseWithLimit(text, true); }

Result<Json> parseFirst(std::string_view text) { return parseWithLimit(text, false); }

std::string dump(const Json& value, int indent) {
  return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

std::string dump(const OrderedJson& value, int indent) {
  return value.dump(indent, ' ', false, OrderedJson::error_handler_t::replace);
}

const Json* findMember(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  // The exact key is looked up first. Only when it is absent does the linear case-folded scan run,
  // and that scan returns the first match in the object's sorted key order.
  if (auto it = object.find(key); it != object.end()) return &*it;
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (equalFold(it.key(), key)) return &*it;
  }
  return nullptr;
}

Json* findMember(Json& object, std::string_view key) {
  // Reuses the const search; the cast only removes the const that the call added.
  return const_cast<Json*>(findMember(std::as_const(object), key));
}

static const char* kindOf(const Json& j) {
  switch (j.type()) {
    case Json::value_t::string: return "string";
    case Json::value_t::boolean: return "bool";
    case Json::value_t::number_float: return "number with fraction";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "number";
    case Json::value_t::array: return "array";
    case Json::value_t::object: return "object";
    default: return "value";
  }
}

void Decoder::fail(const Json& j, const char* want, std::string_view where) {
  // Only the first failure is recorded, so the error names the earliest bad member and later ones
  // are dropped.
  if (first_) return;
  std::string text = std::string("json: cannot decode ") + kindOf(j);
  // Numbers carry their own text, e.g. "json: cannot decode number with fraction 1.5 into "id"
  // (want 64-bit integer)".
  if (j.is_number()) {
    text += ' ';
    text += j.dump();
  }
  if (!where.empty()) text += " into \"" + std::string(where) + "\"";
  text += std::string(" (want ") + want + ")";
  first_ = Error(std::move(text));
}

void Decoder::read(const Json& j, std::string& out, std::string_view where) {
  if (j.is_null()) return;
  if (!j.is_string()) return fail(j, "string", where);
  out = j.get<std::string>();
}

void Decoder::read(const Json& j, std::int64_t& out, std::string_view where) {
  if (j.is_null()) return;
  // The library reports unsigned numbers as integers too. Signed values are therefore taken first,
  // and unsigned ones only up to INT64_MAX, so 9223372036854775808 fails.
  if (j.is_number_integer() && !j.is_number_unsigned()) {
    out = j.get<std::int64_t>();
  } else if (j.is_number_unsigned() && j.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX)) {
    out = static_cast<std::int64_t>(j.get<std::uint64_t>());
  } else {
    fail(j, "64-bit integer", where);
  }
}

void Decoder::read(const Json& j, int& out, std::string_view where) {
  if (j.is_null()) return;
  std::int64_t wide = 0;
  if (j.is_number_integer() && !j.is_number_unsigned()) {
    wide = j.get<std::int64_t>();
  } else if (j.is_number_unsigned() && j.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX)) {
    wide = static_cast<std::int64_t>(j.get<std::uint64_t>());
  } else {
    return fail(j, "integer", where);
  }
  // 4294967296 passes the 64-bit step above but fails here.
  if (wide < INT32_MIN || wide > INT32_MAX) return fail(j, "32-bit integer", where);
  out = static_cast<int>(wide);
}

void Decoder::read(const Json& j, bool& out, std::string_view where) {
  if (j.is_null()) return;
  if (!j.is_boolean()) return fail(j, "bool", where);
  out = j.get<bool>();
}

void Decoder::read(const Json& j, double& out, std::string_view where) {
  if (j.is_null()) return;
  if (!j.is_number()) return fail(j, "number", where);
  out = j.get<double>();
}

void Decoder::read(const Json& j, Time& out, std::string_view where) {
  if (j.is_null()) return;
  if (!j.is_string()) return fail(j, "RFC 3339 time", where);
  auto t = parseRfc3339(j.get_ref<const std::string&>());
  if (!t) {
    // The time parser's own error is kept, unless an earlier failure is already recorded.
    if (!first_) first_ = t.error();
    return;
  }
  out = *t;
}

// Raw JSON is copied even when it is null, so unlike the other reads, null here replaces the
// member.
void Decoder::read(const Json& j, Json& out, std::string_view) { out = j; }

void Decoder::read(const Json& j, std::map<std::string, std::int64_t>& out, std::string_view where) {
  if (j.is_null()) return;
  if (!j.is_object()) return fail(j, "object", where);
  for (auto it = j.begin(); it != j.end(); ++it) {
    std::int64_t v = 0;
    // Each value is checked as a 64-bit integer, and its key names it in the error. On failure the
    // key is still stored, with 0.
    read(it.value(), v, it.key());
    out[it.key()] = v;
  }
}

OrderedJson Encoder::toJson(const Time& v) { return formatRfc3339Nano(v); }

OrderedJson Encoder::toJson(const std::map<std::string, std::int64_t>& v) {
  OrderedJson o = OrderedJson::object();
  for (const auto& [key, value] : v) o[key] = value;
  return o;
}

}  // namespace tarnel::jsonx

// JSON reading and writing with the rules our peers and files rely on:
//  - readers ignore keys they do not know and match keys regardless of letter case
//    (an exact match wins over a case-folded one);
//  - integers must be JSON numbers without fraction, times RFC 3339 text or null;
//  - a member of the wrong type fails the whole decoding (the first failure is kept);
//  - null leaves a member as it was (an absent or null std::optional stays empty);
//  - records are written with their members in declaration order, maps sorted.
//
// A record opts in with one free function beside it, found by argument lookup:
//   template <class V> void jsonFields(V& v, Tunnel& t) {
//     v("id", t.ID); v("name", t.Name); v.omitEmpty("error", t.Error);
//   }
// The same list serves decoding and encoding.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/result.h"
#include "base/time.h"

namespace tarnel::jsonx {

using Json = nlohmann::json;                // objects keep keys sorted
using OrderedJson = nlohmann::ordered_json;  // objects keep insertion order

// Containers nested deeper than this are refused while parsing. Writing, copying and
// comparing values recurse once per level, so text from the network must not be able
// to nest deep enough to run them out of stack.
inline constexpr int kMaxDepth = 64;

// Parses one JSON text. The error is the decoder's own text, e.g.
// "unexpected end of JSON input" for an empty text, or "json: nesting deeper than 64
// levels".
Result<Json> parse(std::string_view text);

// Parses the first JSON value of the text, with the same limit; what follows it is
// ignored (a stream decoder's reading of a request body).
Result<Json> parseFirst(std::string_view text);

// Compact (indent < 0) or indented text; invalid UTF-8 in strings becomes U+FFFD
// instead of failing.
std::string dump(const Json& value, int indent = -1);
std::string dump(const OrderedJson& value, int indent = -1);

// The member of `object` named `key`: exact match first, else the first key that is
// equal without regard to ASCII letter case. nullptr when absent or not an object.
const Json* findMember(const Json& object, std::string_view key);
Json* findMember(Json& object, std::string_view key);

class Decoder;

template <class T>
concept Record = requires(Decoder& d, T& r) { jsonFields(d, r); };

// Collects the first failure while a value is decoded member by member.
class Decoder {
 public:
  // The visitor call a record's jsonFields makes for each member.
  template <class F>
  void operator()(const char* key, F& field) {
    if (const Json* j = findMember(*object_, key)) read(*j, field, key);
  }
  template <class F>
  void omitEmpty(const char* key, F& field) {
    (*this)(key, field);
  }

  void read(const Json& j, std::string& out, std::string_view where);
  void read(const Json& j, std::int64_t& out, std::string_view where);
  void read(const Json& j, int& out, std::string_view where);
  void read(const Json& j, bool& out, std::string_view where);
  void read(const Json& j, double& out, std::string_view where);
  void read(const Json& j, Time& out, std::string_view where);
  void read(const Json& j, Json& out, std::string_view where);  // raw JSON, kept as is
  void read(const Json& j, std::map<std::string, std::int64_t>& out, std::string_view where);

  template <class T>
  void read(const Json& j, std::vector<T>& out, std::string_view where) {
    if (j.is_null()) return;
    if (!j.is_array()) return fail(j, "array", where);
    out.clear();
    out.reserve(j.size());
    for (const Json& item : j) {
      out.emplace_back();
      read(item, out.back(), where);
    }
  }

  // For a member an older peer does not send, where "absent" must differ from 0.
  template <class T>
  void read(const Json& j, std::optional<T>& out, std::string_view where) {
    if (j.is_null()) return;
    read(j, out.emplace(), where);
  }

  template <Record T>
  void read(const Json& j, T& out, std::string_view where) {
    if (j.is_null()) return;
    if (!j.is_object()) return fail(j, "object", where);
    const Json* saved = object_;
    object_ = &j;
    jsonFields(*this, out);
    object_ = saved;
  }

  Status status() const { return first_ ? Status(*first_) : Status(); }

 private:
  void fail(const Json& j, const char* want, std::string_view where);
  const Json* object_ = nullptr;
  std::optional<Error> first_;
};

// Decodes a parsed value into `out`.
template <class T>
Status decodeValue(const Json& j, T& out) {
  Decoder d;
  d.read(j, out, "");
  return d.status();
}

// Parses `text` and decodes it into `out`.
template <class T>
Status decode(std::string_view text, T& out) {
  auto parsed = parse(text);
  if (!parsed) return parsed.error();
  return decodeValue(*parsed, out);
}

// Builds JSON from a value; members in declaration order.
class Encoder {
 public:
  explicit Encoder(OrderedJson& object) : object_(object) {}

  template <class F>
  void operator()(const char* key, F& field) {
    object_[key] = toJson(field);
  }
  template <class F>
  void omitEmpty(const char* key, F& field) {
    if (!isEmpty(field)) object_[key] = toJson(field);
  }

  static OrderedJson toJson(const std::string& v) { return v; }
  static OrderedJson toJson(std::int64_t v) { return v; }
  static OrderedJson toJson(int v) { return v; }
  static OrderedJson toJson(bool v) { return v; }
  static OrderedJson toJson(double v) { return v; }
  static OrderedJson toJson(const Time& v);
  static OrderedJson toJson(const Json& v) { return OrderedJson::parse(v.dump()); }
  static OrderedJson toJson(const std::map<std::string, std::int64_t>& v);
  template <class T>
  static OrderedJson toJson(const std::vector<T>& v) {
    OrderedJson a = OrderedJson::array();
    for (const T& item : v) a.push_back(toJson(item));
    return a;
  }
  template <Record T>
  static OrderedJson toJson(const T& v) {
    OrderedJson o = OrderedJson::object();
    Encoder e(o);
    jsonFields(e, const_cast<T&>(v));  // encoding only reads
    return o;
  }

 private:
  template <class F>
  static bool isEmpty(const F& f) {
    if constexpr (std::is_arithmetic_v<F>) {
      return f == F{};
    } else if constexpr (std::is_same_v<F, Time>) {
      return false;
    } else {
      return f.empty();
    }
  }
  OrderedJson& object_;
};

template <class T>
OrderedJson encode(const T& value) {
  return Encoder::toJson(value);
}

}  // namespace tarnel::jsonx

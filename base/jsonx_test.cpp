/*
 * Tests the jsonx decoding rules on small records: case-insensitive keys with exact matches
 * preferred, null leaving members unchanged, optional members, strict integer and time types, and
 * parse error texts. It also checks the nesting limit for arrays, objects and very large inputs.
 * Finally it checks that encoding keeps declaration order, drops empty omitEmpty members and
 * replaces invalid UTF-8.
 */
#include "base/jsonx.h"

#include <gtest/gtest.h>

namespace tarnel::jsonx {
namespace {

struct Item {
  std::int64_t id = 0;
  std::string name;
  std::string error;
  Time when;
  std::vector<int> ports;
};

// One field list serves both directions; error is written only when it is not empty.
template <class V>
void jsonFields(V& v, Item& r) {
  v("id", r.id);
  v("name", r.name);
  v.omitEmpty("error", r.error);
  v("when", r.when);
  v("ports", r.ports);
}

TEST(JsonDecode, MatchesKeysWithoutCaseAndIgnoresUnknown) {
  Item item;
  // "ID" matches id by folding. "Name" and "name" both match name, but the exact key wins, and
  // "extra" is ignored.
  ASSERT_TRUE(decode(R"({"ID": 7, "Name": "x", "name": "exact", "extra": [1, {"a": 2}], "ports": [1, 2]})", item).ok());
  EXPECT_EQ(item.id, 7);
  EXPECT_EQ(item.name, "exact");  // an exact match wins over a folded one
  EXPECT_EQ(item.ports, (std::vector<int>{1, 2}));
}

TEST(JsonDecode, NullLeavesMembersAlone) {
  Item item;
  item.name = "kept";
  ASSERT_TRUE(decode(R"({"name": null, "when": null, "ports": null})", item).ok());
  EXPECT_EQ(item.name, "kept");
  EXPECT_TRUE(item.when.isZero());
  // A top-level null decodes successfully and leaves the whole record untouched.
  ASSERT_TRUE(decode("null", item).ok());
}

struct Figures {
  std::optional<std::int64_t> count;
};

template <class V>
void jsonFields(V& v, Figures& r) {
  v("count", r.count);
}

TEST(JsonDecode, OptionalMembersTellAbsentFromZero) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> want;
  } cases[] = {{"{}", std::nullopt}, {R"({"count": null})", std::nullopt}, {R"({"count": 0})", 0}, {R"({"COUNT": 42})", 42}};
  for (const Case& c : cases) {
    Figures f;
    ASSERT_TRUE(decode(c.text, f).ok()) << c.text;
    EXPECT_EQ(f.count, c.want) << c.text;
  }
  Figures f;
  // A string is refused for an integer even inside an optional.
  EXPECT_FALSE(decode(R"({"count": "7"})", f).ok());
}

TEST(JsonDecode, WrongTypesFailTheWholeValue) {
  // 1e3 parses as a floating number and fails like 1.5. 9223372036854775808 is one past INT64_MAX,
  // and 4294967296 fits 64 bits but not int. An empty "when" string fails the time parser, and
  // "[]" and a string are not objects.
  for (const char* text : {R"({"id": 1.5})", R"({"id": 1e3})", R"({"id": "7"})", R"({"id": 9223372036854775808})",
                           R"({"name": 5})", R"({"when": ""})", R"({"when": 5})", R"({"ports": [1, 4294967296]})",
                           R"({"ports": {}})", "[]", "\"text\""}) {
    Item item;
    EXPECT_FALSE(decode(text, item).ok()) << text;
  }
}

TEST(JsonDecode, ParseErrorsCarryTheDecoderText) {
  Item item;
  EXPECT_EQ(decode("", item).error().text(), "unexpected end of JSON input");
  Status truncated = decode(R"({"id": 1,)", item);
  ASSERT_FALSE(truncated.ok());
  // Only the library tag is checked for absence, since the rest of the message is the library's
  // own wording.
  EXPECT_EQ(truncated.error().text().find("[json.exception"), std::string::npos);
}

std::string nestedArrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(JsonParse, RefusesNestingDeeperThanTheLimit) {
  const std::string deepObject = [] {
    std::string text;
    for (int i = 0; i < kMaxDepth + 1; ++i) text += R"({"a":)";
    return text + "1" + std::string(kMaxDepth + 1, '}');
  }();
  // Siblings at depth kMaxDepth - 1 inside one array each reach kMaxDepth and pass. The builder
  // lowers the count on every close, so they never add up.
  struct Case {
    std::string what, text;
    bool ok;
  } cases[] = {
      {"arrays at the limit", nestedArrays(kMaxDepth), true},
      {"arrays one deeper", nestedArrays(kMaxDepth + 1), false},
      {"objects one deeper", deepObject, false},
      {"1 MiB of arrays", nestedArrays(512 * 1024), false},
      {"1 MiB of opening brackets", std::string(1 << 20, '['), false},
      {"brackets inside a string do not count", "[\"" + nestedArrays(1000) + "\"]", true},
      {"siblings do not add up", "[" + nestedArrays(kMaxDepth - 1) + "," + nestedArrays(kMaxDepth - 1) + "]", true},
  };
  for (const Case& c : cases) {
    auto parsed = parse(c.text);
    EXPECT_EQ(parsed.ok(), c.ok) << c.what;
    // The text is checked only for the expected failures; an unexpected success is already
    // reported above.
    if (!c.ok && !parsed.ok()) {
      EXPECT_EQ(parsed.error().text(), "json: nesting deeper than 64 levels") << c.what;
    }
  }
  // The first-value reading has the same limit and leaves what follows unread.
  EXPECT_FALSE(parseFirst(nestedArrays(kMaxDepth + 1) + " 1").ok());
  // parseFirst stops after the first value, so the junk is never read, while parse of the same
  // text fails.
  auto first = parseFirst(nestedArrays(kMaxDepth) + " trailing junk");
  ASSERT_TRUE(first.ok()) << first.error().text();
  EXPECT_FALSE(parse(nestedArrays(kMaxDepth) + " trailing junk").ok());
  // Syntax errors still carry the decoder's own text, also inside a deep value.
  auto broken = parse(nestedArrays(3) + "x");
  ASSERT_FALSE(broken.ok());
  EXPECT_NE(broken.error().text().find("syntax error"), std::string::npos) << broken.error().text();
}

TEST(JsonDecode, DeepAnswersFailCleanly) {
  Item item;
  const std::string deep = R"({"id": 1, "extra": )" + nestedArrays(512 * 1024) + "}";
  Status decoded = decode(deep, item);
  ASSERT_FALSE(decoded.ok());
  EXPECT_EQ(decoded.error().text(), "json: nesting deeper than 64 levels");
  // The parse fails before any decoding starts, so id stays 0 even though it comes before the deep
  // member.
  EXPECT_EQ(item.id, 0);  // nothing half-decoded
}

TEST(JsonEncode, KeepsDeclarationOrderAndOmitsEmpty) {
  Item item;
  item.id = 3;
  item.name = "a";
  // The empty error is omitted, but the zero time and the empty ports are still written, because
  // only omitEmpty skips empty values.
  EXPECT_EQ(dump(encode(item)), R"({"id":3,"name":"a","when":"0001-01-01T00:00:00Z","ports":[]})");
  item.error = "boom";
  EXPECT_EQ(dump(encode(item)), R"({"id":3,"name":"a","error":"boom","when":"0001-01-01T00:00:00Z","ports":[]})");
}

TEST(JsonEncode, ReplacesInvalidUtf8InsteadOfFailing) {
  Json j = {{"name", std::string("a\xff")}};
  // The \xff byte becomes EF BF BD, the UTF-8 form of U+FFFD.
  EXPECT_EQ(dump(j), "{\"name\":\"a\xEF\xBF\xBD\"}");
}

}  // namespace
}  // namespace tarnel::jsonx

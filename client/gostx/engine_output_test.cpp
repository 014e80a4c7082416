/*
 * Tests the engine output path in the order data takes it: LineSplitter joins raw chunks into
 * lines, readEngineLine turns each line into a bounded, escaped log entry or drops it,
 * ServiceProblemBook keeps the newest problem per service and evicts by update order, and
 * EngineOutput ties these together with an injected clock. Most tests are tables of cases.
 * Expected sizes follow from the bounds declared in engine_output.h.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/gostx/engine_output.h"
#include "client/gostx/texts.h"

namespace tarnel::gostx {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Every entry that is kept starts with this prefix, so each expectation is written without it and
// compared as kPrefix plus the text.
const std::string kPrefix = texts::kLogOutputPrefix;
// "…" is three bytes in UTF-8, and those bytes are the slack in the size checks below.
const std::string kCut = "…";  // what boundedText marks a cut with

TEST(LineSplitter, JoinsPiecesIntoWholeLines) {
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<std::string> fed;       // lines handed on while the output lasts
    std::vector<std::string> finished;  // and once it ended
    // Cases that set 8 here exercise the cut. All others run at the real bound, which none of
    // their lines reaches.
    size_t maxLine = kMaxOutputLine;
  };
  // Worked cut: with a bound of 8, the 20 characters "0123456789abcdefghij" leave as "01234567",
  // "89abcdef" and the rest "ghij" at the line end. The next line, "xy", is not affected.
  const Case cases[] = {
      {"pieces across chunks",
       {"runtime.thr", "ow({\n0x141a", "24713?,\n"},
       {"runtime.throw({", "0x141a24713?,"},
       {}},
      {"CRLF, also split between chunks", {"a\r\nb\r", "\nc\r\n"}, {"a", "b", "c"}, {}},
      {"blank lines are skipped", {"a\n\n \t\r\n", "\nb\n"}, {"a", "b"}, {}},
      {"indentation stays, trailing blanks go", {"\tmain.go:12 +0x1d \t\n"}, {"\tmain.go:12 +0x1d"}, {}},
      {"a partial line waits for the end", {"done\npart", "ial"}, {"done"}, {"partial"}},
      {"a partial blank line is nothing", {"done\n \r"}, {"done"}, {}},
      {"a long line is cut at the bound",
       {"0123456789abcdefghij\nxy\n"},
       {"01234567", "89abcdef", "ghij", "xy"},
       {},
       8},
      {"cut across chunks", {"0123", "456789", "ab"}, {"01234567"}, {"89ab"}, 8},
      {"a line of the bound's length stays whole", {"01234567", "\nz"}, {"01234567"}, {"z"}, 8},
  };
  for (const Case& c : cases) {
    // A fresh splitter per case, so an unfinished rest from one case never leaks into the next.
    LineSplitter splitter(c.maxLine);
    std::vector<std::string> lines;
    const auto keep = [&](std::string_view line) { lines.emplace_back(line); };
    for (const std::string& chunk : c.chunks) splitter.feed(chunk, keep);
    EXPECT_EQ(lines, c.fed) << c.name;
    lines.clear();
    // Only the unfinished rest may come out here. Lines completed by a "\n" were checked against
    // `fed` above.
    splitter.finish(keep);
    EXPECT_EQ(lines, c.finished) << c.name;
    splitter.finish(keep);  // finished already: nothing more
    EXPECT_EQ(lines, c.finished) << c.name;
  }
}

TEST(ReadEngineLine, KeepsWhatMattersAndWritesItShort) {
  struct Case {
    const char* line;
    std::optional<std::string> entry;  // nothing: dropped
    std::string service = "";
    std::string problem = "";
  };
  // The expectations show the entry layout: "[level]", then "service=NAME:" when the service is a
  // non-empty string, then the message, then the remaining members ("time" dropped) sorted by key.
  // Strings containing spaces are quoted and nested objects are shown as JSON. With no "msg", the
  // problem falls back to the entry text without the prefix.
  const Case cases[] = {
      // Not the JSON log: kept as they are.
      {"gost 3.3.0 (go1.22.5 windows/amd64)", "gost 3.3.0 (go1.22.5 windows/amd64)"},
      {"panic: runtime error: invalid memory address", "panic: runtime error: invalid memory address"},
      {"\truntime.throw({0x141a24713?, 0x0?})", "\truntime.throw({0x141a24713?, 0x0?})"},
      {R"({"level":"info","msg":"cut short)", R"({"level":"info","msg":"cut short)"},
      {R"({"msg":"no level","service":"web"})", R"({"msg":"no level","service":"web"})"},
      {R"(["level","error"])", R"(["level","error"])"},
      // Chatter: debug and trace, and info about one connection.
      {R"({"level":"debug","kind":"service","service":"web","msg":"x"})", std::nullopt},
      {R"({"level":"TRACE","msg":"x"})", std::nullopt},
      {R"({"level":"info","kind":"handler","service":"s","sid":"abc","remote":"1.2.3.4:5",)"
       R"("local":"127.0.0.1:20001","msg":"1.2.3.4:5 <> 127.0.0.1:20001","time":"2026-08-01T10:00:00Z"})",
       std::nullopt},
      {R"({"level":"info","service":"s","remote":"1.2.3.4:5","msg":"closed"})", std::nullopt},
      {R"({"level":"info","sid":"abc","msg":"closed"})", std::nullopt},
      // Info about a whole service or the engine stays, without its time.
      {R"({"level":"info","kind":"service","service":"s","msg":"listening on [::]:20001/tcp",)"
       R"("time":"2026-08-01T10:00:00Z"})",
       "[info] service=s: listening on [::]:20001/tcp kind=service"},
      {R"({"level":"info","msg":"api service on 127.0.0.1:18081"})", "[info] api service on 127.0.0.1:18081"},
      // Warnings and worse stay, also about one connection; named services get a problem.
      {R"({"level":"warning","kind":"service","service":"web",)"
       R"("msg":"listen tcp :20001: bind: address in use"})",
       "[warning] service=web: listen tcp :20001: bind: address in use kind=service", "web",
       "listen tcp :20001: bind: address in use"},
      {R"({"level":"error","service":"web","sid":"abc","remote":"1.2.3.4:5","msg":"dial tcp: refused"})",
       "[error] service=web: dial tcp: refused remote=1.2.3.4:5 sid=abc", "web", "dial tcp: refused"},
      {R"({"level":"fatal","service":"api","msg":"quit"})", "[fatal] service=api: quit", "api", "quit"},
      {R"({"level":"error","msg":"no service named","service":""})", "[error] no service named"},
      {R"({"level":"warn","msg":"limit \"ten\" is not a size","error":"a b","n":3,"ok":true,"o":{"k":1}})",
       R"([warn] limit "ten" is not a size error="a b" n=3 o={"k":1} ok=true)"},
      {R"({"level":"error","service":"web"})", "[error] service=web:", "web", "[error] service=web:"},
      {R"({"level":"error","service":7,"msg":"odd service"})", "[error] odd service service=7"},
      {R"({"level":"notice","service":"web","msg":"other levels stay"})",
       "[notice] service=web: other levels stay"},
      // What the engine relays from outside is made harmless.
      {R"({"level":"error","service":"w\u001bb","msg":"a\u0000b\nc\u001b[2J"})",
       R"([error] service=w\x1bb: a\x00b\x0ac\x1b[2J)", "w\x1b" "b", R"(a\x00b\x0ac\x1b[2J)"},
      {"raw \x1b]0;title\x07", R"(raw \x1b]0;title\x07)"},
  };
  for (const Case& c : cases) {
    std::optional<EngineLine> read = readEngineLine(c.line);
    if (!c.entry) {
      EXPECT_FALSE(read) << c.line << "\n  kept as " << read->entry;
      continue;
    }
    // ASSERT rather than EXPECT, so a missing result stops the test before `read->` is used.
    ASSERT_TRUE(read) << c.line;
    EXPECT_EQ(read->entry, kPrefix + *c.entry) << c.line;
    EXPECT_EQ(read->service, c.service) << c.line;
    EXPECT_EQ(read->problem, c.problem) << c.line;
  }
}

TEST(ReadEngineLine, CapsWhatOneLineCarries) {
  // 5000 bytes is well past kMaxEntryText (1024) and kMaxProblemText (256), so every form below
  // must be cut.
  const std::string longText(5000, 'x');
  // A line of text, a JSON message, and many members each fit in one bounded entry.
  std::string manyMembers = R"({"level":"error","service":"web","msg":"m")";
  // One hundred members of about 300 bytes each: about 30 KB, cut across many members rather than
  // inside one message.
  for (int i = 0; i < 100; ++i) {
    manyMembers += ",\"k" + std::to_string(i) + "\":\"" + std::string(300, 'v') + "\"";
  }
  manyMembers += "}";
  for (const std::string& line : {longText, R"({"level":"error","service":"web","msg":")" + longText + "\"}",
                                  manyMembers}) {
    std::optional<EngineLine> read = readEngineLine(line);
    ASSERT_TRUE(read);
    // Together with the next check, the entry length must fall within one cut mark of prefix +
    // 1024, so the cut lands at the bound and not far before it.
    EXPECT_LE(read->entry.size(), kPrefix.size() + kMaxEntryText + kCut.size()) << read->entry;
    EXPECT_GT(read->entry.size(), kPrefix.size() + kMaxEntryText - kCut.size()) << read->entry;
    EXPECT_TRUE(read->entry.ends_with(kCut)) << read->entry;
    EXPECT_LE(read->problem.size(), kMaxProblemText + kCut.size());
  }
  // The problem keeps exactly the first 256 bytes of the message, followed by the mark.
  EXPECT_EQ(readEngineLine(R"({"level":"error","service":"web","msg":")" + longText + "\"}")->problem,
            std::string(kMaxProblemText, 'x') + kCut);
  // A name longer than any of ours is logged but not kept.
  const std::string longName(kMaxProblemText + 1, 's');
  std::optional<EngineLine> read =
      readEngineLine(R"({"level":"error","service":")" + longName + R"(","msg":"m"})");
  ASSERT_TRUE(read);
  // An empty service means no problem is recorded for this line, although the entry is still
  // logged.
  EXPECT_EQ(read->service, "");
}

TEST(ServiceProblemBook, KeepsTheNewestPerServiceAndForgetsTheStalestName) {
  // Capacity 3. Every record in the first round shares second 100, so eviction can only follow the
  // update counter.
  ServiceProblemBook book(3);
  EXPECT_THAT(book.all(), IsEmpty());
  book.record("a", "a1", 100);
  book.record("b", "b1", 100);
  book.record("c", "c1", 100);
  book.record("a", "a2", 100);  // newest wins, and "a" is fresh again
  // Update order is now b, c, a, so "b" is the oldest and "d" replaces it.
  book.record("d", "d1", 100);  // full: "b" was updated longest ago (the same second as all)
  auto all = book.all();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all.count("b"), 0u);
  EXPECT_EQ(all["a"].text, "a2");
  EXPECT_EQ(all["c"].text, "c1");
  EXPECT_EQ(all["d"].text, "d1");
  book.record("c", "c2", 200);
  // "a" was last updated before "d", and "c" was just refreshed, so "a" is now the oldest.
  book.record("e", "e1", 200);  // "a" goes now
  all = book.all();
  EXPECT_EQ(all.count("a"), 0u);
  EXPECT_EQ(all["c"].text, "c2");
  EXPECT_EQ(all["c"].at, 200);
}

TEST(EngineOutput, LogsWholeLinesAndRecordsProblemsAtTheirTime) {
  std::vector<std::string> entries;
  auto problems = std::make_shared<ServiceProblemBook>();
  std::int64_t now = 1000;
  EngineOutput output([&](std::string_view entry) { entries.emplace_back(entry); }, problems,
                      [&] { return now; });
  // The first chunk stops inside the key "msg". The splitter must hold it until the rest arrives.
  output.write(R"({"level":"warning","service":"web","ms)");
  // The "\r\n" end is trimmed. The info line carrying "sid" is about one connection and is
  // dropped.
  output.write("g\":\"first\"}\r\n{\"level\":\"info\",\"sid\":\"1\",\"msg\":\"conn\"}\n");
  now = 1005;
  // The clock moves before this chunk, so the error is stamped 1005. "panic: " has no line end and
  // waits.
  output.write(R"({"level":"error","service":"web","msg":"second"})" "\npanic: ");
  output.write("boom");
  // Only two entries: the dropped info line left nothing, and the panic text is still partial.
  EXPECT_THAT(entries,
              ElementsAre(kPrefix + "[warning] service=web: first", kPrefix + "[error] service=web: second"));
  output.finish();
  // finish is what releases the joined "panic: boom".
  EXPECT_EQ(entries.back(), kPrefix + "panic: boom");
  auto all = problems->all();
  ASSERT_EQ(all.size(), 1u);
  // The error replaced the earlier warning for "web", and it carries the time at which its line
  // was read.
  EXPECT_EQ(all["web"].text, "second");
  EXPECT_EQ(all["web"].at, 1005);
}

}  // namespace
}  // namespace tarnel::gostx

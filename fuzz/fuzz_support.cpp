/*
 * Cuts one fuzz input into the pieces the targets feed their decoders, and checks text for
 * well-formed UTF-8. `answersOf` runs `partsOf` on NUL bytes, then turns each part into an
 * `Answer` through `linesOf` and `answerOf`. `ScriptedHttp` hands those answers out in request
 * order and keeps every request, so a target can check afterwards what was sent.
 */
#include "fuzz/fuzz_support.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "base/strings.h"

namespace tarnel::fuzz {

void violated(const char* condition, const std::string& detail) {
  std::fprintf(stderr, "\ninvariant broken: %s\n%s\n", condition, detail.c_str());
  std::abort();
}

std::vector<std::string_view> partsOf(std::string_view input, std::size_t max) {
  std::vector<std::string_view> parts;
  // One slot is kept for the last part, so with max 3 the input "a\0b\0c\0d" gives "a", "b" and
  // "c\0d". With max 0 or 1 the loop never runs and the whole input is one part; there is always
  // at least one part, so `parts[0]` is always there.
  while (parts.size() + 1 < max) {
    auto nul = input.find('\0');
    if (nul == std::string_view::npos) break;
    parts.push_back(input.substr(0, nul));
    input.remove_prefix(nul + 1);
  }
  parts.push_back(input);
  return parts;
}

Lines linesOf(std::string_view input, std::size_t count) {
  Lines lines;
  for (std::size_t i = 0; i < count; ++i) {
    auto end = input.find('\n');
    lines.head.push_back(input.substr(0, end));
    // Without a newline, `end` is npos: `substr` takes everything and the input empties, so later
    // lines come out empty and `head` always holds `count` entries.
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
  }
  lines.rest = input;
  return lines;
}

bool validUtf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    unsigned c = *p++;
    int more = 0;
    unsigned min = 0;
    if (c < 0x80) continue;
    // Lead bytes C0, C1 and F5..FF are refused here, since they could only start overlong or
    // out-of-range sequences.
    if (c >= 0xc2 && c <= 0xdf) {
      more = 1;
      min = 0x80;
    } else if (c >= 0xe0 && c <= 0xef) {
      more = 2;
      min = 0x800;
    } else if (c >= 0xf0 && c <= 0xf4) {
      more = 3;
      min = 0x10000;
    } else {
      return false;
    }
    // The mask keeps the lead byte's payload bits (0x1f, 0x0f or 0x07 for 1, 2 or 3 continuation
    // bytes). For E2 82 AC, cp goes 0x2, then 0x82, then 0x20AC, which is at least 0x800 and
    // passes.
    unsigned cp = c & (0x3f >> more);
    for (int i = 0; i < more; ++i) {
      if (p == end || (*p & 0xc0) != 0x80) return false;
      cp = cp << 6 | (*p++ & 0x3f);
    }
    if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
  }
  return true;
}

Answer answerOf(std::string_view part) {
  Lines lines = linesOf(part, 1);
  std::string_view first = lines.head[0];
  Answer answer;
  int status = 0;
  // The whole first line must be digits: "200 " or "+200" leave status 0, a transport failure, and
  // "099" gives 99, which is out of range.
  auto [end, ec] = std::from_chars(first.data(), first.data() + first.size(), status);
  if (ec == std::errc() && end == first.data() + first.size() && status >= 100 && status <= 999) {
    answer.status = status;
  }
  answer.body = std::string(lines.rest);
  return answer;
}

std::vector<Answer> answersOf(std::string_view input, std::size_t max) {
  std::vector<Answer> answers;
  for (std::string_view part : partsOf(input, max)) answers.push_back(answerOf(part));
  return answers;
}

Result<platform::HttpResponse> ScriptedHttp::send(const platform::HttpRequest& request, std::stop_token) {
  // The index is taken before the push, so request n (from 0) gets answer n, and a failing request
  // is still recorded.
  const Answer answer = answerTo(requests.size());
  requests.push_back(request);
  if (answer.transportFailure()) return Error("connection refused");
  platform::HttpResponse response;
  response.status = answer.status;
  response.body = answer.body;
  return response;
}

// Only the first match counts; an absent header and an empty value both give "".
std::string headerOf(const platform::HttpRequest& request, std::string_view name) {
  for (const auto& [key, value] : request.headers) {
    if (equalFold(key, name)) return value;
  }
  return "";
}

}  // namespace tarnel::fuzz

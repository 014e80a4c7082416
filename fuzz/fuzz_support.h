// What the fuzz targets share: cutting one input into the parts a target feeds its
// decoders, an HTTP client that answers with such parts, and a loud end when an
// invariant breaks (libFuzzer then keeps the input as a crash).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http.h"

namespace tarnel::fuzz {

[[noreturn]] void violated(const char* condition, const std::string& detail);

// Like assert, but always on and with the failing case printed.
#define FUZZ_CHECK(condition, detail)                                          \
  do {                                                                         \
    if (!(condition)) ::tarnel::fuzz::violated(#condition, std::string(detail)); \
  } while (0)

inline std::string_view textOf(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// A result's success or error, without its value.
template <class T>
Status statusOf(const Result<T>& r) {
  return r ? Status() : Status(r.error());
}

// The parts of `input` between NUL bytes (which no JSON text or header holds); the
// last of at most `max` parts takes the rest, NUL bytes included.
std::vector<std::string_view> partsOf(std::string_view input, std::size_t max);

// The first `count` lines of `input` (without their line ends; missing ones empty)
// and what follows them.
struct Lines {
  std::vector<std::string_view> head;
  std::string_view rest;
};
Lines linesOf(std::string_view input, std::size_t count);

bool validUtf8(std::string_view text);

// One answer of a fake HTTP server, written "STATUS\nBODY". A first line that does
// not start with a status of 100..999 makes the request fail in transport.
struct Answer {
  int status = 0;
  std::string body;
  bool transportFailure() const { return status == 0; }
};
Answer answerOf(std::string_view part);

// Answers each request with the next of its answers and records the request; once
// they run out, every request fails in transport.
class ScriptedHttp : public platform::HttpClient {
 public:
  explicit ScriptedHttp(std::vector<Answer> answers) : answers_(std::move(answers)) {}
  Result<platform::HttpResponse> send(const platform::HttpRequest& request, std::stop_token stop) override;

  std::vector<platform::HttpRequest> requests;
  // The answer given to request `i`; a transport failure once the answers ran out.
  Answer answerTo(std::size_t i) const { return i < answers_.size() ? answers_[i] : Answer{}; }

 private:
  std::vector<Answer> answers_;
};

// The answers of `input`: one per part, at most `max`.
std::vector<Answer> answersOf(std::string_view input, std::size_t max);

// The value of the first header with this name (letter case aside); empty when absent.
std::string headerOf(const platform::HttpRequest& request, std::string_view name);

}  // namespace tarnel::fuzz

// A stop token that ends with its parent or after a time limit, whichever comes first.
// Used where one call needs a shorter limit than its caller's context.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>

namespace tarnel {

class ScopedDeadline {
 public:
  ScopedDeadline(std::stop_token parent, std::chrono::milliseconds timeout);
  ~ScopedDeadline();
  ScopedDeadline(const ScopedDeadline&) = delete;
  ScopedDeadline& operator=(const ScopedDeadline&) = delete;

  std::stop_token token() const { return source_.get_token(); }

 private:
  struct Forward {
    std::stop_source* source;
    void operator()() const { source->request_stop(); }
  };
  std::stop_source source_;
  std::optional<std::stop_callback<Forward>> parentLink_;
  std::uint64_t timerId_ = 0;
};

}  // namespace tarnel

// A refused request: the error's text is the message users see, the detail carries
// the HTTP status and the short code that go into the answer.
#pragma once

#include <string>

#include "base/result.h"

namespace tarnel::controlplane {

struct Refusal {
  int status = 400;
  const char* code = "";
};

inline Error refuse(int status, const char* code, std::string message) {
  return Error::withDetail(std::move(message), Refusal{status, code});
}

}  // namespace tarnel::controlplane

#include "base/jsonx.h"
#include "base/strings.h"
#include "client/gui/gui.h"

namespace tarnel::gui {

namespace {
struct errorDetail {
  std::string message;
};
template <class V>
void jsonFields(V& v, errorDetail& e) {
  v("message", e.message);
}
struct failureAnswer {
  errorDetail error;
  std::string message;
};
template <class V>
void jsonFields(V& v, failureAnswer& f) {
  v("error", f.error);
  v("message", f.message);
}
constexpr std::size_t kMaxBodyText = 120;
}  // namespace

std::string errText(const std::string& body, const std::string& fallback) {
  failureAnswer answer;
  if (jsonx::decode(body, answer)) {
    if (!answer.error.message.empty()) return answer.error.message;
    if (!answer.message.empty()) return answer.message;
  }
  std::string text(trimSpace(body).substr(0, kMaxBodyText));
  return text.empty() ? fallback : text;
}

}  // namespace tarnel::gui

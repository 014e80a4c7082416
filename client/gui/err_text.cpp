// The words of a refusal: the error message a JSON answer carries, or its body cut short.
#include "client/gui/err_text.h"
#include "base/jsonx.h"
#include "base/strings.h"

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
  std::string_view text = trimSpace(body);
  if (text.size() > kMaxBodyText) {
    // Cut before the character that would not fit whole, not through it.
    std::size_t end = kMaxBodyText;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80) --end;
    text = text.substr(0, end);
  }
  return text.empty() ? fallback : std::string(text);
}

}  // namespace tarnel::gui

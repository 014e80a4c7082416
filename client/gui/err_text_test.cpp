/*
 * Checks errText case by case: the nested error message wins over the outer one, a body with
 * neither message non-empty comes back trimmed, a long body is cut at 120 bytes but never inside a
 * UTF-8 character, and a blank body gives the fallback.
 */
#include <gtest/gtest.h>

#include "client/gui/err_text.h"
#include "client/gui/texts.h"

namespace tarnel::gui {
namespace {

TEST(ErrText, PicksTheMessageOrTheBodyOrTheFallback) {
  // 200 bytes, over the 120-byte limit, so only its first 120 are expected.
  const std::string longBody(200, 'x');
  struct Case {
    std::string body, want;
  } cases[] = {
      {R"({"error":{"code":"c","message":"节点离线"},"message":"外层"})", "节点离线"},
      {R"({"error":{"message":""},"message":"外层"})", "外层"},
      {R"({"message":"只有外层"})", "只有外层"},
      {R"({"error":"字符串"})", R"({"error":"字符串"})"},
      {R"({"error":{},"message":""})", R"({"error":{},"message":""})"},
      {"  \n<html>bad gateway</html>\t", "<html>bad gateway</html>"},
      {longBody, longBody.substr(0, 120)},
      // 119 bytes, then a character of three that would not fit whole.
      {std::string(119, 'x') + "节点离线", std::string(119, 'x')},
      {std::string(117, 'x') + "节点离线", std::string(117, 'x') + "节"},
      {"   ", texts::kRequestFailed},
      {"", texts::kRequestFailed},
  };
  // Each failure prints the body, naming its case.
  for (const Case& c : cases) EXPECT_EQ(errText(c.body, texts::kRequestFailed), c.want) << c.body;
}

}  // namespace
}  // namespace tarnel::gui

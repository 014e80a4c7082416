// Every text of the control-plane client that users see, in one place.
#pragma once

namespace tarnel::cp::texts {

// A refused request: its status, and the answer's "error" and "message".
inline constexpr const char* kRefused = "控制面错误 status=%d code=%s message=%s";
// Stands before the reason an answer could not be read.
inline constexpr const char* kAnswerUnreadable = "解析控制面响应失败: ";
inline constexpr const char* kLoginWithoutToken = "登录响应缺少 token";
// In the JSON reader's own words, for answers it would take.
inline constexpr const char* kNullAnswer = "json: cannot decode null (want object)";
inline constexpr const char* kAnswerNotObject = "json: cannot decode answer (want object)";

}  // namespace tarnel::cp::texts

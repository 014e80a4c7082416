// The texts of the state package that users see, in one place.
#pragma once

namespace tarnel::state::texts {

inline constexpr const char* kNoConfigDir = "无法定位配置目录";
inline constexpr const char* kFolderNotLabelled = "未能阻止低完整性进程读取配置目录: ";
inline constexpr const char* kServerEmpty = "服务地址不能为空";
inline constexpr const char* kServerMalformed = "服务地址格式不正确";

// The token at rest; the prefixes stand before the platform's own error.
inline constexpr const char* kSealFailed = "保护令牌失败: ";
inline constexpr const char* kTokenUnreadable = "读取令牌失败: ";
inline constexpr const char* kTokenMalformed = "读取令牌失败: 格式无效";

}  // namespace tarnel::state::texts

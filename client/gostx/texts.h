// Every text of the engine's client and supervisor that users see or read in the
// log, in one place.
#pragma once

namespace tarnel::gostx::texts {

// Names the engine could not keep: the kind of name, then the name as a JSON string.
inline constexpr const char* kNameRefused = "%s %s 无法交给 gost: 名称不能含有 \"/\"，首尾不能有空白";
inline constexpr const char* kChainName = "链名";
inline constexpr const char* kServiceName = "服务名";
inline constexpr const char* kQuotaName = "配额名";
inline constexpr const char* kNoChainName = "链名为空，无法挂接节点中转";

// The engine's answers.
inline constexpr const char* kAnswerUnreadable = "gost 响应无法解析: ";
inline constexpr const char* kHttpFailure = "gost 返回 HTTP %d: %s";
inline constexpr const char* kApiFailure = "gost api code=%s message=%s";
inline constexpr const char* kNoQuota = "配额不存在";
// An answer without "data", in the JSON reader's words for an empty text.
inline constexpr const char* kNoData = "unexpected end of JSON input";

// The engine's process, in the log.
inline constexpr const char* kLogStarted = "gost 已启动 pid=%d api=%s";
inline constexpr const char* kLogExited = "gost 进程退出: ";
inline constexpr const char* kExitedCleanly = "<nil>";
inline constexpr const char* kExitStatus = "exit status %d";
inline constexpr const char* kWatcherFailed = "gost watcher: ";
inline constexpr const char* kLogOutputPrefix = "gost> ";
// A JSON log line of the engine, shortened: "[level] service=NAME: message key=value ...".
inline constexpr const char* kOutputLevel = "[%s]";
inline constexpr const char* kOutputService = " service=%s:";
inline constexpr const char* kOutputMember = " %s=%s";
// Follows engine output that was cut to keep a log entry short.

}  // namespace tarnel::gostx::texts

// Every text the local API answers with or logs, in one place.
#pragma once

namespace tarnel::ui::texts {

// Answers.
inline constexpr const char* kPostOnly = "只支持 POST";
// Each answer text below is sent by errorJSON as the value of "error", followed by a line end.
inline constexpr const char* kBadBody = "请求体非法";
inline constexpr const char* kBodyNotJson = "请求体必须是 JSON";
inline constexpr const char* kAccountRequired = "账号（手机号或邮箱）和密码必填";
inline constexpr const char* kBadTunnelId = "隧道号非法";
inline constexpr const char* kForeignHost = "拒绝：Host 不是本机管理界面";
inline constexpr const char* kCrossSite = "拒绝：跨站请求";
// Sent with the 403 that the screen gives a refused caller as it connects.
inline constexpr const char* kOtherUser = "拒绝：调用方不是运行本客户端的用户，或运行在沙盒或低完整性级别中";
// Sent with the 403 for a connection held by the engine's pid.
inline constexpr const char* kFromEngine = "拒绝：连接来自 gost 引擎，即来自某条隧道的公网访问者；隧道不能指向本机的管理界面";
// Sent with the 503 that HttpServerOptions::busy gives when the pool is full.
inline constexpr const char* kBusy = "本地客户端繁忙，请稍后再试";
inline constexpr const char* kLoginRunning = "已有登录正在进行，请稍后再试";
// Unlike the others, this text ends with its own line end.
inline constexpr const char* kNotFound = "404 page not found\n";

// Log lines.
inline constexpr const char* kCallersUnchecked = "管理界面不检查调用方的用户: ";

}  // namespace tarnel::ui::texts

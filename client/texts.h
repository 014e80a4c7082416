// Every text of tarneld itself (its command line, start-up, login and start-up
// password) that users see or read in the log, in one place. The texts of its
// packages are in each package's own texts.h.
#pragma once

namespace tarnel::daemon::texts {

// Command line.
inline constexpr const char* kProgram = "tarneld";
inline constexpr const char* kHelpServer = "控制面地址，例如 https://api.tarnel.net";
inline constexpr const char* kHelpGost = "gost 可执行文件路径";
inline constexpr const char* kHelpLocalApi = "本地 gost API 监听地址";
inline constexpr const char* kHelpUi = "本地管理界面监听地址";
inline constexpr const char* kHelpAccount = "首次运行登录账号（手机号或邮箱）";
inline constexpr const char* kHelpPhone = "首次运行登录手机号（-account 的旧别名）";
inline constexpr const char* kHelpPassword =
    "首次运行登录密码（命令行上的密码本机其他程序可以看到，建议改用 -password-file，或用 \"-\" 从标准输入读取）";
inline constexpr const char* kHelpPasswordFile = "首次运行登录密码所在的文件，取其第一行（建议用它代替 -password）";
inline constexpr const char* kHelpState = "状态文件路径";
inline constexpr const char* kHelpFigures = "统计每条隧道的连接数、流量和速率（-figures=false 关闭）";
inline constexpr const char* kHelpLog = "日志文件路径（不填则写到标准错误）；满 5 MiB 时旧日志改名为 文件名.1";
// The option, then the address it was given.
inline constexpr const char* kLoopbackOnly = "%s 只接受本机回环地址（127.0.0.1、::1 或 localhost 加端口），不接受 %s";

// Start-up. The prefixes stand before the reason.
inline constexpr const char* kLogPrefix = "[tarnel-client] ";
inline constexpr const char* kLoginInClear = "服务地址 %s 使用明文 http：登录的密码和令牌会不加密地在网络上传输";
inline constexpr const char* kLogFileUnusable = "无法写入日志文件 %s，日志改写到标准错误";
inline constexpr const char* kStateUnreadable = "读取状态失败: ";
inline constexpr const char* kServerSwitched = "控制面地址已改为 %s，原登录已作废，请重新登录";
inline constexpr const char* kStateNotSaved = "保存状态失败: ";
inline constexpr const char* kUiListening = "管理界面: http://";
inline constexpr const char* kUiEnded = "管理界面退出: ";

// The start-up login and its password.
inline constexpr const char* kPasswordVisible =
    "警告：命令行上的 -password 本机其他用户可以看到，请改用 -password-file 或 -password -（标准输入）";
inline constexpr const char* kAccountAndPassword = "-account 与 -password 需同时提供";
inline constexpr const char* kLoginFailed = "登录失败: ";
inline constexpr const char* kLoginNotSaved = "保存登录状态失败: ";
inline constexpr const char* kLoggedIn = "已登录 ";
inline constexpr const char* kPasswordTwice = "-password 与 -password-file 只能二选一";
inline constexpr const char* kPasswordFileUnreadable = "读取密码文件失败: ";
inline constexpr const char* kPasswordFileMissing = "读取密码文件失败: %s 不存在";
inline constexpr const char* kStdinUnreadable = "从标准输入读取密码失败";

}  // namespace tarnel::daemon::texts

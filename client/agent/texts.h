// Every text of the sync loop that users see in the status record or read in the log,
// in one place.
#pragma once

namespace tarnel::agent::texts {

// The cycle's message. The prefixes stand before the reason.
inline constexpr const char* kNotLoggedIn = "未登录，请在窗口内填写账号（手机号或邮箱）与密码，点击「登录」";
inline constexpr const char* kEngineStartFailed = "gost 启动失败: ";
inline constexpr const char* kEngineNotReady = "gost API 未就绪: ";
inline constexpr const char* kPortTaken = "端口 %s 被其他程序占用";
inline constexpr const char* kPortLookupFailed = "查询 gost API 端口失败: ";
inline constexpr const char* kLoginExpired = "登录已失效，请重新登录";
inline constexpr const char* kConfigFailed = "拉取配置失败: ";

// One tunnel's error; the cycle's message names a failed create.
inline constexpr const char* kChainFailed = "建链失败: ";
inline constexpr const char* kTooManyTunnels = "超出一个客户端最多启用 %d 条隧道的上限，这条隧道未启用";
inline constexpr const char* kTunnelTooLong = "隧道的名称、链名或地址过长，未启用";
inline constexpr const char* kOwnListenerTarget =
    "目标 %s 是本机 Tarnel 客户端自己的管理端口，不能作为隧道目标（否则公网上任何人都能操作本客户端）";
inline constexpr const char* kCreateFailed = "创建隧道失败: ";
inline constexpr const char* kPortNotListening = "节点端口未监听：";
inline constexpr const char* kServiceNotServing = "gost 未能在节点上开放端口: ";
inline constexpr const char* kServiceMissing = "gost 中没有这条隧道的服务，下一轮同步时重新创建";

// On-demand checks.
inline constexpr const char* kNoTunnelState = "本地还没有这条隧道的运行状态，请先点「立即同步」";
inline constexpr const char* kNoRelay = "这条隧道没有下发中转地址";

// Log lines.
inline constexpr const char* kLogStatusReportFailed = "隧道状态上报失败: ";
inline constexpr const char* kLogQuotaLookupFailed = "查询配额 %s 状态失败: %s";
inline constexpr const char* kLogQuotaCreateFailed = "创建配额 %s 失败: %s";
inline constexpr const char* kLogQuotaReadFailed = "读取配额使用量失败: ";
inline constexpr const char* kLogQuotaInvalid = "配额 %s 的使用量无效: %lld，不上报";
inline constexpr const char* kLogQuotaOverflow = "配额 %s 的使用量增长超出范围: %lld - %lld，不上报";
inline constexpr const char* kLogTrafficReportFailed = "流量上报失败: ";
inline constexpr const char* kLogServicesReadFailed = "读取 gost 服务状态失败: ";
inline constexpr const char* kLogLimitNotEnforced =
    "配额 %s 的限额 \"%s\" gost 读不懂，按不限流量处理（gost 只认带单位的写法，如 10GB、1.5GB，按 1024 进制）";
inline constexpr const char* kLogQuotaResumed = "配额 %s 在新的 gost 进程中从 %lld 字节计起（上次上报时为 %lld），以此为新的基数";

}  // namespace tarnel::agent::texts

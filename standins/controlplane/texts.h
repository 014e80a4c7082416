// Every text the control-plane stand-in answers with, in one place. The short codes
// go into the "error" member; the Chinese texts are what the clients show to users.
#pragma once

namespace tarnel::controlplane::texts {

// Codes.
inline constexpr char kCodeBadRequest[] = "invalid_request";
// The codes are plain ASCII tokens for programs to compare. The texts further down are what users
// see.
inline constexpr char kCodeInvalidCredentials[] = "invalid_credentials";
inline constexpr char kCodeUnauthorized[] = "unauthorized";
inline constexpr char kCodeNotFound[] = "not_found";
inline constexpr char kCodeMethodNotAllowed[] = "method_not_allowed";
inline constexpr char kCodeConflict[] = "conflict";
inline constexpr char kCodeInjected[] = "injected_fault";
inline constexpr char kCodeInternal[] = "internal";

// Request shape.
inline constexpr char kBodyNotObject[] = "请求体不是合法的 JSON 对象";
// The %s placeholders here take the field name.
inline constexpr char kFieldMissing[] = "缺少字段 %s";
// The second %s is the name of the expected type.
inline constexpr char kFieldWrongType[] = "字段 %s 类型错误，应为%s";
inline constexpr char kFieldOutOfRange[] = "字段 %s 超出范围";
inline constexpr char kBadTunnelId[] = "隧道 ID 无效";
inline constexpr char kNoSuchEndpoint[] = "接口不存在";
inline constexpr char kMethodNotAllowed[] = "不支持的请求方法";
// The %s carries the underlying error text.
inline constexpr char kInternal[] = "控制面内部错误：%s";

// Accounts.
inline constexpr char kAccountPasswordRequired[] = "账号和密码必填";
inline constexpr char kInvalidCredentials[] = "账号或密码错误";
inline constexpr char kUnauthorized[] = "登录已失效，请重新登录";
inline constexpr char kBadEmail[] = "邮箱地址无效";
inline constexpr char kBadAccount[] = "账号须为手机号或邮箱";
inline constexpr char kPasswordTooShort[] = "密码至少 8 位";
inline constexpr char kAccountExists[] = "账号已存在";
inline constexpr char kBadCode[] = "验证码错误或已过期";

// Tunnels and nodes.
inline constexpr char kNoSuchTunnel[] = "隧道不存在";
inline constexpr char kNoSuchNode[] = "节点不存在";
inline constexpr char kNodeOffline[] = "节点不在线";
inline constexpr char kNodeFull[] = "节点没有空闲端口";
inline constexpr char kBadProto[] = "协议须为 tcp、udp、http 或 https";
inline constexpr char kBadLocalAddr[] = "内网地址须为 主机:端口，例如 127.0.0.1:3389";
inline constexpr char kDomainRequired[] = "HTTP/HTTPS 隧道需要绑定域名";
inline constexpr char kBadDomain[] = "域名格式不正确";
// %lld expects a long long. A std::int64_t id fits it without a cast only on platforms where the
// two are the same type.
inline constexpr char kDuplicateTunnelId[] = "隧道 ID %lld 已被使用";
inline constexpr char kNoSuchAccount[] = "账号不存在";
// This takes two %s: the domain first, then the node.
inline constexpr char kDomainWarning[] = "请把域名 %s 解析到节点 %s 后再访问";

// Tunnel check.
inline constexpr char kAdviceNoReport[] = "客户端还没有上报这条隧道的状态，请确认客户端在线并已同步";
// The %s is the failure text the client reported.
inline constexpr char kAdviceFailed[] = "客户端报告隧道失败：%s";
inline constexpr char kAdviceRunning[] = "客户端报告隧道运行中";

// Release manifest.
inline constexpr char kNoRelease[] = "没有发布信息";

// Seed file.
inline constexpr char kSeedNotObject[] = "种子文件不是合法的 JSON 对象";
inline constexpr char kSeedDuplicateAccount[] = "种子文件：账号 %s 重复";
inline constexpr char kSeedDuplicateToken[] = "种子文件：令牌重复（账号 %s）";
// Like kDuplicateTunnelId, the %lld here takes a long long.
inline constexpr char kSeedDuplicateNode[] = "种子文件：节点 ID %lld 重复";
// The %s names the seed entry that holds the reference, and the %lld is the missing node's id.
inline constexpr char kSeedUnknownNode[] = "种子文件：%s 引用了不存在的节点 %lld";
inline constexpr char kSeedDuplicateTunnel[] = "种子文件：隧道 ID %lld 重复";
// The %s is the field name.
inline constexpr char kBadTime[] = "字段 %s 不是 RFC 3339 时间";

// Faults.
inline constexpr char kInjected[] = "注入的故障（HTTP %d）";
// These three texts, with kFaultBadPath, state the shape a fault must have. It needs at least one
// effect and at most one of the three answers. A body comes only with a status, and a path starts
// with "/".
inline constexpr char kFaultNeedsEffect[] = "故障须给出 status、unauthorized、close 或 delay_ms 之一";
inline constexpr char kFaultOneAnswer[] = "status、unauthorized 与 close 只能给出其一";
inline constexpr char kFaultBodyNeedsStatus[] = "body 须与 status 一起给出";
inline constexpr char kFaultBadPath[] = "path 须以 / 开头";
// The %s quotes the flag text as given. The rest spells out the grammar the flag must follow: an
// optional method, a path, "=", then a status code, unauthorized or close, then optional delay,
// times and percent settings.
inline constexpr char kFaultBadFlag[] =
    "故障开关格式错误：%s（应为 [方法 ]路径=状态码|unauthorized|close[,delay=毫秒][,times=次数][,percent=百分比]）";

}  // namespace tarnel::controlplane::texts

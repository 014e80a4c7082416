// Every text the desktop client shows its user, in one place.
#pragma once

namespace tarnel::gui::texts {

// Start-up, logging and the daemon.
inline constexpr const char* kLogPrefix = "[tarnel-gui] ";
inline constexpr const char* kLogFailed = "失败: %s";
inline constexpr const char* kLogAgentStarted = "已拉起 %s pid=%d";
inline constexpr const char* kLogCallbackFault = "%s 回调异常: %s";
inline constexpr const char* kStartFailedTitle = "Tarnel 启动失败";
inline constexpr const char* kStartAgentFailed = "启动后台客户端失败：";
inline constexpr const char* kAgentNotReady =
    "后台客户端启动后仍不可用。\n\n请确认安装目录下 tarneld.exe 与 gost.exe 完整，日志见 gui.log。";
inline constexpr const char* kWindowFailed = "界面初始化失败：";

// Main window.
inline constexpr const char* kWindowTitle = "Tarnel 岚渡";
inline constexpr const char* kStateCaption = "状态：";
inline constexpr const char* kConnecting = "连接中…";
inline constexpr const char* kRunning = "运行中";
inline constexpr const char* kLoggedOut = "未登录";
inline constexpr const char* kAgentDown = "后台未运行";
inline constexpr const char* kPlanPrefix = "套餐：";
inline constexpr const char* kNoValue = "-";
inline constexpr const char* kExpiryFormat = "（%s 到期）";
inline constexpr const char* kQuotaPrefix = "流量：";
inline constexpr const char* kQuotaFormat = "%.1f / %s MB";
inline constexpr const char* kAccountLabel = "账号（手机号或邮箱）";
inline constexpr const char* kPasswordLabel = "密码";
inline constexpr const char* kLogin = "登录";
inline constexpr const char* kRegister = "注册";
inline constexpr const char* kRefresh = "刷新";
inline constexpr const char* kNewTunnel = "新建隧道";
inline constexpr const char* kEditTunnel = "编辑选中";
inline constexpr const char* kSelfCheck = "自检";
inline constexpr const char* kDeleteTunnel = "删除选中";
inline constexpr const char* kSettings = "设置";
inline constexpr const char* kSyncNow = "立即同步";
inline constexpr const char* kCheckUpdate = "检查更新";
inline constexpr const char* kAbout = "关于";
inline constexpr const char* kQuit = "退出";
inline constexpr const char* kHint =
    "列表里的「外部访问地址」就是外网连接地址；TCP 可填域名后用「域名:端口」。配置每 30 秒自动同步。";
inline constexpr const char* kLocalFailed = "连接本地客户端失败：";
inline constexpr const char* kColumns[] = {"名称", "协议", "公网端口", "内网目标", "外部访问地址", "状态", "绑定域名"};
inline constexpr int kColumnWidths[] = {110, 70, 90, 190, 250, 150, 160};
inline constexpr const char* kOnline = "在线";
inline constexpr const char* kStopped = "已停止";
inline constexpr const char* kFailedPrefix = "失败：";

// Login.
inline constexpr const char* kAppTitle = "Tarnel";
inline constexpr const char* kFillAccount = "请填写账号与密码";
inline constexpr const char* kLoginFailedTitle = "登录失败";

// The daemon's API and files.
inline constexpr const char* kStatusHttp = "状态接口返回 %d";
inline constexpr const char* kLoginFailed = "登录失败";
inline constexpr const char* kDaemonNotOurs =
    "已取消登录，密码未发送：本地管理端口上的程序不是当前用户的 Tarnel 后台（%s）";
inline constexpr const char* kLogDaemonUnchecked = "登录前无法核对本地后台所属的用户: %s";
inline constexpr const char* kCheckFailed = "本机自检失败";
inline constexpr const char* kNoConfigDir = "无法定位配置目录";

// Tray and window lifecycle.
inline constexpr const char* kTrayTooltip = "Tarnel 岚渡 · 隧道运行中";
inline constexpr const char* kTrayShow = "显示主窗口";
inline constexpr const char* kTrayQuit = "退出 Tarnel";
inline constexpr const char* kBalloonTitle = "Tarnel 仍在后台运行";
inline constexpr const char* kBalloonText =
    "隧道保持连接。右键任务栏托盘区的 Tarnel 图标，可“显示主窗口”或“退出”。";
inline constexpr const char* kQuitTitle = "退出 Tarnel";
inline constexpr const char* kQuitQuestion = "退出后所有隧道会断开，确定退出吗？";
inline constexpr const char* kLabelShow = "显示主窗口";
inline constexpr const char* kLabelQuit = "退出";
inline constexpr const char* kLabelBalloon = "托盘双击";
inline constexpr const char* kLogWindowIconLoad = "加载窗口图标失败: %s";
inline constexpr const char* kLogWindowIconSet = "设置窗口图标失败: %s";
inline constexpr const char* kLogTrayIconWrite = "写出托盘图标失败: %s";
inline constexpr const char* kLogTrayCreate = "创建托盘图标失败: %s";
inline constexpr const char* kLogTrayIconLoad = "加载托盘图标失败: %s";
inline constexpr const char* kLogTrayIconSet = "设置托盘图标失败: %s";
inline constexpr const char* kLogTrayReady = "托盘图标已就绪，窗口图标已应用";

}  // namespace tarnel::gui::texts

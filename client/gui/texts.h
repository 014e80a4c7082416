// Every text the desktop client shows its user, in one place.
#pragma once

namespace tarnel::gui::texts {

// Start-up, logging and the daemon.
inline constexpr const char* kLogPrefix = "[tarnel-gui] ";
// The strings here are printf-style. Each %s needs a C string, each %d an int and each %lld a long
// long, and %% prints one percent sign. This one takes one string.
inline constexpr const char* kLogFailed = "失败: %s";
// It takes a string and then an int, in that order. Swapping the arguments would make the
// formatting read the wrong types.
inline constexpr const char* kLogDaemonStarted = "已拉起 %s pid=%d";
// It takes two %s, filled in the order given.
inline constexpr const char* kLogCallbackFault = "%s 回调异常: %s";
inline constexpr const char* kStartFailedTitle = "Tarnel 启动失败";
// It ends in a colon and has no specifier, so any detail can only follow by concatenation.
inline constexpr const char* kStartDaemonFailed = "启动后台客户端失败：";
// The text is two parts split by a blank line, and it has no specifier.
inline constexpr const char* kDaemonNotReady =
    "后台客户端启动后仍不可用。\n\n请确认安装目录下 tarneld.exe 与 gost.exe 完整，日志见 gui.log。";
inline constexpr const char* kWindowFailed = "界面初始化失败：";

// Main window.
inline constexpr const char* kWindowTitle = "Tarnel 岚渡";
// The captions and prefixes end in a full-width colon. Their value is concatenated after them.
inline constexpr const char* kStateCaption = "状态：";
inline constexpr const char* kConnecting = "连接中…";
inline constexpr const char* kRunning = "运行中";
inline constexpr const char* kLoggedOut = "未登录";
inline constexpr const char* kDaemonDown = "后台未运行";
inline constexpr const char* kPlanPrefix = "套餐：";
// A single dash, for a field that has no value.
inline constexpr const char* kNoValue = "-";
// One %s, wrapped in full-width parentheses.
inline constexpr const char* kExpiryFormat = "（%s 到期）";
inline constexpr const char* kQuotaPrefix = "流量：";
inline constexpr const char* kQuotaUnlimited = "不限";
// This one and the next start with a separator, so they are appended after the quota text rather
// than standing alone.
inline constexpr const char* kQuotaExpired = " · 已过期";
inline constexpr const char* kQuotaUsedUp = " · 已用完";
// Five units, smallest first. A unit index must stay between 0 and 4.
inline constexpr const char* kByteUnits[] = {"B", "KB", "MB", "GB", "TB"};
inline constexpr const char* kAccountLabel = "账号（手机号或邮箱）";
inline constexpr const char* kPasswordLabel = "密码";
// The main window's buttons, each with its Alt+letter.
inline constexpr const char* kLogin = "登录(&L)";
inline constexpr const char* kRegister = "注册(&R)";
inline constexpr const char* kRefresh = "刷新(&F)";
inline constexpr const char* kNewTunnel = "新建隧道(&N)";
inline constexpr const char* kEditTunnel = "编辑选中(&E)";
inline constexpr const char* kSelfCheck = "自检(&C)";
inline constexpr const char* kDeleteTunnel = "删除选中(&D)";
inline constexpr const char* kSettings = "设置(&S)";
inline constexpr const char* kSyncNow = "立即同步(&Y)";
inline constexpr const char* kCheckUpdate = "检查更新(&U)";
inline constexpr const char* kAbout = "关于(&A)";
inline constexpr const char* kQuit = "退出(&Q)";
// It states a 30-second sync period, the same one that the daemon refresh in the tunnel tasks cuts
// short. Change them together.
inline constexpr const char* kHint =
    "列表里的「外部访问地址」就是外网连接地址；TCP 可填域名后用「域名:端口」。配置每 30 秒自动同步。";
inline constexpr const char* kDaemonStatusFailed = "连接本地客户端失败：";

// What the main window shows while an action's request runs.
inline constexpr const char* kBusyLoggingIn = "正在登录…";
inline constexpr const char* kBusySyncing = "正在同步…";
inline constexpr const char* kBusyLoadingNodes = "正在读取节点…";
inline constexpr const char* kBusyCreating = "正在创建隧道…";
inline constexpr const char* kBusySaving = "正在保存…";
inline constexpr const char* kBusyDeleting = "正在删除隧道…";
inline constexpr const char* kBusyChecking = "正在自检…";
inline constexpr const char* kBusyReadingSettings = "正在读取设置…";
inline constexpr const char* kBusyRestarting = "正在重启后台客户端…";
inline constexpr const char* kLogTaskRefused = "后台任务过多或程序正在退出，已忽略一项操作";

// The table's context menu.
inline constexpr const char* kMenuEdit = "编辑";
inline constexpr const char* kMenuDelete = "删除";
inline constexpr const char* kMenuCheck = "自检";
inline constexpr const char* kMenuCopyAddress = "复制公网地址";
inline constexpr const char* kMenuOpenBrowser = "在浏览器中打开";
// Every column up to "流量" fits the table at the window's least width; "绑定域名", which
// the external address mostly repeats, is last and may need the scroll bar.
inline constexpr const char* kColumns[] = {"名称",   "协议", "公网端口", "内网目标", "外部访问地址",
                                           "状态",   "连接", "流量",     "绑定域名"};
// There are nine widths, one for each entry of kColumns in the same order, so adding or moving a
// column needs the same change here. The first eight add up to 822 and the ninth brings the total
// to 982.
inline constexpr int kColumnWidths[] = {110, 56, 72, 140, 200, 120, 48, 76, 160};
inline constexpr const char* kOnline = "在线";
inline constexpr const char* kStopped = "已停止";
// It ends in a colon, and the failure reason is appended after it.
inline constexpr const char* kFailedPrefix = "失败：";

// Login.
inline constexpr const char* kAppTitle = "Tarnel";
inline constexpr const char* kFillAccount = "请填写账号与密码";
inline constexpr const char* kLoginFailedTitle = "登录失败";

// The daemon's API and files.
inline constexpr const char* kStatusHttp = "状态接口返回 %d";
inline constexpr const char* kLoginFailed = "登录失败";
// One %s at the end, inside parentheses.
inline constexpr const char* kDaemonNotOurs =
    "已取消登录，密码未发送：本地管理端口上的程序不是当前用户的 Tarnel 后台（%s）";
inline constexpr const char* kLogDaemonUnchecked = "无法核对本地后台所属的用户: %s";
// Two %s: first the port, then the reason.
inline constexpr const char* kLogPortNotOurs = "本地管理端口 %s 上的程序不是当前用户的 Tarnel 后台: %s";
inline constexpr const char* kCheckFailed = "本机自检失败";

// Tray and window lifecycle.
// The tray icon's tooltip: the name, then what the last poll found.
inline constexpr const char* kTrayName = "Tarnel 岚渡";
// A middle dot with a space on each side, used to join the tooltip's pieces.
inline constexpr const char* kTrayJoin = " · ";
// Two %d: the running tunnels first, then all tunnels.
inline constexpr const char* kTrayTunnels = "%d/%d 条隧道运行中";
inline constexpr const char* kTrayNoTunnels = "暂无隧道";
inline constexpr const char* kTrayToday = "今日 %s";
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
inline constexpr const char* kLogTrayCreate = "创建托盘图标失败: %s";
inline constexpr const char* kLogTrayIconLoad = "加载托盘图标失败: %s";
inline constexpr const char* kLogTrayIconSet = "设置托盘图标失败: %s";
inline constexpr const char* kLogTrayReady = "托盘图标已就绪，窗口图标已应用";

// Notifications in the tray.
inline constexpr const char* kNotifyFailedTitle = "隧道运行失败";
// One %s, the tunnel's name. kNotifyFailedCause can follow it with a further %s.
inline constexpr const char* kNotifyFailedOne = "隧道「%s」运行失败";
inline constexpr const char* kNotifyFailedCause = "：%s";
// A %s and then a %d: the leading names first, then the count. The same order holds for the three
// similar entries below.
inline constexpr const char* kNotifyFailedMany = "%s等 %d 条隧道运行失败";
inline constexpr const char* kNotifyFailedAll = "%s共 %d 条隧道运行失败";
inline constexpr const char* kNotifyRecoveredTitle = "隧道已恢复";
inline constexpr const char* kNotifyRecoveredOne = "隧道「%s」已恢复运行";
inline constexpr const char* kNotifyRecoveredMany = "%s等 %d 条隧道已恢复运行";
inline constexpr const char* kNotifyRecoveredAll = "%s共 %d 条隧道已恢复运行";
// It wraps one name in corner brackets. kNotifyNameSeparator below is an enumeration comma.
inline constexpr const char* kNotifyName = "「%s」";
inline constexpr const char* kNotifyNameSeparator = "、";
inline constexpr const char* kNotifyQuotaHighTitle = "流量即将用完";
// %d%% prints the number followed by a literal percent sign. The two %s that follow are filled in
// order.
inline constexpr const char* kNotifyQuotaHigh = "本期流量已用 %d%%（%s / %s）。";
inline constexpr const char* kNotifyQuotaOutTitle = "流量已用完";
// Two %s, like kNotifyQuotaHigh but without the percentage.
inline constexpr const char* kNotifyQuotaOut = "本期流量已用完（%s / %s），隧道无法再转发流量。";
inline constexpr const char* kNotifyQuotaBlocked = "本期流量已用完，隧道无法再转发流量。";
inline constexpr const char* kNotifyLoggedOutTitle = "已退出登录";
inline constexpr const char* kNotifyLoggedOut = "服务端结束了本机的登录，隧道不再同步。请打开 Tarnel 重新登录。";
// Each balloon shown, in gui.log: what the user was told, and when.
inline constexpr const char* kLogNotified = "托盘通知: %s: %s";
// The notifications setting.
inline constexpr const char* kNotifyCaption = "通知";
inline constexpr const char* kNotifyBox = "隧道失败、恢复、流量将尽或被登出时在托盘提示";

// The control plane.
inline constexpr const char* kHttpFailure = "%s（HTTP %d）";
inline constexpr const char* kRequestFailed = "请求失败";

// New-tunnel and edit-tunnel dialogs.
inline constexpr const char* kLoginFirstToCreate = "请先登录后再新建隧道";
inline constexpr const char* kLoginFirstToEdit = "请先登录后再编辑隧道";
inline constexpr const char* kNodesFailedTitle = "读取节点失败";
inline constexpr const char* kNoNodes = "当前没有可用节点，请稍后再试";
inline constexpr const char* kDialogFailedTitle = "界面错误";
inline constexpr const char* kNewTunnelTitle = "新建隧道";
inline constexpr const char* kNewTunnelHelp =
    "TCP/UDP：外部用「节点IP:公网端口」连接，也可选填域名，变成「域名:端口」。\n"
    "HTTP/HTTPS：必须填域名，外部直接访问 http://或 https:// + 域名，不用记端口。\n"
    "域名需先把 A 记录解析到所选节点 IP。";
inline constexpr const char* kProtoCaption = "协议";
// Four entries, so a selection index into this list runs from 0 to 3.
inline constexpr const char* kProtoItems[] = {"TCP", "UDP", "HTTP 网站", "HTTPS 网站"};
inline constexpr const char* kNodeCaption = "节点";
// Two %s, the second in full-width parentheses.
inline constexpr const char* kNodeFormat = "%s（%s）";
inline constexpr const char* kTargetCaption = "内网目标";
// A loopback address with port 3389, given as the suggested target.
inline constexpr const char* kDefaultTarget = "127.0.0.1:3389";
inline constexpr const char* kOptionalDomainCaption = "绑定域名（可留空）";
inline constexpr const char* kCreate = "创建";
inline constexpr const char* kCancel = "取消";
// It spells out the expected target shape, host:port.
inline constexpr const char* kNeedTarget = "请填写内网目标 host:port";
// Ends with a host under a domain reserved for documentation.
inline constexpr const char* kNeedDomain = "绑定域名不能为空，例如 app.example.com";
inline constexpr const char* kNeedNode = "请选择节点";
inline constexpr const char* kCreateFailedTitle = "创建失败";
inline constexpr const char* kCreatedTitle = "创建成功";
// The access address follows it directly. When there is a warning, kCreatedWarning and then the
// warning come after that, as createTunnelTask builds it.
inline constexpr const char* kCreatedText = "隧道已创建成功。\n\n在外面（外网）这样访问：\n";
inline constexpr const char* kCreatedWarning = "\n\n提示：";
inline constexpr const char* kSelectFirst = "请先在列表里选中一条隧道";
inline constexpr const char* kEditTitle = "编辑隧道 ";
// A %s and then a %d: the protocol name and the public port.
inline constexpr const char* kEditCaption = "协议 %s、公网端口 %d 不变，可改内网目标和绑定域名。";
inline constexpr const char* kDomainCaption = "绑定域名";
inline constexpr const char* kEditHelp = "HTTP/HTTPS 必须填域名；TCP/UDP 可留空，也可填域名后用「域名:端口」访问。";
inline constexpr const char* kSave = "保存";
inline constexpr const char* kWebNeedsDomain = "HTTP/HTTPS 隧道必须绑定域名";
inline constexpr const char* kSaveFailedTitle = "保存失败";
inline constexpr const char* kSavedTitle = "已保存";
inline constexpr const char* kSavedText = "修改已保存，客户端会自动同步。";
// It starts with two newlines, so the address sits a blank line below kSavedText. saveTunnelTask
// appends it only when the answer held an address.
inline constexpr const char* kSavedAddress = "\n\n外部访问地址：";

// Delete and self-check.
inline constexpr const char* kDeleteTitle = "删除隧道";
// A %s and then a %d: the tunnel's name and its public port.
inline constexpr const char* kDeleteQuestion = "确定删除隧道「%s」（公网端口 %d）？";
inline constexpr const char* kDeleteFailedTitle = "删除失败";
inline constexpr const char* kLoginFirstToCheck = "请先登录后再自检";
inline constexpr const char* kCheckTitle = "隧道自检";
inline constexpr const char* kReportHeader = "隧道：%s（%s）\n外部地址：%s\n\n";
// Every report row ends with a newline, so the rows are concatenated with no separator between
// them.
inline constexpr const char* kReportLocalFailed = "本机目标：检测失败（%s）\n";
inline constexpr const char* kReportLocalOk = "本机目标：可连接（%s）\n";
inline constexpr const char* kReportLocalDown = "本机目标：连不上（%s）\n原因：%s\n";
inline constexpr const char* kReportRelayOk = "节点中转：可连接（%s）\n";
inline constexpr const char* kReportRelayDown = "节点中转：连不上（%s）\n原因：%s\n";
inline constexpr const char* kReportPortFailed = "节点端口：检测失败（%s）\n";
inline constexpr const char* kReportPort = "节点端口：%s\n";
// %lld needs a long long, and an int argument would not match it. The check test passes 4LL.
inline constexpr const char* kReportListening = "已监听（%lld ms）";
inline constexpr const char* kReportNotListening = "未监听";
inline constexpr const char* kReportProbeError = "探测错误：%s\n";
inline constexpr const char* kReportClient = "客户端上报：%s\n";
inline constexpr const char* kReportClientError = "上报错误：%s\n";
inline constexpr const char* kReportNoClient = "客户端上报：暂无（客户端可能未登录或未同步）\n";
inline constexpr const char* kReportAdvice = "\n结论：%s";
// It begins with a newline, so it starts on its own line after the report.
inline constexpr const char* kReportRelayAdvice =
    "\n补充：本机到节点中转端口连不上，请检查本机网络或防火墙是否拦截了到节点的 8443（或中转端口）出站连接。";

// Registration.
inline constexpr const char* kRegisterTitle = "注册 Tarnel 账号";
inline constexpr const char* kRegisterHelp = "邮箱注册需先获取验证码（发到邮箱）；手机号注册可留空验证码。";
inline constexpr const char* kAccountCaption = "账号";
inline constexpr const char* kPasswordCaption = "密码";
inline constexpr const char* kCodeCaption = "邮箱验证码";
inline constexpr const char* kSendCode = "获取验证码";
// One %d.
inline constexpr const char* kResendIn = "重发(%ds)";
inline constexpr const char* kRegisterAndLogin = "注册并登录";
inline constexpr const char* kCodeOnlyForEmail = "只有邮箱注册需要验证码";
inline constexpr const char* kSendingCode = "正在发送验证码…";
inline constexpr const char* kSendFailed = "发送失败：";
inline constexpr const char* kCodeSent = "验证码已发送，请查收邮箱（10 分钟内有效）";
inline constexpr const char* kFillRegistration = "请填写账号与密码（密码至少 8 位）";
inline constexpr const char* kRegistering = "正在注册…";
inline constexpr const char* kRegisterFailed = "注册失败：";
inline constexpr const char* kNoTokenReturned = "注册成功但未返回令牌";
inline constexpr const char* kAutoLoginFailed = "注册成功，但自动登录失败：";
inline constexpr const char* kRegistered = "注册成功，已登录。";

// The support bundle ("导出诊断信息…" in the settings).
inline constexpr const char* kExportDiagnostics = "导出诊断信息…";
inline constexpr const char* kExportTitle = "导出诊断信息";
inline constexpr const char* kExportFilter = "ZIP 压缩包";
// Six zero-padded fields: the year to four digits, then month, day, hour, minute and second to two
// digits each. Names built this way sort by time.
inline constexpr const char* kExportName = "tarnel-diagnostics-%04d%02d%02d-%02d%02d%02d.zip";
// One %s, the saved path.
inline constexpr const char* kExportDone = "诊断信息已保存到：\n%s\n\n其中的登录令牌、密码等敏感信息已删除，可以放心发给客服。";
inline constexpr const char* kExportFailedTitle = "导出失败";
inline constexpr const char* kExportWriteFailed = "写入诊断信息失败：";
inline constexpr const char* kLogExported = "已导出诊断信息 %s";
// Two %s. The version goes in without a leading v, because the text already adds one.
inline constexpr const char* kBundleReadmeHead = "Tarnel 诊断信息\n导出时间：%s\n界面程序版本：v%s\n\n本压缩包包含：\n";
// Two %s. The first is left-aligned and padded to at least 20, and the three row formats below use
// the same padding.
inline constexpr const char* kBundleEntry = "  %-20s %s\n";
inline constexpr const char* kBundleMissingHead = "\n未能收入的内容：\n";
// A single %d at the end of the last part, for the count of replacements.
inline constexpr const char* kBundleRemoved =
    "\n已删除的敏感信息：登录令牌，隧道引擎 API 的用户名和密码，本程序知道的密码，Basic/Bearer 认证信息，"
    "网址中的用户名和密码，以及名称含 token、password、secret、auth 的 JSON 成员和参数的值，"
    "均已替换为 [removed]（共 %d 处）。\n";
inline constexpr const char* kBundleReadme = "本说明";
inline constexpr const char* kBundleVersions = "版本：界面程序、后台客户端、隧道引擎、操作系统";
inline constexpr const char* kBundleSettings = "设置：服务地址、开机自启";
inline constexpr const char* kBundleClientJson = "客户端配置文件 client.json";
inline constexpr const char* kBundleStatus = "后台客户端的状态（GET /api/status）";
inline constexpr const char* kBundleStatusFailed = "后台客户端的状态：无法取得";
inline constexpr const char* kBundleSelfCheck = "每条隧道的自检";
inline constexpr const char* kBundleLog = "%s（%s）";
// Three %s, filled in order. The last one sits after the word for "only the last".
inline constexpr const char* kBundleLogCut = "%s（%s，只收入最后 %s）";
inline constexpr const char* kBundleLogMissing = "  %-20s %s：没有这个文件（%s）\n";
inline constexpr const char* kBundleLogUnreadable = "  %-20s %s：读取失败（%s）\n";
inline constexpr const char* kBundleNoClientJson = "  %-20s 没有这个文件（%s），使用默认服务地址\n";
inline constexpr const char* kGuiLogName = "界面程序日志";
inline constexpr const char* kGuiLogOldName = "界面程序的上一份日志";
inline constexpr const char* kDaemonLogName = "后台客户端日志";
inline constexpr const char* kDaemonLogOldName = "后台客户端的上一份日志";
inline constexpr const char* kUpdateLogName = "升级日志";
inline constexpr const char* kInstallLogName = "安装日志";
// Four %s, in order: the GUI, the daemon, the tunnel engine and the operating system.
inline constexpr const char* kVersionsText = "界面程序 tarnel-gui：%s\n后台客户端 tarneld：%s\n隧道引擎 gost：%s\n操作系统：%s\n";
inline constexpr const char* kVersionUnknown = "未知";
inline constexpr const char* kSettingsText = "服务地址：%s\n配置文件：%s\n开机自启：%s\n";
// One %s inside full-width parentheses.
inline constexpr const char* kAutostartOn = "开（%s）";
inline constexpr const char* kAutostartOff = "关";
inline constexpr const char* kStatusUnreachable = "无法取得后台客户端的状态：%s\n";
inline constexpr const char* kSelfCheckNoTunnels = "无法取得隧道列表：%s\n";
inline constexpr const char* kSelfCheckEmpty = "没有隧道。\n";
// A dashed rule between blank lines.
inline constexpr const char* kSelfCheckSeparator = "\n\n----------------------------------------\n\n";


// Self-update.
inline constexpr const char* kManifestHttp = "更新清单返回 %d";
inline constexpr const char* kDownloadHttp = "下载返回 %d";
// %lld: the declared length in bytes, passed as a long long.
inline constexpr const char* kDownloadTooLong = "下载内容超出声明的长度 %lld 字节";
inline constexpr const char* kUpdateCheckTitle = "检查更新";
inline constexpr const char* kUpdateCheckFailed = "获取更新信息失败：";
inline constexpr const char* kUpToDate = "已是最新版本 v";
inline constexpr const char* kNewVersionTitle = "发现新版本";
// Three %s: the new version, the current version, then a third text set off by blank lines.
inline constexpr const char* kNewVersionQuestion = "发现新版本 v%s（当前 v%s）。\n\n%s\n\n是否现在下载并安装？";
inline constexpr const char* kProgressTitle = "正在更新";
inline constexpr const char* kProgressPreparing = "准备下载…";
// %d%% shows the number with a literal percent sign after it.
inline constexpr const char* kProgressDownloading = "正在下载… %d%%";
inline constexpr const char* kProgressVerified = "校验通过，正在安装…";
inline constexpr const char* kUpdateFailedTitle = "更新失败";
inline constexpr const char* kDownloadFailed = "下载失败：";
inline constexpr const char* kChecksumMismatch = "安装包校验不通过，已停止安装";
inline constexpr const char* kInstallerStartFailed = "无法启动安装程序：";
inline constexpr const char* kLogAutoCheckFailed = "自动检查更新失败: %s";
// One %s, the address that is not https.
inline constexpr const char* kNotHttps = "%s 不是 https 地址，更新只经 https 下载，已跳过";
inline constexpr const char* kLogUpdateSkipped = "已跳过更新: %s";
inline constexpr const char* kDownloadTooLarge = "下载内容超过 %lld 字节的上限";
// A %s and then a %d.
inline constexpr const char* kLogInstallerStarted = "已启动安装程序 %s -upgrade pid=%d，客户端退出";

// Settings, autostart and about.
inline constexpr const char* kSettingsTitle = "设置";
inline constexpr const char* kServerCaption = "服务地址";
inline constexpr const char* kAutostartCaption = "开机自启";
inline constexpr const char* kAutostartBox = "随 Windows 启动并自动连上隧道";
inline constexpr const char* kVersionCaption = "当前版本";
inline constexpr const char* kSettingsHint = "更换服务地址后会自动重启后台客户端；换到另一个服务后需重新登录。";
inline constexpr const char* kClose = "关闭";
inline constexpr const char* kPlainHttpTitle = "未加密的服务地址";
inline constexpr const char* kPlainHttpQuestion =
    "地址 %s 使用明文 http，账号、密码和登录令牌会不加密地在网络上传输，同一网络中的其他人可能截获。\n\n仍要保存吗？";
// One %s, the plain http address.
inline constexpr const char* kLogPlainHttpSaved = "服务地址 %s 使用明文 http，登录不加密";
inline constexpr const char* kAutostartFailedTitle = "开机自启设置失败";
// It ends in a colon and a space, and the error text is appended after it. The settings test
// expects this prefix followed by "access denied".
inline constexpr const char* kAutostartFailed = "写入开机自启失败: ";
inline constexpr const char* kNoExecutablePath = "无法确定程序路径";
inline constexpr const char* kRestartFailedTitle = "重启客户端失败";
inline constexpr const char* kSwitchedTo = "已切换到 ";
inline constexpr const char* kLogInAgain = "\n\n原登录属于之前的服务，请重新登录。";
inline constexpr const char* kAboutTitle = "关于 Tarnel";
// Two %s: the version, then the server address. The settings test fills them with "1.0.13" and the
// server URL.
inline constexpr const char* kAboutFormat = "Tarnel 岚渡客户端 v%s\n\n服务地址：%s\n\n内网穿透 · 隧道管理\n";

}  // namespace tarnel::gui::texts

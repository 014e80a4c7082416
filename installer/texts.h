// Every text tarnel-setup shows its user or writes for them, in one place.
#pragma once

namespace tarnel::installer::texts {

// Command line.
inline constexpr const char* kProgram = "tarnel-setup";
inline constexpr const char* kHelpDir = "安装目录（默认 %LOCALAPPDATA%\\Tarnel）";
inline constexpr const char* kHelpNoLaunch = "安装后不自动启动";
inline constexpr const char* kHelpNoShortcuts = "不创建快捷方式";
inline constexpr const char* kHelpQuiet = "静默模式，不弹窗";
inline constexpr const char* kHelpNoReg = "不写注册表（仅测试用）";
inline constexpr const char* kHelpUpgrade = "静默覆盖升级并重启客户端";
inline constexpr const char* kStrayArgument = "unexpected argument: ";

// Silent install and upgrade.
inline constexpr const char* kUpgradeFailedLog = "升级失败：";
inline constexpr const char* kUpgradeFailedTitle = "Tarnel 升级失败";
inline constexpr const char* kUpgradedLog = "已升级到 v";
inline constexpr const char* kInstallFailedTitle = "Tarnel 安装失败";
inline constexpr const char* kInstallFailedLine = "安装失败: ";
inline constexpr const char* kInstalledLine = "已安装到 ";
inline constexpr const char* kInstallFailedLog = "安装失败：";
inline constexpr const char* kInstalledLog = "已安装，服务地址 ";

// Install steps.
inline constexpr const char* kWriteFailed = "写入 %s 失败: %s";
// %s is the file already in the folder that the payload would overwrite.
inline constexpr const char* kNotOurs = "安装目录中已有不属于 Tarnel 的文件 %s，安装不会覆盖它；请换一个安装目录，或先移走这个文件";
inline constexpr const char* kForeignFolder =
    "安装目录 %s 属于另一个用户：对方可以替换其中的程序，让它们以你的身份运行。请换一个安装目录";
inline constexpr const char* kForeignEntry =
    "安装目录中的 %s 属于另一个用户：对方可以随时改动它。请换一个安装目录，或先移走它";
// First %s is the path, the second why its owner could not be found.
inline constexpr const char* kOwnerUnknown = "无法确定 %s 属于哪个用户（%s），安装不会使用这个目录。请换一个安装目录";
// The reason put into kWriteFailed's second %s, after the file's base name.
inline constexpr const char* kReadBackDiffers = "读回的内容与安装包不符";
// Prefix wrapped around kNewGuiEnded, or around the start error, when an upgrade's new GUI does
// not start or stops before it has settled, after the old files are back.
inline constexpr const char* kNewGuiFailed = "新版本的客户端未能启动，已恢复原来的版本：";
inline constexpr const char* kNewGuiEnded = "它启动后立即退出了";
inline constexpr const char* kRegistryFailed = "未能写入卸载信息，应用列表中不会出现 Tarnel：%s";
// First %s is the installed version, the second the version this installer carries.
inline constexpr const char* kOlderThanInstalled =
    "已安装的 Tarnel %s 比这个安装程序带来的 %s 更新，不会换回旧版本；已安装的版本保持原样";
// First %s is the system folder as it was received, the second the program that will not be
// started, such as powershell.exe.
inline constexpr const char* kNoSystemFolder = "无法确定系统目录（得到的是“%s”），不会启动 %s";

// The uninstaller.
inline constexpr const char* kUninstallTitle = "卸载 Tarnel";
// The dialog's three buttons map to its last three lines: yes removes the logs and settings too,
// no keeps them, cancel does not uninstall.
inline constexpr const char* kUninstallAsk =
    "即将卸载 Tarnel 客户端。\n\n是否同时删除日志和设置（含服务地址与登录信息）？\n\n"
    "是：一并删除\n否：保留，重新安装后继续使用\n取消：不卸载";
// %s is why the uninstall could not be started.
inline constexpr const char* kUninstallFailed = "无法启动卸载：%s";

// The payload archive.
inline constexpr const char* kPayloadBroken = "安装包数据损坏：";

// The wizard.
inline constexpr const char* kWizardTitle = "Tarnel 客户端安装向导";
inline constexpr const char* kWizardFailedTitle = "Tarnel 安装向导";
inline constexpr const char* kWizardFailed = "界面初始化失败：";
inline constexpr const char* kIntro = "填写要连接的服务端地址（由服务商提供），安装程序会把它写入客户端配置。";
inline constexpr const char* kServerLabel = "服务地址";
inline constexpr const char* kDirLabel = "安装目录";
inline constexpr const char* kBrowse = "浏览…";
// Lists what gets installed and says that desktop and start-menu shortcuts are made.
inline constexpr const char* kContents = "安装内容：tarneld 后台服务、图形客户端、gost 引擎；会创建桌面与开始菜单快捷方式。";
inline constexpr const char* kReady = "填写完成后点击「开始安装」。";
inline constexpr const char* kStart = "开始安装";
inline constexpr const char* kQuit = "退出";
inline constexpr const char* kChooseDir = "选择安装目录";
inline constexpr const char* kBadServerTitle = "服务地址无效";
inline constexpr const char* kBadDirTitle = "安装目录无效";
inline constexpr const char* kEmptyDir = "请填写安装目录";
// %s is the folder as typed, rejected because it is not a full path.
inline constexpr const char* kRelativeDir = "安装目录须是完整路径（例如 D:\\Tarnel）：%s";
inline constexpr const char* kChecking = "正在检查服务端连通性…";
inline constexpr const char* kServiceOk = "服务端正常，正在安装…";
inline constexpr const char* kUnreachable = "无法连接服务端：";
inline constexpr const char* kUnreachableTitle = "服务端不可达";
// First %s is the address tried, the second why it failed, such as kHealthStatus or a connection
// error.
inline constexpr const char* kUnreachableAsk = "无法访问 %s\n\n%s\n\n仍要继续安装吗？（安装后可在客户端「设置」里修改地址）";
// %d is the status code the health check returned.
inline constexpr const char* kHealthStatus = "健康检查返回 %d";
inline constexpr const char* kInstallFailedStatus = "安装失败：";
inline constexpr const char* kInstallFailedBox = "安装失败";
inline constexpr const char* kDoneTitle = "安装完成";
// First %s is the install folder, the second the server address.
inline constexpr const char* kDoneAsk = "Tarnel 已安装到：\n%s\n\n服务地址：%s\n\n是否现在启动客户端？";

}  // namespace tarnel::installer::texts

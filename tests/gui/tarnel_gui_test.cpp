// The real tarnel-gui.exe under Wine, with its daemon and engine beside it and the
// control-plane stand-in behind them, driven through its windows like a user.
// Needs a display (scripts/test starts Xvfb) and the daemon's port 18090.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/env.h"
#include "platform/files.h"
#include "platform/http.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "standins/controlplane/controlplane.h"
#include "tests/e2e/program.h"
#include "tests/gui/desktop.h"

namespace tarnel::guitest {
namespace {

constexpr const char* kSeed = R"({
  "nodes": [{"id": 1, "name": "本机演示节点", "host": "127.0.0.1", "relay_addr": "127.0.0.1:7000",
             "ports": {"min": 20001, "max": 20999}}],
  "accounts": [{"account": "demo@tarnel.local", "password": "demo-password-1", "plan": "演示版",
    "expires_at": "2027-12-31T23:59:59+08:00", "quota": {"name": "q-demo", "limit": "100", "direction": "total"},
    "tunnels": [
      {"id": 1, "name": "demo-web", "proto": "tcp", "node_id": 1, "local_addr": "127.0.0.1:8080"},
      {"id": 2, "name": "demo-site", "proto": "http", "node_id": 1, "local_addr": "127.0.0.1:8081",
       "domain": "demo.example.com"}]}]
})";

constexpr const char* kTitle = "Tarnel 岚渡";

class DesktopClient : public ::testing::Test {
 protected:
  void SetUp() override {
    auto cp = controlplane::ControlPlane::start({"127.0.0.1:0", kSeed, ""});
    ASSERT_TRUE(cp.ok()) << cp.error().text();
    cp_ = std::move(*cp);
    // The engine's port check answers for the stand-in's relay, which does not run here.
    checkAnswers(R"({"port_open":true})");

    dir_ = e2e::freshDir("tarnel-gui");
    // This program lives in <build>/tests/gui.
    auto buildDir = std::filesystem::path(platform::executablePath()).parent_path().parent_path().parent_path();
    for (auto [from, name] : {std::pair{"client/gui/win32", "tarnel-gui"}, {"client", "tarneld"},
                              {"standins/engine", "gost"}}) {
      std::filesystem::copy_file(buildDir / from / (std::string(name) + ".exe"), dir_ + "/" + name + ".exe");
    }
    platform::setEnv("APPDATA", dir_ + "\\appdata");
    platform::setEnv("LOCALAPPDATA", dir_ + "\\local");
    // The GUI writes its icon files here; the tray icon's name is taken by a folder.
    ASSERT_TRUE(platform::createDirectories(dir_ + "\\tmp\\tarnel-tray.ico", 0755).ok());
    for (const char* name : {"TMP", "TEMP"}) platform::setEnv(name, dir_ + "\\tmp");
    ASSERT_TRUE(platform::createDirectories(dir_ + "\\appdata\\Tarnel", 0755).ok());
    ASSERT_TRUE(platform::writeFile(dir_ + "\\appdata\\Tarnel\\client.json",
                                    "{\"server\": \"" + cp_->baseUrl() + "\"}", 0644).ok());
    // Only the daemon this test starts may answer on its port.
    platform::killByImageName("tarneld.exe");
    platform::killByImageName("gost.exe");
  }

  void TearDown() override {
    if (gui_) (void)gui_->kill();
    platform::killByImageName("tarnel-gui.exe");
    platform::killByImageName("tarneld.exe");
    platform::killByImageName("gost.exe");
  }

  // What the control plane's port check of every tunnel answers.
  void checkAnswers(const std::string& body) {
    auto http = platform::newHttpClient();
    ASSERT_TRUE(http->send({"DELETE", cp_->baseUrl() + "/_admin/fault", {}, ""}).ok());
    std::string fault = R"({"path":"/api/v1/tunnels/*/check","status":200,"body":)" + jsonString(body) + "}";
    auto added = http->send({"POST", cp_->baseUrl() + "/_admin/fault", {{"Content-Type", "application/json"}}, fault});
    ASSERT_TRUE(added.ok() && added->status == 200) << (added ? added->body : added.error().text());
  }

  static std::string jsonString(const std::string& s) {
    std::string out = "\"";
    for (char c : s) out += c == '"' ? std::string("\\\"") : std::string(1, c);
    return out + "\"";
  }

  void startGui() {
    platform::SpawnOptions options;
    options.program = dir_ + "\\tarnel-gui.exe";
    options.workingDir = dir_;
    auto gui = platform::spawn(options);
    ASSERT_TRUE(gui.ok()) << gui.error().text();
    gui_ = std::move(*gui);
    ASSERT_TRUE(waitUntil([&] { return (window_ = topWindow(DWORD(gui_->pid()), "", kTitle)) != nullptr; }, 60s));
  }

  // Waits for the message box with this title, checks its text and answers it.
  void answerBox(const std::string& title, const std::string& text, UINT answer) {
    HWND box = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (box = topWindow(DWORD(gui_->pid()), "#32770", title)) != nullptr; }))
        << "no box titled " << title;
    EXPECT_NE(staticTexts(box).find(text), std::string::npos) << staticTexts(box);
    shots("box-" + std::to_string(++boxes_));
    PostMessageW(box, WM_COMMAND, answer, 0);
    ASSERT_TRUE(waitUntil([&] { return !IsWindow(box); }));
  }

  bool showsState(const std::string& state) {
    return waitUntil([&] { return childWithText(window_, state) != nullptr; });
  }

  std::string log(const std::string& name = "gui.log") {
    auto f = platform::readFile(dir_ + "\\local\\Tarnel\\" + name);
    return f && f->exists ? f->bytes : "";
  }

  // Puts the account's tunnels on the control plane in this order (a JSON array).
  void setTunnels(const std::string& tunnels) {
    auto http = platform::newHttpClient();
    auto put = http->send({"PUT", cp_->baseUrl() + "/_admin/tunnels", {{"Content-Type", "application/json"}},
                           R"({"account":"demo@tarnel.local","tunnels":)" + tunnels + "}"});
    ASSERT_TRUE(put.ok() && put->status == 200) << (put ? put->body : put.error().text());
  }

  // With TARNEL_GUI_SHOTS set (by tests/gui/screenshots), asks the script to
  // photograph the screen now and waits until it has.
  void shots(const std::string& name) {
    auto dir = platform::getEnv("TARNEL_GUI_SHOTS");
    if (!dir || dir->empty()) return;
    std::string request = *dir + "\\" + name + ".request", done = *dir + "\\" + name + ".done";
    Sleep(700);  // let the window finish painting
    ASSERT_TRUE(platform::writeFile(request, "", 0644).ok());
    EXPECT_TRUE(waitUntil([&] { return std::filesystem::exists(done); }, 30s)) << name;
  }

  std::unique_ptr<controlplane::ControlPlane> cp_;
  std::string dir_;
  std::unique_ptr<platform::Process> gui_;
  HWND window_ = nullptr;
  int boxes_ = 0;
};

TEST_F(DesktopClient, StartsTheDaemonLogsInFollowsItAndQuits) {
  ASSERT_EQ(processCount("tarneld.exe"), 0);
  // The daemon's log of earlier runs, just over 1 MiB: rotated when the GUI starts it.
  const std::string earlier(1024 * 1024 + 1, 'x');
  ASSERT_TRUE(platform::createDirectories(dir_ + "\\local\\Tarnel", 0755).ok());
  ASSERT_TRUE(platform::writeFile(dir_ + "\\local\\Tarnel\\tarneld.log", earlier, 0644).ok());
  startGui();
  EXPECT_EQ(processCount("tarneld.exe"), 1);
  EXPECT_NE(log().find("[tarnel-gui] 已拉起 "), std::string::npos) << log();
  EXPECT_NE(log().find("tarneld.exe pid="), std::string::npos) << log();
  EXPECT_EQ(log("tarneld.log.1"), earlier);
  EXPECT_TRUE(waitUntil([&] { return log("tarneld.log").find("[tarnel-client] ") != std::string::npos; }))
      << log("tarneld.log");
  // The window exists (hidden) a moment before the tray is set up.
  EXPECT_TRUE(waitUntil([&] { return log().find("[tarnel-gui] 托盘图标已就绪，窗口图标已应用") != std::string::npos; }))
      << log();
  // The tray icon file could not be written, and its load is still tried (and logged).
  EXPECT_NE(log().find("[tarnel-gui] 写出托盘图标失败: "), std::string::npos) << log();
  EXPECT_NE(log().find("[tarnel-gui] 加载托盘图标失败: "), std::string::npos) << log();
  ASSERT_TRUE(showsState("未登录"));
  shots("logged-out");

  auto edits = children(window_, "Edit");
  ASSERT_EQ(edits.size(), 2u);
  HWND user = edits[0], password = edits[1];
  EXPECT_TRUE(GetWindowLongW(password, GWL_STYLE) & ES_PASSWORD);
  HWND login = childWithText(window_, "登录");
  ASSERT_NE(login, nullptr);

  // Blanks are no account: nothing is sent.
  setText(user, "   ");
  setText(password, "x");
  click(login);
  answerBox("Tarnel", "请填写账号与密码", IDOK);

  setText(user, " demo@tarnel.local ");
  setText(password, "wrong-password");
  click(login);
  answerBox("登录失败", "账号或密码错误", IDOK);
  EXPECT_EQ(textOf(user), " demo@tarnel.local ");

  // As a user does it: the focus goes to the fields and the button clicked.
  setText(user, "\u3000demo@tarnel.local\u3000");  // ideographic spaces from a Chinese input method
  clickWithMouse(password);
  setText(password, "demo-password-1");
  clickWithMouse(login);
  ASSERT_TRUE(showsState("运行中")) << log();
  EXPECT_EQ(textOf(password), "");
  EXPECT_TRUE(waitUntil([&] { return !IsWindowVisible(user); })) << "the login row stays";
  EXPECT_TRUE(showsState("套餐：演示版（2027-12-31 到期）"));

  HWND table = children(window_, "SysListView32").at(0);
  EXPECT_TRUE(waitUntil([&] { return focusOf(window_) == table; })) << "the focus stays on the hidden login row";
  ASSERT_TRUE(waitUntil([&] { return rowCount(table) == 2 && cell(table, 0, 5) == "运行中"; }, 40s))
      << rowCount(table) << " " << cell(table, 0, 5);
  const char* web[] = {"demo-web", "TCP", "20001", "127.0.0.1:8080", "127.0.0.1:20001", "运行中", ""};
  for (int column = 0; column < 7; ++column) EXPECT_EQ(cell(table, 0, column), web[column]) << column;
  EXPECT_EQ(cell(table, 1, 1), "HTTP");
  EXPECT_EQ(cell(table, 1, 4), "http://demo.example.com:20002");
  EXPECT_EQ(cell(table, 1, 6), "demo.example.com");

  // The selection follows its tunnel when a new one comes in ahead of it.
  selectRow(table, 1);
  setTunnels(R"([{"id":3,"name":"demo-new","proto":"tcp","node_id":1,"local_addr":"127.0.0.1:8082"},
    {"id":1,"name":"demo-web","proto":"tcp","node_id":1,"local_addr":"127.0.0.1:8080","public_port":20001},
    {"id":2,"name":"demo-site","proto":"http","node_id":1,"local_addr":"127.0.0.1:8081","public_port":20002,
     "domain":"demo.example.com"}])");
  click(childWithText(window_, "立即同步"));
  ASSERT_TRUE(waitUntil([&] { return rowCount(table) == 3; }, 40s)) << rowCount(table);
  EXPECT_EQ(cell(table, 0, 0), "demo-new");
  EXPECT_EQ(selectedRow(table), 2);
  EXPECT_EQ(cell(table, selectedRow(table), 0), "demo-site");
  shots("logged-in");

  // A tunnel whose public port does not answer.
  checkAnswers(R"({"port_open":false,"port_error":"连接被拒绝"})");
  click(childWithText(window_, "立即同步"));
  EXPECT_TRUE(waitUntil([&] { return cell(table, 0, 5) == "失败：节点端口未监听：连接被拒绝"; }, 40s))
      << cell(table, 0, 5);
  shots("failed-tunnel");

  // The daemon goes away and comes back.
  platform::killByImageName("tarneld.exe");
  ASSERT_TRUE(showsState("后台未运行"));
  EXPECT_TRUE(waitUntil([&] { return childWithText(window_, "连接本地客户端失败：", true) != nullptr; }));
  EXPECT_EQ(rowCount(table), 3);
  shots("daemon-down");
  platform::SpawnOptions daemon;
  daemon.program = dir_ + "\\tarneld.exe";
  daemon.workingDir = dir_;
  daemon.hidden = true;
  daemon.detached = true;
  ASSERT_TRUE(platform::spawn(daemon).ok());
  ASSERT_TRUE(showsState("运行中"));

  // Closing hides the window in the tray; the program and the daemon go on.
  PostMessageW(window_, WM_CLOSE, 0, 0);
  ASSERT_TRUE(waitUntil([&] { return !IsWindowVisible(window_); }));
  shots("closed-to-tray");
  EXPECT_TRUE(platform::processAlive(gui_->pid()));
  ShowWindow(window_, SW_SHOW);
  PostMessageW(window_, WM_CLOSE, 0, 0);
  ASSERT_TRUE(waitUntil([&] { return !IsWindowVisible(window_); }));

  // 退出: No changes nothing, Yes ends the daemon and the engine and the program.
  click(childWithText(window_, "退出"));
  answerBox("退出 Tarnel", "退出后所有隧道会断开，确定退出吗？", IDNO);
  EXPECT_TRUE(platform::processAlive(gui_->pid()));
  EXPECT_EQ(processCount("tarneld.exe"), 1);
  click(childWithText(window_, "退出"));
  answerBox("退出 Tarnel", "退出后所有隧道会断开，确定退出吗？", IDYES);
  auto code = gui_->wait();
  ASSERT_TRUE(code.ok());
  EXPECT_EQ(*code, 0);
  EXPECT_EQ(processCount("tarneld.exe"), 0);
  EXPECT_EQ(processCount("gost.exe"), 0);
  gui_.reset();
}

}  // namespace
}  // namespace tarnel::guitest

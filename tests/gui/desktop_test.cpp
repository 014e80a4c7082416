#include "tests/gui/desktop_test.h"

#include <filesystem>

#include "client/gui/texts.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/http.h"
#include "platform/paths.h"
#include "tests/e2e/program.h"

namespace tarnel::guitest {

namespace {
constexpr const char* kTitle = gui::texts::kWindowTitle;
}

void DesktopTest::prepare(const std::string& seed, const std::string& relay) {
  controlplane::Options options;
  options.seed = seed;
  options.relay = relay;
  if (relay.empty()) {
    // With no relay given, one is started with default options and kept in ownRelay_ so it lives
    // as long as the test.
    auto own = relay::Relay::start({});
    ASSERT_TRUE(own.ok()) << own.error().text();
    ownRelay_ = std::move(*own);
    options.relay = ownRelay_->address();
  }
  auto cp = controlplane::ControlPlane::start(options);
  ASSERT_TRUE(cp.ok()) << cp.error().text();
  cp_ = std::move(*cp);

  // The temporary folder of the process, not the one an earlier test of it set: each
  // test's folder would otherwise nest in the last one's until the path is too long.
  static const std::string temp = platform::getEnv("TEMP").value_or("");
  // temp is static, so it is read once per process before any test changes it. It is restored here
  // so that freshDir creates the directory under the original folder.
  for (const char* name : {"TMP", "TEMP"}) platform::setEnv(name, temp);
  dir_ = e2e::freshDir("tarnel-gui");
  // This program lives in <build>/tests/gui.
  auto buildDir = std::filesystem::path(platform::executablePath()).parent_path().parent_path().parent_path();
  // Each pair is a build subfolder and a base name; for example, <build>/client/tarneld.exe
  // becomes dir_/tarneld.exe.
  for (auto [from, name] : {std::pair{"client/gui/win32", "tarnel-gui"}, {"client", "tarneld"},
                            {"standins/engine", "gost"}}) {
    std::filesystem::copy_file(buildDir / from / (std::string(name) + ".exe"), dir_ + "/" + name + ".exe");
  }
  platform::setEnv("APPDATA", dir_ + "\\appdata");
  platform::setEnv("LOCALAPPDATA", dir_ + "\\local");
  // Its own temporary folder too, which the GUI must leave as it found it.
  ASSERT_TRUE(platform::createDirectories(dir_ + "\\tmp", 0755).ok());
  // TMP and TEMP move into dir_ only after freshDir has used the original folder.
  for (const char* name : {"TMP", "TEMP"}) platform::setEnv(name, dir_ + "\\tmp");
  ASSERT_TRUE(platform::createDirectories(dir_ + "\\appdata\\Tarnel", 0755).ok());
  // The JSON is built by hand, so the base URL is inserted as it is.
  ASSERT_TRUE(platform::writeFile(dir_ + "\\appdata\\Tarnel\\client.json",
                                  "{\"server\": \"" + cp_->baseUrl() + "\"}", 0644).ok());
  // Only the daemon this test starts may answer on its port.
  platform::killByImageName("tarneld.exe");
  platform::killByImageName("gost.exe");
}

void DesktopTest::TearDown() {
  // The spawned GUI is killed through its handle first. The kills by name then catch other copies,
  // including a detached daemon from startDaemonIn.
  if (gui_) (void)gui_->kill();
  platform::killByImageName("tarnel-gui.exe");
  platform::killByImageName("tarneld.exe");
  platform::killByImageName("gost.exe");
}

jsonx::Json DesktopTest::admin(const std::string& method, const std::string& path, const std::string& body) {
  // Static, so one client serves every admin call in the process.
  static const auto http = platform::newHttpClient();
  auto answer = http->send({method, cp_->baseUrl() + path, {{"Content-Type", "application/json"}}, body});
  // EXPECT rather than ASSERT: a failure is recorded but the call still returns, and a failed
  // request yields an empty Json.
  EXPECT_TRUE(answer.ok() && answer->status == 200) << path << ": " << (answer ? answer->body : answer.error().text());
  return answer ? jsonx::Json::parse(answer->body, nullptr, false) : jsonx::Json();
}

void DesktopTest::checkAnswers(const std::string& body) {
  // Faults are cleared before this one is set, which makes every tunnel's check (the * in the
  // path) answer 200 with body.
  admin("DELETE", "/_admin/fault");
  jsonx::Json fault = {{"path", "/api/v1/tunnels/*/check"}, {"status", 200}, {"body", body}};
  admin("POST", "/_admin/fault", fault.dump());
}

jsonx::Json DesktopTest::requests(const std::string& pattern) {
  return admin("GET", "/_admin/requests?path=" + pattern)["requests"];
}

void DesktopTest::startGui() {
  platform::SpawnOptions options;
  options.program = dir_ + "\\tarnel-gui.exe";
  options.workingDir = dir_;
  auto gui = platform::spawn(options);
  ASSERT_TRUE(gui.ok()) << gui.error().text();
  gui_ = std::move(*gui);
  // Any window of the GUI's process with the main title counts; window_ is assigned inside the
  // lambda, and the wait lasts up to 60 s.
  ASSERT_TRUE(waitUntil([&] { return (window_ = topWindow(DWORD(gui_->pid()), "", kTitle)) != nullptr; }, 60s));
}

void DesktopTest::logIn() {
  auto fields = children(window_, "Edit");
  // at() throws when fewer than two Edit controls exist; the order is the enumeration order.
  setText(fields.at(0), "demo@tarnel.local");
  setText(fields.at(1), "demo-password-1");
  click(childWithText(window_, gui::texts::kLogin));
  ASSERT_TRUE(showsState(gui::texts::kRunning)) << log();
}

void DesktopTest::startDaemonIn(const std::string& folder) {
  platform::SpawnOptions daemon;
  daemon.program = folder + "\\tarneld.exe";
  daemon.workingDir = folder;
  daemon.hidden = true;
  // The daemon is detached and outlives the test's process, so TearDown removes it by image name.
  daemon.detached = true;
  ASSERT_TRUE(platform::spawn(daemon).ok());
}

HWND DesktopTest::waitWindow(const std::string& title, const std::string& className) {
  HWND found = nullptr;
  waitUntil([&] {
    found = topWindow(DWORD(gui_->pid()), className, title);
    return found && IsWindowVisible(found);
  });
  EXPECT_NE(found, nullptr) << "no window titled " << title;
  return found;
}

std::string DesktopTest::answerBox(const std::string& title, const std::string& text, UINT answer) {
  // "#32770" is the dialog class that message boxes use.
  HWND box = waitWindow(title, "#32770");
  if (!box) return "";
  std::string all = staticTexts(box);
  EXPECT_NE(all.find(text), std::string::npos) << all;
  // boxes_ numbers each box's shot within the test so names do not collide.
  shots(std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-box-" +
        std::to_string(++boxes_));
  // The answer, for example IDOK, is posted as the pressed button's command; then the test waits
  // for the box to close.
  PostMessageW(box, WM_COMMAND, answer, 0);
  EXPECT_TRUE(waitUntil([&] { return !IsWindow(box); }));
  return all;
}

bool DesktopTest::showsState(const std::string& state) {
  return waitUntil([&] { return childWithText(window_, state) != nullptr; });
}

std::string DesktopTest::log(const std::string& name) {
  auto f = platform::readFile(dir_ + "\\local\\Tarnel\\" + name);
  // "" when the read fails or the file does not exist.
  return f && f->exists ? f->bytes : "";
}

void DesktopTest::shots(const std::string& name) {
  auto dir = platform::getEnv("TARNEL_GUI_SHOTS");
  // Without TARNEL_GUI_SHOTS, or with it empty, nothing happens. Otherwise the handshake writes
  // name.request and waits up to 30 s for name.done.
  if (!dir || dir->empty()) return;
  std::string request = *dir + "\\" + name + ".request", done = *dir + "\\" + name + ".done";
  Sleep(700);  // let the window finish painting
  ASSERT_TRUE(platform::writeFile(request, "", 0644).ok());
  EXPECT_TRUE(waitUntil([&] { return std::filesystem::exists(done); }, 30s)) << name;
}

}  // namespace tarnel::guitest

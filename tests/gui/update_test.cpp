// The update check of the real tarnel-gui.exe under Wine, short of a hand-over (the
// installer's tests do that one): what each check says, the progress dialog in the
// middle of a download, and an installer whose digest is wrong.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <commctrl.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/strings.h"
#include "client/gui/texts.h"
#include "platform/crypto.h"
#include "platform/files.h"
#include "platform/process.h"
#include "tests/gui/desktop_test.h"

namespace tarnel::guitest {
namespace {

// A download that stops half way until the test lets it go on, so the progress dialog
// can be looked at mid-download without any timing. Serves one request.
class HeldDownload {
 public:
  explicit HeldDownload(std::string body) : body_(std::move(body)) {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof address;
    bind(listener_, reinterpret_cast<sockaddr*>(&address), size);
    listen(listener_, 1);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~HeldDownload() {
    release();
    closesocket(listener_);  // ends a wait for the caller
    thread_.join();
    WSACleanup();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/dl/tarnel-setup.exe"; }
  void release() {
    std::lock_guard lock(mu_);
    released_ = true;
    go_.notify_all();
  }

 private:
  void serve() {
    SOCKET caller = accept(listener_, nullptr, nullptr);
    if (caller == INVALID_SOCKET) return;
    std::string request;
    char piece[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      int n = recv(caller, piece, sizeof piece, 0);
      if (n <= 0) break;
      request.append(piece, std::size_t(n));
    }
    const std::size_t half = body_.size() / 2;
    send(caller,
         "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
             std::to_string(body_.size()) + "\r\nConnection: close\r\n\r\n" + body_.substr(0, half));
    {
      std::unique_lock lock(mu_);
      go_.wait(lock, [this] { return released_; });
    }
    send(caller, body_.substr(half));
    shutdown(caller, SD_SEND);
    closesocket(caller);
  }

  static void send(SOCKET to, const std::string& bytes) {
    for (std::size_t sent = 0; sent < bytes.size();) {
      int n = ::send(to, bytes.data() + sent, int(std::min<std::size_t>(bytes.size() - sent, 1 << 16)), 0);
      if (n <= 0) return;
      sent += std::size_t(n);
    }
  }

  const std::string body_;
  SOCKET listener_ = INVALID_SOCKET;
  int port_ = 0;
  std::mutex mu_;
  std::condition_variable go_;
  bool released_ = false;
  std::thread thread_;
};

class UpdateCheck : public DesktopTest {
 protected:
  void SetUp() override { prepare(""); }

  void serviceAt(const std::string& server) {
    ASSERT_TRUE(platform::writeFile(dir_ + "\\appdata\\Tarnel\\client.json", "{\"server\": \"" + server + "\"}", 0644)
                    .ok());
  }
  // The release manifest the service answers with from now on.
  void announce(const jsonx::Json& manifest) {
    admin("DELETE", "/_admin/fault");
    admin("POST", "/_admin/fault", jsonx::Json{{"path", "/dl/latest.json"}, {"status", 200}, {"body", manifest.dump()}}.dump());
  }
  bool showsBox(const std::string& title) { return topWindow(DWORD(gui_->pid()), "#32770", title) != nullptr; }
};

TEST_F(UpdateCheck, SaysWhatItFoundAndStartsNoInstallerWhoseDigestIsWrong) {
  serviceAt("http://127.0.0.1:1");  // nothing listens there
  startGui();
  // The automatic check after the start fails without a word to the user.
  ASSERT_TRUE(waitUntil([&] { return log().find(gui::texts::kLogPrefix + formatHead(gui::texts::kLogAutoCheckFailed)) != std::string::npos; }, 30s))
      << log();
  Sleep(500);
  EXPECT_FALSE(showsBox(gui::texts::kUpdateCheckTitle));
  HWND check = childWithText(window_, gui::texts::kCheckUpdate);
  ASSERT_NE(check, nullptr);
  click(check);
  answerBox(gui::texts::kUpdateCheckTitle, gui::texts::kUpdateCheckFailed, IDOK);

  serviceAt(cp_->baseUrl());
  announce({{"version", "1.0.13"}, {"url", cp_->baseUrl() + "/dl/tarnel-setup.exe"}});
  click(check);
  answerBox(gui::texts::kUpdateCheckTitle, gui::texts::kUpToDate + std::string("1.0.13"), IDOK);

  const std::string installer(2 * 1024 * 1024, 'x');
  HeldDownload held(installer);
  announce({{"version", TARNEL_NEXT_VERSION},
            {"url", held.url()},
            {"sha256", platform::sha256Hex("another installer")},
            {"notes", "修复若干问题"}});
  click(check);
  answerBox(gui::texts::kNewVersionTitle,
            strprintf(gui::texts::kNewVersionQuestion, TARNEL_NEXT_VERSION, "1.0.13", "修复若干问题"), IDYES);
  HWND progress = waitWindow(gui::texts::kProgressTitle);
  ASSERT_NE(progress, nullptr);
  // Half the file is in: four pieces of 256 KiB written.
  EXPECT_TRUE(waitUntil([&] { return childWithText(progress, strprintf(gui::texts::kProgressDownloading, 50)) != nullptr; }))
      << textOf(children(progress, "Static").at(0));
  HWND bar = children(progress, PROGRESS_CLASSA).at(0);
  EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 50);
  EXPECT_EQ(SendMessageW(bar, PBM_GETRANGE, FALSE, 0), 100);
  EXPECT_TRUE(children(progress, "Button").empty());
  RECT frame{};
  GetWindowRect(progress, &frame);
  HDC screen = GetDC(nullptr);
  const double scale = GetDeviceCaps(screen, LOGPIXELSX) / 96.0;
  ReleaseDC(nullptr, screen);
  EXPECT_NEAR(frame.right - frame.left, 420 * scale, 2);
  EXPECT_NEAR(frame.bottom - frame.top, 150 * scale, 2);
  shots("update-progress");

  held.release();
  answerBox(gui::texts::kUpdateFailedTitle, gui::texts::kChecksumMismatch, IDOK);
  EXPECT_FALSE(IsWindow(progress));
  EXPECT_EQ(processCount(TARNEL_NEXT_SETUP_EXE), 0) << "nothing was started";
  EXPECT_TRUE(platform::processAlive(gui_->pid()));
  // The file stays for the next attempt to overwrite.
  EXPECT_TRUE(platform::readFile(dir_ + "\\local\\Tarnel\\updates\\" TARNEL_NEXT_SETUP_EXE)->bytes == installer);
}

}  // namespace
}  // namespace tarnel::guitest

// A sample dialog built with the toolkit, to be photographed at several DPIs: a
// three-line label, a grid of captions and fields, a default and a cancel button,
// centred over an owner window. It stays open until it is closed or killed; once it
// is shown it creates the file named by its argument (if any).
#include <windows.h>

#include <string>

#include "platform/files.h"
#include "wingui/wingui.h"

using namespace tarnel::wingui;

int main(int argc, char** argv) {
  initialize();
  Label ownerText("主窗口");
  Window owner;
  if (!owner.create({"Tarnel 岚渡", {940, 640}, {780, 520}, 12}, Layout::vbox({Layout::item(&ownerText)})).ok()) return 1;
  SetWindowPos(HWND(owner.handle()), nullptr, 20, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  owner.show();

  Dialog dialog;
  Label help(
      "TCP/UDP：外部用「节点IP:公网端口」连接，也可选填域名，变成「域名:端口」。\n"
      "HTTP/HTTPS：必须填域名，外部直接访问 http://或 https:// + 域名，不用记端口。\n"
      "域名需先把 A 记录解析到所选节点 IP。");
  help.setWordWrap(true);
  Label protoCaption("协议"), nodeCaption("节点"), targetCaption("内网目标"), domainCaption("绑定域名（可留空）");
  ComboBox proto({"TCP", "UDP", "HTTP 网站", "HTTPS 网站"}), node({"本机演示节点（127.0.0.1）"});
  proto.setCurrentIndex(0);
  node.setCurrentIndex(0);
  LineEdit target, domain;
  target.setText("127.0.0.1:3389");
  PushButton create("创建", [&] { dialog.done(1); }), cancel("取消", [&] { dialog.done(0); });
  tarnel::Status made = dialog.create(
      {"新建隧道", {520, 320}},
      Layout::vbox({Layout::item(&help),
                    Layout::grid(2, {Layout::item(&protoCaption), Layout::item(&proto).grow(), Layout::item(&nodeCaption),
                                     Layout::item(&node).grow(), Layout::item(&targetCaption), Layout::item(&target).grow(),
                                     Layout::item(&domainCaption), Layout::item(&domain).grow()}),
                    Layout::spacer(), Layout::hbox({Layout::spacer(), Layout::item(&create), Layout::item(&cancel)})}),
      &owner);
  if (!made.ok()) return 1;
  dialog.setDefaultButton(&create);
  dialog.setCancelButton(&cancel);
  owner.onDestroyed = [] { quitMessageLoop(0); };
  // The dialog's own loop runs inside the main one, as in the program.
  postToUi([&] {
    if (argc > 1) {
      // Runs inside the dialog's loop, once it is shown.
      std::string ready = argv[1];
      postToUi([ready] { (void)tarnel::platform::writeFile(ready, "", 0644); });
    }
    dialog.exec();
    owner.close();
  });
  return runMessageLoop();
}

// The tunnel actions without a dialog of their own (delete and self-check), and what
// every tunnel action shares: the selected row and the way back to the window.
#include <thread>

#include "client/gui/texts.h"
#include "client/gui/win32/app.h"

namespace tarnel::gui {

void showNotice(wingui::Window* owner, const notice& n) {
  wingui::MessageIcon icon = n.icon == boxIcon::Error     ? wingui::MessageIcon::Error
                             : n.icon == boxIcon::Warning ? wingui::MessageIcon::Warning
                                                          : wingui::MessageIcon::Information;
  wingui::messageBox(owner, n.title, n.text, icon);
}

std::optional<tunnelState> app::selectedRow() {
  std::lock_guard lock(mu);
  int row = tableView.currentIndex();
  if (!selectedTunnel(model.rows, row)) return std::nullopt;
  return model.rows[std::size_t(row)];
}

actionHost app::actions() {
  actionHost host;
  // Long enough for the daemon's sync cycle to publish the change.
  host.settle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(1500)); };
  host.refresh = [this] { refresh(); };
  host.show = [this](notice n) { wingui::postToUi([this, n] { showNotice(&mw, n); }); };
  return host;
}

void app::doDelete() {
  auto tunnel = selectedRow();
  if (!tunnel) return showNotice(&mw, {boxIcon::Warning, texts::kAppTitle, texts::kSelectFirst});
  auto answer = wingui::messageBox(&mw, texts::kDeleteTitle, deleteQuestion(*tunnel), wingui::MessageIcon::Question,
                                   wingui::MessageButtons::YesNo);
  if (answer != wingui::MessageAnswer::Yes) return;
  // No login test: logged out, the control plane's refusal is what the user sees.
  std::thread([cred = loadCred(), id = tunnel->ID, host = actions()] { deleteTunnelTask(cred, id, host); }).detach();
}

void app::doCheck() {
  auto tunnel = selectedRow();
  if (!tunnel) return showNotice(&mw, {boxIcon::Warning, texts::kAppTitle, texts::kSelectFirst});
  credential cred = loadCred();
  if (cred.Token.empty()) return showNotice(&mw, {boxIcon::Warning, texts::kAppTitle, texts::kLoginFirstToCheck});
  std::thread([cred, tunnel = *tunnel, host = actions()] { checkTunnelTask(cred, tunnel, host); }).detach();
}

}  // namespace tarnel::gui

// The tunnel actions of the main window.
#include "client/gui/win32/tunnel_actions.h"

#include "client/gui/credential.h"
#include "client/gui/dialog_input.h"
#include "client/gui/texts.h"
#include "client/gui/view_text.h"
#include "client/gui/win32/main_window.h"
#include "client/gui/win32/notice_box.h"
#include "client/gui/win32/tunnel_dialogs.h"

namespace tarnel::gui {

// Every lambda captures `task` by reference, so the host is usable only while the task body that
// received it runs; each caller here passes it straight into the task function inside that body.
actionHost tunnelActions::hostFor(const Task& task) {
  actionHost host;
  // Long enough for the daemon's sync cycle to publish the change.
  host.settle = [&task] { task.sleepFor(std::chrono::milliseconds(1500)); };
  host.refresh = [this, &task] { main_.fetchStatus(task); };
  // The notice is copied into the posted closure, so the box opens through the task's poster
  // rather than from the worker.
  host.show = [this, &task](notice n) { task.post([this, n] { showNotice(&main_.window(), n); }); };
  return host;
}

// Two actions in a row: the first lists the nodes off the UI flow and returns a closure that
// runAction runs afterwards; that closure opens the dialog and, on acceptance, starts a second
// action that creates the tunnel.
void tunnelActions::create() {
  // While an action runs, the call does nothing and shows no warning.
  if (main_.busy()) return;
  credential cred = loadCred();
  if (cred.Token.empty()) return warn(&main_.window(), texts::kLoginFirstToCreate);
  // The dialog needs the list before it can open.
  main_.runAction(texts::kBusyLoadingNodes, [this, cred](const Task&) -> std::function<void()> {
    auto nodes = listNodes(cred);
    return [this, cred, nodes = std::move(nodes)] {
      wingui::Window& owner = main_.window();
      if (!nodes) return showNotice(&owner, {boxIcon::Error, texts::kNodesFailedTitle, nodes.error().text()});
      auto offered = offeredNodes(*nodes);
      // An empty offer ends here, so the dialog always has a node for its index 0.
      if (offered.empty()) return warn(&owner, texts::kNoNodes);
      auto request = askNewTunnel(owner, std::move(offered));
      if (!request) return;
      main_.runAction(texts::kBusyCreating, [this, cred, request = *request](const Task& task) {
        createTunnelTask(cred, request, hostFor(task));
        // The empty function means there is no follow-up; the wait, refresh and notice go through
        // the host.
        return std::function<void()>();
      });
    };
  });
}

// The selection is tested first, so with neither a selection nor a login only kSelectFirst is
// shown.
std::optional<tunnelActions::selectedWithLogin> tunnelActions::selectionAndLogin(const char* loginFirst) {
  auto tunnel = main_.selectedRow();
  if (!tunnel) {
    warn(&main_.window(), texts::kSelectFirst);
    return std::nullopt;
  }
  credential cred = loadCred();
  if (cred.Token.empty()) {
    warn(&main_.window(), loginFirst);
    return std::nullopt;
  }
  return selectedWithLogin{std::move(*tunnel), std::move(cred)};
}

void tunnelActions::edit() {
  if (main_.busy()) return;
  auto chosen = selectionAndLogin(texts::kLoginFirstToEdit);
  if (!chosen) return;
  auto request = askTunnelEdit(main_.window(), chosen->tunnel);
  if (!request) return;
  main_.runAction(texts::kBusySaving, [this, cred = chosen->cred, id = chosen->tunnel.ID,
                                        request = *request](const Task& task) {
    saveTunnelTask(cred, id, request, hostFor(task));
    return std::function<void()>();
  });
}

void tunnelActions::remove() {
  if (main_.busy()) return;
  auto tunnel = main_.selectedRow();
  if (!tunnel) return warn(&main_.window(), texts::kSelectFirst);
  // The question comes before any action; any answer but Yes cancels.
  auto answer = wingui::messageBox(&main_.window(), texts::kDeleteTitle, deleteQuestion(*tunnel),
                                   wingui::MessageIcon::Question, wingui::MessageButtons::YesNo);
  if (answer != wingui::MessageAnswer::Yes) return;
  // No login test: logged out, the control plane's refusal is what the user sees.
  main_.runAction(texts::kBusyDeleting, [this, cred = loadCred(), id = tunnel->ID](const Task& task) {
    deleteTunnelTask(cred, id, hostFor(task));
    return std::function<void()>();
  });
}

void tunnelActions::check() {
  if (main_.busy()) return;
  auto chosen = selectionAndLogin(texts::kLoginFirstToCheck);
  if (!chosen) return;
  main_.runAction(texts::kBusyChecking, [this, chosen = std::move(*chosen)](const Task& task) {
    checkTunnelTask(chosen.cred, chosen.tunnel, hostFor(task));
    return std::function<void()>();
  });
}

// Menu indexes follow `items`: 0 to 3 always, 4 only when the tunnel has a browser address. Any
// other result leaves `done` default-constructed, which counts as success here.
void tunnelActions::contextMenu(int x, int y) {
  auto tunnel = main_.selectedRow();
  if (!tunnel || main_.busy()) return;
  wingui::Window& owner = main_.window();
  std::vector<std::string> items = {texts::kMenuEdit, texts::kMenuDelete, texts::kMenuCheck, texts::kMenuCopyAddress};
  const std::string url = browserAddress(*tunnel);
  if (!url.empty()) items.push_back(texts::kMenuOpenBrowser);
  Status done;
  switch (wingui::popupMenu(owner, items, x, y)) {
    // These reuse the button entry points, with their own busy, selection and login checks.
    case 0: return edit();
    case 1: return remove();
    case 2: return check();
    case 3: done = wingui::setClipboardText(owner, publicAddress(*tunnel)); break;
    case 4: done = wingui::openInBrowser(url); break;
  }
  // Only copying the address and opening the browser can reach this box.
  if (!done) showNotice(&owner, {boxIcon::Error, texts::kAppTitle, done.error().text()});
}

}  // namespace tarnel::gui

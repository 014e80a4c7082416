// The new-tunnel and edit-tunnel dialogs.
#include "client/gui/win32/tunnel_dialogs.h"

#include "client/gui/texts.h"
#include "client/gui/view_text.h"
#include "client/gui/win32/notice_box.h"

namespace tarnel::gui {

namespace {

using wingui::Layout;

// Copies the fixed item array into a vector; the combo's index follows kProtoItems' order and is
// what checkNewTunnel receives.
std::vector<std::string> protoItems() { return {std::begin(texts::kProtoItems), std::end(texts::kProtoItems)}; }

class newTunnelDialog : public wingui::Dialog {
 public:
  // Names are added in the order of `offered_`, so nodes_.currentIndex() indexes `offered_`
  // directly in onCreate. The caller passes at least one node for index 0.
  explicit newTunnelDialog(std::vector<nodeInfo> offered) : offered_(std::move(offered)) {
    help_.setWordWrap(true);
    std::vector<std::string> names;
    for (const nodeInfo& n : offered_) names.push_back(nodeText(n));
    nodes_.setItems(std::move(names));
    nodes_.setCurrentIndex(0);
    proto_.setCurrentIndex(0);
    target_.setText(texts::kDefaultTarget);
  }

  Status create(wingui::Window& owner) {
    Layout layout = Layout::vbox({
        item(help_),
        Layout::grid(2, {item(protoCaption_), item(proto_).grow(), item(nodeCaption_), item(nodes_).grow(),
                         item(targetCaption_), item(target_).grow(), item(domainCaption_), item(domain_).grow()}),
        Layout::spacer(),
        Layout::hbox({Layout::spacer(), item(create_), item(cancel_)}),
    }).spacing(10);
    setDefaultButton(&create_);
    setCancelButton(&cancel_);
    return wingui::Dialog::create({texts::kNewTunnelTitle, {520, 320}, {0, 0}, 12}, std::move(layout), &owner);
  }

  // The checked request once "创建" was accepted.
  std::optional<tunnelRequest> accepted;

 private:
  // A refusal keeps the dialog open with the input as typed, warns over the dialog itself and
  // moves the focus to the field fieldOfRefusal names; a field outside the switch gets only the
  // warning.
  void onCreate() {
    auto checked = checkNewTunnel(proto_.currentIndex(), nodes_.currentIndex(), offered_, target_.text(), domain_.text());
    if (!checked) {
      warn(this, checked.error().text());
      switch (fieldOfRefusal(checked.error())) {
        case tunnelField::Target: return target_.setFocus();
        case tunnelField::Domain: return domain_.setFocus();
        case tunnelField::Node: return nodes_.setFocus();
      }
      return;
    }
    // `accepted` is set before done(1) so runDialog sees both the result 1 and a value.
    accepted = *checked;
    done(1);
  }

  // The dialog owns its copy of the offer, so the indexes into it stay valid while it is open.
  std::vector<nodeInfo> offered_;
  wingui::Label help_{texts::kNewTunnelHelp}, protoCaption_{texts::kProtoCaption}, nodeCaption_{texts::kNodeCaption},
      targetCaption_{texts::kTargetCaption}, domainCaption_{texts::kOptionalDomainCaption};
  wingui::ComboBox proto_{protoItems()}, nodes_;
  wingui::LineEdit target_, domain_;
  wingui::PushButton create_{texts::kCreate, [this] { onCreate(); }}, cancel_{texts::kCancel, [this] { done(0); }};
};

class editTunnelDialog : public wingui::Dialog {
 public:
  // `tunnel_` is declared before `caption_`, so editCaption reads the moved-in member, not the
  // moved-from parameter.
  explicit editTunnelDialog(tunnelState tunnel) : tunnel_(std::move(tunnel)), caption_(editCaption(tunnel_)) {
    caption_.setWordWrap(true);
    help_.setWordWrap(true);
    target_.setText(tunnel_.LocalAddr);
    domain_.setText(tunnel_.Domain);
  }

  Status create(wingui::Window& owner) {
    Layout layout = Layout::vbox({
        item(caption_),
        Layout::grid(2, {item(targetCaption_), item(target_).grow(), item(domainCaption_), item(domain_).grow()}),
        item(help_),
        Layout::spacer(),
        Layout::hbox({Layout::spacer(), item(save_), item(cancel_)}),
    }).spacing(10);
    setDefaultButton(&save_);
    setCancelButton(&cancel_);
    return wingui::Dialog::create({editTitle(tunnel_), {520, 260}, {0, 0}, 12}, std::move(layout), &owner);
  }

  std::optional<tunnelRequest> accepted;

 private:
  void onSave() {
    auto checked = checkTunnelEdit(tunnel_, target_.text(), domain_.text());
    if (!checked) {
      warn(this, checked.error().text());
      // Only a domain refusal focuses the domain field; every other refusal focuses the target.
      return (fieldOfRefusal(checked.error()) == tunnelField::Domain ? domain_ : target_).setFocus();
    }
    accepted = *checked;
    done(1);
  }

  tunnelState tunnel_;
  wingui::Label caption_, targetCaption_{texts::kTargetCaption}, domainCaption_{texts::kDomainCaption},
      help_{texts::kEditHelp};
  wingui::LineEdit target_, domain_;
  wingui::PushButton save_{texts::kSave, [this] { onSave(); }}, cancel_{texts::kCancel, [this] { done(0); }};
};

// Runs a created dialog; false (after the box) when the toolkit could not make it.
template <class D>
bool runDialog(D& dialog, wingui::Window& owner) {
  // When the dialog could not be made, the box is owned by `owner`, since the dialog has no
  // window.
  if (Status made = dialog.create(owner); !made) {
    showNotice(&owner, {boxIcon::Error, texts::kDialogFailedTitle, made.error().text()});
    return false;
  }
  // A result of 1 without a request counts as cancelled.
  return dialog.exec() == 1 && dialog.accepted;
}

}  // namespace

// The request is copied out of the dialog before the dialog is destroyed at return.
std::optional<tunnelRequest> askNewTunnel(wingui::Window& owner, std::vector<nodeInfo> offered) {
  newTunnelDialog dialog(std::move(offered));
  if (!runDialog(dialog, owner)) return std::nullopt;
  return dialog.accepted;
}

// The tunnel is copied into the dialog, so later polls that change the caller's row do not reach
// it.
std::optional<tunnelRequest> askTunnelEdit(wingui::Window& owner, const tunnelState& tunnel) {
  editTunnelDialog dialog(tunnel);
  if (!runDialog(dialog, owner)) return std::nullopt;
  return dialog.accepted;
}

}  // namespace tarnel::gui

// The boxes the views show for a notice.
#include "client/gui/win32/notice_box.h"

#include "client/gui/texts.h"

namespace tarnel::gui {

// Maps the notice's own icon kind onto the box's icon, then shows a standard box with one OK
// button.
void showNotice(wingui::Window* owner, const notice& n) {
  // Any boxIcon value other than Error or Warning gets the Information icon.
  wingui::MessageIcon icon = n.icon == boxIcon::Error     ? wingui::MessageIcon::Error
                             : n.icon == boxIcon::Warning ? wingui::MessageIcon::Warning
                                                          : wingui::MessageIcon::Information;
  wingui::messageBox(owner, n.title, n.text, icon);
}

void warn(wingui::Window* owner, const std::string& text) {
  // Callers give only the text; the program title is always the box title.
  showNotice(owner, {boxIcon::Warning, texts::kAppTitle, text});
}

}  // namespace tarnel::gui

// A message box that a background task asks the UI thread to show.
#pragma once

#include <string>

namespace tarnel::gui {

enum class boxIcon { Information, Warning, Error };
struct notice {
  boxIcon icon = boxIcon::Information;
  std::string title, text;
};

}  // namespace tarnel::gui

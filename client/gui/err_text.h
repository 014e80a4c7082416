// What the user is told of a refused request: the answer's own words where it has some.
#pragma once

#include <string>

namespace tarnel::gui {

// One line of text from a failed answer's body, or `fallback`.
std::string errText(const std::string& body, const std::string& fallback);

}  // namespace tarnel::gui

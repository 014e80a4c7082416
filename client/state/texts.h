// The texts of the state package that users see, in one place.
#pragma once

namespace tarnel::state::texts {

inline constexpr const char* kNoConfigDir = "无法定位配置目录";

}  // namespace tarnel::state::texts

// SPDX-License-Identifier: MIT
#pragma once
// The resource types icons are made of, as executables and compiled
// resource files number them.

#include <cstdint>

namespace catalogue {

inline constexpr uint16_t kRtCursor = 1;
inline constexpr uint16_t kRtIcon = 3;
inline constexpr uint16_t kRtGroupCursor = 12;
inline constexpr uint16_t kRtGroupIcon = 14;
inline constexpr uint16_t kRtVersion = 16;

}  // namespace catalogue

// SPDX-License-Identifier: MIT
#pragma once
// Colour values as the window layer and the writers pass them.

#include <cstdint>

namespace gfx {

// 0x00BBGGRR (red in the low byte). Values with the top bit set name a
// system colour, resolved through the application palette when used.
using TColor = int32_t;

inline constexpr TColor clBlack = 0;

}  // namespace gfx

// SPDX-License-Identifier: MIT
#pragma once

namespace gfx {

inline constexpr int SM_CXSCREEN = 0;
inline constexpr int SM_CYSCREEN = 1;
inline constexpr int SM_CXICON = 11;
inline constexpr int SM_CYICON = 12;

// The standard large-icon edge is fixed at 32 pixels. Screen metrics are
// answered by the user-interface layer, which knows the screens; here they
// are 0.
int GetSystemMetrics(int index);

}  // namespace gfx

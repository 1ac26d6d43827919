// SPDX-License-Identifier: MIT
#pragma once
// The ICO file of one icon: its colour image at the colour bitmap's own
// depth (with its colour table or bit-field masks) and its 1-bit mask.

#include <cstdint>
#include <vector>

#include "platform/graphics/ticon.h"

namespace encoders {

// Appends the ICO file to `out` in one piece; on failure nothing is
// appended. Throws sys::EInvalidGraphic "Icon image is not valid" when the
// icon has no handle and "Bitmap image is not valid" when it has no usable
// colour bitmap (a monochrome icon) or the file would exceed 4 GiB.
void SaveIconToStream(const gfx::TIcon& icon, std::vector<uint8_t>& out);

}  // namespace encoders

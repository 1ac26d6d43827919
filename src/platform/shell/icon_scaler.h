// SPDX-License-Identifier: MIT
#pragma once
// Turning decoded pixels into the icon the extractor hands out: a 32-bit
// colour bitmap with straight alpha and a 1-bit AND mask, scaled to the
// requested edge in premultiplied alpha.

#include <optional>

#include "platform/graphics/icon_handle.h"
#include "platform/shell/icon_image.h"

namespace shell {

// Largest edge an icon is made at: 1 GiB of colour pixels. Larger requests
// yield no icon rather than exhausting memory.
inline constexpr int kMaxIconEdge = 16384;

// The icon at edge x edge, or at the image's own size when edge is 0.
// Nothing when the bitmaps cannot be allocated or the edge is out of range.
// Taken by value so that a decoded image moved in is scaled in place, with
// no second picture of its size.
std::optional<gfx::IconImage> MakeIcon(RgbaImage image, int edge);

}  // namespace shell

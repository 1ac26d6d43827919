// SPDX-License-Identifier: MIT
#pragma once
// Turning decoded pixels into the icon the extractor hands out: a 32-bit
// colour bitmap with straight alpha and a 1-bit AND mask, scaled to the
// requested edge in premultiplied alpha.

#include "platform/graphics/icon_handle.h"
#include "pixels/icon_image.h"
#include "catalogue/read_error.h"

namespace pixels {

struct FittedSize {
    int width = 0;
    int height = 0;
};

// The picture's size once fitted into `edge`: the longer side is `edge`,
// the shorter one in proportion, rounded, at least 1.
FittedSize FitInto(int width, int height, int edge);

// The icon at edge x edge, or at the image's own size when edge is 0.
// Refused for an edge past sys::limits::kMaxImageEdge and when the bitmaps
// cannot be had. Taken by value so that a decoded image moved in is scaled
// in place, with no second picture of its size.
catalogue::Result<gfx::IconImage> MakeIcon(RgbaImage image, int edge);
// The same at width x height (both at most sys::limits::kMaxImageEdge).
catalogue::Result<gfx::IconImage> MakeIcon(RgbaImage image, int width, int height);

}  // namespace pixels

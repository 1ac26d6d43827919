// SPDX-License-Identifier: MIT
#pragma once
// A picture that is not square, fitted into a square edge: scaled so that
// its longer side fills the edge, never stretched, centred between
// transparent margins. Thumbnails and launcher icons are square; the
// picture's own shape is kept inside them.

#include "platform/graphics/icon_handle.h"

namespace encoders {

struct FittedSize {
    int width = 0;
    int height = 0;
};

// The picture's size once fitted into `edge`: the longer side is `edge`,
// the shorter one in proportion, rounded, at least 1.
FittedSize FitInto(int width, int height, int edge);

// The extractor's icon at its own size (32-bit, straight alpha) made into
// an `edge` x `edge` icon as above. Throws sys::EInvalidGraphic for an
// icon that is not such a picture, sys::EOutOfResources when the bitmaps
// cannot be had.
gfx::IconHandle FitInSquare(const gfx::IconHandle& ownSize, int edge);

}  // namespace encoders

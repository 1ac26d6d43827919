// SPDX-License-Identifier: MIT
#pragma once
// A picture that is not square, fitted into a square edge: scaled so that
// its longer side fills the edge, never stretched, centred between
// transparent margins. Thumbnails and launcher icons are square; the
// picture's own shape is kept inside them.

#include "platform/graphics/icon_handle.h"
#include "pixels/icon_scaler.h"

namespace encoders {

// The picture's size once fitted into an edge (pixels::FitInto).
using pixels::FittedSize;
using pixels::FitInto;

// The extractor's icon at its own size (32-bit, straight alpha) made into
// an `edge` x `edge` icon as above. Throws sys::EInvalidGraphic for an
// icon that is not such a picture, sys::EOutOfResources when the bitmaps
// cannot be had.
gfx::IconHandle FitInSquare(const gfx::IconHandle& ownSize, int edge);

}  // namespace encoders

// SPDX-License-Identifier: MIT
#pragma once
// Decoding one stored icon image: a device-independent bitmap (1, 4, 8, 16,
// 24 or 32 bits per pixel, doubled height, AND mask) or a PNG stream.

#include <cstdint>
#include <optional>
#include <vector>

#include "system/byte_view.h"
#include "catalogue/image_header.h"
#include "catalogue/read_error.h"

namespace pixels {

// Straight (not premultiplied) pixels, top row first, each 0xAARRGGBB.
struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
};

// The pixels. Alpha is the image's own; when it has none (below 32 bits, or
// 32 bits with every alpha 0) it comes from the AND mask. Never throws.
catalogue::Result<RgbaImage> DecodeImage(sys::ByteView image);

}  // namespace pixels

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

// A stored PNG that may be written as it is where an 8-bit RGBA PNG of its
// own size is wanted.
struct PlainPng {
    std::optional<sys::ByteView> png;  // from the signature to the end of IEND
    int width = 0;
    int height = 0;
    const char* why = "";              // when it may not: the first fault found
};

// Whether the stored image is such a PNG, checked without decoding its
// pixels: the signature; an IHDR of 8-bit RGBA, not interlaced, within the
// edge limit; every chunk whole with its CRC right; no chunk but IHDR, one
// run of IDAT, IEND and those that leave the pixels as they decode (sRGB,
// gAMA of sRGB's value, pHYs, text, time); and a zlib stream that inflates
// to exactly the rows the header promises, each with a known filter, and
// ends where the image data ends. So what passes decodes to the pixels a
// full decode would give (a damaged one still falls back to the next
// image), at a fraction of the cost: no unfiltering, no conversion, no
// pixel memory. Never throws.
PlainPng CheckPlainPng(sys::ByteView image);

// The pixels. Alpha is the image's own; when it has none (below 32 bits, or
// 32 bits with every alpha 0) it comes from the AND mask. Never throws.
catalogue::Result<RgbaImage> DecodeImage(sys::ByteView image);

}  // namespace pixels

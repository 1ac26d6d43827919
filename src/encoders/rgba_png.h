// SPDX-License-Identifier: MIT
#pragma once
// The RGBA PNG: 8-bit red, green, blue and straight (not premultiplied)
// alpha, non-interlaced, in the project's own chunks; the image data
// compressed whole by libdeflate, or for the largest pictures streamed a
// row at a time through zlib. For files made outside the
// window (extraction in bulk, thumbnails, launcher icons), where the
// icon's own transparency matters; the window's save keeps its own PNG.

#include <cstdint>
#include <vector>

#include "encoders/bitmap.h"
#include "platform/graphics/icon_handle.h"
#include "platform/graphics/ticon.h"

namespace encoders {

// Straight-alpha pixels, top row first, 4 bytes each: R, G, B, A.
struct RgbaRows {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> bytes;
};

// The export bitmap as Assign leaves it (32-bit, colours premultiplied)
// turned straight: each colour c x 255 / a rounded to the nearest and
// capped at 255, alpha as stored; a fully transparent pixel is 0, 0, 0, 0.
// A bitmap whose alpha is not defined comes out opaque. Throws
// sys::EInvalidGraphic unless the bitmap is 32-bit and holds every row,
// sys::EOutOfResources when the rows cannot be allocated.
RgbaRows StraightRgba(const TBitmap& bitmap);

// How hard deflate works: Small for files people keep, Quick where the
// file is thrown away or re-encoded soon (a file manager's thumbnail
// cache), so that the encoding does not outweigh the whole extraction.
enum class Compression { Small, Quick };

// Appends the PNG file. Throws sys::EInvalidGraphic for an empty picture,
// one with an edge over sys::limits::kMaxImageEdge, or rows shorter than the
// size promises.
void WriteRgbaPng(const RgbaRows& rows, std::vector<uint8_t>& out, Compression compression = Compression::Small);

// The whole RGBA save of an icon. Straight 32-bit pixels with alpha (what
// the extractor makes) are written as they are, exactly; any other icon
// goes to `icon` and is rendered into `bitmap` as every save renders it
// (an icon without alpha gets 255 where its mask is clear and 0 where it
// is set) and written straight. Throws
// sys::EInvalidGraphic when there is no icon or it is not `edge` pixels
// square, and whatever the steps above throw.
std::vector<uint8_t> EncodeRgbaExport(gfx::TIcon& icon, TBitmap& bitmap, gfx::IconHandle handle,
                                      int edge, Compression compression = Compression::Small);

// The extractor's icon at its own width and height, square or not: its
// straight 32-bit pixels written as they are (the extractor has already
// decided their alpha from the mask where the image had none). Throws
// sys::EInvalidGraphic for any other icon.
std::vector<uint8_t> EncodeRgbaOwnSize(const gfx::IconHandle& handle, Compression compression = Compression::Small);

}  // namespace encoders

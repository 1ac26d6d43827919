// SPDX-License-Identifier: MIT
#pragma once
// Decoding one stored icon image: a device-independent bitmap (1, 4, 8, 16,
// 24 or 32 bits per pixel, doubled height, AND mask) or a PNG stream.

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/shell/byte_view.h"

namespace shell {

// Largest edge of a stored image that is decoded; larger ones are refused
// before any pixel memory is allocated.
inline constexpr int kMaxImageEdge = 4096;

struct ImageInfo {
    int width = 0;
    int height = 0;
    int bitCount = 0;   // a PNG's own bits per pixel
    bool png = false;

    // The depth the choice between images compares: PNG counts as 32.
    int ChoiceDepth() const { return png ? 32 : bitCount; }
    int Edge() const { return width > height ? width : height; }
};

// Straight (not premultiplied) pixels, top row first, each 0xAARRGGBB.
struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
};

// What the image's own header says, checked: the size is within limits and,
// for a bitmap, every byte the header promises is present. Reads only the
// header. Nothing for anything it cannot decode.
std::optional<ImageInfo> ProbeImage(ByteView image);

// How many bytes the image occupies from its first byte, as its own header
// says: a bitmap's header, colour table, colour rows and as much of its
// mask as the view holds, or a PNG's chunks up to and including IEND.
// Nothing when the header cannot be read or the colour rows or PNG chunks
// are not all there.
std::optional<uint64_t> StoredImageLength(ByteView image);

// How many of the view's bytes the image uses, as its own data says: a
// bitmap up to the end of its mask, a PNG up to the end of IEND (or of its
// last chunk in the view); the whole view when neither can be told.
uint64_t StoredLength(ByteView image);

// The pixels. Alpha is the image's own; when it has none (below 32 bits, or
// 32 bits with every alpha 0) it comes from the AND mask. Never throws.
std::optional<RgbaImage> DecodeImage(ByteView image);

}  // namespace shell

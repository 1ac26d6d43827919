// SPDX-License-Identifier: MIT
#pragma once
// Windows cursor files: a .cur of one picture at several sizes (each a
// 32-bit bitmap with its AND mask and its hotspot in the directory), and
// an animated .ani of such cursors with each step's rate.

#include <cstdint>
#include <span>
#include <vector>

namespace encoders {

// Windows' largest cursor edge.
inline constexpr int kMaxWindowsCursorEdge = 256;

// One picture of a cursor at one size: straight 0xAARRGGBB pixels, top
// row first.
struct WindowsCursorImage {
    int width = 0;
    int height = 0;
    int xhot = 0;
    int yhot = 0;
    std::vector<uint32_t> argb;
};

// The .cur file of `images` in the order given; the AND mask is set where
// alpha is 0. Throws sys::EInvalidGraphic for no image, an edge past
// kMaxWindowsCursorEdge, pixels that do not match the size or a hotspot
// outside the picture.
std::vector<uint8_t> EncodeCur(std::span<const WindowsCursorImage> images);

// The .ani file playing `cursors` (each a whole .cur) in order, each for
// its rate in sixtieths of a second (at least 1). Throws
// sys::EInvalidGraphic for no cursor or rates not one per cursor.
std::vector<uint8_t> EncodeAni(std::span<const std::vector<uint8_t>> cursors, std::span<const uint32_t> rates);

}  // namespace encoders

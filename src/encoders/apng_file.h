// SPDX-License-Identifier: MIT
#pragma once
// Animated PNG: every frame a whole 8-bit RGBA picture of one size, shown
// for its own delay, the animation looping forever. A viewer that does not
// know animation shows the first frame, which is the file's image.

#include <cstdint>
#include <span>
#include <vector>

namespace encoders {

struct AnimationFrame {
    std::vector<uint32_t> argb;  // straight 0xAARRGGBB, top row first
    uint16_t delayNumerator = 1;    // seconds as a fraction
    uint16_t delayDenominator = 60;
};

// Throws sys::EInvalidGraphic for no frame, an empty or too large size, a
// frame whose pixels do not match the size, or a file too large.
std::vector<uint8_t> EncodeApng(uint32_t width, uint32_t height, std::span<const AnimationFrame> frames);

}  // namespace encoders

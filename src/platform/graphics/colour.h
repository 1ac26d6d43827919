// SPDX-License-Identifier: MIT
#pragma once
// Colour values as the window layer and the writers pass them.

#include <cstdint>

namespace gfx {

// 0x00BBGGRR (red in the low byte). Values with the top bit set name a
// system colour, resolved through the application palette when used.
using TColor = int32_t;

inline constexpr TColor clBlack = 0;

// One 0xAARRGGBB pixel between straight and premultiplied alpha. Each
// colour c goes to c x a / 255 and back to c x 255 / a, both rounded to
// the nearest and capped at 255; a fully transparent pixel is 0.
constexpr uint32_t Premultiplied(uint32_t argb)
{
    const uint32_t a = argb >> 24;
    const auto scale = [a](uint32_t c) { return (c * a + 127) / 255; };
    return (a << 24) | (scale((argb >> 16) & 0xFF) << 16) | (scale((argb >> 8) & 0xFF) << 8) | scale(argb & 0xFF);
}

// One colour byte of a premultiplied pixel with alpha `alpha` (not 0).
constexpr uint8_t Unpremultiplied(uint32_t colour, uint32_t alpha)
{
    const uint32_t straight = (colour * 255 + alpha / 2) / alpha;
    return static_cast<uint8_t>(straight > 255 ? 255 : straight);
}

constexpr uint32_t Unpremultiplied(uint32_t argb)
{
    const uint32_t a = argb >> 24;
    if (a == 0)
        return 0;
    return (a << 24) | uint32_t{Unpremultiplied((argb >> 16) & 0xFF, a)} << 16 |
           uint32_t{Unpremultiplied((argb >> 8) & 0xFF, a)} << 8 | Unpremultiplied(argb & 0xFF, a);
}

}  // namespace gfx

// SPDX-License-Identifier: MIT
#pragma once
// Reading the pixels of a stored bitmap row: the one decoder the icon
// reader and the drawing code share. The caller has checked that the row
// holds the pixel.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace gfx {

// How a row's pixels are stored.
struct PixelLayout {
    uint16_t bitCount = 32;               // 1, 4, 8, 16, 24 or 32
    std::array<uint32_t, 4> masks{};      // red, green, blue, alpha (16 and 32 bits)
    const uint32_t* palette = nullptr;    // 0x00RRGGBB (1 to 8 bits)
    size_t paletteEntries = 0;
};

// The masks of 16- and 32-bit pixels without bit fields.
inline constexpr std::array<uint32_t, 4> kMasks555 = {0x7C00, 0x03E0, 0x001F, 0};
inline constexpr std::array<uint32_t, 4> kMasksBgra = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};

// The stored bits of pixel x: a palette index, or the packed value.
inline uint32_t RawPixel(const uint8_t* row, size_t x, uint16_t bitCount)
{
    switch (bitCount) {
    case 1: return (row[x / 8] >> (7 - x % 8)) & 0x1u;
    case 4: return (row[x / 2] >> (x % 2 == 0 ? 4 : 0)) & 0xFu;
    case 8: return row[x];
    case 16: return static_cast<uint32_t>(row[x * 2] | row[x * 2 + 1] << 8);
    case 24: return static_cast<uint32_t>(row[x * 3] | row[x * 3 + 1] << 8 | row[x * 3 + 2] << 16);
    default: {
        const uint8_t* p = row + x * 4;
        return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
               static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
    }
    }
}

// The bits `mask` picks out of `raw`, scaled to 0..255. The mask's bits
// need not be contiguous: its value with every bit set is full scale.
inline uint32_t MaskChannel(uint32_t raw, uint32_t mask)
{
    if (mask == 0)
        return 0;
    const int shift = std::countr_zero(mask);
    const uint64_t max = mask >> shift;
    const uint64_t value = (raw & mask) >> shift;
    return static_cast<uint32_t>((value * 255 + max / 2) / max);
}

// Pixel x as 0xAARRGGBB. A palette index past the palette reads as 0;
// alpha is 0 unless the layout has an alpha mask.
inline uint32_t ReadPixel(const uint8_t* row, size_t x, const PixelLayout& layout)
{
    const uint32_t raw = RawPixel(row, x, layout.bitCount);
    switch (layout.bitCount) {
    case 1:
    case 4:
    case 8:
        return raw < layout.paletteEntries ? layout.palette[raw] & 0x00FFFFFFu : 0;
    case 24:
        return raw;
    default:
        if (layout.bitCount == 32 && layout.masks == kMasksBgra)
            return raw;
        return MaskChannel(raw, layout.masks[0]) << 16 | MaskChannel(raw, layout.masks[1]) << 8 |
               MaskChannel(raw, layout.masks[2]) | MaskChannel(raw, layout.masks[3]) << 24;
    }
}

}  // namespace gfx

// SPDX-License-Identifier: MIT
#pragma once
// Device-independent bitmaps: the pixel store shared by icons, the export
// bitmap and every reader and writer. Plain data, no drawing context.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace gfx {

// Bytes of one stored row of `width` pixels of `bitCount` bits: rows are
// padded to a multiple of 4 bytes. The one formula for every reader and
// writer; 64-bit, so it cannot overflow for 32-bit widths.
constexpr uint64_t DibStride(uint64_t width, uint64_t bitCount)
{
    return (width * bitCount + 31) / 32 * 4;
}

inline constexpr uint32_t BI_RGB = 0;
inline constexpr uint32_t BI_BITFIELDS = 3;

// Rows are stored bottom row first, each padded to a multiple of 4 bytes,
// exactly as in a BMP file or an icon resource.
struct Dib {
    int32_t width = 0;
    int32_t height = 0;         // always positive: bottom-up
    uint16_t bitCount = 32;     // 1, 4, 8, 16, 24 or 32
    uint32_t compression = BI_RGB;       // BI_RGB or BI_BITFIELDS
    std::array<uint32_t, 3> masks{};     // red, green, blue (BI_BITFIELDS only)
    std::vector<uint32_t> palette;       // RGBQUAD values: 0x00RRGGBB
    std::vector<uint8_t> bits;

    // Bytes of one row, padded to 4; 0 when it would not fit in memory.
    static size_t RowBytes(int32_t width, uint16_t bitCount);
    size_t Stride() const { return RowBytes(width, bitCount); }
    bool Empty() const { return width <= 0 || height <= 0 || bits.empty(); }

    // Row y counted from the bottom (y = 0 is the bottom row).
    uint8_t* Row(int32_t y) { return bits.data() + static_cast<size_t>(y) * Stride(); }
    const uint8_t* Row(int32_t y) const { return bits.data() + static_cast<size_t>(y) * Stride(); }

    // A zero-filled bitmap, or nothing when the size is invalid, its byte
    // count overflows or the memory cannot be had. Never throws.
    static std::optional<Dib> Create(int32_t width, int32_t height, uint16_t bitCount);
};


}  // namespace gfx

// SPDX-License-Identifier: MIT
#include "platform/graphics/dib.h"

#include <new>
#include <stdexcept>

#include "system/limits.h"

namespace gfx {

// Computes row sizes and builds zero-filled bitmaps. Create takes its stride from RowBytes, whose
// 0 marks a width or depth out of range, so a bad size is turned down before memory is asked for.
size_t Dib::RowBytes(int32_t width, uint16_t bitCount)
{
    if (width <= 0 || width > sys::limits::kMaxEdgeField || bitCount == 0 || bitCount > 32)
        return 0;
    return static_cast<size_t>(DibStride(static_cast<uint64_t>(width), bitCount));
}

std::optional<Dib> Dib::Create(int32_t width, int32_t height, uint16_t bitCount)
{
    switch (bitCount) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    default: return std::nullopt;
    }
    // Twice the width limit leaves room for a monochrome mask, which stacks its AND and XOR
    // halves.
    if (height <= 0 || height > 2 * sys::limits::kMaxEdgeField)
        return std::nullopt;
    const size_t stride = RowBytes(width, bitCount);
    if (stride == 0)
        return std::nullopt;
    Dib dib;
    dib.width = width;
    dib.height = height;
    dib.bitCount = bitCount;
    try {
        dib.bits.assign(stride * static_cast<size_t>(height), 0);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    } catch (const std::length_error&) {
        return std::nullopt;
    }
    return dib;
}

}  // namespace gfx

// SPDX-License-Identifier: MIT
#pragma once
// Reading the export bitmap as 24-bit colour rows, shared by the JPEG and
// PNG writers: both take the three colour bytes of a pixel as they stand
// (alpha dropped, no blending, no division by alpha).

#include <cstddef>
#include <cstdint>

#include "platform/graphics/dib.h"
#include "system/errors.h"

namespace encoders::detail {

// Throws sys::EInvalidGraphic unless the pixels are 24- or 32-bit and the
// store holds every row the size promises. An empty (0 x 0) bitmap passes.
inline void CheckTrueColour(const gfx::Dib& dib)
{
    if (dib.width == 0 && dib.height == 0 && dib.bits.empty())
        return;
    if ((dib.bitCount != 24 && dib.bitCount != 32) || dib.width <= 0 || dib.height <= 0)
        throw sys::EInvalidGraphic("Bitmap image is not valid");
    const size_t stride = dib.Stride();
    if (stride == 0 || dib.bits.size() / stride < static_cast<size_t>(dib.height))
        throw sys::EInvalidGraphic("Bitmap image is not valid");
}

// Row y counted from the top, as R, G, B bytes (3 x width of them).
inline void CopyRgbRow(const gfx::Dib& dib, int32_t y, uint8_t* rgb)
{
    const uint8_t* src = dib.Row(dib.height - 1 - y);
    const size_t step = dib.bitCount / 8u;
    for (int32_t x = 0; x < dib.width; ++x, src += step, rgb += 3) {
        rgb[0] = src[2];
        rgb[1] = src[1];
        rgb[2] = src[0];
    }
}

}  // namespace encoders::detail

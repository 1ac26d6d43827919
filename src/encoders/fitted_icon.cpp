// SPDX-License-Identifier: MIT
#include "encoders/fitted_icon.h"

#include <algorithm>
#include <cstring>

#include "system/errors.h"
#include "pixels/icon_scaler.h"

namespace encoders {

// Scales a 32-bit icon to fit a square and builds a new icon with the result centred in it. The
// source rows are flipped into a top-first image, the scaler returns an icon of the fitted size,
// and its colour rows are copied into new colour and mask bitmaps. The mask starts fully
// transparent and is opened wherever a copied pixel has any alpha, so the margins stay masked out.
gfx::IconHandle FitInSquare(const gfx::IconHandle& ownSize, int edge)
{
    const gfx::IconImage* image = ownSize.get();
    if (!image || !image->hasColor || image->color.bitCount != 32 || image->color.Empty() || edge <= 0)
        throw sys::EInvalidGraphic("Icon image is not valid");
    const gfx::Dib& from = image->color;
    const size_t stride = from.Stride();
    // The bitmap must hold every row the copy below reads. Dividing the size, rather than
    // multiplying stride by height, cannot overflow.
    if (stride == 0 || from.bits.size() / stride < static_cast<size_t>(from.height))
        throw sys::EInvalidGraphic("Icon image is not valid");

    // The scaler takes straight pixels top row first.
    pixels::RgbaImage pixels;
    pixels.width = from.width;
    pixels.height = from.height;
    pixels.pixels.resize(static_cast<size_t>(from.width) * static_cast<size_t>(from.height));
    for (int32_t y = 0; y < from.height; ++y)
        std::memcpy(pixels.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(from.width),
                    from.Row(from.height - 1 - y), static_cast<size_t>(from.width) * 4);
    const FittedSize fitted = FitInto(from.width, from.height, edge);
    auto scaled = pixels::MakeIcon(std::move(pixels), fitted.width, fitted.height);
    if (!scaled)
        throw sys::EOutOfResources("Out of system resources");

    auto color = gfx::Dib::Create(edge, edge, 32);
    auto mask = gfx::Dib::Create(edge, edge, 1);
    if (!color || !mask)
        throw sys::EOutOfResources("Out of system resources");
    mask->palette = {0x000000, 0xFFFFFF};
    std::fill(mask->bits.begin(), mask->bits.end(), uint8_t{0xFF});
    // Rows counted from the bottom: the margin below is the same as above,
    // the odd pixel going below.
    const int left = (edge - fitted.width) / 2;
    // With edge 48 and a fitted height of 33 this is 16 / 2 = 8, leaving 7 rows above.
    const int bottom = (edge - fitted.height + 1) / 2;
    const gfx::Dib& picture = scaled->color;
    for (int32_t y = 0; y < fitted.height; ++y) {
        const uint8_t* source = picture.Row(y);
        uint8_t* target = color->Row(bottom + y) + static_cast<size_t>(left) * 4;
        std::memcpy(target, source, static_cast<size_t>(fitted.width) * 4);
        uint8_t* maskRow = mask->Row(bottom + y);
        // One bit per pixel, the highest bit leftmost: column 10 clears 0x20 in byte 1. Partly
        // transparent pixels count as opaque here; their alpha stays in the colour bitmap.
        for (int x = 0; x < fitted.width; ++x)
            if (source[static_cast<size_t>(x) * 4 + 3] != 0)
                maskRow[(left + x) / 8] &= static_cast<uint8_t>(~(0x80u >> ((left + x) % 8)));
    }
    return gfx::IconHandle(gfx::IconImage{true, std::move(*color), std::move(*mask)});
}

}  // namespace encoders

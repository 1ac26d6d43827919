// SPDX-License-Identifier: MIT
#pragma once
// The export bitmap: a 32-bit device-independent picture that an icon is
// rendered into and that the raster writers start from.

#include <cstdint>
#include <vector>

#include "platform/graphics/colour.h"
#include "platform/graphics/dib.h"
#include "platform/graphics/ticon.h"

namespace encoders {

enum class TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };
enum class TAlphaFormat { afIgnored, afDefined, afPremultiplied };

using gfx::TColor;
using gfx::clBlack;
inline constexpr TColor clDefault = 0x20000000;

class TBitmap {
public:
    int Width() const { return pixels_.width; }
    int Height() const { return pixels_.height; }
    // 32 bits per pixel, B,G,R,A, bottom row first.
    const gfx::Dib& Pixels() const { return pixels_; }
    gfx::Dib& Pixels() { return pixels_; }

    TPixelFormat PixelFormat = TPixelFormat::pfDevice;
    TAlphaFormat AlphaFormat = TAlphaFormat::afIgnored;
    bool Transparent = false;
    TColor TransparentColor = clDefault;

    // Gives the bitmap the size (kept when it already has it); throws
    // sys::EOutOfResources when the pixels cannot be allocated.
    void SetSize(int width, int height);

    // Renders the icon: 32-bit, alpha premultiplied (see bitmap.cpp).
    void Assign(const gfx::TIcon& icon);

    // The BMP file: un-premultiplies the pixels in place first.
    void SaveToStream(std::vector<uint8_t>& out);

private:
    gfx::Dib pixels_;
};

}  // namespace encoders

// SPDX-License-Identifier: MIT
#include "encoders/bitmap.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "encoders/byte_order.h"
#include "platform/graphics/draw.h"
#include "system/errors.h"

namespace encoders {

namespace {

constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kPixelOffset = kFileHeaderSize + kInfoHeaderSize;

// The AND mask of an icon at the icon's own size. A monochrome icon keeps
// it in the upper half of its double-height mask, so that half is cut out;
// the lower half is the picture, not the mask.
std::optional<gfx::Dib> MonochromeAndMask(const gfx::IconImage& image)
{
    const gfx::Dib& both = image.mask;
    const int half = both.height / 2;
    if (half <= 0 || both.bits.size() / std::max<size_t>(both.Stride(), 1) < static_cast<size_t>(both.height))
        return std::nullopt;
    gfx::Dib upper = both;
    upper.height = half;
    const size_t stride = both.Stride();
    upper.bits.assign(both.bits.begin() + static_cast<std::ptrdiff_t>(stride * static_cast<size_t>(half)),
                      both.bits.begin() + static_cast<std::ptrdiff_t>(stride * static_cast<size_t>(2 * half)));
    return upper;
}

}  // namespace

void TBitmap::SetSize(int width, int height)
{
    if (pixels_.width == width && pixels_.height == height && pixels_.bitCount == 32)
        return;
    if (width == 0 || height == 0) {
        pixels_ = gfx::Dib{};
        pixels_.width = width;
        pixels_.height = height;
        return;
    }
    std::optional<gfx::Dib> created = gfx::Dib::Create(width, height, 32);
    if (!created)
        throw sys::EOutOfResources("Out of system resources");
    pixels_ = std::move(*created);
}

void TBitmap::Assign(const gfx::TIcon& icon)
{
    const int width = icon.Width();
    const int height = icon.Height();
    SetSize(width, height);
    PixelFormat = TPixelFormat::pf32bit;
    AlphaFormat = TAlphaFormat::afDefined;

    gfx::FillRect(pixels_, 0, 0, width, height, 0x00000000u);
    // An alpha icon lands premultiplied: each colour byte is
    // (c x a + 127) / 255, c x a / 255 rounded to the nearest integer.
    gfx::DrawIconEx(pixels_, 0, 0, icon.Handle(), width, height, gfx::DI_NORMAL);

    // Looked at and mended in place: a copy would hold the picture twice.
    std::vector<uint8_t>& drawn = pixels_.bits;
    if (width <= 0 || height <= 0 || pixels_.bitCount != 32 ||
        drawn.size() / 4 / static_cast<size_t>(width) < static_cast<size_t>(height))
        return;
    for (size_t i = 3; i < drawn.size(); i += 4)
        if (drawn[i] != 0)
            return;  // the icon brought its own alpha

    // Drawn through its mask: every alpha byte is 0, so the mask decides
    // which pixels are opaque. Only the mask is needed, so it is read from
    // the icon itself rather than through a copy of both of its bitmaps.
    const gfx::IconImage* image = icon.Handle().get();
    if (!image)
        return;
    std::optional<gfx::Dib> upperHalf;
    if (!image->hasColor) {
        upperHalf = MonochromeAndMask(*image);
        if (!upperHalf)
            return;
    }
    const gfx::Dib& andMask = upperHalf ? *upperHalf : image->mask;
    gfx::Dib mask;
    if (gfx::GetDIBits(andMask, width, height, 32, mask) < height)
        return;
    const size_t count = std::min(drawn.size(), mask.bits.size());
    for (size_t i = 0; i + 3 < count; i += 4) {
        const bool transparent = mask.bits[i] | mask.bits[i + 1] | mask.bits[i + 2] | mask.bits[i + 3];
        if (transparent) {
            drawn[i] = drawn[i + 1] = drawn[i + 2] = drawn[i + 3] = 0;
        } else {
            drawn[i + 3] = 0xFF;
        }
    }
}

void TBitmap::SaveToStream(std::vector<uint8_t>& out)
{
    const uint64_t width = pixels_.width > 0 ? static_cast<uint64_t>(pixels_.width) : 0;
    const uint64_t height = pixels_.height > 0 ? static_cast<uint64_t>(pixels_.height) : 0;
    const uint64_t imageSize = width * height * 4;
    if (kPixelOffset + imageSize > std::numeric_limits<uint32_t>::max() || pixels_.bitCount != 32 ||
        pixels_.bits.size() < imageSize)
        throw sys::EInvalidGraphic("Bitmap image is not valid");

    // Written straight into `out`: a second copy of a large picture would
    // double what the save holds. The room is taken before the pixels are
    // touched, so a failure leaves both as they were.
    out.reserve(out.size() + static_cast<size_t>(kPixelOffset + imageSize));
    std::vector<uint8_t>& file = out;

    // The colours are held premultiplied; the file takes them straight.
    // Values above the alpha do not fit a byte and keep their low 8 bits.
    if (PixelFormat == TPixelFormat::pf32bit && AlphaFormat == TAlphaFormat::afDefined) {
        for (size_t i = 0; i + 3 < imageSize; i += 4) {
            const int alpha = pixels_.bits[i + 3];
            if (alpha == 255)
                continue;  // MulDiv(c, 255, 255) is c
            for (size_t c = 0; c < 3; ++c) {
                uint8_t& colour = pixels_.bits[i + c];
                colour = alpha == 0 ? 0 : static_cast<uint8_t>(gfx::MulDiv(colour, 255, alpha) & 0xFF);
            }
        }
    }

    file.push_back('B');
    file.push_back('M');
    Put32(file, static_cast<uint32_t>(kPixelOffset + imageSize));
    Put16(file, 0);
    Put16(file, 0);
    Put32(file, kPixelOffset);
    Put32(file, kInfoHeaderSize);
    Put32(file, static_cast<uint32_t>(width));
    Put32(file, static_cast<uint32_t>(height));  // positive: bottom row first
    Put16(file, 1);
    Put16(file, 32);
    Put32(file, gfx::BI_RGB);
    Put32(file, static_cast<uint32_t>(imageSize));
    for (int i = 0; i < 4; ++i)  // resolutions and colour counts
        Put32(file, 0);
    file.insert(file.end(), pixels_.bits.begin(), pixels_.bits.begin() + static_cast<std::ptrdiff_t>(imageSize));
}

}  // namespace encoders

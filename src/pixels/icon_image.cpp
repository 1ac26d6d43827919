// SPDX-License-Identifier: MIT
#include "pixels/icon_image.h"

#include <png.h>
#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>

#include "catalogue/image_header.h"
#include "platform/graphics/dib.h"
#include "platform/graphics/dib_pixels.h"
#include "system/limits.h"

namespace pixels {

namespace {

bool EdgeWithinLimit(uint64_t edge)
{
    return edge <= static_cast<uint64_t>(sys::limits::kMaxImageEdge);
}

static_assert(std::endian::native == std::endian::little, "pixels are assembled for little-endian hosts");

catalogue::Result<RgbaImage> DecodeDib(sys::ByteView image)
{
    const auto layout = catalogue::ReadDibLayout(image);
    if (!layout)
        return layout.error();
    const catalogue::DibLayout& d = *layout;
    const int width = d.info.width;
    const int height = d.info.height;
    RgbaImage out{width, height, {}};
    out.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));

    std::array<uint32_t, sys::limits::kMaxPaletteEntries> palette{};
    for (uint32_t i = 0; i < d.paletteEntries; ++i)
        palette[i] = image.U32(d.paletteOffset + 4ull * i).value_or(0) & 0x00FFFFFFu;

    const uint8_t* base = image.data();
    const int bits = d.info.bitCount;
    const gfx::PixelLayout pixelLayout{static_cast<uint16_t>(bits), d.masks, palette.data(), d.paletteEntries};
    // The common 32-bit layout needs no mask arithmetic.
    const bool plainBgra = bits == 32 && d.masks == gfx::kMasksBgra;
    // Only 16- and 32-bit pixels can carry alpha of their own.
    const bool ownAlpha = bits == 16 || bits == 32;
    bool anyAlpha = false;
    for (int y = 0; y < height; ++y) {
        // Stored bottom row first; out is top row first.
        const uint8_t* row = base + d.xorOffset + d.xorStride * static_cast<uint64_t>(height - 1 - y);
        uint32_t* dst = out.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
        for (int x = 0; x < width; ++x) {
            const auto ux = static_cast<size_t>(x);
            const uint32_t argb = plainBgra ? gfx::RawPixel(row, ux, 32) : gfx::ReadPixel(row, ux, pixelLayout);
            anyAlpha = anyAlpha || (ownAlpha && (argb >> 24) != 0);
            dst[x] = argb;
        }
    }
    if (!anyAlpha) {
        // No alpha of its own: the AND mask says which pixels are clear.
        for (int y = 0; y < height; ++y) {
            const int stored = height - 1 - y;
            uint32_t* dst = out.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
            if (stored >= d.maskRows) {
                for (int x = 0; x < width; ++x)
                    dst[x] |= 0xFF000000u;
                continue;
            }
            const uint8_t* row = base + d.andOffset + d.andStride * static_cast<uint64_t>(stored);
            for (int x = 0; x < width; ++x) {
                const bool clear = (row[x / 8] >> (7 - x % 8)) & 1;
                dst[x] = (dst[x] & 0x00FFFFFFu) | (clear ? 0u : 0xFF000000u);
            }
        }
    }
    return out;
}

// Frees libpng's state on every way out.
struct PngImageGuard {
    png_image image{};
    PngImageGuard()
    {
        image.version = PNG_IMAGE_VERSION;
    }
    ~PngImageGuard() { png_image_free(&image); }
    PngImageGuard(const PngImageGuard&) = delete;
    PngImageGuard& operator=(const PngImageGuard&) = delete;
};

catalogue::Result<RgbaImage> DecodePng(sys::ByteView image)
{
    const auto probed = catalogue::ProbePng(image);
    if (!probed)
        return probed.error();
    if (!catalogue::EnoughPngData(image, *probed))
        return catalogue::ReadError::PngDoesNotDecode;
    PngImageGuard png;
    if (!png_image_begin_read_from_memory(&png.image, image.data(), static_cast<size_t>(image.size())))
        return catalogue::ReadError::PngDoesNotDecode;
    // The header has been read but no pixel memory allocated yet.
    if (png.image.width == 0 || png.image.height == 0)
        return catalogue::ReadError::PngDoesNotDecode;
    if (!EdgeWithinLimit(png.image.width) || !EdgeWithinLimit(png.image.height))
        return catalogue::ReadError::EdgeTooLarge;
    png.image.format = PNG_FORMAT_BGRA;
    RgbaImage out{static_cast<int>(png.image.width), static_cast<int>(png.image.height), {}};
    out.pixels.resize(static_cast<size_t>(png.image.width) * png.image.height);
    if (!png_image_finish_read(&png.image, nullptr, out.pixels.data(), 0, nullptr))
        return catalogue::ReadError::PngDoesNotDecode;
    return out;
}

// Pictures from this size up are given huge pages where the system has them.
constexpr size_t kHugePageBytes = size_t{2} << 20;

size_t HugeRounded(size_t bytes) { return (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes; }

}  // namespace

catalogue::Result<RgbaImage> DecodeImage(sys::ByteView image)
{
    try {
        if (catalogue::IsPng(image))
            return DecodePng(image);
        return DecodeDib(image);
    } catch (const std::bad_alloc&) {
        return catalogue::ReadError::OutOfMemory;
    }
}

void* AllocatePixels(size_t bytes)
{
    if (bytes < 2 * kHugePageBytes) {
        if (void* p = std::malloc(bytes ? bytes : 1))
            return p;
        throw std::bad_alloc();
    }
    void* p = std::aligned_alloc(kHugePageBytes, HugeRounded(bytes));
    if (!p)
        throw std::bad_alloc();
    ::madvise(p, HugeRounded(bytes), MADV_HUGEPAGE);
    return p;
}

void FreePixels(void* p, size_t) noexcept { std::free(p); }

}  // namespace pixels

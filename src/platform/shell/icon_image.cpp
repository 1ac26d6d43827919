// SPDX-License-Identifier: MIT
#include "platform/shell/icon_image.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <new>

namespace shell {

namespace {

static_assert(std::endian::native == std::endian::little, "pixels are assembled for little-endian hosts");

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiBitfields = 3;
constexpr uint32_t kMinInfoHeader = 40;
constexpr uint32_t kMaxInfoHeader = 124;
constexpr uint32_t kMaxPaletteEntries = 256;
constexpr uint32_t kV5Header = 124;
constexpr uint32_t kProfileEmbedded = 0x4D424544;   // 'MBED'

bool IsPng(ByteView image)
{
    return image.Has(0, 8) && std::memcmp(image.data(), kPngSignature, 8) == 0;
}

uint32_t Big32(ByteView v, uint64_t at)
{
    const uint8_t* p = v.data() + at;
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

std::optional<ImageInfo> ProbePng(ByteView image)
{
    // The first chunk must be a 13-byte IHDR.
    if (!image.Has(8, 8 + 13) || Big32(image, 8) != 13 || !image.Equals(12, "IHDR", 4))
        return std::nullopt;
    const uint32_t width = Big32(image, 16);
    const uint32_t height = Big32(image, 20);
    if (width == 0 || height == 0 || width > kMaxImageEdge || height > kMaxImageEdge)
        return std::nullopt;
    const int depth = *image.U8(24);
    int channels = 0;
    switch (*image.U8(25)) {
    case 0: channels = 1; break;
    case 2: channels = 3; break;
    case 3: channels = 1; break;
    case 4: channels = 2; break;
    case 6: channels = 4; break;
    default: return std::nullopt;
    }
    return ImageInfo{static_cast<int>(width), static_cast<int>(height), depth * channels, true};
}

// Everything the bitmap header states, validated against the data.
struct DibLayout {
    ImageInfo info;
    uint32_t compression = kBiRgb;
    std::array<uint32_t, 4> masks{};   // red, green, blue, alpha
    uint64_t paletteOffset = 0;
    uint32_t paletteEntries = 0;
    uint64_t xorOffset = 0;
    uint64_t xorStride = 0;
    uint64_t andOffset = 0;
    uint64_t andStride = 0;
    int maskRows = 0;   // whole AND mask rows present, bottom row first
};

uint64_t Stride(uint64_t width, uint64_t bitCount) { return (width * bitCount + 31) / 32 * 4; }

std::optional<DibLayout> ReadDibLayout(ByteView image)
{
    const auto headerSize = image.U32(0);
    if (!headerSize || *headerSize < kMinInfoHeader || *headerSize > kMaxInfoHeader ||
        !image.Has(0, *headerSize))
        return std::nullopt;
    const int32_t width = *image.I32(4);
    const int32_t doubledHeight = *image.I32(8);
    const uint16_t bitCount = *image.U16(14);
    DibLayout d;
    d.compression = *image.U32(16);
    const uint32_t colorsUsed = *image.U32(32);
    // Icon bitmaps are bottom-up and twice as high as the picture: the
    // colour rows, then the AND mask rows.
    if (width <= 0 || doubledHeight < 2 || width > kMaxImageEdge || doubledHeight / 2 > kMaxImageEdge)
        return std::nullopt;
    switch (bitCount) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    default: return std::nullopt;
    }
    if (d.compression != kBiRgb && !(d.compression == kBiBitfields && (bitCount == 16 || bitCount == 32)))
        return std::nullopt;
    d.info = ImageInfo{width, doubledHeight / 2, bitCount, false};

    uint64_t at = *headerSize;
    if (d.compression == kBiBitfields) {
        if (*headerSize >= 52) {
            d.masks = {*image.U32(40), *image.U32(44), *image.U32(48), 0};
        } else {
            if (!image.Has(at, 12))
                return std::nullopt;
            d.masks = {*image.U32(at), *image.U32(at + 4), *image.U32(at + 8), 0};
            at += 12;
        }
        if (*headerSize >= 56)
            d.masks[3] = *image.U32(52);
        else if (bitCount == 32 && (d.masks[0] | d.masks[1] | d.masks[2]) == 0x00FFFFFFu)
            d.masks[3] = 0xFF000000u;
    } else if (bitCount == 16) {
        d.masks = {0x7C00, 0x03E0, 0x001F, 0};
    } else if (bitCount == 32) {
        d.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
    }

    if (colorsUsed > kMaxPaletteEntries)
        return std::nullopt;
    if (bitCount <= 8) {
        const uint32_t full = 1u << bitCount;
        d.paletteEntries = colorsUsed == 0 || colorsUsed > full ? full : colorsUsed;
    }
    // Deeper bitmaps may still carry a colour table; it only takes room.
    const uint32_t tableEntries = bitCount <= 8 ? std::max(d.paletteEntries, colorsUsed) : colorsUsed;
    d.paletteOffset = at;
    at += uint64_t{tableEntries} * 4;

    const uint64_t height = static_cast<uint64_t>(d.info.height);
    d.xorOffset = at;
    d.xorStride = Stride(static_cast<uint64_t>(width), bitCount);
    d.andOffset = d.xorOffset + d.xorStride * height;
    d.andStride = Stride(static_cast<uint64_t>(width), 1);
    if (!image.Has(d.paletteOffset, d.andOffset - d.paletteOffset))
        return std::nullopt;
    // The mask may be cut short or missing: converters that write 32-bit
    // images with alpha often size the image without it, since the alpha
    // channel already says what is clear. Without alpha, rows that are not
    // there count as opaque.
    uint64_t maskEnd = image.size();
    // Converters that turn a bitmap with an embedded colour profile into an
    // icon keep the profile right after the colour rows and write no mask:
    // its bytes are not mask rows.
    if (*headerSize >= kV5Header && *image.U32(56) == kProfileEmbedded) {
        const uint64_t profile = *image.U32(112);
        if (profile >= d.andOffset && profile < maskEnd)
            maskEnd = profile;
    }
    const uint64_t maskBytes = maskEnd - d.andOffset;
    d.maskRows = static_cast<int>(std::min<uint64_t>(height, maskBytes / d.andStride));
    return d;
}

uint32_t Channel(uint32_t value, uint32_t mask)
{
    if (mask == 0)
        return 0;
    const int shift = std::countr_zero(mask);
    const uint64_t max = mask >> shift;
    const uint64_t v = (value & mask) >> shift;
    return static_cast<uint32_t>((v * 255 + max / 2) / max);
}

std::optional<RgbaImage> DecodeDib(ByteView image)
{
    const auto layout = ReadDibLayout(image);
    if (!layout)
        return std::nullopt;
    const DibLayout& d = *layout;
    const int width = d.info.width;
    const int height = d.info.height;
    RgbaImage out{width, height, {}};
    out.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));

    std::array<uint32_t, kMaxPaletteEntries> palette{};
    for (uint32_t i = 0; i < d.paletteEntries; ++i)
        palette[i] = *image.U32(d.paletteOffset + 4ull * i) & 0x00FFFFFFu;

    const uint8_t* base = image.data();
    const int bits = d.info.bitCount;
    // The common 32-bit layout needs no mask arithmetic.
    const bool plainBgra = bits == 32 && d.masks[0] == 0x00FF0000u && d.masks[1] == 0x0000FF00u &&
                           d.masks[2] == 0x000000FFu && d.masks[3] == 0xFF000000u;
    bool anyAlpha = false;
    for (int y = 0; y < height; ++y) {
        // Stored bottom row first; out is top row first.
        const uint8_t* row = base + d.xorOffset + d.xorStride * static_cast<uint64_t>(height - 1 - y);
        uint32_t* dst = out.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
        for (int x = 0; x < width; ++x) {
            uint32_t argb = 0;
            if (bits <= 8) {
                const size_t bitPos = static_cast<size_t>(x) * static_cast<size_t>(bits);
                const unsigned shift = 8u - static_cast<unsigned>(bits) - static_cast<unsigned>(bitPos % 8);
                const uint32_t index = (row[bitPos / 8] >> shift) & ((1u << bits) - 1);
                argb = index < d.paletteEntries ? palette[index] : 0;
            } else if (plainBgra) {
                const uint8_t* p = row + 4 * static_cast<size_t>(x);
                argb = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                       static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
                anyAlpha = anyAlpha || (argb >> 24) != 0;
            } else if (bits == 24) {
                const uint8_t* p = row + 3 * static_cast<size_t>(x);
                argb = static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
            } else {
                uint32_t value = 0;
                if (bits == 16) {
                    const uint8_t* p = row + 2 * static_cast<size_t>(x);
                    value = static_cast<uint32_t>(p[0] | p[1] << 8);
                } else {
                    const uint8_t* p = row + 4 * static_cast<size_t>(x);
                    value = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                            static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
                }
                argb = Channel(value, d.masks[0]) << 16 | Channel(value, d.masks[1]) << 8 |
                       Channel(value, d.masks[2]) | Channel(value, d.masks[3]) << 24;
                anyAlpha = anyAlpha || (argb >> 24) != 0;
            }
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

std::optional<RgbaImage> DecodePng(ByteView image)
{
    if (!ProbePng(image))
        return std::nullopt;
    PngImageGuard png;
    if (!png_image_begin_read_from_memory(&png.image, image.data(), static_cast<size_t>(image.size())))
        return std::nullopt;
    // The header has been read but no pixel memory allocated yet.
    if (png.image.width == 0 || png.image.height == 0 || png.image.width > kMaxImageEdge ||
        png.image.height > kMaxImageEdge)
        return std::nullopt;
    png.image.format = PNG_FORMAT_BGRA;
    RgbaImage out{static_cast<int>(png.image.width), static_cast<int>(png.image.height), {}};
    out.pixels.resize(static_cast<size_t>(png.image.width) * png.image.height);
    if (!png_image_finish_read(&png.image, nullptr, out.pixels.data(), 0, nullptr))
        return std::nullopt;
    return out;
}

}  // namespace

std::optional<ImageInfo> ProbeImage(ByteView image)
{
    if (IsPng(image))
        return ProbePng(image);
    const auto layout = ReadDibLayout(image);
    if (!layout)
        return std::nullopt;
    return layout->info;
}

std::optional<uint64_t> StoredImageLength(ByteView image)
{
    if (IsPng(image)) {
        if (!ProbePng(image))
            return std::nullopt;
        // Every chunk is at least twelve bytes long, so the walk is bounded
        // by the view.
        uint64_t at = 8;
        while (image.Has(at, 12)) {
            const uint64_t length = Big32(image, at);
            const bool end = image.Equals(at + 4, "IEND", 4);
            if (!image.Has(at, 12 + length))
                return std::nullopt;
            at += 12 + length;
            if (end)
                return at;
        }
        return std::nullopt;
    }
    const auto layout = ReadDibLayout(image);
    if (!layout)
        return std::nullopt;
    // A mask cut short or left out is the image's own: it ends with the view.
    return std::min<uint64_t>(layout->andOffset + layout->andStride * static_cast<uint64_t>(layout->info.height),
                              image.size());
}

uint64_t StoredLength(ByteView image)
{
    if (IsPng(image)) {
        uint64_t at = 8;
        while (image.Has(at, 12)) {
            const uint64_t next = at + 12 + Big32(image, at);
            if (next > image.size())
                break;
            const bool end = image.Equals(at + 4, "IEND", 4);
            at = next;
            if (end)
                break;
        }
        return at;
    }
    if (const auto layout = ReadDibLayout(image))
        return layout->andOffset + layout->andStride * static_cast<uint64_t>(layout->info.height);
    return image.size();
}

std::optional<RgbaImage> DecodeImage(ByteView image)
{
    try {
        if (IsPng(image))
            return DecodePng(image);
        return DecodeDib(image);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

}  // namespace shell

// SPDX-License-Identifier: MIT
#include "catalogue/image_header.h"

#include <algorithm>

#include "platform/graphics/dib.h"
#include "platform/graphics/dib_pixels.h"
#include "system/limits.h"

namespace catalogue {

namespace {

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiBitfields = 3;
constexpr uint32_t kMinInfoHeader = 40;
constexpr uint32_t kMaxInfoHeader = 124;
constexpr uint32_t kV5Header = 124;
constexpr uint32_t kProfileEmbedded = 0x4D424544;   // 'MBED'
constexpr uint32_t kIhdrBytes = 13;
// Most bytes one byte of a deflate stream can give (258 from a two-bit
// code, rounded up).
constexpr uint64_t kMaxDeflateRatio = 1032;

bool EdgeWithinLimit(uint64_t edge)
{
    return edge <= static_cast<uint64_t>(sys::limits::kMaxImageEdge);
}

// The header's fields; nothing when the image is too short to hold them.
std::optional<DibHeader> ReadDibHeader(sys::ByteView image)
{
    const auto headerSize = image.U32(0);
    const auto width = image.I32(4);
    const auto doubledHeight = image.I32(8);
    const auto bitCount = image.U16(14);
    const auto compression = image.U32(16);
    const auto colorsUsed = image.U32(32);
    if (!headerSize || !width || !doubledHeight || !bitCount || !compression || !colorsUsed)
        return std::nullopt;
    return DibHeader{*headerSize, *width, *doubledHeight, *bitCount, *compression, *colorsUsed};
}

}  // namespace

bool DeclaredSizeAgrees(std::pair<uint8_t, uint8_t> declared, int width, int height)
{
    const auto agrees = [](uint8_t stated, int actual) { return stated == 0 ? actual >= 256 : stated == actual; };
    return agrees(declared.first, width) && agrees(declared.second, height);
}

bool IsPng(sys::ByteView image)
{
    return image.Equals(0, reinterpret_cast<const char*>(kPngSignature), sizeof kPngSignature);
}

Result<ImageInfo> ProbePng(sys::ByteView image)
{
    // The first chunk must be a 13-byte IHDR.
    const auto length = image.U32BE(8);
    const auto width = image.U32BE(16);
    const auto height = image.U32BE(20);
    const auto depth = image.U8(24);
    const auto colourType = image.U8(25);
    if (!length || !width || !height || !depth || !colourType)
        return ReadError::Truncated;
    if (*length != kIhdrBytes || !image.Equals(12, "IHDR", 4) || *width == 0 || *height == 0)
        return ReadError::BadImageHeader;
    if (!EdgeWithinLimit(*width) || !EdgeWithinLimit(*height))
        return ReadError::EdgeTooLarge;
    // Each colour type allows only some depths; any other (0 among them)
    // is no PNG, so no depth is reported for it.
    int channels = 0;
    bool depthAllowed = false;
    const uint8_t d = *depth;
    switch (*colourType) {
    case 0: channels = 1; depthAllowed = d == 1 || d == 2 || d == 4 || d == 8 || d == 16; break;
    case 2: channels = 3; depthAllowed = d == 8 || d == 16; break;
    case 3: channels = 1; depthAllowed = d == 1 || d == 2 || d == 4 || d == 8; break;
    case 4: channels = 2; depthAllowed = d == 8 || d == 16; break;
    case 6: channels = 4; depthAllowed = d == 8 || d == 16; break;
    default: return ReadError::BadImageHeader;
    }
    if (!depthAllowed)
        return ReadError::BadImageHeader;
    return ImageInfo{static_cast<int>(*width), static_cast<int>(*height), *depth * channels, true};
}

Result<DibLayout> ReadDibLayout(sys::ByteView image)
{
    const auto header = ReadDibHeader(image);
    if (!header)
        return ReadError::Truncated;
    const auto info = CheckDibHeader(*header);
    if (!info)
        return info.error();
    if (!image.Has(0, header->headerSize))
        return ReadError::Truncated;
    DibLayout d;
    d.info = *info;
    d.compression = header->compression;
    const uint16_t bitCount = header->bitCount;

    uint64_t at = header->headerSize;
    if (d.compression == kBiBitfields) {
        // Version 2 and later headers hold the masks; the first one is
        // followed by them.
        const uint64_t masksAt = header->headerSize >= 52 ? 40 : at;
        const auto red = image.U32(masksAt);
        const auto green = image.U32(masksAt + 4);
        const auto blue = image.U32(masksAt + 8);
        if (!red || !green || !blue)
            return ReadError::Truncated;
        d.masks = {*red, *green, *blue, 0};
        if (header->headerSize < 52)
            at += 12;
        if (header->headerSize >= 56)
            d.masks[3] = image.U32(52).value_or(0);
        else if (bitCount == 32 && (d.masks[0] | d.masks[1] | d.masks[2]) == 0x00FFFFFFu)
            d.masks[3] = 0xFF000000u;
    } else if (bitCount == 16) {
        d.masks = gfx::kMasks555;
    } else if (bitCount == 32) {
        d.masks = gfx::kMasksBgra;
    }

    const uint32_t colorsUsed = header->colorsUsed;
    if (bitCount <= 8) {
        const uint32_t full = 1u << bitCount;
        d.paletteEntries = colorsUsed == 0 || colorsUsed > full ? full : colorsUsed;
    }
    // Deeper bitmaps may still carry a colour table; it only takes room.
    const uint32_t tableEntries = bitCount <= 8 ? std::max(d.paletteEntries, colorsUsed) : colorsUsed;
    d.paletteOffset = at;
    at += uint64_t{tableEntries} * 4;

    const auto width = static_cast<uint64_t>(d.info.width);
    const auto height = static_cast<uint64_t>(d.info.height);
    d.xorOffset = at;
    d.xorStride = gfx::DibStride(width, bitCount);
    d.andOffset = d.xorOffset + d.xorStride * height;
    d.andStride = gfx::DibStride(width, 1);
    if (!image.Has(d.paletteOffset, d.andOffset - d.paletteOffset))
        return ReadError::Truncated;
    // The mask may be cut short or missing: converters that write 32-bit
    // images with alpha often size the image without it, since the alpha
    // channel already says what is clear. Without alpha, rows that are not
    // there count as opaque.
    uint64_t maskEnd = image.size();
    // Converters that turn a bitmap with an embedded colour profile into an
    // icon keep the profile right after the colour rows and write no mask:
    // its bytes are not mask rows.
    if (header->headerSize >= kV5Header && image.U32(56) == kProfileEmbedded) {
        const uint64_t profile = image.U32(112).value_or(0);
        if (profile >= d.andOffset && profile < maskEnd)
            maskEnd = profile;
    }
    const uint64_t maskBytes = maskEnd - d.andOffset;
    d.maskRows = static_cast<int>(std::min<uint64_t>(height, maskBytes / d.andStride));
    return d;
}

bool EnoughPngData(sys::ByteView image, const ImageInfo& info)
{
    uint64_t compressed = 0;
    uint64_t at = 8;
    while (image.Has(at, 12)) {
        const uint64_t length = image.U32BE(at).value_or(0);
        if (image.Equals(at + 4, "IDAT", 4))
            compressed += std::min(length, image.size() - at - 12);
        if (image.Equals(at + 4, "IEND", 4) || length > image.size() - at - 12)
            break;
        at += 12 + length;
    }
    const uint64_t rowBytes = 1 + (static_cast<uint64_t>(info.width) * static_cast<uint64_t>(info.bitCount) + 7) / 8;
    return rowBytes * static_cast<uint64_t>(info.height) <= compressed * kMaxDeflateRatio + kMaxDeflateRatio;
}

Result<ImageInfo> CheckDibHeader(const DibHeader& header)
{
    if (header.headerSize < kMinInfoHeader || header.headerSize > kMaxInfoHeader)
        return ReadError::BadImageHeader;
    // Icon bitmaps are bottom-up and twice as high as the picture: the
    // colour rows, then the AND mask rows.
    if (header.width <= 0 || header.doubledHeight < 2)
        return ReadError::BadImageHeader;
    const int32_t height = header.doubledHeight / 2;
    if (!EdgeWithinLimit(static_cast<uint64_t>(header.width)) || !EdgeWithinLimit(static_cast<uint64_t>(height)))
        return ReadError::EdgeTooLarge;
    switch (header.bitCount) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    default: return ReadError::UnsupportedDepth;
    }
    if (header.compression != kBiRgb &&
        !(header.compression == kBiBitfields && (header.bitCount == 16 || header.bitCount == 32)))
        return ReadError::UnsupportedCompression;
    if (header.colorsUsed > sys::limits::kMaxPaletteEntries)
        return ReadError::TooManyColours;
    return ImageInfo{header.width, height, header.bitCount, false};
}

Result<ImageInfo> ProbeImage(sys::ByteView image)
{
    if (IsPng(image))
        return ProbePng(image);
    const auto layout = ReadDibLayout(image);
    if (!layout)
        return layout.error();
    return layout->info;
}

std::optional<uint64_t> StoredImageLength(sys::ByteView image)
{
    if (IsPng(image)) {
        if (!ProbePng(image))
            return std::nullopt;
        // Every chunk is at least twelve bytes long, so the walk is bounded
        // by the view.
        uint64_t at = 8;
        while (image.Has(at, 12)) {
            const uint64_t length = image.U32BE(at).value_or(0);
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

uint64_t StoredLength(sys::ByteView image)
{
    if (IsPng(image)) {
        uint64_t at = 8;
        while (image.Has(at, 12)) {
            const uint64_t next = at + 12 + image.U32BE(at).value_or(0);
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

}  // namespace catalogue

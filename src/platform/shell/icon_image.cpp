// SPDX-License-Identifier: MIT
#include "platform/shell/icon_image.h"

#include <libdeflate.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string_view>

#include "platform/graphics/dib.h"
#include "platform/graphics/dib_pixels.h"
#include "platform/graphics/lazy_library.h"
#include "platform/graphics/size_limits.h"

namespace shell {

namespace {

static_assert(std::endian::native == std::endian::little, "pixels are assembled for little-endian hosts");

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

bool IsPng(ByteView image)
{
    return image.Equals(0, reinterpret_cast<const char*>(kPngSignature), sizeof kPngSignature);
}

bool EdgeWithinLimit(uint64_t edge)
{
    return edge <= static_cast<uint64_t>(limits::kMaxImageEdge);
}

Result<ImageInfo> ProbePng(ByteView image)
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

// The header's fields; nothing when the image is too short to hold them.
std::optional<DibHeader> ReadDibHeader(ByteView image)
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

Result<DibLayout> ReadDibLayout(ByteView image)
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

Result<RgbaImage> DecodeDib(ByteView image)
{
    const auto layout = ReadDibLayout(image);
    if (!layout)
        return layout.error();
    const DibLayout& d = *layout;
    const int width = d.info.width;
    const int height = d.info.height;
    RgbaImage out{width, height, {}};
    out.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));

    std::array<uint32_t, limits::kMaxPaletteEntries> palette{};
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

// libpng's reader, loaded when the first stored PNG is decoded: a
// thumbnail of a PNG written as it is never needs it.
struct PngCalls {
    decltype(&png_image_begin_read_from_memory) beginRead;
    decltype(&png_image_finish_read) finishRead;
    decltype(&png_image_free) free;
};

const PngCalls& Libpng()
{
    static gfx::LazyLibrary library(SOWILAK_PNG_SONAME);
    static const PngCalls calls{
        library.Get<decltype(png_image_begin_read_from_memory)>("png_image_begin_read_from_memory"),
        library.Get<decltype(png_image_finish_read)>("png_image_finish_read"),
        library.Get<decltype(png_image_free)>("png_image_free"),
    };
    return calls;
}

// Frees libpng's state on every way out.
struct PngImageGuard {
    explicit PngImageGuard(const PngCalls& calls) : png(calls)
    {
        image.version = PNG_IMAGE_VERSION;
    }
    ~PngImageGuard() { png.free(&image); }
    const PngCalls& png;
    png_image image{};
    PngImageGuard(const PngImageGuard&) = delete;
    PngImageGuard& operator=(const PngImageGuard&) = delete;
};

// Whether the stream's IDAT chunks hold enough compressed bytes for the
// rows the header promises: deflate makes at most kMaxDeflateRatio bytes of
// one, so a larger claim cannot decode and is refused before its pixel
// memory is allocated.
bool EnoughImageData(ByteView image, const ImageInfo& info)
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

Result<RgbaImage> DecodePng(ByteView image)
{
    const auto probed = ProbePng(image);
    if (!probed)
        return probed.error();
    if (!EnoughImageData(image, *probed))
        return ReadError::PngDoesNotDecode;
    const PngCalls* calls = nullptr;
    try {
        calls = &Libpng();
    } catch (const std::runtime_error&) {
        return ReadError::PngDoesNotDecode;
    }
    PngImageGuard png(*calls);
    if (!calls->beginRead(&png.image, image.data(), static_cast<size_t>(image.size())))
        return ReadError::PngDoesNotDecode;
    // The header has been read but no pixel memory allocated yet.
    if (png.image.width == 0 || png.image.height == 0)
        return ReadError::PngDoesNotDecode;
    if (!EdgeWithinLimit(png.image.width) || !EdgeWithinLimit(png.image.height))
        return ReadError::EdgeTooLarge;
    png.image.format = PNG_FORMAT_BGRA;
    RgbaImage out{static_cast<int>(png.image.width), static_cast<int>(png.image.height), {}};
    out.pixels.resize(static_cast<size_t>(png.image.width) * png.image.height);
    if (!calls->finishRead(&png.image, nullptr, out.pixels.data(), 0, nullptr))
        return ReadError::PngDoesNotDecode;
    return out;
}

struct FreeDecompressor {
    void operator()(libdeflate_decompressor* decompressor) const { libdeflate_free_decompressor(decompressor); }
};

// The chunk types a plain PNG may hold besides IHDR, IDAT and IEND: none of
// them changes what its pixels decode to. gAMA is checked for sRGB's
// value; an ICC profile, chromaticities or any other chunk send the image
// through a full decode.
bool LeavesPixels(std::string_view type)
{
    for (const char* known : {"sRGB", "gAMA", "pHYs", "tEXt", "zTXt", "iTXt", "tIME"})
        if (type == known)
            return true;
    return false;
}

// 1 / 2.2 in the PNG's hundred-thousandths: what sRGB is decoded with.
constexpr uint32_t kSrgbGamma = 45455;
// A chunk's length field holds at most 2^31 - 1.
constexpr uint32_t kMaxChunkLength = 0x7FFFFFFFu;
constexpr uint8_t kLastFilter = 4;
// Scratch memory a thread keeps for the check: the rows of a 1024-pixel
// icon.
constexpr size_t kKeptScratchBytes = size_t{4} << 20;

}  // namespace

PlainPng CheckPlainPng(ByteView image)
{
    const auto refuse = [](const char* why) { return PlainPng{std::nullopt, 0, 0, why}; };
    if (!IsPng(image))
        return refuse("not a PNG");
    const auto info = ProbePng(image);
    if (!info)
        return refuse("its header cannot be read");
    if (image.U8(24) != 8 || image.U8(25) != 6 || image.U8(26) != 0 || image.U8(27) != 0 || image.U8(28) != 0)
        return refuse("not 8-bit RGBA without interlacing");

    // The chunks, each whole with its CRC right, up to IEND.
    std::vector<ByteView> idat;
    bool idatEnded = false;
    uint64_t at = 8;
    uint64_t end = 0;
    while (end == 0) {
        const auto length = image.U32BE(at);
        if (!length || *length > kMaxChunkLength || !image.Has(at, 12 + uint64_t{*length}))
            return refuse("a chunk is cut short");
        const std::string_view type(reinterpret_cast<const char*>(image.data() + at + 4), 4);
        const uint32_t crc = libdeflate_crc32(0, image.data() + at + 4, size_t{*length} + 4);
        if (image.U32BE(at + 8 + *length) != crc)
            return refuse("a chunk's CRC is wrong");
        const ByteView data(image.data() + at + 8, *length);
        if (type == "IDAT") {
            if (idatEnded)
                return refuse("its IDAT chunks are not in one run");
            idat.push_back(data);
        } else {
            idatEnded = !idat.empty();
            if (type == "IEND") {
                if (*length != 0)
                    return refuse("its IEND chunk is not empty");
                end = at + 12;
            } else if (type == "IHDR") {
                if (at != 8)
                    return refuse("it holds a second IHDR");
            } else if (!LeavesPixels(type)) {
                return refuse("it holds a chunk that may change its pixels");
            } else if (type == "gAMA" && data.U32BE(0) != kSrgbGamma) {
                return refuse("its gamma is not sRGB's");
            } else if ((type == "sRGB" || type == "gAMA" || type == "pHYs") && !idat.empty()) {
                return refuse("a chunk that belongs before the image data follows it");
            }
        }
        at += 12 + uint64_t{*length};
    }
    if (idat.empty())
        return refuse("it has no image data");
    if (!EnoughImageData(image, *info))
        return refuse("its image data is too short for its rows");

    try {
        // Scratch memory kept by the thread from one check to the next, up
        // to a bound, so that checking icon after icon neither clears nor
        // maps fresh pages each time.
        thread_local std::vector<uint8_t> keptJoined;
        thread_local std::vector<uint8_t> keptRows;
        std::vector<uint8_t> ownJoined;
        std::vector<uint8_t> ownRows;
        const auto scratch = [](std::vector<uint8_t>& kept, std::vector<uint8_t>& own,
                                size_t size) -> std::vector<uint8_t>& {
            std::vector<uint8_t>& buffer = size <= kKeptScratchBytes ? kept : own;
            buffer.resize(size);
            return buffer;
        };
        // The zlib stream, in one piece.
        ByteView stream = idat.front();
        if (idat.size() > 1) {
            uint64_t total = 0;
            for (const ByteView& part : idat)
                total += part.size();
            std::vector<uint8_t>& joined = scratch(keptJoined, ownJoined, static_cast<size_t>(total));
            size_t filled = 0;
            for (const ByteView& part : idat) {
                std::memcpy(joined.data() + filled, part.data(), static_cast<size_t>(part.size()));
                filled += static_cast<size_t>(part.size());
            }
            stream = ByteView(joined.data(), joined.size());
        }
        thread_local std::unique_ptr<libdeflate_decompressor, FreeDecompressor> decompressor;
        if (!decompressor)
            decompressor.reset(libdeflate_alloc_decompressor());
        if (!decompressor)
            return refuse("out of memory");
        const size_t rowBytes = 1 + static_cast<size_t>(info->width) * 4;
        std::vector<uint8_t>& rows = scratch(keptRows, ownRows, rowBytes * static_cast<size_t>(info->height));
        size_t read = 0;
        size_t made = 0;
        const auto result = libdeflate_zlib_decompress_ex(decompressor.get(), stream.data(), stream.size(),
                                                          rows.data(), rows.size(), &read, &made);
        if (result == LIBDEFLATE_INSUFFICIENT_SPACE)
            return refuse("its image data holds more than its rows");
        if (result != LIBDEFLATE_SUCCESS)
            return refuse("its image data does not inflate");
        if (made != rows.size())
            return refuse("its image data holds fewer than its rows");
        if (read != stream.size())
            return refuse("bytes follow the end of its image data");
        for (size_t row = 0; row < rows.size(); row += rowBytes)
            if (rows[row] > kLastFilter)
                return refuse("a row has an unknown filter");
    } catch (const std::bad_alloc&) {
        return refuse("out of memory");
    }
    return PlainPng{image.Clip(0, end), info->width, info->height, ""};
}

bool DeclaredSizeAgrees(std::pair<uint8_t, uint8_t> declared, int width, int height)
{
    const auto agrees = [](uint8_t stated, int actual) { return stated == 0 ? actual >= 256 : stated == actual; };
    return agrees(declared.first, width) && agrees(declared.second, height);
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
    if (header.colorsUsed > limits::kMaxPaletteEntries)
        return ReadError::TooManyColours;
    return ImageInfo{header.width, height, header.bitCount, false};
}

Result<ImageInfo> ProbeImage(ByteView image)
{
    if (IsPng(image))
        return ProbePng(image);
    const auto layout = ReadDibLayout(image);
    if (!layout)
        return layout.error();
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

uint64_t StoredLength(ByteView image)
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

Result<RgbaImage> DecodeImage(ByteView image)
{
    try {
        if (IsPng(image))
            return DecodePng(image);
        return DecodeDib(image);
    } catch (const std::bad_alloc&) {
        return ReadError::OutOfMemory;
    }
}

}  // namespace shell

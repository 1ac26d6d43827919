// SPDX-License-Identifier: MIT
#include "pixels/icon_image.h"

#include <libdeflate.h>
#include <png.h>
#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string_view>

#include "catalogue/image_header.h"
#include "platform/graphics/dib.h"
#include "platform/graphics/dib_pixels.h"
#include "system/errors.h"
#include "system/lazy_library.h"
#include "system/libdeflate_calls.h"
#include "system/limits.h"
#include "system/page_buffer.h"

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

// libpng's reader, loaded when the first stored PNG is decoded: a
// thumbnail of a PNG written as it is never needs it.
struct PngCalls {
    decltype(&png_image_begin_read_from_memory) beginRead;
    decltype(&png_image_finish_read) finishRead;
    decltype(&png_image_free) free;
};

const PngCalls& Libpng()
{
    static sys::LazyLibrary library(SOWILAK_PNG_SONAME);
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

catalogue::Result<RgbaImage> DecodePng(sys::ByteView image)
{
    const auto probed = catalogue::ProbePng(image);
    if (!probed)
        return probed.error();
    if (!catalogue::EnoughPngData(image, *probed))
        return catalogue::ReadError::PngDoesNotDecode;
    const PngCalls* calls = nullptr;
    try {
        calls = &Libpng();
    } catch (const std::runtime_error&) {
        return catalogue::ReadError::PngDoesNotDecode;
    }
    PngImageGuard png(*calls);
    if (!calls->beginRead(&png.image, image.data(), static_cast<size_t>(image.size())))
        return catalogue::ReadError::PngDoesNotDecode;
    // The header has been read but no pixel memory allocated yet.
    if (png.image.width == 0 || png.image.height == 0)
        return catalogue::ReadError::PngDoesNotDecode;
    if (!EdgeWithinLimit(png.image.width) || !EdgeWithinLimit(png.image.height))
        return catalogue::ReadError::EdgeTooLarge;
    png.image.format = PNG_FORMAT_BGRA;
    RgbaImage out{static_cast<int>(png.image.width), static_cast<int>(png.image.height), {}};
    out.pixels.resize(static_cast<size_t>(png.image.width) * png.image.height);
    if (!calls->finishRead(&png.image, nullptr, out.pixels.data(), 0, nullptr))
        return catalogue::ReadError::PngDoesNotDecode;
    return out;
}

struct FreeDecompressor {
    void operator()(libdeflate_decompressor* decompressor) const { sys::Libdeflate().freeDecompressor(decompressor); }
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

// Pictures from this size up are given huge pages where the system has them.
constexpr size_t kHugePageBytes = size_t{2} << 20;

size_t HugeRounded(size_t bytes) { return (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes; }

}  // namespace

PlainPng CheckPlainPng(sys::ByteView image)
{
    const auto refuse = [](const char* why) { return PlainPng{std::nullopt, 0, 0, why}; };
    if (!catalogue::IsPng(image))
        return refuse("not a PNG");
    const auto info = catalogue::ProbePng(image);
    if (!info)
        return refuse("its header cannot be read");
    if (image.U8(24) != 8 || image.U8(25) != 6 || image.U8(26) != 0 || image.U8(27) != 0 || image.U8(28) != 0)
        return refuse("not 8-bit RGBA without interlacing");
    const sys::LibdeflateCalls* deflate = nullptr;
    try {
        deflate = &sys::Libdeflate();
    } catch (const sys::Exception&) {
        return refuse("libdeflate cannot be loaded");
    }

    // The chunks, each whole with its CRC right, up to IEND.
    std::vector<sys::ByteView> idat;
    bool idatEnded = false;
    uint64_t at = 8;
    uint64_t end = 0;
    while (end == 0) {
        const auto length = image.U32BE(at);
        if (!length || *length > kMaxChunkLength || !image.Has(at, 12 + uint64_t{*length}))
            return refuse("a chunk is cut short");
        const std::string_view type(reinterpret_cast<const char*>(image.data() + at + 4), 4);
        const uint32_t crc = deflate->crc32(0, image.data() + at + 4, size_t{*length} + 4);
        if (image.U32BE(at + 8 + *length) != crc)
            return refuse("a chunk's CRC is wrong");
        const sys::ByteView data(image.data() + at + 8, *length);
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
    if (!catalogue::EnoughPngData(image, *info))
        return refuse("its image data is too short for its rows");

    try {
        // Scratch memory kept by the thread from one check to the next, up
        // to a bound, so that checking icon after icon neither clears nor
        // maps fresh pages each time.
        thread_local std::vector<uint8_t> keptJoined;
        std::vector<uint8_t> ownJoined;
        const auto scratch = [](std::vector<uint8_t>& kept, std::vector<uint8_t>& own,
                                size_t size) -> std::vector<uint8_t>& {
            std::vector<uint8_t>& buffer = size <= kKeptScratchBytes ? kept : own;
            buffer.resize(size);
            return buffer;
        };
        // The rows are written whole by the inflate: their pages are mapped
        // at once, not faulted in one by one.
        thread_local sys::PageBuffer keptRows;
        sys::PageBuffer ownRows;
        const auto rowScratch = [&](size_t size) -> sys::PageBuffer& {
            if (size > kKeptScratchBytes)
                return ownRows = sys::PageBuffer::Make(size);
            if (keptRows.size() < size)
                keptRows = sys::PageBuffer::Make(size);
            return keptRows;
        };
        // The zlib stream, in one piece.
        sys::ByteView stream = idat.front();
        if (idat.size() > 1) {
            uint64_t total = 0;
            for (const sys::ByteView& part : idat)
                total += part.size();
            std::vector<uint8_t>& joined = scratch(keptJoined, ownJoined, static_cast<size_t>(total));
            size_t filled = 0;
            for (const sys::ByteView& part : idat) {
                std::memcpy(joined.data() + filled, part.data(), static_cast<size_t>(part.size()));
                filled += static_cast<size_t>(part.size());
            }
            stream = sys::ByteView(joined.data(), joined.size());
        }
        thread_local std::unique_ptr<libdeflate_decompressor, FreeDecompressor> decompressor;
        if (!decompressor)
            decompressor.reset(deflate->allocDecompressor());
        if (!decompressor)
            return refuse("out of memory");
        const size_t rowBytes = 1 + static_cast<size_t>(info->width) * 4;
        const size_t rowsSize = rowBytes * static_cast<size_t>(info->height);
        uint8_t* rows = rowScratch(rowsSize).data();
        size_t read = 0;
        size_t made = 0;
        const auto result =
            deflate->zlibDecompress(decompressor.get(), stream.data(), stream.size(), rows, rowsSize, &read, &made);
        if (result == LIBDEFLATE_INSUFFICIENT_SPACE)
            return refuse("its image data holds more than its rows");
        if (result != LIBDEFLATE_SUCCESS)
            return refuse("its image data does not inflate");
        if (made != rowsSize)
            return refuse("its image data holds fewer than its rows");
        if (read != stream.size())
            return refuse("bytes follow the end of its image data");
        for (size_t row = 0; row < rowsSize; row += rowBytes)
            if (rows[row] > kLastFilter)
                return refuse("a row has an unknown filter");
    } catch (const std::bad_alloc&) {
        return refuse("out of memory");
    }
    return PlainPng{image.Clip(0, end), info->width, info->height, ""};
}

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

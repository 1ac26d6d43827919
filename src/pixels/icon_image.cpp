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

bool IsLetter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Printable Latin-1: what a keyword is made of.
bool Latin1Printable(uint8_t c) { return (c >= 32 && c <= 126) || c >= 161; }

// The keyword that starts a text chunk: 1 to 79 printable Latin-1
// characters, no space at either end or two in a row, then a NUL. Where
// its NUL is, or nothing.
std::optional<size_t> KeywordEnd(sys::ByteView data)
{
    const uint8_t* p = data.data();
    size_t n = 0;
    for (; n < data.size() && n < 80 && p[n] != 0; ++n)
        if (!Latin1Printable(p[n]) || (p[n] == ' ' && (n == 0 || p[n - 1] == ' ')))
            return std::nullopt;
    if (n == 0 || n > 79 || n == data.size() || p[n - 1] == ' ')
        return std::nullopt;
    return n;
}

// Text of a tEXt chunk: Latin-1 with newlines.
bool Latin1Text(const uint8_t* p, size_t n)
{
    return std::all_of(p, p + n, [](uint8_t c) { return c == '\n' || Latin1Printable(c); });
}

// Text of an iTXt chunk: UTF-8 without overlong forms, surrogates or C0
// controls but the newline.
bool Utf8Text(const uint8_t* p, size_t n)
{
    for (size_t i = 0; i < n;) {
        const uint8_t c = p[i];
        if (c < 0x80) {
            if ((c < 32 && c != '\n') || c == 127)
                return false;
            ++i;
            continue;
        }
        size_t length = 0;
        uint32_t code = 0;
        if (c >= 0xC2 && c <= 0xDF)
            length = 2, code = c & 0x1Fu;
        else if (c >= 0xE0 && c <= 0xEF)
            length = 3, code = c & 0x0Fu;
        else if (c >= 0xF0 && c <= 0xF4)
            length = 4, code = c & 0x07u;
        else
            return false;
        if (n - i < length)
            return false;
        for (size_t k = 1; k < length; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
            code = code << 6 | (p[i + k] & 0x3Fu);
        }
        if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF)) ||
            (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

// A PNG's four-byte unsigned integers stop at 2^31 - 1.
bool PngNumber(sys::ByteView data, uint64_t at) { return data.U32BE(at).value_or(0x80000000u) <= 0x7FFFFFFFu; }

// Whether an ancillary chunk, valid on its own, may be passed on as it is.
// sRGB and gAMA (of sRGB's value, the only one that passes) say what the
// program shows: the stored values as sRGB. cHRM and iCCP are dropped: the
// program shows the pixels as sRGB whatever primaries or profile they
// name, so a viewer that honoured them would show other colours than the
// program does. bKGD changes nothing where every pixel has its alpha;
// pHYs, tIME and text are data about the picture. Compressed text is
// dropped rather than inflated to be checked; so is everything else
// (sBIT, eXIf, editors' private chunks), which the pixels do not need.
bool ValidKept(std::string_view type, sys::ByteView data)
{
    const uint8_t* p = data.data();
    const uint64_t n = data.size();
    if (type == "sRGB")
        return n == 1 && p[0] <= 3;
    if (type == "gAMA")
        return n == 4;  // its value is checked before
    if (type == "bKGD")  // 16-bit samples of an 8-bit RGB
        return n == 6 && p[0] == 0 && p[2] == 0 && p[4] == 0;
    if (type == "pHYs")
        return n == 9 && PngNumber(data, 0) && PngNumber(data, 4) && data.U32BE(0) != 0u &&
               data.U32BE(4) != 0u && p[8] <= 1;
    if (type == "tIME")
        return n == 7 && p[2] >= 1 && p[2] <= 12 && p[3] >= 1 && p[3] <= 31 && p[4] <= 23 && p[5] <= 59 &&
               p[6] <= 60;
    if (type == "tEXt") {
        const auto end = KeywordEnd(data);
        return end && n <= sys::limits::kMaxKeptPngTextBytes && Latin1Text(p + *end + 1, n - *end - 1);
    }
    if (type == "iTXt") {
        // Keyword, compression flag and method, language, translated
        // keyword, text: only uncompressed ones are kept.
        const auto end = KeywordEnd(data);
        if (!end || n > sys::limits::kMaxKeptPngTextBytes || n < *end + 3 || p[*end + 1] != 0 || p[*end + 2] != 0)
            return false;
        const uint8_t* language = p + *end + 3;
        const uint8_t* rest = p + n;
        const uint8_t* languageEnd = std::find(language, rest, uint8_t{0});
        if (languageEnd == rest || !std::all_of(language, languageEnd, [](uint8_t c) {
                return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
            }))
            return false;
        const uint8_t* translated = languageEnd + 1;
        const uint8_t* translatedEnd = std::find(translated, rest, uint8_t{0});
        if (translatedEnd == rest)
            return false;
        return Utf8Text(translated, static_cast<size_t>(translatedEnd - translated)) &&
               Utf8Text(translatedEnd + 1, static_cast<size_t>(rest - translatedEnd - 1));
    }
    return false;
}

// What the walk over the chunks has seen: which of those that may occur
// once are kept, and how many bytes of ancillary chunks.
struct KeptChunks {
    std::vector<std::string_view> once;
    uint64_t bytes = 0;
};

// Whether an ancillary chunk found at this point is written on.
bool KeepAncillary(std::string_view type, sys::ByteView data, bool afterImageData, KeptChunks& kept)
{
    // libpng ignores these after the image data; so do the writers after it.
    const bool before = type == "sRGB" || type == "gAMA" || type == "bKGD" || type == "pHYs";
    const bool once = before || type == "tIME";
    if ((before && afterImageData) || !ValidKept(type, data))
        return false;
    if (once && std::find(kept.once.begin(), kept.once.end(), type) != kept.once.end())
        return false;
    const uint64_t bytes = 12 + data.size();
    if (kept.bytes + bytes > sys::limits::kMaxKeptPngChunkBytes)
        return false;
    kept.bytes += bytes;
    if (once)
        kept.once.push_back(type);
    return true;
}

// 1 / 2.2 in the PNG's hundred-thousandths: what sRGB is decoded with.
constexpr uint32_t kSrgbGamma = 45455;
// A chunk's length field holds at most 2^31 - 1.
constexpr uint32_t kMaxChunkLength = 0x7FFFFFFFu;
constexpr uint8_t kLastFilter = 4;
// A zlib header's largest window, 2^15 bytes: the farthest deflate reaches.
constexpr int kLargestWindowBits = 15;
// Scratch memory a thread keeps for the check: the rows of a 1024-pixel
// icon.
constexpr size_t kKeptScratchBytes = size_t{4} << 20;

// Pictures from this size up are given huge pages where the system has them.
constexpr size_t kHugePageBytes = size_t{2} << 20;

size_t HugeRounded(size_t bytes) { return (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes; }

}  // namespace

PlainPng CheckPlainPng(sys::ByteView image)
{
    const auto refuse = PlainPng::Refused;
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

    // The chunks, each whole with its CRC right, up to IEND; the runs of
    // them that are written on.
    std::vector<sys::ByteView> idat;
    std::vector<sys::ByteView> parts;
    KeptChunks written;
    bool idatEnded = false;
    uint64_t at = 8;
    uint64_t runStart = 0;
    uint64_t end = 0;
    while (end == 0) {
        const auto length = image.U32BE(at);
        if (!length || *length > kMaxChunkLength || !image.Has(at, 12 + uint64_t{*length}))
            return refuse("a chunk is cut short");
        const uint8_t* typeBytes = image.data() + at + 4;
        // libpng refuses the whole image for it.
        if (!std::all_of(typeBytes, typeBytes + 4, IsLetter))
            return refuse("a chunk's type is not four letters");
        const std::string_view type(reinterpret_cast<const char*>(typeBytes), 4);
        const uint32_t crc = deflate->crc32(0, typeBytes, size_t{*length} + 4);
        if (image.U32BE(at + 8 + *length) != crc)
            return refuse("a chunk's CRC is wrong");
        const sys::ByteView data(image.data() + at + 8, *length);
        const uint64_t next = at + 12 + uint64_t{*length};
        bool keep = true;
        if (type == "IDAT") {
            if (*length > sys::limits::kMaxPngChunkBytes)
                return refuse("an IDAT chunk is longer than libpng reads");
            if (idatEnded)
                return refuse("its IDAT chunks are not in one run");
            idat.push_back(data);
        } else {
            idatEnded = !idat.empty();
            if (type == "IEND") {
                if (*length != 0)
                    return refuse("its IEND chunk is not empty");
                end = next;
            } else if (type == "IHDR") {
                if (at != 8)
                    return refuse("it holds a second IHDR");
            } else if (!(typeBytes[0] & 0x20) || type == "acTL" || type == "fcTL" || type == "fdAT") {
                // A palette, an unknown critical chunk or an animation.
                return refuse("it holds a chunk that may change its pixels");
            } else if (type == "gAMA" && *length == 4 && data.U32BE(0) != kSrgbGamma) {
                return refuse("its gamma is not sRGB's");
            } else {
                keep = KeepAncillary(type, data, !idat.empty(), written);
            }
        }
        if (!keep) {
            if (at > runStart)
                parts.push_back(image.Clip(runStart, at - runStart));
            runStart = next;
        }
        at = next;
    }
    if (end > runStart)
        parts.push_back(image.Clip(runStart, end - runStart));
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
        // libdeflate takes any distance back to the start of the data; the
        // full decode only one within the window the zlib header names.
        // The largest window (32 KiB) holds every distance deflate has, and
        // where the rows fit in a smaller one no distance can reach past
        // it; a smaller window than the rows (writers shrink it only down
        // to their data) goes to the full decode, which tells exactly.
        if (stream.empty())
            return refuse("its image data does not inflate");
        const int windowBits = (stream.data()[0] >> 4) + 8;
        if (windowBits < kLargestWindowBits && (size_t{1} << windowBits) < rowsSize)
            return refuse("its zlib window is smaller than its rows");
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
    return PlainPng{image.Clip(0, end), info->width, info->height, "", std::move(parts)};
}

std::vector<uint8_t> PlainPng::Bytes() const
{
    uint64_t total = 0;
    for (const sys::ByteView& part : parts)
        total += part.size();
    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(total));
    for (const sys::ByteView& part : parts)
        out.insert(out.end(), part.data(), part.data() + part.size());
    return out;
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

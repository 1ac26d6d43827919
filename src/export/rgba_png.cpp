// SPDX-License-Identifier: MIT
#include "export/rgba_png.h"

#include <csetjmp>
#include <cstring>
#include <memory>
#include <new>
#include <libdeflate.h>
#include <png.h>

#include "export/byte_order.h"
#include "export/idat_writer.h"
#include "platform/graphics/errors.h"
#include "platform/graphics/size_limits.h"

namespace pictures {

namespace {

// zlib's usual trade-off, and its fastest: for pictures too large to be
// compressed whole, streamed through libpng.
constexpr int kSmallLevel = 6;
constexpr int kQuickLevel = 1;
// libdeflate's levels for whole pictures, measured on icons against
// zlib's 6: 9 packs them smaller (2 to 10 % from 24 pixels up) in less
// time; 16-pixel icons need 10 for that, whose matching costs a fixed
// tenth of a millisecond a picture, too much for larger ones. 1 for
// thumbnails.
constexpr int kWholeSmallestLevel = 10;
constexpr int kWholeSmallLevel = 9;
constexpr int kWholeQuickLevel = 1;
// Pictures of at most this many pixels get kWholeSmallestLevel.
constexpr uint64_t kSmallestLevelPixels = 16 * 16;
// Sub and Up tried per row: nearly all of adaptive filtering's gain on
// icons at a fraction of its cost.
constexpr int kFilters = PNG_FILTER_SUB | PNG_FILTER_UP;
// One filter skips the per-row choice, which costs more than fast deflate.
constexpr int kQuickFilters = PNG_FILTER_UP;

constexpr size_t kMessageSize = 200;

// What the libpng callbacks share with the writer.
struct Sink {
    std::vector<uint8_t>* out = nullptr;
    char message[kMessageSize] = {};
};

bool Append(std::vector<uint8_t>& out, const uint8_t* data, size_t length) noexcept
{
    try {
        out.insert(out.end(), data, data + length);
        return true;
    } catch (...) {
        return false;
    }
}

void WriteData(png_structp png, png_bytep data, size_t length)
{
    auto* sink = static_cast<Sink*>(png_get_io_ptr(png));
    if (!Append(*sink->out, data, length))
        png_error(png, "out of memory");
}

void Flush(png_structp) {}

void Error(png_structp png, png_const_charp message)
{
    auto* sink = static_cast<Sink*>(png_get_error_ptr(png));
    std::strncpy(sink->message, message ? message : "", kMessageSize - 1);
    png_longjmp(png, 1);
}

void Warning(png_structp, png_const_charp) {}

// Hands libpng row y (top first), 4 bytes per pixel, R, G, B, A.
using RowSource = const uint8_t* (*)(const void* context, uint32_t y);

// libpng leaves this frame by longjmp on any error, so nothing in it may
// need a destructor.
bool WriteRows(png_structp png, png_infop info, uint32_t width, uint32_t height, RowSource row,
               const void* context, Compression compression)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    const bool quick = compression == Compression::Quick;
    png_set_compression_level(png, quick ? kQuickLevel : kSmallLevel);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, quick ? kQuickFilters : kFilters);
    png_write_info(png, info);
    for (uint32_t y = 0; y < height; ++y)
        png_write_row(png, row(context, y));
    png_write_end(png, nullptr);
    return true;
}

class WriteStruct {
public:
    explicit WriteStruct(Sink& sink)
        : png_(png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, Error, Warning))
    {
        if (png_)
            info_ = png_create_info_struct(png_);
    }
    ~WriteStruct() { png_destroy_write_struct(&png_, info_ ? &info_ : nullptr); }
    WriteStruct(const WriteStruct&) = delete;
    WriteStruct& operator=(const WriteStruct&) = delete;

    png_structp png() const { return png_; }
    png_infop info() const { return info_; }

private:
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
};

uint8_t Unpremultiply(uint8_t colour, uint8_t alpha)
{
    const unsigned straight = (colour * 255u + alpha / 2u) / alpha;
    return static_cast<uint8_t>(straight > 255u ? 255u : straight);
}

// The extractor's icons hold straight 32-bit pixels with their alpha
// already decided (from the mask where the image had none): those are
// turned into rows directly, with no round trip through premultiplied
// colours and no full-size scratch bitmaps. Anything else is rendered.
bool HoldsStraightPixels(const gfx::IconImage& image, int edge)
{
    const gfx::Dib& dib = image.color;
    if (!image.hasColor || dib.bitCount != 32 || dib.compression != gfx::BI_RGB || dib.width != edge ||
        dib.height != edge || edge <= 0)
        return false;
    const size_t stride = dib.Stride();
    if (stride == 0 || dib.bits.size() / stride < static_cast<size_t>(dib.height))
        return false;
    for (size_t at = 3; at < stride * static_cast<size_t>(dib.height); at += 4)
        if (dib.bits[at] != 0)
            return true;
    return false;  // no alpha at all: the mask decides, as a render does
}

// One row of a straight 32-bit bitmap at a time, into a buffer of one
// row: the picture is not copied whole.
struct StraightRowSource {
    const gfx::Dib* dib;
    uint8_t* row;

    static const uint8_t* Row(const void* context, uint32_t y)
    {
        const auto& self = *static_cast<const StraightRowSource*>(context);
        const gfx::Dib& dib = *self.dib;
        const uint8_t* from = dib.Row(dib.height - 1 - static_cast<int32_t>(y));
        uint8_t* to = self.row;
        for (int32_t x = 0; x < dib.width; ++x, from += 4, to += 4) {
            if (from[3] == 0) {
                to[0] = to[1] = to[2] = to[3] = 0;
                continue;
            }
            to[0] = from[2];
            to[1] = from[1];
            to[2] = from[0];
            to[3] = from[3];
        }
        return self.row;
    }
};

const uint8_t* RowOf(const void* context, uint32_t y)
{
    const auto& rows = *static_cast<const RgbaRows*>(context);
    return rows.bytes.data() + size_t{y} * rows.width * 4;
}

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr uint8_t kFilterSub = 1;
constexpr uint8_t kFilterUp = 2;

struct FreeCompressor {
    void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
};
using Compressor = std::unique_ptr<libdeflate_compressor, FreeCompressor>;

// One compressor per thread and level, made at first use: making one costs
// more than compressing a small icon.
libdeflate_compressor* CompressorFor(Compression compression, uint64_t pixels)
{
    thread_local Compressor smallest;
    thread_local Compressor small;
    thread_local Compressor quick;
    const bool isQuick = compression == Compression::Quick;
    const bool isSmallest = !isQuick && pixels <= kSmallestLevelPixels;
    Compressor& compressor = isQuick ? quick : isSmallest ? smallest : small;
    if (!compressor)
        compressor.reset(libdeflate_alloc_compressor(isQuick      ? kWholeQuickLevel
                                                     : isSmallest ? kWholeSmallestLevel
                                                                  : kWholeSmallLevel));
    if (!compressor)
        throw gfx::EOutOfResources("Out of system resources");
    return compressor.get();
}

// How well a filtered row will pack, as libpng guesses it: the sum of its
// bytes taken as signed.
uint64_t FilteredCost(const uint8_t* bytes, size_t size)
{
    uint64_t sum = 0;
    for (size_t i = 0; i < size; ++i)
        sum += bytes[i] < 128 ? bytes[i] : 256u - bytes[i];
    return sum;
}

// The rows as the image data holds them, each after its filter byte: Up
// for every row when quick; otherwise Sub or Up, whichever sums lower, the
// choice the streamed writer makes.
std::vector<uint8_t> FilteredRows(uint32_t width, uint32_t height, RowSource row, const void* context,
                                  Compression compression)
{
    const size_t rowBytes = size_t{width} * 4;
    std::vector<uint8_t> out(size_t{height} * (rowBytes + 1));
    std::vector<uint8_t> previous(rowBytes, 0);
    std::vector<uint8_t> sub(compression == Compression::Small ? rowBytes : 0);
    uint8_t* to = out.data();
    for (uint32_t y = 0; y < height; ++y, to += rowBytes + 1) {
        const uint8_t* current = row(context, y);
        uint8_t* up = to + 1;
        for (size_t i = 0; i < rowBytes; ++i)
            up[i] = static_cast<uint8_t>(current[i] - previous[i]);
        to[0] = kFilterUp;
        if (compression == Compression::Small) {
            for (size_t i = 0; i < rowBytes; ++i)
                sub[i] = static_cast<uint8_t>(current[i] - (i >= 4 ? current[i - 4] : 0));
            if (FilteredCost(sub.data(), rowBytes) < FilteredCost(up, rowBytes)) {
                std::memcpy(up, sub.data(), rowBytes);
                to[0] = kFilterSub;
            }
        }
        std::memcpy(previous.data(), current, rowBytes);
    }
    return out;
}

void WriteHeader(std::vector<uint8_t>& out, uint32_t width, uint32_t height)
{
    const size_t start = detail::BeginChunk(out, "IHDR");
    Put32BE(out, width);
    Put32BE(out, height);
    // 8 bits, RGBA, deflate, adaptive filters, not interlaced.
    out.insert(out.end(), {8, 6, 0, 0, 0});
    detail::FinishChunk(out, start);
}

// The whole picture filtered, then compressed at once by libdeflate into
// one IDAT chunk; the chunks are the project's own.
void EncodeWhole(uint32_t width, uint32_t height, RowSource row, const void* context, std::vector<uint8_t>& out,
                 Compression compression)
{
    const std::vector<uint8_t> filtered = FilteredRows(width, height, row, context, compression);
    libdeflate_compressor* compressor = CompressorFor(compression, uint64_t{width} * height);
    const size_t bound = libdeflate_zlib_compress_bound(compressor, filtered.size());
    out.insert(out.end(), std::begin(kSignature), std::end(kSignature));
    WriteHeader(out, width, height);
    const size_t idat = detail::BeginChunk(out, "IDAT");
    const size_t data = out.size();
    out.resize(data + bound);
    const size_t packed =
        libdeflate_zlib_compress(compressor, filtered.data(), filtered.size(), out.data() + data, bound);
    if (packed == 0)
        throw gfx::EInvalidGraphic("PNG image data cannot be compressed");
    out.resize(data + packed);
    detail::FinishChunk(out, idat);
    detail::FinishChunk(out, detail::BeginChunk(out, "IEND"));
}

void Encode(uint32_t width, uint32_t height, RowSource row, const void* context, std::vector<uint8_t>& out,
            Compression compression)
{
    // What the program would refuse to read, it does not write.
    if (width == 0 || height == 0 || width > static_cast<uint32_t>(limits::kMaxImageEdge) ||
        height > static_cast<uint32_t>(limits::kMaxImageEdge))
        throw gfx::EInvalidGraphic("PNG image of " + std::to_string(width) + " x " + std::to_string(height) +
                                   " pixels is not valid");
    // Whole pictures need their filtered rows and the compressed bound at
    // once; the largest are streamed instead, in a row's memory.
    if (uint64_t{width} * height <= limits::kMaxWholeDeflatePixels) {
        EncodeWhole(width, height, row, context, out, compression);
        return;
    }
    Sink sink;
    sink.out = &out;
    WriteStruct writer(sink);
    if (!writer.png() || !writer.info())
        throw gfx::EOutOfResources("Out of system resources");
    png_set_write_fn(writer.png(), &sink, WriteData, Flush);
    if (!WriteRows(writer.png(), writer.info(), width, height, row, context, compression))
        throw gfx::EInvalidGraphic(std::string("PNG image is not valid: ") + sink.message);
}

}  // namespace

RgbaRows StraightRgba(const TBitmap& bitmap)
{
    const gfx::Dib& dib = bitmap.Pixels();
    if (dib.bitCount != 32 || dib.width <= 0 || dib.height <= 0)
        throw gfx::EInvalidGraphic("Bitmap image is not valid");
    const size_t width = static_cast<size_t>(dib.width);
    const size_t height = static_cast<size_t>(dib.height);
    const size_t stride = dib.Stride();
    if (stride == 0 || dib.bits.size() / stride < height)
        throw gfx::EInvalidGraphic("Bitmap image is not valid");

    const bool premultiplied = bitmap.PixelFormat == TPixelFormat::pf32bit &&
                               bitmap.AlphaFormat == TAlphaFormat::afDefined;
    RgbaRows rows;
    rows.width = static_cast<uint32_t>(width);
    rows.height = static_cast<uint32_t>(height);
    try {
        rows.bytes.resize(width * height * 4);
    } catch (const std::bad_alloc&) {
        throw gfx::EOutOfResources("Out of system resources");
    }
    uint8_t* to = rows.bytes.data();
    for (size_t y = 0; y < height; ++y) {
        const uint8_t* from = dib.Row(static_cast<int32_t>(height - 1 - y));
        for (size_t x = 0; x < width; ++x, from += 4, to += 4) {
            const uint8_t alpha = premultiplied ? from[3] : 255;
            if (alpha == 0) {
                to[0] = to[1] = to[2] = to[3] = 0;
            } else if (alpha == 255) {
                to[0] = from[2];
                to[1] = from[1];
                to[2] = from[0];
                to[3] = 255;
            } else {
                to[0] = Unpremultiply(from[2], alpha);
                to[1] = Unpremultiply(from[1], alpha);
                to[2] = Unpremultiply(from[0], alpha);
                to[3] = alpha;
            }
        }
    }
    return rows;
}

void WriteRgbaPng(const RgbaRows& rows, std::vector<uint8_t>& out, Compression compression)
{
    if (rows.width == 0 || rows.height == 0 || rows.bytes.size() / 4 / rows.width < rows.height)
        throw gfx::EInvalidGraphic("PNG image is not valid");
    std::vector<uint8_t> file;
    Encode(rows.width, rows.height, RowOf, &rows, file, compression);
    out.insert(out.end(), file.begin(), file.end());
}

std::vector<uint8_t> EncodeRgbaOwnSize(const gfx::IconHandle& handle, Compression compression)
{
    const gfx::IconImage* image = handle.get();
    if (!image || !image->hasColor)
        throw gfx::EInvalidGraphic("Icon image is not valid");
    const gfx::Dib& dib = image->color;
    const size_t stride = dib.Stride();
    if (dib.bitCount != 32 || dib.compression != gfx::BI_RGB || dib.width <= 0 || dib.height <= 0 || stride == 0 ||
        dib.bits.size() / stride < static_cast<size_t>(dib.height))
        throw gfx::EInvalidGraphic("Icon image is not valid");
    std::vector<uint8_t> file;
    std::vector<uint8_t> row(static_cast<size_t>(dib.width) * 4);
    const StraightRowSource source{&dib, row.data()};
    Encode(static_cast<uint32_t>(dib.width), static_cast<uint32_t>(dib.height), StraightRowSource::Row, &source, file,
           compression);
    return file;
}

std::vector<uint8_t> EncodeRgbaExport(gfx::TIcon& icon, TBitmap& bitmap, gfx::IconHandle handle,
                                      int edge, Compression compression)
{
    if (!handle)
        throw gfx::EInvalidGraphic("Icon image is not valid");
    std::vector<uint8_t> file;
    if (HoldsStraightPixels(*handle.get(), edge)) {
        std::vector<uint8_t> row(static_cast<size_t>(edge) * 4);
        const StraightRowSource source{&handle.get()->color, row.data()};
        Encode(static_cast<uint32_t>(edge), static_cast<uint32_t>(edge), StraightRowSource::Row, &source, file,
               compression);
        return file;
    }
    icon.SetHandle(std::move(handle));
    if (icon.Width() != edge || icon.Height() != edge)
        throw gfx::EInvalidGraphic("Icon image is not valid");
    bitmap.Assign(icon);
    WriteRgbaPng(StraightRgba(bitmap), file, compression);
    return file;
}

}  // namespace pictures

// SPDX-License-Identifier: MIT
#include "encoders/rgba_png.h"

#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <libdeflate.h>
#include <zlib.h>

#include "encoders/idat_writer.h"
#include "platform/graphics/colour.h"
#include "system/byte_order.h"
#include "system/errors.h"
#include "system/libdeflate_calls.h"
#include "system/limits.h"

namespace encoders {

namespace {

// libdeflate's levels for whole pictures, by size: the quickest whose
// bytes per pixel stay below what icotool writes at every edge, measured
// on the benchmark libraries' pictures (bench/bench_levels.cpp; icotool's
// bytes from bench/pictures_vs_peers.sh). Microseconds of processor time
// per picture and bytes per pixel, icotool's bytes per pixel last:
//   edge  level 1        3            6            7            9             10
//   16    10.6 .728   13.4 .699    15.6 .691    18.3 .688    30.3 .692    164 .662   (.738)
//   32    16.6 .347   25.2 .339    29.8 .322    37.2 .319     114 .318    508 .316   (.352)
//   48    28.8 .292   46.1 .276    55.4 .245    70.5 .240     256 .233   1003 .238   (.258)
//   128   98.8 .091    136 .093     185 .089     255 .087    1133 .080   3842 .079   (.090)
//   256    530 .047    463 .048     661 .047     831 .047    2525 .043  12779 .044   (.049)
// 9 and 10 pack a tenth smaller at four to ten times the time, more than
// the whole of the peers' work. 1 for thumbnails.
int WholeLevel(uint64_t pixels)
{
    if (pixels <= 16 * 16)
        return 3;
    // At 128 pixels 6 comes within 1 % of icotool's bytes.
    if (pixels > 64 * 64 && pixels <= 128 * 128)
        return 7;
    return 6;
}
constexpr int kWholeQuickLevel = 1;
// zlib's usual trade-off, and its fastest, for pictures too large to be
// compressed whole; their IDAT chunks hold at most this many bytes.
constexpr int kStreamedSmallLevel = 6;
constexpr int kStreamedQuickLevel = 1;
constexpr size_t kStreamedIdatBytes = size_t{1} << 20;

// Hands the writer row y (top first), 4 bytes per pixel, R, G, B, A.
using RowSource = const uint8_t* (*)(const void* context, uint32_t y);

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
    void operator()(libdeflate_compressor* compressor) const { sys::Libdeflate().freeCompressor(compressor); }
};
using Compressor = std::unique_ptr<libdeflate_compressor, FreeCompressor>;

// One compressor per thread and level, made at first use: making one costs
// more than compressing a small icon.
libdeflate_compressor* CompressorFor(Compression compression, uint64_t pixels)
{
    constexpr int kLevels = 13;
    thread_local std::array<Compressor, kLevels> byLevel;
    const int level = compression == Compression::Quick ? kWholeQuickLevel : WholeLevel(pixels);
    Compressor& compressor = byLevel[static_cast<size_t>(level)];
    if (!compressor)
        compressor.reset(sys::Libdeflate().allocCompressor(level));
    if (!compressor)
        throw sys::EOutOfResources("Out of system resources");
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

// Rows filtered one at a time, each after its filter byte: Up for every
// row when quick; otherwise Sub or Up, whichever sums lower.
class RowFilter {
public:
    RowFilter(uint32_t width, Compression compression)
        : rowBytes_(size_t{width} * 4), small_(compression == Compression::Small), previous_(rowBytes_, 0),
          sub_(small_ ? rowBytes_ : 0)
    {
    }

    // Writes the filter byte and the filtered row (1 + 4 x width bytes).
    void Next(const uint8_t* current, uint8_t* to)
    {
        uint8_t* up = to + 1;
        for (size_t i = 0; i < rowBytes_; ++i)
            up[i] = static_cast<uint8_t>(current[i] - previous_[i]);
        to[0] = kFilterUp;
        if (small_) {
            for (size_t i = 0; i < rowBytes_; ++i)
                sub_[i] = static_cast<uint8_t>(current[i] - (i >= 4 ? current[i - 4] : 0));
            if (FilteredCost(sub_.data(), rowBytes_) < FilteredCost(up, rowBytes_)) {
                std::memcpy(up, sub_.data(), rowBytes_);
                to[0] = kFilterSub;
            }
        }
        std::memcpy(previous_.data(), current, rowBytes_);
    }

private:
    size_t rowBytes_;
    bool small_;
    std::vector<uint8_t> previous_;
    std::vector<uint8_t> sub_;
};

void WriteHeader(std::vector<uint8_t>& out, uint32_t width, uint32_t height)
{
    const size_t start = detail::BeginChunk(out, "IHDR");
    sys::Put32BE(out, width);
    sys::Put32BE(out, height);
    // 8 bits, RGBA, deflate, adaptive filters, not interlaced.
    out.insert(out.end(), {8, 6, 0, 0, 0});
    detail::FinishChunk(out, start);
}

// The whole picture filtered, then compressed at once by libdeflate into
// one IDAT chunk.
void EncodeWhole(uint32_t width, uint32_t height, RowSource row, const void* context, std::vector<uint8_t>& out,
                 Compression compression)
{
    const size_t lineBytes = size_t{width} * 4 + 1;
    std::vector<uint8_t> filtered(lineBytes * height);
    RowFilter filter(width, compression);
    for (uint32_t y = 0; y < height; ++y)
        filter.Next(row(context, y), filtered.data() + lineBytes * y);
    libdeflate_compressor* compressor = CompressorFor(compression, uint64_t{width} * height);
    const auto& deflate = sys::Libdeflate();
    const size_t bound = deflate.compressBound(compressor, filtered.size());
    const size_t idat = detail::BeginChunk(out, "IDAT");
    const size_t data = out.size();
    out.resize(data + bound);
    const size_t packed =
        deflate.zlibCompress(compressor, filtered.data(), filtered.size(), out.data() + data, bound);
    if (packed == 0)
        throw sys::EInvalidGraphic("PNG image data cannot be compressed");
    out.resize(data + packed);
    detail::FinishChunk(out, idat);
}

// The largest pictures a row at a time through zlib, cut into IDAT chunks
// as it goes: the memory of a row and a chunk, not of the picture.
void EncodeStreamed(uint32_t width, uint32_t height, RowSource row, const void* context, std::vector<uint8_t>& out,
                    Compression compression)
{
    detail::Deflater deflater(compression == Compression::Quick ? kStreamedQuickLevel : kStreamedSmallLevel);
    detail::IdatWriter idat(out, kStreamedIdatBytes);
    RowFilter filter(width, compression);
    std::vector<uint8_t> line(size_t{width} * 4 + 1);
    for (uint32_t y = 0; y < height; ++y) {
        filter.Next(row(context, y), line.data());
        detail::Deflate(deflater.stream, line.data(), line.size(), Z_NO_FLUSH, idat);
    }
    detail::Deflate(deflater.stream, nullptr, 0, Z_FINISH, idat);
    idat.Finish();
}

void Encode(uint32_t width, uint32_t height, RowSource row, const void* context, std::vector<uint8_t>& out,
            Compression compression)
{
    // What the program would refuse to read, it does not write.
    if (width == 0 || height == 0 || width > static_cast<uint32_t>(sys::limits::kMaxImageEdge) ||
        height > static_cast<uint32_t>(sys::limits::kMaxImageEdge))
        throw sys::EInvalidGraphic("PNG image of " + std::to_string(width) + " x " + std::to_string(height) +
                                   " pixels is not valid");
    out.insert(out.end(), std::begin(kSignature), std::end(kSignature));
    WriteHeader(out, width, height);
    // Whole pictures need their filtered rows and the compressed bound at
    // once; the largest are streamed instead.
    if (uint64_t{width} * height <= sys::limits::kMaxWholeDeflatePixels)
        EncodeWhole(width, height, row, context, out, compression);
    else
        EncodeStreamed(width, height, row, context, out, compression);
    detail::FinishChunk(out, detail::BeginChunk(out, "IEND"));
}

}  // namespace

RgbaRows StraightRgba(const TBitmap& bitmap)
{
    const gfx::Dib& dib = bitmap.Pixels();
    if (dib.bitCount != 32 || dib.width <= 0 || dib.height <= 0)
        throw sys::EInvalidGraphic("Bitmap image is not valid");
    const size_t width = static_cast<size_t>(dib.width);
    const size_t height = static_cast<size_t>(dib.height);
    const size_t stride = dib.Stride();
    if (stride == 0 || dib.bits.size() / stride < height)
        throw sys::EInvalidGraphic("Bitmap image is not valid");

    const bool premultiplied = bitmap.PixelFormat == TPixelFormat::pf32bit &&
                               bitmap.AlphaFormat == TAlphaFormat::afDefined;
    RgbaRows rows;
    rows.width = static_cast<uint32_t>(width);
    rows.height = static_cast<uint32_t>(height);
    try {
        rows.bytes.resize(width * height * 4);
    } catch (const std::bad_alloc&) {
        throw sys::EOutOfResources("Out of system resources");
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
                to[0] = gfx::Unpremultiplied(from[2], alpha);
                to[1] = gfx::Unpremultiplied(from[1], alpha);
                to[2] = gfx::Unpremultiplied(from[0], alpha);
                to[3] = alpha;
            }
        }
    }
    return rows;
}

void WriteRgbaPng(const RgbaRows& rows, std::vector<uint8_t>& out, Compression compression)
{
    if (rows.width == 0 || rows.height == 0 || rows.bytes.size() / 4 / rows.width < rows.height)
        throw sys::EInvalidGraphic("PNG image is not valid");
    std::vector<uint8_t> file;
    Encode(rows.width, rows.height, RowOf, &rows, file, compression);
    out.insert(out.end(), file.begin(), file.end());
}

std::vector<uint8_t> EncodeRgbaOwnSize(const gfx::IconHandle& handle, Compression compression)
{
    const gfx::IconImage* image = handle.get();
    if (!image || !image->hasColor)
        throw sys::EInvalidGraphic("Icon image is not valid");
    const gfx::Dib& dib = image->color;
    const size_t stride = dib.Stride();
    if (dib.bitCount != 32 || dib.compression != gfx::BI_RGB || dib.width <= 0 || dib.height <= 0 || stride == 0 ||
        dib.bits.size() / stride < static_cast<size_t>(dib.height))
        throw sys::EInvalidGraphic("Icon image is not valid");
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
        throw sys::EInvalidGraphic("Icon image is not valid");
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
        throw sys::EInvalidGraphic("Icon image is not valid");
    bitmap.Assign(icon);
    WriteRgbaPng(StraightRgba(bitmap), file, compression);
    return file;
}

}  // namespace encoders

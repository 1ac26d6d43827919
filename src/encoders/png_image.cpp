// SPDX-License-Identifier: MIT
#include "encoders/png_image.h"

#include <algorithm>
#include <new>
#include <stdexcept>

#include <zlib.h>

#include "system/byte_order.h"
#include "encoders/idat_writer.h"
#include "encoders/rgb_rows.h"
#include "system/errors.h"

namespace encoders {

namespace {

// Turns a bitmap into an 8-bit truecolour PNG in two stages. Assign copies the pixels into a
// packed RGB store and sets the order of the chunks; SaveToStream walks that list and writes each
// chunk, filtering and compressing the rows only then. SetTransparentColor touches the tRNS
// samples and the chunk list, not the pixels. Assign rebuilds the list, so a colour chosen by the
// caller has to be set after it.
constexpr char kOutOfResources[] =
    "Some operation could not be performed because the system is out of resources. "
    "Close some windows and try again.";

constexpr uint8_t kSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr uint8_t kBitDepth = 8;
constexpr uint8_t kColourTypeTruecolour = 2;

// Windows colour values: 0x00BBGGRR; a set top bit marks a system colour.
void ResolveColour(TColor color, std::array<uint8_t, 6>& samples)
{
    if (color < 0)
        throw sys::EInvalidGraphic("System colours cannot be made transparent");
    const auto value = static_cast<uint32_t>(color);
    // tRNS samples are 16-bit big-endian even at 8 bits per channel, so every high byte is 0:
    // 0x00332211 becomes 0, 0x11, 0, 0x22, 0, 0x33.
    samples = {0, static_cast<uint8_t>(value), 0, static_cast<uint8_t>(value >> 8),
               0, static_cast<uint8_t>(value >> 16)};
}

}  // namespace

void TPngImage::Assign(const TBitmap& bitmap)
{
    // Emptied before any step that can throw: the size stays 0 x 0 until the rows are copied, so
    // after a failure there SaveToStream refuses the picture instead of writing a stale or partial
    // one.
    chunks_.clear();
    store_ = {};
    width_ = height_ = 0;

    const gfx::Dib& pixels = bitmap.Pixels();
    detail::CheckTrueColour(pixels);
    const auto width = static_cast<uint32_t>(pixels.width);
    const auto height = static_cast<uint32_t>(pixels.height);
    // Edges are bounded by sys::limits::kMaxEdgeField: 64-bit arithmetic suffices.
    const uint64_t storeBytes = uint64_t{width} * height * 3;
    try {
        // A failed allocation throws bad_alloc, a count above the vector's max_size length_error;
        // callers see one exception type for both.
        store_.resize(static_cast<size_t>(storeBytes));
    } catch (const std::bad_alloc&) {
        throw sys::EOutOfResources(kOutOfResources);
    } catch (const std::length_error&) {
        throw sys::EOutOfResources(kOutOfResources);
    }
    const size_t rowBytes = size_t{width} * 3;
    for (uint32_t y = 0; y < height; ++y)
        detail::CopyRgbRow(pixels, static_cast<int32_t>(y), store_.data() + y * rowBytes);
    width_ = width;
    height_ = height;

    chunks_ = {Chunk::IHDR, Chunk::IDAT, Chunk::IEND};
    if (bitmap.Transparent) {
        TColor colour = bitmap.TransparentColor;
        // A bitmap's default transparent colour is that of its bottom-left
        // pixel.
        if (colour == clDefault && height > 0) {
            // The store runs top row first, so the bottom-left pixel opens the last row.
            const uint8_t* p = store_.data() + (height - 1) * rowBytes;
            // Packs R, G, B back into 0x00BBGGRR: bytes 0x11, 0x22, 0x33 give 0x332211, never
            // negative, so ResolveColour accepts it.
            colour = static_cast<TColor>(p[0] | p[1] << 8 | p[2] << 16);
        }
        SetTransparentColor(colour);
    }
}

void TPngImage::SetTransparentColor(TColor color)
{
    std::array<uint8_t, 6> samples{};
    // Resolved into a local first, so a refused colour leaves the samples and the chunk list as
    // they were.
    ResolveColour(color, samples);
    transparent_ = samples;
    if (std::find(chunks_.begin(), chunks_.end(), Chunk::tRNS) != chunks_.end())
        return;
    // Before the first IDAT; failing that, after IHDR.
    auto at = std::find(chunks_.begin(), chunks_.end(), Chunk::IDAT);
    // Before the first Assign the list is empty and both searches stop at its end; tRNS then
    // stands alone until Assign replaces the list.
    if (at == chunks_.end()) {
        at = std::find(chunks_.begin(), chunks_.end(), Chunk::IHDR);
        if (at != chunks_.end())
            ++at;
    }
    chunks_.insert(at, Chunk::tRNS);
}

void TPngImage::SaveToStream(std::vector<uint8_t>& out)
{
    if (width_ == 0 || height_ == 0)
        throw sys::EInvalidGraphic("PNG image is empty");

    // Built apart from `out`, so an exception midway leaves the caller's bytes unchanged.
    std::vector<uint8_t> file(std::begin(kSignature), std::end(kSignature));
    for (Chunk chunk : chunks_) {
        switch (chunk) {
        case Chunk::IHDR: WriteHeader(file); break;
        case Chunk::tRNS: WriteTransparency(file); break;
        case Chunk::IDAT: WriteImageData(file); break;
        case Chunk::IEND: WriteEnd(file); break;
        }
    }
    if (out.empty())
        out = std::move(file);
    else
        out.insert(out.end(), file.begin(), file.end());
}

void TPngImage::WriteHeader(std::vector<uint8_t>& out) const
{
    const size_t start = detail::BeginChunk(out, "IHDR");
    sys::Put32BE(out, width_);
    sys::Put32BE(out, height_);
    // Bit depth, colour type, compression, filter method, no interlacing.
    out.insert(out.end(), {kBitDepth, kColourTypeTruecolour, 0, 0, 0});
    detail::FinishChunk(out, start);
}

void TPngImage::WriteTransparency(std::vector<uint8_t>& out) const
{
    const size_t start = detail::BeginChunk(out, "tRNS");
    out.insert(out.end(), transparent_.begin(), transparent_.end());
    detail::FinishChunk(out, start);
}

void TPngImage::WriteImageData(std::vector<uint8_t>& out) const
{
    detail::Deflater deflater(CompressionLevel);
    detail::IdatWriter idat(out, MaxIdatSize);

    // Every row: filter type 1, then each byte minus the byte of the pixel
    // to its left (0 for the first pixel), modulo 256.
    const size_t rowBytes = size_t{width_} * 3;
    std::vector<uint8_t> line(rowBytes + 1);
    // Set once for all rows, since the loop writes only from the second byte on.
    line[0] = FilterSub;
    for (uint32_t y = 0; y < height_; ++y) {
        const uint8_t* src = store_.data() + y * rowBytes;
        uint8_t* dst = line.data() + 1;
        // The first pixel has no left neighbour and is copied as it is; SaveToStream has ruled out
        // a width of 0, so three bytes exist.
        std::copy(src, src + 3, dst);
        // Differences wrap: 10 after 250 is stored as 16, and a reader gets 10 back from 250 + 16
        // modulo 256.
        for (size_t i = 3; i < rowBytes; ++i)
            dst[i] = static_cast<uint8_t>(src[i] - src[i - 3]);
        detail::Deflate(deflater.stream, line.data(), line.size(), Z_NO_FLUSH, idat);
    }
    // Z_FINISH makes zlib flush what it still holds and end the stream, so the IDAT writer can be
    // closed only afterwards.
    detail::Deflate(deflater.stream, nullptr, 0, Z_FINISH, idat);
    idat.Finish();
}

void TPngImage::WriteEnd(std::vector<uint8_t>& out)
{
    const size_t start = detail::BeginChunk(out, "IEND");
    detail::FinishChunk(out, start);
}

}  // namespace encoders

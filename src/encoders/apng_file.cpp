// SPDX-License-Identifier: MIT
#include "encoders/apng_file.h"

#include <zlib.h>

#include <string>

#include "system/byte_order.h"
#include "encoders/idat_writer.h"
#include "system/errors.h"

namespace encoders {

namespace {

// Turns a list of equally sized ARGB pictures into one animated PNG held in memory. EncodeApng
// checks the frames and the size first, then appends the signature, the header and animation
// control chunks, a control and a data chunk for each frame, and the end chunk. Each frame's
// pixels pass through Compressed, which returns one whole zlib stream. The value from BeginChunk
// goes to the FinishChunk that closes the same chunk, so chunks are written strictly one after
// another.
constexpr uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr uint32_t kMaxEdge = 0x7FFFFFFF;  // the format's own limit
constexpr uint8_t kDisposeNone = 0;
constexpr uint8_t kBlendSource = 0;

// The frame's rows, each led by filter type 0, deflated whole.
std::vector<uint8_t> Compressed(uint32_t width, uint32_t height, const AnimationFrame& frame)
{
    const uint64_t rowBytes = 1 + uint64_t{width} * 4;
    const uint64_t raw = rowBytes * height;
    // A 32768 x 32768 frame needs 131073 x 32768 = 4295000064 bytes, just over the limit. The
    // product itself cannot wrap, because the caller has already capped both edges at kMaxEdge.
    if (raw > 0xFFFFFFFFu)
        throw sys::EInvalidGraphic("the animation's frames are too large");
    std::vector<uint8_t> rows;
    rows.reserve(static_cast<size_t>(raw));
    for (uint32_t y = 0; y < height; ++y) {
        rows.push_back(0);
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t p = frame.argb[size_t{y} * width + x];
            // PNG stores R, G, B, A: 0x80FF4020 is written as FF 40 20 80.
            rows.push_back(static_cast<uint8_t>(p >> 16));
            rows.push_back(static_cast<uint8_t>(p >> 8));
            rows.push_back(static_cast<uint8_t>(p));
            rows.push_back(static_cast<uint8_t>(p >> 24));
        }
    }
    auto out = detail::ZlibCompress(rows, Z_BEST_COMPRESSION);
    if (!out)
        throw sys::EInvalidGraphic("the animation's frame cannot be compressed");
    return std::move(*out);
}

}  // namespace

std::vector<uint8_t> EncodeApng(uint32_t width, uint32_t height, std::span<const AnimationFrame> frames)
{
    if (frames.empty())
        throw sys::EInvalidGraphic("an animation needs a frame");
    if (width == 0 || height == 0 || width > kMaxEdge || height > kMaxEdge)
        throw sys::EInvalidGraphic("the animation's size cannot be stored");
    // Compressed indexes the pixels by width and height with no check of its own, so this has to
    // come first. The 64-bit product keeps large edges from wrapping.
    for (size_t i = 0; i < frames.size(); ++i)
        if (frames[i].argb.size() != uint64_t{width} * height)
            throw sys::EInvalidGraphic("frame " + std::to_string(i) + " does not match the animation's size");
    // A frame takes up to two sequence numbers, and the format keeps those below 2^31.
    if (frames.size() > 0x7FFFFFFFu / 2)
        throw sys::EInvalidGraphic("the animation has too many frames");

    std::vector<uint8_t> out(std::begin(kSignature), std::end(kSignature));
    size_t chunk = detail::BeginChunk(out, "IHDR");
    sys::Put32BE(out, width);
    sys::Put32BE(out, height);
    out.insert(out.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, no filter choice, not interlaced
    detail::FinishChunk(out, chunk);

    chunk = detail::BeginChunk(out, "acTL");
    sys::Put32BE(out, static_cast<uint32_t>(frames.size()));
    sys::Put32BE(out, 0);  // plays forever
    detail::FinishChunk(out, chunk);

    // Control and fdAT chunks share this counter in file order: three frames give fcTL 0, IDAT,
    // fcTL 1, fdAT 2, fcTL 3, fdAT 4.
    uint32_t sequence = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        const AnimationFrame& frame = frames[i];
        chunk = detail::BeginChunk(out, "fcTL");
        sys::Put32BE(out, sequence++);
        sys::Put32BE(out, width);
        sys::Put32BE(out, height);
        sys::Put32BE(out, 0);  // x and y offset
        sys::Put32BE(out, 0);
        out.push_back(static_cast<uint8_t>(frame.delayNumerator >> 8));
        out.push_back(static_cast<uint8_t>(frame.delayNumerator));
        out.push_back(static_cast<uint8_t>(frame.delayDenominator >> 8));
        out.push_back(static_cast<uint8_t>(frame.delayDenominator));
        // A frame covers the whole canvas and replaces it, alpha included, so the previous one
        // does not show through transparent pixels.
        out.push_back(kDisposeNone);
        out.push_back(kBlendSource);
        detail::FinishChunk(out, chunk);

        const std::vector<uint8_t> data = Compressed(width, height, frame);
        // The 4 is the sequence number that leads an fdAT chunk; IDAT has none but is held to the
        // same limit.
        detail::CheckChunkLength(data.size() + 4);
        // The first frame is the file's image; the others follow it in
        // frame data chunks, numbered on from the control chunks.
        if (i == 0) {
            chunk = detail::BeginChunk(out, "IDAT");
        } else {
            chunk = detail::BeginChunk(out, "fdAT");
            sys::Put32BE(out, sequence++);
        }
        out.insert(out.end(), data.begin(), data.end());
        detail::FinishChunk(out, chunk);
    }
    chunk = detail::BeginChunk(out, "IEND");
    detail::FinishChunk(out, chunk);
    return out;
}

}  // namespace encoders

// SPDX-License-Identifier: MIT
#include "encoders/xcursor_file.h"

#include <string>

#include "system/byte_order.h"
#include "system/errors.h"
#include "system/limits.h"

namespace encoders {

namespace {

// Writes cursor frames as an Xcursor file and reads such a file back. Both directions use
// FrameFault, which the writer turns into an exception and the reader into a fault value. The
// writer checks and measures all frames first, then writes the header, the table with each image's
// position, and the images in the same order. The reader follows the table's positions instead of
// assuming that order, and tests an image's size against the format and the file before it
// allocates pixels.
constexpr uint32_t kMagic = 0x72756358;  // "Xcur" read as a little-endian number
constexpr uint32_t kFileHeaderBytes = 16;
constexpr uint32_t kFileVersion = 0x00010000;
constexpr uint32_t kTocEntryBytes = 12;
constexpr uint32_t kImageType = 0xfffd0002;
constexpr uint32_t kImageHeaderBytes = 36;
constexpr uint32_t kImageVersion = 1;

// What the format cannot hold in a frame, or nothing: shared by the
// writer and the reader, so that neither takes what the other refuses.
const char* FrameFault(const CursorFrame& frame)
{
    // The edges are tested first, so the product and the hotspot comparisons below work with
    // positive edges.
    if (frame.width <= 0 || frame.height <= 0 || frame.width > kMaxXcursorEdge || frame.height > kMaxXcursorEdge)
        return "its size cannot be stored";
    if (frame.argb.size() != static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height))
        return "its pixels do not match its size";
    if (frame.xhot < 0 || frame.yhot < 0 || frame.xhot >= frame.width || frame.yhot >= frame.height)
        return "its hotspot is outside it";
    if (frame.nominal == 0)
        return "it has no nominal size";
    return nullptr;
}

void Check(const CursorFrame& frame, size_t index)
{
    if (const char* why = FrameFault(frame))
        throw sys::EInvalidGraphic("cursor frame " + std::to_string(index) + ": " + why);
}

}  // namespace

std::vector<uint8_t> EncodeXcursor(std::span<const CursorFrame> frames)
{
    // Counted in 64 bits so that the 4 GiB test sees the true total: one 32 x 32 frame takes 16 +
    // 12 + 36 + 4096 = 4160 bytes. Passing that test also means the count and positions written
    // below fit their 32-bit fields.
    uint64_t size = kFileHeaderBytes + uint64_t{kTocEntryBytes} * frames.size();
    for (size_t i = 0; i < frames.size(); ++i) {
        Check(frames[i], i);
        size += kImageHeaderBytes + 4 * frames[i].argb.size();
    }
    if (size > UINT32_MAX)
        throw sys::EInvalidGraphic("the cursor file would pass 4 GiB");

    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(size));
    sys::Put32(out, kMagic);
    sys::Put32(out, kFileHeaderBytes);
    sys::Put32(out, kFileVersion);
    sys::Put32(out, static_cast<uint32_t>(frames.size()));
    // The first image follows the table: two frames put it at 16 + 24 = 40, and if it is 32 x 32
    // the second lies at 40 + 36 + 4096 = 4172.
    uint32_t position = kFileHeaderBytes + kTocEntryBytes * static_cast<uint32_t>(frames.size());
    for (const CursorFrame& frame : frames) {
        sys::Put32(out, kImageType);
        sys::Put32(out, frame.nominal);
        sys::Put32(out, position);
        position += kImageHeaderBytes + 4 * static_cast<uint32_t>(frame.argb.size());
    }
    for (const CursorFrame& frame : frames) {
        sys::Put32(out, kImageHeaderBytes);
        sys::Put32(out, kImageType);
        sys::Put32(out, frame.nominal);
        sys::Put32(out, kImageVersion);
        sys::Put32(out, static_cast<uint32_t>(frame.width));
        sys::Put32(out, static_cast<uint32_t>(frame.height));
        sys::Put32(out, static_cast<uint32_t>(frame.xhot));
        sys::Put32(out, static_cast<uint32_t>(frame.yhot));
        sys::Put32(out, frame.delayMs);
        for (const uint32_t pixel : frame.argb)
            sys::Put32(out, pixel);
    }
    return out;
}

const char* Describe(XcursorFault fault)
{
    switch (fault) {
    case XcursorFault::NotXcursor:
        return "is not an Xcursor file";
    case XcursorFault::Truncated:
        return "an Xcursor image passes the end of the file";
    case XcursorFault::TooManyImages:
        return "the Xcursor file lists more images than are read";
    case XcursorFault::BadImage:
        return "an Xcursor image has a size, hotspot or pixels the format cannot hold";
    case XcursorFault::SharedBytes:
        return "the Xcursor file's table lists the same image more than once";
    case XcursorFault::NoImage:
        return "the Xcursor file holds no image";
    }
    return "cannot be read";
}

std::variant<std::vector<CursorFrame>, XcursorFault> DecodeXcursor(sys::ByteView file)
{
    const auto headerBytes = file.U32(4), count = file.U32(12);
    // A file too short for these fields gives empty values and ends here too. A longer header is
    // accepted, as the table is found by the header's own length.
    if (file.U32(0) != kMagic || !headerBytes || !count || *headerBytes < kFileHeaderBytes)
        return XcursorFault::NotXcursor;
    if (*count > sys::limits::kMaxXcursorImages)
        return XcursorFault::TooManyImages;
    std::vector<CursorFrame> frames;
    // Each image's pixels are its own bytes of the file: entries that
    // share them could make a small file into gigabytes of frames.
    uint64_t pixelBytes = 0;
    for (uint32_t i = 0; i < *count; ++i) {
        // 64-bit sums keep a large offset taken from the file from wrapping round to a small,
        // readable one.
        const uint64_t entry = uint64_t{*headerBytes} + uint64_t{kTocEntryBytes} * i;
        const auto type = file.U32(entry), position = file.U32(entry + 8);
        if (!type || !position)
            return XcursorFault::Truncated;
        if (*type != kImageType)
            continue;
        const auto chunkBytes = file.U32(*position), chunkType = file.U32(*position + 4uLL);
        const auto nominal = file.U32(*position + 8uLL), width = file.U32(*position + 16uLL),
                   height = file.U32(*position + 20uLL), xhot = file.U32(*position + 24uLL),
                   yhot = file.U32(*position + 28uLL), delay = file.U32(*position + 32uLL);
        // The first and last header words being present means those between are as well, so the
        // values below can be used without testing each.
        if (!chunkBytes || !delay)
            return XcursorFault::Truncated;
        if (*chunkType != kImageType || *chunkBytes < kImageHeaderBytes || *width == 0 || *height == 0 ||
            *width > static_cast<uint32_t>(kMaxXcursorEdge) || *height > static_cast<uint32_t>(kMaxXcursorEdge) ||
            *xhot >= *width || *yhot >= *height)
            return XcursorFault::BadImage;
        // Every pixel is in the file before any is taken: what is made is
        // bounded by the file's size.
        const uint64_t pixels = uint64_t{*width} * *height;
        // Pixels start after the header length the chunk itself gives, so a header longer than 36
        // bytes is skipped over.
        const auto stored = file.Sub(uint64_t{*position} + *chunkBytes, pixels * 4);
        if (!stored)
            return XcursorFault::Truncated;
        // Two entries for one 256 x 256 image make 524288 bytes of pixels from a file of 262220,
        // so the second is refused before its frame is allocated.
        pixelBytes += pixels * 4;
        if (pixelBytes > file.size())
            return XcursorFault::SharedBytes;
        CursorFrame frame;
        frame.nominal = *nominal;
        frame.width = static_cast<int>(*width);
        frame.height = static_cast<int>(*height);
        frame.xhot = static_cast<int>(*xhot);
        frame.yhot = static_cast<int>(*yhot);
        frame.delayMs = *delay;
        frame.argb.resize(static_cast<size_t>(pixels));
        for (uint64_t p = 0; p < pixels; ++p)
            frame.argb[static_cast<size_t>(p)] = stored->U32(4 * p).value_or(0);
        // The tests above leave only a nominal size of 0 to be caught here.
        if (FrameFault(frame))
            return XcursorFault::BadImage;
        frames.push_back(std::move(frame));
    }
    // Reached with a count of 0 or a table that lists other types only.
    if (frames.empty())
        return XcursorFault::NoImage;
    return frames;
}

}  // namespace encoders

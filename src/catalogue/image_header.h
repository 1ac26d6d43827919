// SPDX-License-Identifier: MIT
#pragma once
// What a stored icon image says of itself: a device-independent bitmap's
// header and layout or a PNG's IHDR, checked against limits and against the
// bytes present. Reading these needs no pixels.

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "catalogue/read_error.h"
#include "system/byte_view.h"

namespace catalogue {

struct ImageInfo {
    int width = 0;
    int height = 0;
    int bitCount = 0;   // a PNG's own bits per pixel
    bool png = false;

    // The depth the choice between images compares: PNG counts as 32.
    int ChoiceDepth() const { return png ? 32 : bitCount; }
    int Edge() const { return width > height ? width : height; }
};

// The BITMAPINFOHEADER fields of a stored icon bitmap that decide whether
// it can be read. The reader checks what it finds and the ICO writer what
// it is about to write, so the program never writes an image it would
// refuse to read.
struct DibHeader {
    uint32_t headerSize = 0;
    int32_t width = 0;
    int32_t doubledHeight = 0;  // colour rows and mask rows together
    uint16_t bitCount = 0;
    uint32_t compression = 0;
    uint32_t colorsUsed = 0;
};

// The image the header describes, or why it cannot be read: edges within
// sys::limits::kMaxImageEdge, a depth of 1, 4, 8, 16, 24 or 32, no compression
// but bit fields at 16 or 32 bits, at most sys::limits::kMaxPaletteEntries
// colours.
Result<ImageInfo> CheckDibHeader(const DibHeader& header);

// What the image's own header says, checked: the size is within limits and,
// for a bitmap, every byte the header promises is present. Reads only the
// header. The reason when it cannot be decoded.
Result<ImageInfo> ProbeImage(sys::ByteView image);

// How many bytes the image occupies from its first byte, as its own header
// says: a bitmap's header, colour table, colour rows and as much of its
// mask as the view holds, or a PNG's chunks up to and including IEND.
// Nothing when the header cannot be read or the colour rows or PNG chunks
// are not all there.
std::optional<uint64_t> StoredImageLength(sys::ByteView image);

// How many of the view's bytes the image uses, as its own data says: a
// bitmap up to the end of its mask, a PNG up to the end of IEND (or of its
// last chunk in the view); the whole view when neither can be told.
uint64_t StoredLength(sys::ByteView image);

// Whether a directory entry's width and height (0 for 256 and more) agree
// with an image of `width` x `height`. One that does not is a damaged or
// forged entry: its image is decoded rather than passed on as it is.
bool DeclaredSizeAgrees(std::pair<uint8_t, uint8_t> declared, int width, int height);

// Whether the image starts with the PNG signature.
bool IsPng(sys::ByteView image);

// A PNG's IHDR, checked.
Result<ImageInfo> ProbePng(sys::ByteView image);

// Whether the PNG's IDAT chunks hold enough compressed bytes for the rows
// its header promises: deflate makes at most 1032 bytes of one, so a larger
// claim cannot decode and is refused before any pixel memory is taken.
bool EnoughPngData(sys::ByteView image, const ImageInfo& info);

// Everything the bitmap header states, validated against the data.
struct DibLayout {
    ImageInfo info;
    uint32_t compression = 0;   // BI_RGB
    std::array<uint32_t, 4> masks{};   // red, green, blue, alpha
    uint64_t paletteOffset = 0;
    uint32_t paletteEntries = 0;
    uint64_t xorOffset = 0;
    uint64_t xorStride = 0;
    uint64_t andOffset = 0;
    uint64_t andStride = 0;
    int maskRows = 0;   // whole AND mask rows present, bottom row first
};

// The bitmap's layout, validated against the data.
Result<DibLayout> ReadDibLayout(sys::ByteView image);

}  // namespace catalogue

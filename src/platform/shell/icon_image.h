// SPDX-License-Identifier: MIT
#pragma once
// Decoding one stored icon image: a device-independent bitmap (1, 4, 8, 16,
// 24 or 32 bits per pixel, doubled height, AND mask) or a PNG stream.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "platform/shell/byte_view.h"
#include "platform/shell/read_error.h"

namespace shell {

struct ImageInfo {
    int width = 0;
    int height = 0;
    int bitCount = 0;   // a PNG's own bits per pixel
    bool png = false;

    // The depth the choice between images compares: PNG counts as 32.
    int ChoiceDepth() const { return png ? 32 : bitCount; }
    int Edge() const { return width > height ? width : height; }
};

// Straight (not premultiplied) pixels, top row first, each 0xAARRGGBB.
struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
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
// limits::kMaxImageEdge, a depth of 1, 4, 8, 16, 24 or 32, no compression
// but bit fields at 16 or 32 bits, at most limits::kMaxPaletteEntries
// colours.
Result<ImageInfo> CheckDibHeader(const DibHeader& header);

// What the image's own header says, checked: the size is within limits and,
// for a bitmap, every byte the header promises is present. Reads only the
// header. The reason when it cannot be decoded.
Result<ImageInfo> ProbeImage(ByteView image);

// How many bytes the image occupies from its first byte, as its own header
// says: a bitmap's header, colour table, colour rows and as much of its
// mask as the view holds, or a PNG's chunks up to and including IEND.
// Nothing when the header cannot be read or the colour rows or PNG chunks
// are not all there.
std::optional<uint64_t> StoredImageLength(ByteView image);

// How many of the view's bytes the image uses, as its own data says: a
// bitmap up to the end of its mask, a PNG up to the end of IEND (or of its
// last chunk in the view); the whole view when neither can be told.
uint64_t StoredLength(ByteView image);

// A stored PNG that may be written as it is where an 8-bit RGBA PNG of its
// own size is wanted.
struct PlainPng {
    std::optional<ByteView> png;  // from the signature to the end of IEND
    int width = 0;
    int height = 0;
    const char* why = "";         // when it may not: the first fault found
};

// Whether the stored image is such a PNG, checked without decoding its
// pixels: the signature; an IHDR of 8-bit RGBA, not interlaced, within the
// edge limit; every chunk whole with its CRC right; no chunk but IHDR, one
// run of IDAT, IEND and those that leave the pixels as they decode (sRGB,
// gAMA of sRGB's value, pHYs, text, time); and a zlib stream that inflates
// to exactly the rows the header promises, each with a known filter, and
// ends where the image data ends. So what passes decodes to the pixels a
// full decode would give (a damaged one still falls back to the next
// image), at a fraction of the cost: no unfiltering, no conversion, no
// pixel memory. Never throws.
PlainPng CheckPlainPng(ByteView image);

// Whether a directory entry's width and height (0 for 256 and more) agree
// with an image of `width` x `height`. One that does not is a damaged or
// forged entry: its image is decoded rather than passed on as it is.
bool DeclaredSizeAgrees(std::pair<uint8_t, uint8_t> declared, int width, int height);

// The pixels. Alpha is the image's own; when it has none (below 32 bits, or
// 32 bits with every alpha 0) it comes from the AND mask. Never throws.
Result<RgbaImage> DecodeImage(ByteView image);

}  // namespace shell

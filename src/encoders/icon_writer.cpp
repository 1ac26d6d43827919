// SPDX-License-Identifier: MIT
#include "encoders/icon_writer.h"

#include "encoders/byte_order.h"
#include "platform/graphics/draw.h"
#include "system/errors.h"
#include "system/limits.h"
#include "catalogue/image_header.h"

namespace encoders {

namespace {

constexpr uint32_t kDirectorySize = 6;
constexpr uint32_t kEntrySize = 16;
constexpr uint32_t kImageOffset = kDirectorySize + kEntrySize;  // 22
constexpr uint32_t kInfoHeaderSize = 40;

[[noreturn]] void BitmapNotValid()
{
    throw sys::EInvalidGraphic("Bitmap image is not valid");
}

// The entry's byte count and the headers' fields are 32 bits wide: the
// largest image the reader accepts must fit them with its palette or masks.
constexpr uint64_t kMaxEdge = sys::limits::kMaxImageEdge;
static_assert(kImageOffset + kInfoHeaderSize + 4 * 256 + gfx::DibStride(kMaxEdge, 32) * kMaxEdge +
                  gfx::DibStride(kMaxEdge, 1) * kMaxEdge <= sys::limits::kMaxIcoFileBytes);

// The fields of a BITMAPINFOHEADER that vary here.
struct InfoHeader {
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t bitCount = 0;
    uint32_t compression = gfx::BI_RGB;
    uint32_t imageSize = 0;
    uint32_t colorsUsed = 0;
    uint32_t colorsImportant = 0;
};

void PutInfoHeader(std::vector<uint8_t>& out, const InfoHeader& header)
{
    Put32(out, kInfoHeaderSize);
    Put32(out, header.width);
    Put32(out, header.height);
    Put16(out, 1);  // planes
    Put16(out, header.bitCount);
    Put32(out, header.compression);
    Put32(out, header.imageSize);
    Put32(out, 0);  // horizontal resolution
    Put32(out, 0);  // vertical resolution
    Put32(out, header.colorsUsed);
    Put32(out, header.colorsImportant);
}

// An entry's edge byte: 0 stands for 256 and, as readers take it, for
// every larger edge; the header inside gives the true one. The edge modulo
// 256 made readers show a 300-pixel image as 44 pixels.
uint8_t EntryEdge(uint64_t edge)
{
    return edge >= 256 ? 0 : static_cast<uint8_t>(edge);
}

}  // namespace

void SaveIconToStream(const gfx::TIcon& icon, std::vector<uint8_t>& out)
{
    if (!icon.Handle())
        throw sys::EInvalidGraphic("Icon image is not valid");
    // Read in place: a copy of a large icon's bitmaps would double what
    // the save holds.
    const gfx::IconImage* info = icon.Handle().get();
    if (!info || !info->hasColor)
        BitmapNotValid();
    const gfx::Dib& color = info->color;
    if (color.width <= 0 || color.height <= 0)
        BitmapNotValid();

    // Our colour bitmaps carry no stored header, so the description starts
    // from zeros with the bitmap's own size, depth and colour layout.
    InfoHeader header;
    header.width = static_cast<uint32_t>(color.width);
    header.height = static_cast<uint32_t>(color.height);
    header.bitCount = color.bitCount;  // one plane: planes x bits is the depth
    const bool bitFields = color.compression == gfx::BI_BITFIELDS &&
                           (color.bitCount == 16 || color.bitCount == 32);
    header.compression = bitFields ? gfx::BI_BITFIELDS : gfx::BI_RGB;
    uint64_t tableEntries = 0;
    if (color.bitCount <= 8) {
        const size_t full = size_t{1} << color.bitCount;
        if (!color.palette.empty() && color.palette.size() < full)
            header.colorsUsed = static_cast<uint32_t>(color.palette.size());
        header.colorsImportant = header.colorsUsed;
        tableEntries = header.colorsUsed != 0 ? header.colorsUsed : full;
    }

    const uint64_t width = header.width;
    const uint64_t height = header.height;
    const uint64_t colorHeaderSize = kInfoHeaderSize + 4 * tableEntries + (bitFields ? 12 : 0);
    const uint64_t colorBytes = gfx::DibStride(width, header.bitCount) * height;
    const uint64_t maskRowBytes = gfx::DibStride(width, 1);
    const uint64_t maskBytes = maskRowBytes * height;
    const uint64_t imageBytes = colorHeaderSize + colorBytes + maskBytes;
    // What the reader would refuse is not written.
    const catalogue::DibHeader stated{kInfoHeaderSize, color.width, static_cast<int32_t>(2 * height), header.bitCount,
                                  header.compression, header.colorsUsed};
    if (!catalogue::CheckDibHeader(stated))
        BitmapNotValid();
    header.imageSize = static_cast<uint32_t>(colorBytes);

    gfx::Dib colorPixels;
    if (gfx::GetDIBits(color, color.width, color.height, color.bitCount, colorPixels) < color.height)
        BitmapNotValid();
    // A mask that cannot be read leaves its rows 0: those pixels are opaque.
    gfx::Dib maskPixels;
    gfx::GetDIBits(info->mask, color.width, color.height, 1, maskPixels);

    // Written straight into `out`, whose room is taken first so that a
    // failure leaves it as it was.
    out.reserve(out.size() + static_cast<size_t>(kImageOffset + imageBytes));
    std::vector<uint8_t>& file = out;
    Put16(file, 0);  // reserved
    Put16(file, 1);  // icon
    Put16(file, 1);  // one image
    file.push_back(EntryEdge(width));
    file.push_back(EntryEdge(height));
    // Planes x bits sits where most readers expect the colour count and a
    // reserved byte. The planes and bit count fields then say it again:
    // left 0, a reader takes a 32-bit image for one without alpha and
    // shows its mask's hard edges instead of its soft ones.
    Put16(file, header.bitCount);
    Put16(file, 1);
    Put16(file, header.bitCount);
    Put32(file, static_cast<uint32_t>(imageBytes));
    Put32(file, kImageOffset);

    InfoHeader stored = header;
    stored.height = static_cast<uint32_t>(2 * height);  // colour and mask together
    PutInfoHeader(file, stored);
    for (uint64_t i = 0; i < tableEntries; ++i)
        Put32(file, i < colorPixels.palette.size() ? colorPixels.palette[i] & 0x00FFFFFFu : 0);
    if (bitFields)
        for (uint32_t mask : colorPixels.masks)
            Put32(file, mask);

    file.insert(file.end(), colorPixels.bits.begin(),
                colorPixels.bits.begin() + static_cast<std::ptrdiff_t>(colorBytes));
    if (maskPixels.bits.size() >= maskBytes)
        file.insert(file.end(), maskPixels.bits.begin(),
                    maskPixels.bits.begin() + static_cast<std::ptrdiff_t>(maskBytes));
    else
        file.resize(file.size() + static_cast<size_t>(maskBytes), 0);
}

}  // namespace encoders

// SPDX-License-Identifier: MIT
#include "platform/graphics/draw.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/graphics/dib_pixels.h"

namespace gfx {

namespace {

// Draws icons into 32-bit bitmaps and converts pixels between depths, entirely in memory and with
// no state kept between calls. The drawing and copying functions first check their bitmaps with
// Consistent, because the row and pixel helpers do no bounds checks of their own. DrawIconEx has
// Planes locate the colour and mask rows, then maps target pixels back to source pixels and either
// blends them or applies the masks. LayoutOf turns a bitmap's fields into what ReadPixel needs,
// and PutRaw is the writing counterpart used by GetDIBits.
constexpr uint32_t kBlack = 0x00000000u;
constexpr uint32_t kWhite = 0x00FFFFFFu;

bool SupportedDepth(uint16_t bitCount)
{
    switch (bitCount) {
    case 1: case 4: case 8: case 16: case 24: case 32: return true;
    default: return false;
    }
}

// A bitmap is usable when its pixel store really holds height rows of its
// stride; every pixel read below relies on that.
bool Consistent(const Dib& dib)
{
    if (dib.width <= 0 || dib.height <= 0 || !SupportedDepth(dib.bitCount))
        return false;
    const size_t stride = dib.Stride();
    if (stride == 0)
        return false;
    // Dividing the store by the stride avoids a product that could overflow. Spare bytes are
    // accepted: a 33-pixel 1-bit row takes 8 bytes, so 10 rows need 80 or more.
    return dib.bits.size() / stride >= static_cast<size_t>(dib.height);
}

// The inverse of RawPixel. Below 8 bits it rewrites only the pixel's own bits, so neighbours in
// the same byte survive; the caller keeps x inside the row.
void PutRaw(uint8_t* row, int x, uint16_t bitCount, uint32_t value)
{
    const size_t ux = static_cast<size_t>(x);
    switch (bitCount) {
    case 1: {
        // The leftmost pixel is the highest bit: x = 10 lands in byte 1 with bit 0x20.
        const uint8_t bit = static_cast<uint8_t>(0x80u >> (ux % 8));
        row[ux / 8] = static_cast<uint8_t>((value & 1u) ? (row[ux / 8] | bit) : (row[ux / 8] & ~bit));
        break;
    }
    case 4: {
        // Even pixels take the upper half of the byte, odd ones the lower: x = 3 writes the low
        // half of byte 1 and keeps 0xF0.
        const unsigned shift = ux % 2 == 0 ? 4 : 0;
        const uint8_t keep = static_cast<uint8_t>(ux % 2 == 0 ? 0x0F : 0xF0);
        row[ux / 2] = static_cast<uint8_t>((row[ux / 2] & keep) | ((value & 0xFu) << shift));
        break;
    }
    case 8: row[ux] = static_cast<uint8_t>(value); break;
    case 16:
        row[ux * 2] = static_cast<uint8_t>(value);
        row[ux * 2 + 1] = static_cast<uint8_t>(value >> 8);
        break;
    case 24:
        for (size_t i = 0; i < 3; ++i)
            row[ux * 3 + i] = static_cast<uint8_t>(value >> (8 * i));
        break;
    default:
        for (size_t i = 0; i < 4; ++i)
            row[ux * 4 + i] = static_cast<uint8_t>(value >> (8 * i));
        break;
    }
}

// Black and white, for 1-bit bitmaps without a palette of their own.
constexpr uint32_t kBlackAndWhite[2] = {kBlack, kWhite};

// How the bitmap's own fields say its pixels are stored. Only a 32-bit
// image without bit fields carries an alpha byte; every other depth reads
// with alpha 0.
PixelLayout LayoutOf(const Dib& dib)
{
    // The layout borrows the palette pointer, so it must not outlive the bitmap or a change to its
    // palette.
    PixelLayout layout;
    layout.bitCount = dib.bitCount;
    if (dib.bitCount == 1 && dib.palette.size() < 2) {
        layout.palette = kBlackAndWhite;
        layout.paletteEntries = 2;
    } else {
        layout.palette = dib.palette.data();
        layout.paletteEntries = dib.palette.size();
    }
    if (dib.compression == BI_BITFIELDS && (dib.bitCount == 16 || dib.bitCount == 32))
        layout.masks = {dib.masks[0], dib.masks[1], dib.masks[2], 0};
    else if (dib.bitCount == 16)
        layout.masks = kMasks555;
    else if (dib.bitCount == 32)
        layout.masks = kMasksBgra;
    return layout;
}

uint32_t GetRaw(const uint8_t* row, int x, uint16_t bitCount)
{
    return RawPixel(row, static_cast<size_t>(x), bitCount);
}

uint32_t Brightness(uint32_t bgra)
{
    return (bgra & 0xFFu) + ((bgra >> 8) & 0xFFu) + ((bgra >> 16) & 0xFFu);
}

// Straight-alpha source over a premultiplied destination. Every product is
// at most 255 x 255, and (x + 127) / 255 rounds x / 255 to the nearest
// integer (a tie cannot occur, 255 being odd).
uint32_t BlendOver(uint32_t below, uint32_t src)
{
    const uint32_t a = src >> 24;
    if (a == 255)
        return src;
    if (a == 0)
        return below;
    uint32_t out = 0;
    // Example: source 200 at alpha 128 over 100 gives (25600 + 12700 + 127) / 255 = 150. The
    // destination is not multiplied by its own alpha here, since it is already premultiplied.
    for (unsigned shift = 0; shift < 24; shift += 8) {
        const uint32_t s = (src >> shift) & 0xFFu;
        const uint32_t d = (below >> shift) & 0xFFu;
        out |= ((s * a + d * (255 - a) + 127) / 255) << shift;
    }
    const uint32_t da = below >> 24;
    out |= (a + (da * (255 - a) + 127) / 255) << 24;
    return out;
}

// Assembled byte by byte, so the value is 0xAARRGGBB whatever the host's byte order, and p needs
// no alignment.
uint32_t Load32(const uint8_t* p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void Store32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// Where an icon's pictures live. A monochrome icon keeps both halves in
// its mask: stored rows [height, 2 x height) are the AND mask, rows
// [0, height) the XOR image.
struct IconPlanes {
    // Both pointers borrow from the IconImage, which must stay alive while the planes are used. A
    // null mask makes every pixel opaque.
    const Dib* image = nullptr;
    int imageRowBase = 0;
    const Dib* mask = nullptr;
    int maskRowBase = 0;
    int width = 0;
    int height = 0;
    bool alpha = false;
};

// One non-zero alpha byte anywhere switches the whole icon to blending. A 32-bit image with all
// alpha bytes 0 goes through its mask instead, as otherwise it would draw as fully transparent.
// The caller has already checked the bitmap with Consistent.
bool HasAlpha(const Dib& color)
{
    if (color.bitCount != 32 || color.compression != BI_RGB)
        return false;
    const size_t stride = color.Stride();
    for (int y = 0; y < color.height; ++y) {
        const uint8_t* row = color.bits.data() + static_cast<size_t>(y) * stride;
        for (int x = 0; x < color.width; ++x)
            if (row[static_cast<size_t>(x) * 4 + 3] != 0)
                return true;
    }
    return false;
}

std::optional<IconPlanes> Planes(const IconImage& image)
{
    IconPlanes planes;
    if (!image.hasColor) {
        if (!Consistent(image.mask) || image.mask.bitCount != 1 || image.mask.height < 2)
            return std::nullopt;
        planes.width = image.mask.width;
        // A mask 64 rows high gives a 32-row icon: the XOR image is in stored rows 0 to 31, the
        // AND mask in 32 to 63. The height check above keeps this at least 1.
        planes.height = image.mask.height / 2;
        planes.image = &image.mask;
        planes.imageRowBase = 0;
        planes.mask = &image.mask;
        planes.maskRowBase = planes.height;
        return planes;
    }
    if (!Consistent(image.color))
        return std::nullopt;
    planes.width = image.color.width;
    planes.height = image.color.height;
    planes.image = &image.color;
    // A colour icon is still drawn when its mask is unusable; the mask is just left out.
    if (Consistent(image.mask) && image.mask.bitCount == 1)
        planes.mask = &image.mask;
    planes.alpha = HasAlpha(image.color);
    return planes;
}

}  // namespace

void FillRect(Dib& target, int left, int top, int right, int bottom, uint32_t bgra)
{
    if (target.bitCount != 32 || !Consistent(target))
        return;
    // Clipping first keeps the row pointers inside the store: left = -5 and right = 3 fill columns
    // 0 to 2. A reversed or fully outside rectangle leaves the loops with nothing to do.
    const int x0 = std::max(left, 0);
    const int x1 = std::min(right, target.width);
    const int y0 = std::max(top, 0);
    const int y1 = std::min(bottom, target.height);
    for (int y = y0; y < y1; ++y) {
        uint8_t* row = target.Row(target.height - 1 - y);
        for (int x = x0; x < x1; ++x)
            Store32(row + static_cast<size_t>(x) * 4, bgra);
    }
}

bool DrawIconEx(Dib& target, int x, int y, const IconHandle& icon,
                int width, int height, unsigned flags)
{
    const IconImage* image = icon.get();
    // All refusals come before the first write, so a false result leaves the target untouched.
    if (!image || target.bitCount != 32 || !Consistent(target) || width < 0 || height < 0)
        return false;
    const std::optional<IconPlanes> planes = Planes(*image);
    if (!planes)
        return false;
    // The icon's own size is above 0, so replacing 0 here also keeps the divisions by width and
    // height below valid.
    if (width == 0)
        width = planes->width;
    if (height == 0)
        height = planes->height;
    const bool drawMask = (flags & DI_MASK) != 0;
    const bool drawImage = (flags & DI_IMAGE) != 0;

    // Clip in 64 bits: the placement may lie far outside the target.
    const int64_t cx0 = std::max<int64_t>(x, 0);
    const int64_t cy0 = std::max<int64_t>(y, 0);
    const int64_t cx1 = std::min<int64_t>(int64_t{x} + width, target.width);
    const int64_t cy1 = std::min<int64_t>(int64_t{y} + height, target.height);

    const Dib& src = *planes->image;
    const size_t srcStride = src.Stride();
    const size_t maskStride = planes->mask ? planes->mask->Stride() : 0;
    // Nearest source column of every target column, worked out once.
    std::vector<int> columns(static_cast<size_t>(std::max<int64_t>(cx1 - cx0, 0)));
    // Measured from the unclipped x, so clipping does not shift the picture: a 32-pixel icon drawn
    // 48 wide at x = -10 starts at source column 10 * 32 / 48 = 6.
    for (size_t i = 0; i < columns.size(); ++i)
        columns[i] = static_cast<int>((cx0 + static_cast<int64_t>(i) - x) * planes->width / width);
    const bool plain32 = src.bitCount == 32 && src.compression == BI_RGB;
    const PixelLayout layout = LayoutOf(src);
    for (int64_t ty = cy0; ty < cy1; ++ty) {
        // Nearest source row, counted from the top of the icon.
        const int64_t sy = (ty - y) * planes->height / height;
        // Stored rows run bottom up: the top row of a 32-row icon is stored row 31, and in a
        // monochrome mask its AND row is 63.
        const int storedRow = static_cast<int>(planes->height - 1 - sy);
        const uint8_t* srcRow = src.bits.data() +
            static_cast<size_t>(planes->imageRowBase + storedRow) * srcStride;
        const uint8_t* maskRow = nullptr;
        if (planes->mask && planes->maskRowBase + storedRow < planes->mask->height)
            maskRow = planes->mask->bits.data() +
                static_cast<size_t>(planes->maskRowBase + storedRow) * maskStride;
        uint8_t* dst = target.Row(target.height - 1 - static_cast<int>(ty)) + static_cast<size_t>(cx0) * 4;
        for (const int sx : columns) {
            const uint32_t colour = plain32 ? Load32(srcRow + static_cast<size_t>(sx) * 4)
                                            : ReadPixel(srcRow, static_cast<size_t>(sx), layout);
            uint32_t value = Load32(dst);
            // The mask is not consulted for an alpha icon, so DI_MASK alone changes nothing here.
            if (planes->alpha) {
                if (drawImage)
                    value = BlendOver(value, colour);
            } else {
                // Where the mask does not reach, the pixel counts as opaque.
                const bool transparent = maskRow && sx < planes->mask->width && GetRaw(maskRow, sx, 1);
                if (drawMask && !transparent)
                    value = 0;
                // An opaque pixel was cleared just above, so XOR leaves the plain colour. A
                // transparent one keeps the target where the colour is black and inverts its
                // colour bytes where it is white.
                if (drawImage)
                    value = drawMask ? value ^ colour : colour;
            }
            Store32(dst, value);
            dst += 4;
        }
    }
    return true;
}

int GetDIBits(const Dib& source, int width, int height, uint16_t bitCount, Dib& out)
{
    if (!Consistent(source) || width <= 0 || height <= 0)
        return 0;
    if (bitCount != 32 && bitCount != 1 && bitCount != source.bitCount)
        return 0;
    std::optional<Dib> created = Dib::Create(width, height, bitCount);
    if (!created)
        return 0;
    // Built apart from out, which is replaced only on success; a failed call leaves it as it was,
    // and out may even be the source.
    Dib result = std::move(*created);
    const bool sameDepth = bitCount == source.bitCount;
    if (sameDepth) {
        result.compression = source.compression;
        result.masks = source.masks;
        if (bitCount == 1 && source.palette.size() < 2) {
            result.palette = {kBlack, kWhite};
        } else if (bitCount <= 8) {
            result.palette = source.palette;
            // Missing entries are added as 0, so an 8-bit palette of 200 colours grows to 256, and
            // surplus ones are cut.
            result.palette.resize(size_t{1} << bitCount, 0);
        }
    } else if (bitCount == 1) {
        result.palette = {kBlack, kWhite};
    }

    const int rows = std::min(height, source.height);
    const int columns = std::min(width, source.width);
    const size_t srcStride = source.Stride();
    const PixelLayout layout = LayoutOf(source);
    for (int row = 0; row < rows; ++row) {
        const uint8_t* in = source.bits.data() + static_cast<size_t>(row) * srcStride;
        uint8_t* dst = result.Row(row);
        // Equal width and depth mean equal strides, so the row can be copied whole, padding
        // included. With other widths a byte copy could overrun a row or bring in pixels beyond
        // the requested width.
        if (sameDepth && width == source.width) {
            std::memcpy(dst, in, srcStride);
            continue;
        }
        for (int x = 0; x < columns; ++x) {
            uint32_t value;
            if (sameDepth)
                value = GetRaw(in, x, bitCount);
            else if (bitCount == 32)
                value = ReadPixel(in, static_cast<size_t>(x), layout);
            else  // 1 bit from a deeper image: the nearer of black and white
                value = Brightness(ReadPixel(in, static_cast<size_t>(x), layout)) > 3 * 255 / 2 ? 1u : 0u;
            PutRaw(dst, x, bitCount, value);
        }
    }
    out = std::move(result);
    return rows;
}

int SetDIBits(Dib& target, const Dib& pixels32)
{
    if (target.bitCount != 32 || pixels32.bitCount != 32 || !Consistent(target) ||
        !Consistent(pixels32) || target.width != pixels32.width)
        return 0;
    // Both stores begin with the bottom row, so a shorter source fills the lower part and the
    // target's upper rows stay as they were. Equal widths give equal strides, which lets one copy
    // cover all rows.
    const int rows = std::min(target.height, pixels32.height);
    std::memcpy(target.bits.data(), pixels32.bits.data(), static_cast<size_t>(rows) * target.Stride());
    return rows;
}

int MulDiv(int a, int b, int c)
{
    if (c == 0)
        return -1;
    // The sign is set aside and the rounding done on magnitudes: -7 * 1 / 2 becomes (14 + 2) / 4 =
    // 4, then -4.
    const int64_t product = int64_t{a} * b;
    const bool negative = (product < 0) != (c < 0);
    // |a x b| <= 2^62, so twice it still fits in 64 unsigned bits; adding
    // half the divisor before dividing rounds halves away from zero.
    const uint64_t magnitude = product < 0 ? 0 - static_cast<uint64_t>(product) : static_cast<uint64_t>(product);
    const uint64_t divisor = c < 0 ? 0 - static_cast<uint64_t>(static_cast<int64_t>(c)) : static_cast<uint64_t>(c);
    const uint64_t quotient = (2 * magnitude + divisor) / (2 * divisor);
    constexpr uint64_t kMax = std::numeric_limits<int>::max();
    // The smallest int has no positive counterpart, so it is returned before the range check would
    // reject it.
    if (negative && quotient == kMax + 1)
        return std::numeric_limits<int>::min();
    // A true result of -1 looks the same as this failure value, so callers cannot tell them apart.
    if (quotient > kMax)
        return -1;
    return negative ? -static_cast<int>(quotient) : static_cast<int>(quotient);
}

}  // namespace gfx

// SPDX-License-Identifier: MIT
#include "encoders/bitmap.h"
#include "encoders/icon_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/shell/extract_icon_at.h"
#include "system/errors.h"
#include "support/fixtures.h"

namespace {

using fixtures::Bytes;

// The bounds-checked at() makes a file that is cut short fail with an exception instead of reading
// past its end.
uint32_t Le16(const Bytes& b, size_t at) { return b.at(at) | b.at(at + 1) << 8; }
uint32_t Le32(const Bytes& b, size_t at)
{
    // Le16 returns an unsigned 32-bit value, so shifting the upper half into bit 31 cannot
    // overflow a signed int.
    return Le16(b, at) | Le16(b, at + 2) << 16;
}

// Pixel function: top-down coordinates to 0xAARRGGBB.
using PixelFn = std::function<uint32_t(int x, int y)>;

void Put(gfx::Dib& dib, int x, int y, uint32_t argb)  // top-down, 32-bit
{
    // Row 0 of a Dib is the bottom row of the picture, so the top-down y is turned round here: y =
    // 0 lands in Row(height - 1).
    uint8_t* p = dib.Row(dib.height - 1 - y) + x * 4;
    // The lowest byte goes first, which lays 0xAARRGGBB out in memory as blue, green, red, alpha.
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(argb >> (8 * i));
}

void SetMaskBit(gfx::Dib& mask, int x, int y)  // top-down
{
    // The leftmost pixel of a mask byte is its highest bit: x = 10 goes to byte 1, bit 0x80 >> 2 =
    // 0x20. The bit is ORed in, so neighbours set earlier survive.
    mask.Row(mask.height - 1 - y)[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
}

// A 32-bit icon with straight alpha and the mask set where alpha is 0, as
// the extractor delivers them.
gfx::TIcon AlphaIcon(int edge, const PixelFn& argb)
{
    // The leading flag is true for an icon with a colour bitmap; MonochromeIcon passes false and
    // leaves the colour Dib empty.
    gfx::IconImage image{true, *gfx::Dib::Create(edge, edge, 32), *gfx::Dib::Create(edge, edge, 1)};
    image.mask.palette = {0, 0x00FFFFFFu};
    for (int y = 0; y < edge; ++y)
        for (int x = 0; x < edge; ++x) {
            const uint32_t v = argb(x, y);
            // The colour is stored even where alpha is 0, so a test can hand in a clear pixel such
            // as 0x00FFFFFF and see what becomes of its colour.
            Put(image.color, x, y, v);
            if ((v >> 24) == 0)
                SetMaskBit(image.mask, x, y);
        }
    gfx::TIcon icon;
    // The image is moved into the handle, so all pixels and mask bits have to be set before this
    // line.
    icon.SetHandle(gfx::IconHandle(std::move(image)));
    return icon;
}

// An icon without alpha: 32-bit colour whose alpha bytes are all 0 and a
// separate mask.
gfx::TIcon MaskedIcon(int edge, const PixelFn& rgb, const std::function<bool(int, int)>& masked)
{
    gfx::IconImage image{true, *gfx::Dib::Create(edge, edge, 32), *gfx::Dib::Create(edge, edge, 1)};
    for (int y = 0; y < edge; ++y)
        for (int x = 0; x < edge; ++x) {
            // Alpha is stripped from whatever the function returns, since one pixel with a
            // non-zero alpha byte would make this a different kind of icon.
            Put(image.color, x, y, rgb(x, y) & 0x00FFFFFFu);
            if (masked(x, y))
                SetMaskBit(image.mask, x, y);
        }
    gfx::TIcon icon;
    icon.SetHandle(gfx::IconHandle(std::move(image)));
    return icon;
}

gfx::TIcon MonochromeIcon(int edge)
{
    // With no colour bitmap the mask is twice as high as the icon: for edge 32, rows 0 to 31 are
    // the AND half and rows 32 to 63 the XOR half.
    gfx::IconImage image{false, gfx::Dib{}, *gfx::Dib::Create(edge, 2 * edge, 1)};
    for (int x = 0; x < edge; ++x) {
        // The AND bit set with the XOR bit clear means transparent, so picture row 0 is
        // see-through. The last row has AND 0 and XOR 1, which is white, and the rows between have
        // both bits 0, which is opaque black.
        SetMaskBit(image.mask, x, 0);         // top row of the AND half
        SetMaskBit(image.mask, x, 2 * edge - 1);  // bottom row of the XOR half: white
    }
    gfx::TIcon icon;
    icon.SetHandle(gfx::IconHandle(std::move(image)));
    return icon;
}

uint32_t Pattern(int x, int y)
{
    // Red follows x, green follows y and blue mixes both, so swapped axes, flipped rows or
    // exchanged channels show up as wrong colours. Pattern(3, 5) is 0x00132536. The top byte stays
    // 0 at the sizes used here, which lets callers OR in their own alpha.
    return static_cast<uint32_t>(0x00102030 + x * 0x010000 + y * 0x000100 + (x ^ y));
}

// A period of 3 does not fit the 8 pixels of a mask byte, so neighbouring mask bytes differ and a
// shifted or swapped byte is noticed.
bool Checker(int x, int y) { return (x + y) % 3 == 0; }

// The BMP pixel at (x, y), top-down, as 0xAARRGGBB.
uint32_t BmpPixel(const Bytes& bmp, int x, int y)
{
    // Width and height sit at offsets 18 and 22, which is 4 and 8 bytes into the info header that
    // follows the 14-byte file header.
    const int width = static_cast<int>(Le32(bmp, 18));
    const int height = static_cast<int>(Le32(bmp, 22));
    // Pixels start at 54 = 14 + 40, bottom row first, and 32-bit rows need no padding. In a 2x2
    // file the pixel (0, 0) is at 54 + (1 * 2 + 0) * 4 = 62.
    return Le32(bmp, 54 + (static_cast<size_t>(height - 1 - y) * width + x) * 4);
}

Bytes Bmp(const gfx::TIcon& icon)
{
    // Assign draws the icon into the bitmap and SaveToStream then writes that drawing, so the
    // bytes returned reflect both steps.
    encoders::TBitmap bitmap;
    bitmap.Assign(icon);
    Bytes out;
    bitmap.SaveToStream(out);
    return out;
}

// One icon with what both writers must make of it. When icoError is set, the ICO writer has to
// throw that message and the fields after it are not looked at.
struct EdgeCase {
    const char* name;
    std::function<gfx::TIcon()> icon;
    size_t bmpSize;
    std::function<void(const Bytes& bmp)> checkPixels;  // may be empty
    const char* icoError;                                // nullptr: written
    size_t icoSize;
    Bytes entry;  // the 16 bytes after the 6-byte directory
    // The height in the icon's info header counts the colour rows and the mask rows, so it is
    // twice the edge.
    uint32_t headerWidth, headerHeight, bits;
};

TEST(BmpIcoEdgeCases, FilesHoldExactlyTheStatedBytes)
{
    // The sizes add up from parts. For 16x16 the ICO is 22 bytes of directory, 40 of header, 16 *
    // 16 * 4 = 1024 of colour and 16 mask rows of 4 bytes, since 2 bytes of bits are padded to 4.
    // The entry therefore states 0x0468 = 1128 bytes at offset 0x16 = 22. At 48x48 a mask row
    // needs 6 bytes and takes 8, giving 9216 + 384 + 62 = 9662. An edge of 256 or more is stored
    // as 0 in the entry, while the info header keeps the real number.
    const EdgeCase cases[] = {
        {"16x16 without alpha", [] { return MaskedIcon(16, Pattern, Checker); }, 1078,
         [](const Bytes& bmp) {
             for (int y = 0; y < 16; ++y)
                 for (int x = 0; x < 16; ++x) {
                     // The source has no alpha, so it is rebuilt from the mask: masked pixels
                     // become 0 entirely and all others get 0xFF.
                     const uint32_t expected = Checker(x, y) ? 0u : (0xFF000000u | Pattern(x, y));
                     ASSERT_EQ(BmpPixel(bmp, x, y), expected) << x << "," << y;
                 }
         },
         nullptr, 22 + 40 + 1024 + 64,
         {0x10, 0x10, 0x20, 0, 1, 0, 0x20, 0, 0x68, 0x04, 0, 0, 0x16, 0, 0, 0}, 16, 32, 32},
        {"48x48 with alpha", [] { return AlphaIcon(48, [](int x, int) { return x < 24 ? 0xFF00FF00u : 0u; }); },
         54 + 9216, nullptr,
         nullptr, 9662,
         {0x30, 0x30, 0x20, 0, 1, 0, 0x20, 0, 0xA8, 0x25, 0, 0, 0x16, 0, 0, 0}, 48, 96, 32},
        {"256x256", [] { return AlphaIcon(256, [](int, int) { return 0x80402010u; }); }, 54 + 262144,
         [](const Bytes& bmp) { ASSERT_EQ(BmpPixel(bmp, 7, 200), 0x80402010u); },
         nullptr, 22 + 40 + 262144 + 8192,
         {0, 0, 0x20, 0, 1, 0, 0x20, 0, 0x28, 0x20, 0x04, 0, 0x16, 0, 0, 0}, 256, 512, 32},
        // Past 256 the edge bytes say 256 too, not the edge modulo 256.
        {"257x257", [] { return AlphaIcon(257, [](int, int) { return 0xFF102030u; }); }, 54 + 257 * 257 * 4, nullptr,
         nullptr, 22 + 40 + 257 * 257 * 4 + 36 * 257,
         {0, 0, 0x20, 0, 1, 0, 0x20, 0, 0x50, 0x2C, 0x04, 0, 0x16, 0, 0, 0}, 257, 514, 32},
        {"300x300", [] { return AlphaIcon(300, [](int x, int y) { return x == y ? 0xFFFFFFFFu : 0u; }); },
         54 + 360000, nullptr,
         nullptr, 22 + 40 + 360000 + 12000,
         {0, 0, 0x20, 0, 1, 0, 0x20, 0, 0x48, 0xAD, 0x05, 0, 0x16, 0, 0, 0}, 300, 600, 32},
        {"empty icon", [] { return gfx::TIcon{}; }, 54 + 32 * 32 * 4,
         [](const Bytes& bmp) { ASSERT_EQ(Bytes(bmp.begin() + 54, bmp.end()), Bytes(4096, 0)); },
         "Icon image is not valid", 0, {}, 0, 0, 0},
        {"monochrome icon", [] { return MonochromeIcon(32); }, 54 + 32 * 32 * 4,
         [](const Bytes& bmp) {
             EXPECT_EQ(BmpPixel(bmp, 5, 0), 0u);             // under the mask
             EXPECT_EQ(BmpPixel(bmp, 5, 31), 0xFFFFFFFFu);   // opaque white
             EXPECT_EQ(BmpPixel(bmp, 5, 9), 0xFF000000u);    // opaque black
         },
         "Bitmap image is not valid", 0, {}, 0, 0, 0},
    };
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const gfx::TIcon icon = c.icon();
        const Bytes bmp = Bmp(icon);
        ASSERT_EQ(bmp.size(), c.bmpSize);
        EXPECT_EQ(Le32(bmp, 2), c.bmpSize);
        // Cases that pass nullptr give an empty std::function, and calling that would throw. An
        // ASSERT that fails inside the lambda only leaves the lambda, so the ICO checks below
        // still run.
        if (c.checkPixels)
            c.checkPixels(bmp);

        Bytes ico;
        if (c.icoError) {
            try {
                encoders::SaveIconToStream(icon, ico);
                ADD_FAILURE() << "no error";
            } catch (const sys::EInvalidGraphic& e) {
                EXPECT_EQ(e.Message(), c.icoError);
            }
            // A refused icon must leave nothing behind, not even a directory or header written
            // before the error was found.
            EXPECT_TRUE(ico.empty());
            continue;
        }
        encoders::SaveIconToStream(icon, ico);
        ASSERT_EQ(ico.size(), c.icoSize);
        // Reserved word 0, type 1 for icons and a count of one image.
        EXPECT_EQ(Bytes(ico.begin(), ico.begin() + 6), (Bytes{0, 0, 1, 0, 1, 0}));
        EXPECT_EQ(Bytes(ico.begin() + 6, ico.begin() + 22), c.entry);
        // The info header begins at 22, straight after the 6-byte directory and its single 16-byte
        // entry. The offsets below are 22 plus the position within that header.
        EXPECT_EQ(Le32(ico, 22), 40u);
        EXPECT_EQ(Le32(ico, 26), c.headerWidth);
        EXPECT_EQ(Le32(ico, 30), c.headerHeight);
        EXPECT_EQ(Le16(ico, 34), 1u);
        EXPECT_EQ(Le16(ico, 36), c.bits);
        // The image size field covers the colour rows only, hence the halved height and no mask:
        // 16 * (32 / 2) * 32 / 8 = 1024. The formula has no row padding, which is right because
        // every written case here is 32-bit.
        EXPECT_EQ(Le32(ico, 42), c.headerWidth * (c.headerHeight / 2) * c.bits / 8);  // Bc
    }
}

TEST(BmpHeader, FixedFieldsAndStraightPixels)
{
    const Bytes bmp = Bmp(AlphaIcon(2, [](int x, int y) { return x == 0 && y == 0 ? 0xFF112233u : 0u; }));
    const Bytes header(bmp.begin(), bmp.begin() + 54);
    // The file size is 54 + 2 * 2 * 4 = 70, and the image size field further down holds the 16
    // pixel bytes.
    const Bytes expected = {
        'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,
        40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 32, 0, 0, 0, 0, 0,
        16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(header, expected);
    // Bottom row first: the top-left pixel is the third one stored.
    EXPECT_EQ(Bytes(bmp.begin() + 62, bmp.begin() + 66), (Bytes{0x33, 0x22, 0x11, 0xFF}));
}

TEST(BmpWriter, UnpremultipliesWithMulDivRounding)
{
    struct Case { const char* name; uint8_t held[4]; uint8_t written[4]; };
    // Each colour byte is worked out as colour * 255 / alpha, with halves rounded up: 100 * 255 /
    // 200 = 127.5 becomes 128. Where colour exceeds alpha the result is cut to a byte, not
    // clamped: 200 * 255 / 100 = 510 = 0x1FE is written as 0xFE = 254. Alpha 0 would divide by
    // zero, so that pixel must come out as all zeros.
    const Case cases[] = {
        {"half alpha", {128, 128, 128, 128}, {255, 255, 255, 128}},
        {"127.5 rounds up", {100, 100, 100, 200}, {128, 128, 128, 200}},
        {"clear", {50, 60, 70, 0}, {0, 0, 0, 0}},
        {"opaque unchanged", {1, 2, 255, 255}, {1, 2, 255, 255}},
        {"colour above alpha keeps low 8 bits", {200, 51, 0, 100}, {254, 130, 0, 100}},
    };
    for (const Case& c : cases) {
        encoders::TBitmap bitmap;
        bitmap.SetSize(1, 1);
        bitmap.PixelFormat = encoders::TPixelFormat::pf32bit;
        bitmap.AlphaFormat = encoders::TAlphaFormat::afDefined;
        // std::copy does not grow the vector, so the size and format have to be set before the
        // four bytes go in.
        std::copy(c.held, c.held + 4, bitmap.Pixels().bits.begin());
        Bytes out;
        bitmap.SaveToStream(out);
        ASSERT_EQ(out.size(), 58u) << c.name;
        EXPECT_EQ(Bytes(out.begin() + 54, out.end()), Bytes(c.written, c.written + 4)) << c.name;
        // The bitmap itself keeps the straight values.
        EXPECT_EQ(bitmap.Pixels().bits, Bytes(c.written, c.written + 4)) << c.name;
    }

    encoders::TBitmap plain;  // no alpha format: written as held
    plain.SetSize(1, 1);
    plain.PixelFormat = encoders::TPixelFormat::pf32bit;
    plain.Pixels().bits = {128, 128, 128, 128};
    // The stream starts with one byte of its own, which moves the header to offset 1 and the
    // pixels to 55.
    Bytes out = {9};
    plain.SaveToStream(out);
    ASSERT_EQ(out.size(), 59u);  // appended after what the stream held
    EXPECT_EQ(out[0], 9);
    EXPECT_EQ(Bytes(out.begin() + 55, out.end()), (Bytes{128, 128, 128, 128}));
}

TEST(Rendering, PremultipliesAlphaIconsAndKeepsTheirAlpha)
{
    struct Case { uint32_t straight; uint32_t premultiplied; };
    // Each channel is scaled by alpha / 255: in 0x80FF8040 alpha is 128, so 0xFF becomes 0x80,
    // 0x80 becomes 0x40 and 0x40 becomes 0x20. At alpha 1 full white keeps just 1 per channel, and
    // at alpha 0 the colour is lost.
    const Case cases[] = {
        {0xFFABCDEFu, 0xFFABCDEFu},
        {0x80FF8040u, 0x80804020u},
        {0x01FFFFFFu, 0x01010101u},
        {0x00FFFFFFu, 0x00000000u},
    };
    const gfx::TIcon icon = AlphaIcon(2, [&](int x, int y) { return cases[y * 2 + x].straight; });
    encoders::TBitmap bitmap;
    bitmap.Assign(icon);
    EXPECT_EQ(bitmap.PixelFormat, encoders::TPixelFormat::pf32bit);
    EXPECT_EQ(bitmap.AlphaFormat, encoders::TAlphaFormat::afDefined);
    EXPECT_FALSE(bitmap.Transparent);
    EXPECT_EQ(bitmap.TransparentColor, encoders::clDefault);
    const gfx::Dib& px = bitmap.Pixels();
    for (int i = 0; i < 4; ++i) {
        // Case i was placed at x = i % 2, y = i / 2, so row 1 - i / 2 finds it again in the
        // bottom-up storage.
        const uint8_t* p = px.Row(1 - i / 2) + (i % 2) * 4;
        // Alpha is widened to unsigned before the shift because a value of 0x80 or more would not
        // fit a signed int at bit 24.
        const uint32_t v = p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
        EXPECT_EQ(v, cases[i].premultiplied) << i;
    }
}

TEST(Rendering, MaskRebuildsAlphaOnlyWhenItCanBeRead)
{
    // The mask is one row short: the read-back of the mask comes up short
    // and the drawn pixels stay as they are, alpha 0.
    gfx::IconImage image{true, *gfx::Dib::Create(4, 4, 32), *gfx::Dib::Create(4, 3, 1)};
    // All alpha bytes are 0, the condition under which alpha would normally be rebuilt from the
    // mask, as in the case "16x16 without alpha".
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            Put(image.color, x, y, 0x00FF0000u);
    gfx::TIcon icon;
    icon.SetHandle(gfx::IconHandle(std::move(image)));
    encoders::TBitmap bitmap;
    bitmap.Assign(icon);
    // The size is asserted first because the loop below would pass without comparing anything if
    // the bitmap were empty.
    ASSERT_EQ(bitmap.Width(), 4);
    for (size_t i = 0; i < bitmap.Pixels().bits.size(); i += 4)
        EXPECT_EQ(Le32(bitmap.Pixels().bits, i), 0x00FF0000u) << i / 4;
}

TEST(Rendering, FollowsTheIconSize)
{
    encoders::TBitmap bitmap;
    bitmap.Assign(AlphaIcon(48, [](int, int) { return 0xFFFFFFFFu; }));
    EXPECT_EQ(bitmap.Width(), 48);
    // The second icon is clear except for its first column, so white left over from the 48x48
    // picture would show in the pixels next to it.
    bitmap.Assign(AlphaIcon(16, [](int x, int) { return x == 0 ? 0xFF0000FFu : 0u; }));
    ASSERT_EQ(bitmap.Width(), 16);
    ASSERT_EQ(bitmap.Height(), 16);
    // Nothing of the earlier, larger picture is left.
    EXPECT_EQ(Le32(bitmap.Pixels().bits, 4), 0u);
    EXPECT_EQ(Le32(bitmap.Pixels().bits, 0), 0xFF0000FFu);

    // A negative edge and a size whose pixels cannot be held both raise the same error. 70000 *
    // 70000 * 4 is 19.6 billion bytes, beyond what 32 bits can count.
    EXPECT_THROW(bitmap.SetSize(-1, 5), sys::EOutOfResources);
    EXPECT_THROW(bitmap.SetSize(70000, 70000), sys::EOutOfResources);
}

// A colour icon at a palette depth, pixels top-down as palette indices.
gfx::TIcon PalettedIcon(int edge, uint16_t bits, const std::vector<uint32_t>& palette,
                        const std::function<uint32_t(int, int)>& index,
                        const std::function<bool(int, int)>& masked)
{
    gfx::IconImage image{true, *gfx::Dib::Create(edge, edge, bits), *gfx::Dib::Create(edge, edge, 1)};
    // The table may be shorter than the depth allows, in which case index() must stay below its
    // length.
    image.color.palette = palette;
    for (int y = 0; y < edge; ++y)
        for (int x = 0; x < edge; ++x) {
            uint8_t* row = image.color.Row(edge - 1 - y);
            const uint32_t v = index(x, y);
            // Any depth other than 8 is packed as 4 bits, two pixels to a byte with the left one
            // in the high half: indices 5 and 3 give 0x53. The values are ORed in, so an index
            // above 15 would spill into its neighbour.
            if (bits == 8)
                row[x] = static_cast<uint8_t>(v);
            else
                row[x / 2] |= static_cast<uint8_t>(x % 2 == 0 ? v << 4 : v);
            if (masked(x, y))
                SetMaskBit(image.mask, x, y);
        }
    gfx::TIcon icon;
    icon.SetHandle(gfx::IconHandle(std::move(image)));
    return icon;
}

std::vector<uint32_t> Palette(size_t entries)
{
    std::vector<uint32_t> palette;
    // The step is odd and the sum is taken modulo 2^24, so no colour repeats at these table sizes
    // and a wrong index always gives a wrong colour. Entry 0 is 0x103050 and entry 1 is 0x3F4B57.
    // The top byte stays 0, as in the colour table of a file.
    for (size_t i = 0; i < entries; ++i)
        palette.push_back(static_cast<uint32_t>((i * 0x2F1B07u + 0x103050u) & 0x00FFFFFFu));
    return palette;
}

TEST(IcoWriter, KeepsPalettedDepthsWithTheirColourTable)
{
    // A full table is announced as 0 colours used, a shorter one by its count, so colorsUsed and
    // entries differ only for the full ones.
    struct Case { const char* name; uint16_t bits; size_t paletteSize; uint32_t colorsUsed; size_t entries; };
    const Case cases[] = {
        {"8 bit, full palette", 8, 256, 0, 256},
        {"8 bit, short palette", 8, 20, 20, 20},
        {"4 bit, full palette", 4, 16, 0, 16},
        {"4 bit, short palette", 4, 5, 5, 5},
    };
    const int edge = 16;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint32_t> palette = Palette(c.paletteSize);
        const gfx::TIcon icon = PalettedIcon(
            edge, c.bits, palette, [&](int x, int y) { return static_cast<uint32_t>((x + 3 * y) % c.paletteSize); },
            Checker);
        Bytes ico;
        encoders::SaveIconToStream(icon, ico);
        // Header with colour table, colour rows and mask rows, in file order. For 8 bits with a
        // full table these are 40 + 1024 = 1064, 16 * 16 = 256 and 4 * 16 = 64 bytes, so the file
        // has 1406. At 4 bits a row is 8 bytes and the colour part shrinks to 128.
        const size_t sc = 40 + 4 * c.entries;
        const size_t bc = static_cast<size_t>((edge * c.bits + 31) / 32 * 4 * edge);
        const size_t bm = 4 * edge;
        ASSERT_EQ(ico.size(), 22 + sc + bc + bm);
        // Reading two bytes also checks that the byte following the depth is 0.
        EXPECT_EQ(Le16(ico, 8), c.bits);  // planes x bits
        EXPECT_EQ(Le32(ico, 14), sc + bc + bm);
        EXPECT_EQ(Le16(ico, 22 + 14), c.bits);
        EXPECT_EQ(Le32(ico, 22 + 20), bc);
        EXPECT_EQ(Le32(ico, 22 + 32), c.colorsUsed);
        EXPECT_EQ(Le32(ico, 22 + 36), c.colorsUsed);
        // The table starts at 62 = 22 + 40, and only the entries the icon has are written; a short
        // palette is not filled up to 16 or 256.
        for (size_t i = 0; i < c.entries; ++i)
            ASSERT_EQ(Le32(ico, 62 + 4 * i), palette[i]) << i;
        const gfx::Dib& color = icon.Handle().get()->color;
        // Colour and mask rows must arrive byte for byte as the icon holds them, already bottom-up
        // and padded, so they are compared with the handle's own buffers.
        EXPECT_EQ(Bytes(ico.begin() + 22 + static_cast<long>(sc), ico.begin() + 22 + static_cast<long>(sc + bc)),
                  color.bits);
        EXPECT_EQ(Bytes(ico.begin() + 22 + static_cast<long>(sc + bc), ico.end()), icon.Handle().get()->mask.bits);
    }
}

TEST(IcoWriter, WritesBitFieldMasksAndAppendsInOnePiece)
{
    gfx::IconImage image{true, *gfx::Dib::Create(3, 2, 16), *gfx::Dib::Create(3, 2, 1)};
    image.color.compression = gfx::BI_BITFIELDS;
    image.color.masks = {0xF800, 0x07E0, 0x001F};
    // Every byte gets a different value, including the padding: three 16-bit pixels take 6 bytes
    // of each 8-byte row, and the last 2 must be copied too.
    for (size_t i = 0; i < image.color.bits.size(); ++i)
        image.color.bits[i] = static_cast<uint8_t>(i + 1);
    // This copy has to be taken before the image is moved into the handle below.
    const Bytes colourBits = image.color.bits;
    gfx::TIcon icon;
    icon.SetHandle(gfx::IconHandle(std::move(image)));
    Bytes ico = {0xEE};
    encoders::SaveIconToStream(icon, ico);
    // Dropping the leading byte brings the file back to offset 0, so the usual positions hold if
    // the writer appended.
    ico.erase(ico.begin());
    // The 52 bytes are the 40-byte header plus three 4-byte channel masks, which stand at 62 where
    // a palette would be. Two colour rows of 8 bytes and two mask rows of 4 follow.
    ASSERT_EQ(ico.size(), 22u + 52 + 16 + 8);
    EXPECT_EQ(Le16(ico, 8), 16u);
    EXPECT_EQ(Le32(ico, 22 + 16), gfx::BI_BITFIELDS);
    EXPECT_EQ(Le32(ico, 62), 0xF800u);
    EXPECT_EQ(Le32(ico, 66), 0x07E0u);
    EXPECT_EQ(Le32(ico, 70), 0x001Fu);
    EXPECT_EQ(Bytes(ico.begin() + 74, ico.begin() + 90), colourBits);
}

TEST(IcoWriter, RefusesColourBitmapsItCannotDescribeOrRead)
{
    // Builds a colour icon whose stated size and pixel buffer disagree. Without keepPixels the
    // buffer stays empty, which lets the 65535x65535 case state about 17 GB without allocating it.
    auto withColour = [](int width, int height, uint16_t bits, bool keepPixels) {
        gfx::Dib color;
        color.width = width;
        color.height = height;
        color.bitCount = bits;
        // For 9x8 at 32 bits the buffer is made for 8x8 and holds 256 bytes, while the stated size
        // needs 288.
        if (keepPixels) {  // made one pixel narrower, then widened
            color = *gfx::Dib::Create(width - 1, height, bits);
            color.width = width;
        }
        gfx::TIcon icon;
        icon.SetHandle(gfx::IconHandle(gfx::IconImage{true, std::move(color), *gfx::Dib::Create(1, 1, 1)}));
        return icon;
    };
    struct Case { const char* name; gfx::TIcon icon; };
    Case cases[] = {
        {"pixels missing", withColour(8, 8, 32, false)},
        {"pixels shorter than the size", withColour(9, 8, 32, true)},
        {"file beyond 4 GiB", withColour(65535, 65535, 32, false)},
        {"no size", withColour(0, 8, 32, false)},
        {"monochrome", MonochromeIcon(16)},
    };
    for (Case& c : cases) {
        Bytes ico = {1, 2, 3};
        try {
            encoders::SaveIconToStream(c.icon, ico);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const sys::EInvalidGraphic& e) {
            EXPECT_EQ(e.Message(), "Bitmap image is not valid") << c.name;
        }
        // Bytes already in the stream must survive a refusal, so the writer has to check the image
        // before it appends anything.
        EXPECT_EQ(ico, (Bytes{1, 2, 3})) << c.name;
    }
}

TEST(IcoWriter, UnreadableMaskIsWrittenOpaque)
{
    gfx::Dib mask = *gfx::Dib::Create(4, 4, 1);
    // The mask still claims 4x4, which takes 16 bytes, so it cannot be read in full. Unlike
    // missing colour pixels, this is no reason to refuse the icon.
    mask.bits.resize(4);  // one row of four
    gfx::IconImage image{true, *gfx::Dib::Create(4, 4, 32), std::move(mask)};
    gfx::TIcon icon;
    icon.SetHandle(gfx::IconHandle(std::move(image)));
    Bytes ico;
    encoders::SaveIconToStream(icon, ico);
    ASSERT_EQ(ico.size(), 22u + 40 + 64 + 16);
    // The mask part is written at its full size with all bits 0, and a 0 bit in the AND mask means
    // opaque.
    EXPECT_EQ(Bytes(ico.end() - 16, ico.end()), Bytes(16, 0));
}

TEST(BmpWriter, RefusesPixelsThatDoNotMatchTheSize)
{
    struct Case { const char* name; int width, height; size_t bytes; };
    // 4x4 at 4 bytes per pixel needs 64 bytes, so 60 is one pixel short. 40000 * 30000 * 4 is 4.8
    // billion, more than the 32-bit size fields of a BMP can state.
    const Case cases[] = {
        {"short pixels", 4, 4, 60},
        {"beyond 4 GiB", 40000, 30000, 0},
    };
    for (const Case& c : cases) {
        encoders::TBitmap bitmap;
        // The fields are set directly because SetSize would keep the size and the pixel buffer in
        // step.
        bitmap.Pixels().width = c.width;
        bitmap.Pixels().height = c.height;
        bitmap.Pixels().bits.assign(c.bytes, 0x80);
        Bytes out;
        EXPECT_THROW(bitmap.SaveToStream(out), sys::EInvalidGraphic) << c.name;
        EXPECT_TRUE(out.empty()) << c.name;
    }
}

// ---- Independent readers ----

struct Ran {
    // Stays -1 when the command could not be started, so a comparison with 0 fails as it does for
    // a command that failed.
    int status = -1;
    Bytes output;
};

Ran Capture(const std::string& command)
{
    Ran run;
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe)
        return run;
    uint8_t buffer[65536];
    size_t n;
    // The pipe is read to its end before pclose, because a child blocked on a full pipe would
    // never exit.
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        run.output.insert(run.output.end(), buffer, buffer + n);
    // pclose returns a wait status, not the plain exit code, so callers compare it only with 0.
    run.status = pclose(pipe);
    return run;
}

std::string Quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

// The picture as ImageMagick reads it: top-down 0xAARRGGBB values.
std::vector<uint32_t> ReadWithImageMagick(const std::filesystem::path& path, int edge)
{
    // The output is raw, without a header: one byte each for red, green, blue and alpha, so its
    // length gives away a wrong picture size.
    const Ran run = Capture("convert " + Quoted(path) + " -depth 8 rgba:-");
    EXPECT_EQ(run.status, 0) << "convert failed on " << path;
    EXPECT_EQ(run.output.size(), static_cast<size_t>(edge) * edge * 4) << path;
    std::vector<uint32_t> pixels;
    // The size check above does not stop the function, so the bound i + 3 keeps an incomplete last
    // pixel from being read past the end.
    for (size_t i = 0; i + 3 < run.output.size(); i += 4) {
        const Bytes& o = run.output;
        pixels.push_back(static_cast<uint32_t>(o[i + 3]) << 24 | o[i] << 16 | o[i + 1] << 8 | o[i + 2]);
    }
    return pixels;
}

// Fully transparent pixels carry no colour worth comparing.
std::vector<uint32_t> Visible(std::vector<uint32_t> pixels)
{
    for (uint32_t& p : pixels)
        if ((p >> 24) == 0)
            p = 0;
    return pixels;
}

// Has other programs read the written files, so that an error shared by the writer and this file's
// own offsets cannot go unnoticed. Each test works in its own directory, made in SetUp and removed
// in TearDown.
class IndependentReaders : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A missing tool fails the test instead of skipping it, and the fatal failure in SetUp
        // keeps the test body from running.
        for (const char* tool : {"convert", "icotool"})
            ASSERT_EQ(Capture(std::string("command -v ") + tool).status, 0) << tool << " is not installed";
        dir_ = fixtures::TempDir("bmp-ico");
    }
    void TearDown() override
    {
        std::error_code ignored;
        // The overload with an error code does not throw, so a failed cleanup cannot turn a
        // passing test into a failing one.
        std::filesystem::remove_all(dir_, ignored);
    }

    // The ICO through icotool: the one image extracted as PNG, then read.
    std::vector<uint32_t> ReadWithIcotool(const std::filesystem::path& ico, int edge)
    {
        const std::filesystem::path out = dir_ / "icotool";
        std::filesystem::create_directories(out);
        const Ran run = Capture("icotool -x -o " + Quoted(out) + " " + Quoted(ico));
        EXPECT_EQ(run.status, 0) << "icotool failed";
        std::vector<std::filesystem::path> pngs;
        for (const auto& entry : std::filesystem::directory_iterator(out))
            pngs.push_back(entry.path());
        // The count proves that the file holds exactly one image. The early return also protects
        // pngs[0] below.
        EXPECT_EQ(pngs.size(), 1u);
        if (pngs.size() != 1)
            return {};
        std::vector<uint32_t> pixels = ReadWithImageMagick(pngs[0], edge);
        // The directory must be empty for the next call in the same test, or the old PNG would be
        // counted with the new one.
        std::filesystem::remove_all(out);
        return pixels;
    }

    std::filesystem::path dir_;
};

std::vector<uint32_t> Straight(int edge, const PixelFn& argb)
{
    std::vector<uint32_t> pixels;
    // Row by row from the top, the same order as ReadWithImageMagick, so the two vectors can be
    // compared directly and (x, y) is at y * edge + x.
    for (int y = 0; y < edge; ++y)
        for (int x = 0; x < edge; ++x)
            pixels.push_back(argb(x, y));
    return pixels;
}

uint32_t Gradient(int x, int y)
{
    if ((x + y) % 5 == 0)
        return 0;
    // The left 8 columns are opaque and the rest vary by row: alpha is 40 at y = 0 and 235 at y =
    // 15. With edge 24 the sum passes 255 from y = 17 on and the shift drops the excess, so 261
    // becomes 5. It never wraps to exactly 0, so no pixel becomes clear by accident.
    const uint32_t alpha = x < 8 ? 0xFFu : static_cast<uint32_t>(40 + 13 * y);
    return alpha << 24 | Pattern(x, y);
}

TEST_F(IndependentReaders, SeeTheSamePixelsInBmpAndIco)
{
    const int edge = 16;
    const gfx::TIcon icon = AlphaIcon(edge, Gradient);
    const Bytes bmp = Bmp(icon);
    Bytes ico;
    encoders::SaveIconToStream(icon, ico);
    fixtures::WriteFile(dir_ / "a.bmp", bmp);
    fixtures::WriteFile(dir_ / "a.ico", ico);

    // The BMP holds colours rounded through premultiplication; the reader
    // must see exactly what the file holds, and opaque pixels unchanged.
    const std::vector<uint32_t> fromBmp = ReadWithImageMagick(dir_ / "a.bmp", edge);
    ASSERT_EQ(fromBmp.size(), static_cast<size_t>(edge * edge));
    for (int y = 0; y < edge; ++y)
        for (int x = 0; x < edge; ++x) {
            const uint32_t held = BmpPixel(bmp, x, y);
            ASSERT_EQ(fromBmp[static_cast<size_t>(y * edge + x)], held) << x << "," << y;
            // Scaling by 255 / 255 loses nothing, so only opaque pixels can be compared with the
            // source itself.
            if ((Gradient(x, y) >> 24) == 0xFF) {
                ASSERT_EQ(held, Gradient(x, y)) << x << "," << y;
            }
        }

    // The ICO keeps the straight colours and never goes through premultiplication, so even
    // half-transparent pixels must match the source exactly.
    const std::vector<uint32_t> expected = Visible(Straight(edge, Gradient));
    EXPECT_EQ(Visible(ReadWithImageMagick(dir_ / "a.ico", edge)), expected);
    EXPECT_EQ(Visible(ReadWithIcotool(dir_ / "a.ico", edge)), expected);
}

TEST_F(IndependentReaders, SeePalettedIcoPixels)
{
    const int edge = 16;
    for (uint16_t bits : {uint16_t{8}, uint16_t{4}}) {
        SCOPED_TRACE(bits);
        const std::vector<uint32_t> palette = Palette(bits == 8 ? 256 : 16);
        // The modulo keeps indices within the table: at 8 bits the largest is 15 * 7 + 15 = 120,
        // while at 4 bits they wrap round and use the whole table.
        auto index = [&](int x, int y) { return static_cast<uint32_t>((x * 7 + y) % palette.size()); };
        const gfx::TIcon icon = PalettedIcon(edge, bits, palette, index, Checker);
        Bytes ico;
        encoders::SaveIconToStream(icon, ico);
        fixtures::WriteFile(dir_ / "p.ico", ico);
        // Masked pixels are expected as 0, so only the pixels read back need to go through
        // Visible.
        const std::vector<uint32_t> expected = Straight(edge, [&](int x, int y) {
            return Checker(x, y) ? 0u : 0xFF000000u | palette[index(x, y)];
        });
        EXPECT_EQ(Visible(ReadWithImageMagick(dir_ / "p.ico", edge)), expected);
        EXPECT_EQ(Visible(ReadWithIcotool(dir_ / "p.ico", edge)), expected);
    }
}

}  // namespace

namespace {

// A stored icon image at a palette depth: header with doubled height,
// colour table, index rows and AND mask, all bottom row first.
Bytes PalettedImage(int edge, uint16_t bits, const std::vector<uint32_t>& palette,
                    const std::function<uint32_t(int, int)>& index, const std::function<bool(int, int)>& masked)
{
    // Built by hand and not with SaveIconToStream, so the extractor's input does not depend on the
    // writer being tested.
    Bytes out;
    fixtures::Put32(out, 40);
    fixtures::Put32(out, static_cast<uint32_t>(edge));
    fixtures::Put32(out, static_cast<uint32_t>(2 * edge));
    fixtures::Put16(out, 1);
    fixtures::Put16(out, bits);
    // Six zero fields complete the 40-byte header. One of them is the number of colours used,
    // where 0 means a full table, so the palette passed in must have 256 or 16 entries to match
    // bits.
    for (int i = 0; i < 6; ++i)
        fixtures::Put32(out, 0);
    for (uint32_t colour : palette)
        fixtures::Put32(out, colour);
    // Rows are padded to 4 bytes: 24 pixels at 4 bits give (96 + 31) / 32 * 4 = 12 bytes.
    const size_t stride = static_cast<size_t>((edge * bits + 31) / 32 * 4);
    for (int y = edge - 1; y >= 0; --y) {
        Bytes row(stride, 0);
        for (int x = 0; x < edge; ++x) {
            const uint32_t v = index(x, y);
            if (bits == 8)
                row[static_cast<size_t>(x)] = static_cast<uint8_t>(v);
            else
                row[static_cast<size_t>(x / 2)] |= static_cast<uint8_t>(x % 2 == 0 ? v << 4 : v);
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    // A 24-pixel mask row uses 3 bytes and is padded to 4.
    const size_t maskStride = static_cast<size_t>((edge + 31) / 32 * 4);
    for (int y = edge - 1; y >= 0; --y) {
        Bytes row(maskStride, 0);
        for (int x = 0; x < edge; ++x)
            if (masked(x, y))
                row[static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

// Takes the whole path for each depth: a source file is extracted, the icon is saved as ICO and
// BMP, and other programs read the results. The expected pixels come from the source, so a loss at
// any step shows.
TEST_F(IndependentReaders, SeeWhatTheExtractorDelivered)
{
    const int edge = 24;
    struct Case { const char* name; uint16_t bits; };
    const Case cases[] = {{"32 bit", 32}, {"8 bit", 8}, {"4 bit", 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> expected;
        Bytes image;
        if (c.bits == 32) {
            fixtures::Picture picture{edge, edge, Straight(edge, Gradient)};
            expected = picture.argb;
            image = fixtures::Dib32Image(picture);
        } else {
            // 1 << 8 is 256 and 1 << 4 is 16, the full table that PalettedImage needs.
            const std::vector<uint32_t> palette = Palette(size_t{1} << c.bits);
            auto index = [&](int x, int y) { return static_cast<uint32_t>((x + 5 * y) % palette.size()); };
            expected = Straight(edge, [&](int x, int y) {
                return Checker(x, y) ? 0u : 0xFF000000u | palette[index(x, y)];
            });
            image = PalettedImage(edge, c.bits, palette, index, Checker);
        }
        const std::filesystem::path source = dir_ / "source.ico";
        fixtures::WriteFile(source, fixtures::IcoFile({image}));

        gfx::TIcon icon;
        icon.SetHandle(shell::ExtractIconAt(source.string(), 0, edge));
        // Without an icon the writers would meet the empty case and the comparisons below would
        // fail for the wrong reason.
        ASSERT_FALSE(icon.Empty());
        ASSERT_EQ(icon.Width(), edge);

        Bytes ico;
        encoders::SaveIconToStream(icon, ico);
        fixtures::WriteFile(dir_ / "saved.ico", ico);
        EXPECT_EQ(Visible(ReadWithImageMagick(dir_ / "saved.ico", edge)), Visible(expected));
        EXPECT_EQ(Visible(ReadWithIcotool(dir_ / "saved.ico", edge)), Visible(expected));

        const Bytes bmp = Bmp(icon);
        fixtures::WriteFile(dir_ / "saved.bmp", bmp);
        const std::vector<uint32_t> fromBmp = ReadWithImageMagick(dir_ / "saved.bmp", edge);
        ASSERT_EQ(fromBmp.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            const int x = static_cast<int>(i) % edge, y = static_cast<int>(i) / edge;
            // The reader must see what the file holds for every pixel, whatever rounding happened
            // before it was written.
            ASSERT_EQ(fromBmp[i], BmpPixel(bmp, x, y)) << x << "," << y;
            const uint32_t alpha = expected[i] >> 24;
            // Partly transparent colours may shift by rounding when they are premultiplied and
            // converted back, so only opaque and clear pixels are held against the source, with
            // clear ones expected as 0.
            if (alpha == 0xFF || alpha == 0) {
                ASSERT_EQ(fromBmp[i], Visible({expected[i]})[0]) << x << "," << y;
            }
        }
    }
}

}  // namespace

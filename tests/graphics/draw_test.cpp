// SPDX-License-Identifier: MIT
#include "platform/graphics/draw.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <string>
#include <vector>

namespace {

using gfx::Dib;

// A 32-bit bitmap from pixels given top row first as 0xAARRGGBB.
Dib Make32(int width, int height, const std::vector<uint32_t>& topDown)
{
    Dib dib = *Dib::Create(width, height, 32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t v = topDown[static_cast<size_t>(y * width + x)];
            // Rows are stored bottom-up, so y = 0 goes to the last row. The bytes of a pixel are
            // blue, green, red, alpha: 0x11223344 is stored as 44 33 22 11.
            uint8_t* p = dib.Row(height - 1 - y) + x * 4;
            p[0] = static_cast<uint8_t>(v);
            p[1] = static_cast<uint8_t>(v >> 8);
            p[2] = static_cast<uint8_t>(v >> 16);
            p[3] = static_cast<uint8_t>(v >> 24);
        }
    return dib;
}

// A 1-bit bitmap from bits given top row first.
Dib Make1(int width, int height, const std::vector<int>& topDown)
{
    // The leftmost pixel is the top bit of its byte: x = 0 sets 0x80 of byte 0, and x = 9 sets
    // 0x40 of byte 1. Bits are only ever set, which relies on Create returning them cleared.
    Dib dib = *Dib::Create(width, height, 1);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (topDown[static_cast<size_t>(y * width + x)])
                dib.Row(height - 1 - y)[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    return dib;
}

// The inverse of Make32. The alpha byte is cast before its shift because a value of 0x80 or more
// shifted by 24 would reach the sign bit of an int.
uint32_t At(const Dib& dib, int x, int y)  // top-down, 32-bit
{
    const uint8_t* p = dib.Row(dib.height - 1 - y) + x * 4;
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

gfx::IconHandle ColorIcon(Dib color, Dib mask)
{
    // The flag true goes with a separate colour bitmap and a mask of the same size. The monochrome
    // test passes false, an empty colour bitmap and a mask of double height.
    return gfx::IconHandle(gfx::IconImage{true, std::move(color), std::move(mask)});
}

TEST(MulDiv, RoundsHalvesAwayFromZero)
{
    // The result -1 has two meanings: it is the true value of -1 * 1 / 2 after rounding, and it is
    // what division by zero and results outside int give.
    struct Case { int a, b, c, expected; };
    const Case cases[] = {
        {100, 255, 200, 128},     // 127.5 up
        {128, 255, 128, 255},
        {1, 1, 2, 1},             // 0.5
        {-1, 1, 2, -1},           // -0.5
        {1, -1, 2, -1},
        {-1, -1, 2, 1},
        {5, 1, -2, -3},           // -2.5
        {-5, 1, -2, 3},
        {7, 1, 3, 2},             // 2.33 down
        {8, 1, 3, 3},             // 2.67 up
        {200, 255, 100, 510},
        {65536, 65536, 65536, 65536},  // product beyond 32 bits
        {INT_MAX, INT_MAX, INT_MAX, INT_MAX},
        {INT_MIN, 1, 1, INT_MIN},
        {INT_MIN, -1, 1, -1},     // 2^31 does not fit
        {INT_MAX, 2, 1, -1},      // overflow
        {3, 4, 0, -1},            // division by zero
        {0, 5, 7, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gfx::MulDiv(c.a, c.b, c.c), c.expected) << c.a << " * " << c.b << " / " << c.c;
}

TEST(FillRect, FillsTopDownRectangleClippedToBitmap)
{
    Dib dib = *Dib::Create(3, 3, 32);
    // The arguments are left, top, right and bottom, with right and bottom excluded. Clipped to 3
    // by 3, the rectangle leaves x = 1 and 2 of row 0. Byte 4 of the last stored row is then the
    // blue of x = 1.
    gfx::FillRect(dib, 1, -5, 10, 1, 0x11223344u);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(At(dib, x, y), (y == 0 && x >= 1) ? 0x11223344u : 0u) << x << "," << y;
    // The top row is the last one stored.
    EXPECT_EQ(dib.Row(2)[4], 0x44);

    Dib untouched = *Dib::Create(2, 2, 32);
    gfx::FillRect(untouched, 2, 0, 1, 2, 0xFFFFFFFFu);  // right before left
    gfx::FillRect(untouched, 5, 5, 9, 9, 0xFFFFFFFFu);  // wholly outside
    EXPECT_EQ(untouched.bits, std::vector<uint8_t>(16, 0));
}

TEST(DrawIconEx, BlendsStraightAlphaOverWhatLiesBelow)
{
    struct Case { const char* name; uint32_t below, source, expected; };
    // The source colour is multiplied by its alpha, and what lies below by the rest. Half red over
    // blue: red 255 * 128 / 255 = 0x80, blue 255 * 127 / 255 = 0x7F, alpha 0x80 + 0x7F = 0xFF. In
    // the last case 1, 2 and 3 times 128 / 255 are 0.50, 1.004 and 1.51, which round to 1, 1 and
    // 2.
    const Case cases[] = {
        {"half red over clear black", 0x00000000u, 0x80FF8040u, 0x80804020u},
        {"opaque replaces", 0xFF0000FFu, 0xFF102030u, 0xFF102030u},
        {"clear keeps below", 0xFF0000FFu, 0x00FFFFFFu, 0xFF0000FFu},
        {"half red over opaque blue", 0xFF0000FFu, 0x80FF0000u, 0xFF80007Fu},
        {"faint over clear black", 0x00000000u, 0x01FFFFFFu, 0x01010101u},
        {"products round to nearest", 0x00000000u, 0x80010203u, 0x80010102u},
    };
    // An icon whose alphas are all 0 is drawn through its mask. Without the second pixel the
    // "clear keeps below" case would take that path and put 0x00FFFFFF over the blue.
    for (const Case& c : cases) {
        // The second pixel gives the icon alpha whatever the case holds.
        gfx::IconHandle icon = ColorIcon(Make32(2, 1, {c.source, 0xFF000000u}), Make1(2, 1, {0, 0}));
        Dib target = Make32(2, 1, {c.below, c.below});
        // A width and height of 0 draw the icon at its own size, here 2 by 1.
        ASSERT_TRUE(gfx::DrawIconEx(target, 0, 0, icon, 0, 0, gfx::DI_NORMAL)) << c.name;
        EXPECT_EQ(At(target, 0, 0), c.expected) << c.name;
    }
}

TEST(DrawIconEx, IconWithoutAlphaGoesThroughMaskOnAllFourBytes)
{
    // Top row: opaque colour, transparent black; bottom row: opaque black,
    // inverting colour. The colour image is 32-bit with every alpha 0.
    const uint32_t colour = 0x00A0B0C0u;
    // Each result is (below AND mask) XOR colour, with a mask bit of 1 widened to all ones. The
    // opaque pixels therefore lose the 0x7F of the target's alpha byte, and the inverting one
    // gives 0x7F102030 ^ 0x000F0F0F = 0x7F1F2F3F.
    gfx::IconHandle icon = ColorIcon(Make32(2, 2, {colour, 0, 0, 0x000F0F0Fu}),
                                     Make1(2, 2, {0, 1, 0, 1}));
    const uint32_t below = 0x7F102030u;
    struct Case { unsigned flags; uint32_t expected[4]; };
    // DI_MASK does the AND alone, so a pixel becomes 0 or stays. DI_IMAGE copies the colours over
    // the target without the XOR, which is why its second pixel is 0 and not below.
    const Case cases[] = {
        {gfx::DI_NORMAL, {colour, below, 0, below ^ 0x000F0F0Fu}},
        {gfx::DI_MASK, {0, below, 0, below}},
        {gfx::DI_IMAGE, {colour, 0, 0, 0x000F0F0Fu}},
    };
    for (const Case& c : cases) {
        Dib target = Make32(2, 2, {below, below, below, below});
        ASSERT_TRUE(gfx::DrawIconEx(target, 0, 0, icon, 2, 2, c.flags));
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(At(target, i % 2, i / 2), c.expected[i]) << "flags " << c.flags << " pixel " << i;
    }
}

TEST(DrawIconEx, PalettedColourImageIsConvertedBeforeXor)
{
    Dib color = *Dib::Create(2, 1, 4);
    color.palette = {0x00000000u, 0x00FF0000u, 0x0000FF00u};
    color.Row(0)[0] = 0x12;  // pixel 0 index 1, pixel 1 index 2
    gfx::IconHandle icon = ColorIcon(std::move(color), Make1(2, 1, {0, 1}));
    Dib target = Make32(2, 1, {0xFFFFFFFFu, 0xFFFFFFFFu});
    ASSERT_TRUE(gfx::DrawIconEx(target, 0, 0, icon, 0, 0, gfx::DI_NORMAL));
    // Mask bit 0 leaves palette entry 1 alone. The next pixel has mask bit 1 and entry 2, so white
    // turns into 0xFFFFFFFF ^ 0x0000FF00 = 0xFFFF00FF.
    EXPECT_EQ(At(target, 0, 0), 0x00FF0000u);
    EXPECT_EQ(At(target, 1, 0), 0xFFFF00FFu);
}

TEST(DrawIconEx, BitFieldColourImageIsDrawnThroughItsMasks)
{
    // Red and blue fields swapped against the usual layout; the fourth
    // byte is no alpha here, so the mask decides.
    Dib color = Make32(1, 1, {0x7F0000FFu});
    // The red mask picks the lowest byte, 0xFF, so the pixel is pure red. Read in the usual layout
    // it would be blue, and 0x7F taken as alpha would mix in the white target.
    color.compression = gfx::BI_BITFIELDS;
    color.masks = {0x000000FFu, 0x0000FF00u, 0x00FF0000u};
    gfx::IconHandle icon = ColorIcon(std::move(color), Make1(1, 1, {0}));
    Dib target = Make32(1, 1, {0xFFFFFFFFu});
    ASSERT_TRUE(gfx::DrawIconEx(target, 0, 0, icon, 0, 0, gfx::DI_NORMAL));
    EXPECT_EQ(At(target, 0, 0), 0x00FF0000u);
}

TEST(DrawIconEx, MonochromeIconUsesUpperHalfAsMaskAndLowerAsImage)
{
    // Picture top-down: AND rows first, then XOR rows.
    Dib both = Make1(3, 2, {0, 1, 1,
                            1, 0, 1});
    // The bitmap is 3 by 2, so the icon is 3 by 1. Its AND and XOR bits pair up by column as 0 and
    // 1, 1 and 0, 1 and 1. The last pair gives 0x40404040 ^ 0x00FFFFFF = 0x40BFBFBF.
    gfx::IconHandle icon(gfx::IconImage{false, Dib{}, std::move(both)});
    Dib target = Make32(3, 1, {0x40404040u, 0x40404040u, 0x40404040u});
    ASSERT_TRUE(gfx::DrawIconEx(target, 0, 0, icon, 0, 0, gfx::DI_NORMAL));
    EXPECT_EQ(At(target, 0, 0), 0x00FFFFFFu);               // opaque white
    EXPECT_EQ(At(target, 1, 0), 0x40404040u);               // transparent
    EXPECT_EQ(At(target, 2, 0), 0x40404040u ^ 0x00FFFFFFu);  // inverted
}

TEST(DrawIconEx, ClipsAndStretches)
{
    const uint32_t a = 0xFF0000AAu, b = 0xFF0000BBu, c = 0xFF0000CCu, d = 0xFF0000DDu;
    gfx::IconHandle icon = ColorIcon(Make32(2, 2, {a, b, c, d}), Make1(2, 2, {0, 0, 0, 0}));

    Dib shifted = *Dib::Create(2, 2, 32);
    // Shifted by one to the left and up, the icon has just its bottom right pixel d inside the
    // bitmap, at 0, 0.
    ASSERT_TRUE(gfx::DrawIconEx(shifted, -1, -1, icon, 2, 2, gfx::DI_NORMAL));
    EXPECT_EQ(At(shifted, 0, 0), d);
    EXPECT_EQ(At(shifted, 1, 0), 0u);
    EXPECT_EQ(At(shifted, 0, 1), 0u);

    Dib stretched = *Dib::Create(4, 4, 32);
    ASSERT_TRUE(gfx::DrawIconEx(stretched, 0, 0, icon, 4, 4, gfx::DI_NORMAL));
    // Twice the size turns each icon pixel into a 2 by 2 block without blending between them: x =
    // 3, y = 1 has index 0 * 2 + 1 and shows b.
    const uint32_t quadrant[4] = {a, b, c, d};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(At(stretched, x, y), quadrant[(y / 2) * 2 + x / 2]) << x << "," << y;

    Dib far = *Dib::Create(2, 2, 32);
    // INT_MAX plus the width of 2 does not fit an int, so this also exercises the arithmetic of
    // the clipping. An icon wholly outside still counts as drawn.
    EXPECT_TRUE(gfx::DrawIconEx(far, INT_MAX, INT_MIN, icon, 2, 2, gfx::DI_NORMAL));
    EXPECT_EQ(far.bits, std::vector<uint8_t>(16, 0));
}

TEST(DrawIconEx, RefusesEmptyIconsAndUnusableBitmaps)
{
    Dib target = Make32(1, 1, {0x12345678u});
    EXPECT_FALSE(gfx::DrawIconEx(target, 0, 0, gfx::IconHandle{}, 0, 0, gfx::DI_NORMAL));

    // A 4 by 4 bitmap of 32 bits needs 64 bytes, and 8 are left. The call has to refuse before it
    // reads a row.
    Dib truncated = *Dib::Create(4, 4, 32);
    truncated.bits.resize(8);  // fewer bytes than the size promises
    EXPECT_FALSE(gfx::DrawIconEx(target, 0, 0, ColorIcon(std::move(truncated), Make1(4, 4, std::vector<int>(16))),
                                 0, 0, gfx::DI_NORMAL));

    Dib notDeep = *Dib::Create(1, 1, 24);
    EXPECT_FALSE(gfx::DrawIconEx(notDeep, 0, 0, ColorIcon(Make32(1, 1, {0xFF000000u}), Make1(1, 1, {0})),
                                 0, 0, gfx::DI_NORMAL));
    EXPECT_EQ(At(target, 0, 0), 0x12345678u);
}

TEST(GetDIBits, ConvertsEveryDepthTo32Bits)
{
    // Each case is a single row of two pixels. The expected top byte stays 0 except for the 32-bit
    // source, whose fourth byte is carried over.
    struct Case {
        const char* name;
        uint16_t bits;
        uint32_t compression;
        std::array<uint32_t, 3> masks;
        std::vector<uint32_t> palette;
        std::vector<uint8_t> row;  // one row of two pixels, padded
        uint32_t expected[2];
    };
    // In the packed depths the left pixel sits in the high bits: 0x40 is 0 then 1, and 0x21 is
    // index 2 then 1. Index 7 of a one-entry palette gives 0. A full five-bit field, such as
    // 0x001F, scales to 0xFF.
    const Case cases[] = {
        {"1 bit, no palette", 1, gfx::BI_RGB, {}, {}, {0x40, 0, 0, 0}, {0, 0x00FFFFFFu}},
        {"1 bit, palette", 1, gfx::BI_RGB, {}, {0x00112233u, 0x00445566u}, {0x80, 0, 0, 0},
         {0x00445566u, 0x00112233u}},
        {"4 bit", 4, gfx::BI_RGB, {}, {0, 0x00ABCDEFu, 0x00123456u}, {0x21, 0, 0, 0},
         {0x00123456u, 0x00ABCDEFu}},
        {"8 bit, index past palette", 8, gfx::BI_RGB, {}, {0x00010203u}, {0x00, 0x07, 0, 0},
         {0x00010203u, 0}},
        {"16 bit 5-5-5", 16, gfx::BI_RGB, {}, {}, {0x1F, 0x00, 0x00, 0x7C},
         {0x000000FFu, 0x00FF0000u}},
        {"16 bit 5-6-5 fields", 16, gfx::BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}, {}, {0xE0, 0x07, 0x00, 0xF8},
         {0x0000FF00u, 0x00FF0000u}},
        // Red in two pieces: the mask's full value is full scale, so 0x1005
        // of 0xF00F is 17, not the low piece's 5 of 15.
        {"16 bit split red field", 16, gfx::BI_BITFIELDS, {0xF00F, 0x0FF0, 0}, {}, {0x0F, 0xF0, 0x05, 0x10},
         {0x00FF0000u, 0x00110000u}},
        {"24 bit", 24, gfx::BI_RGB, {}, {}, {1, 2, 3, 4, 5, 6, 0, 0}, {0x00030201u, 0x00060504u}},
        {"32 bit keeps alpha", 32, gfx::BI_RGB, {}, {}, {1, 2, 3, 4, 5, 6, 7, 8},
         {0x04030201u, 0x08070605u}},
    };
    for (const Case& c : cases) {
        Dib source = *Dib::Create(2, 1, c.bits);
        source.compression = c.compression;
        source.masks = c.masks;
        source.palette = c.palette;
        // Rows are padded to a multiple of four bytes, so two 24-bit pixels take 8 bytes and not
        // 6. The table's row has to match what Create reserved, as the next line replaces the
        // storage whole.
        ASSERT_EQ(source.bits.size(), c.row.size()) << c.name;
        source.bits = c.row;
        Dib out;
        ASSERT_EQ(gfx::GetDIBits(source, 2, 1, 32, out), 1) << c.name;
        ASSERT_EQ(out.bitCount, 32) << c.name;
        EXPECT_EQ(At(out, 0, 0), c.expected[0]) << c.name;
        EXPECT_EQ(At(out, 1, 0), c.expected[1]) << c.name;
    }
}

TEST(GetDIBits, OwnDepthKeepsBitsPaletteAndFields)
{
    Dib four = *Dib::Create(3, 2, 4);
    four.palette = {0x00FF0000u, 0x0000FF00u, 0x000000FFu};
    four.bits = {0x01, 0x20, 0, 0, 0x12, 0x00, 0, 0};
    Dib out;
    ASSERT_EQ(gfx::GetDIBits(four, 3, 2, 4, out), 2);
    EXPECT_EQ(out.bits, four.bits);
    // The three colours given are filled up with 0 to the 16 entries a 4-bit bitmap can address.
    ASSERT_EQ(out.palette.size(), 16u);
    EXPECT_EQ(std::vector<uint32_t>(out.palette.begin(), out.palette.begin() + 3), four.palette);
    EXPECT_EQ(out.palette[3], 0u);

    Dib fields = *Dib::Create(1, 1, 16);
    fields.compression = gfx::BI_BITFIELDS;
    fields.masks = {0xF800, 0x07E0, 0x001F};
    fields.bits = {0x34, 0x12, 0, 0};
    ASSERT_EQ(gfx::GetDIBits(fields, 1, 1, 16, out), 1);
    EXPECT_EQ(out.compression, gfx::BI_BITFIELDS);
    EXPECT_EQ(out.masks, fields.masks);
    EXPECT_EQ(out.bits, fields.bits);

    // Narrower than the source: the pixels are picked one by one.
    ASSERT_EQ(gfx::GetDIBits(four, 1, 2, 4, out), 2);
    // With one pixel per row the high half of 0x01 is index 0, and that of 0x12 is index 1.
    // Copying whole bytes would give 0x01 and 0x12 and so carry the second pixel along.
    EXPECT_EQ(out.Row(0)[0], 0x00);
    EXPECT_EQ(out.Row(1)[0], 0x10);
}

TEST(GetDIBits, OneBitFromMaskAndFromColour)
{
    Dib mask = Make1(3, 1, {1, 0, 1});
    Dib out;
    ASSERT_EQ(gfx::GetDIBits(mask, 3, 1, 1, out), 1);
    EXPECT_EQ(out.Row(0)[0], 0xA0);
    EXPECT_EQ(out.palette, (std::vector<uint32_t>{0, 0x00FFFFFFu}));

    Dib colour = Make32(3, 1, {0xFFFFFFFFu, 0x00808080u, 0x007F7F7Fu});
    // White and 0x808080 become 1 and 0x7F7F7F becomes 0, which makes the bits 110, or 0xC0.
    ASSERT_EQ(gfx::GetDIBits(colour, 3, 1, 1, out), 1);
    EXPECT_EQ(out.Row(0)[0], 0xC0);
}

TEST(GetDIBits, CountsRowsTheSourceHas)
{
    Dib source = Make32(1, 2, {0xAAAAAAAAu, 0xBBBBBBBBu});
    Dib out;
    // The result has the four rows asked for, but the count is that of the rows the source could
    // fill. Rows are counted from the bottom, so asking for a single row gives the source's lowest
    // one.
    EXPECT_EQ(gfx::GetDIBits(source, 1, 4, 32, out), 2);
    EXPECT_EQ(At(out, 0, 0), 0u);               // beyond the source
    EXPECT_EQ(At(out, 0, 3), 0xBBBBBBBBu);      // bottom rows line up
    EXPECT_EQ(gfx::GetDIBits(source, 1, 1, 32, out), 1);
    EXPECT_EQ(At(out, 0, 0), 0xBBBBBBBBu);
    EXPECT_EQ(gfx::GetDIBits(source, 3, 2, 32, out), 2);
    EXPECT_EQ(At(out, 2, 1), 0u);               // beyond the source's width

    EXPECT_EQ(gfx::GetDIBits(source, 1, 1, 24, out), 0);  // no such conversion
    EXPECT_EQ(gfx::GetDIBits(source, 0, 1, 32, out), 0);
    Dib truncated = source;
    truncated.bits.resize(4);
    EXPECT_EQ(gfx::GetDIBits(truncated, 1, 2, 32, out), 0);
}

TEST(SetDIBits, WritesMatchingRowsOnly)
{
    Dib target = *Dib::Create(2, 2, 32);
    const Dib pixels = Make32(2, 1, {0x01020304u, 0x05060708u});
    // The one row given goes to the bottom of the target, and the return value is the number of
    // rows written. A source of another width, 3 against 2, writes nothing and returns 0.
    EXPECT_EQ(gfx::SetDIBits(target, pixels), 1);
    EXPECT_EQ(At(target, 1, 1), 0x05060708u);
    EXPECT_EQ(At(target, 0, 0), 0u);
    EXPECT_EQ(gfx::SetDIBits(target, Make32(3, 2, std::vector<uint32_t>(6, 1))), 0);
    EXPECT_EQ(At(target, 0, 0), 0u);
}

}  // namespace

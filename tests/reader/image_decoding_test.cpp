// SPDX-License-Identifier: MIT
// Each stored image kind decodes to the pixels it was built from.
#include "test_util.h"

namespace shelltest {
namespace {

// One way of storing an image, with the colours that survive it exactly. The name becomes the
// suffix of the generated test, and the options keep their defaults unless a case sets one.
struct DepthCase {
    const char* name;
    int bitCount;
    fixtures::DibOptions options;
    // A palette must have room for these: one bit per pixel can index two entries, so that case
    // gets kTwo, while seven colours fit the sixteen entries of four bits.
    std::vector<uint32_t> colours;
};

// Colours whose channels are 0 or 255 survive every depth, 16-bit included.
const std::vector<uint32_t> kTwo = {0xFFFF0000, 0xFF00FFFF};
const std::vector<uint32_t> kSeven = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00,
                                      0xFF00FFFF, 0xFFFF00FF, 0xFFFFFFFF};

class DepthTest : public ExtractorTest, public ::testing::WithParamInterface<DepthCase> {};

TEST_P(DepthTest, DecodesEveryPixelAndTheMask)
{
    const DepthCase& c = GetParam();
    // 13 is not a multiple of 8 or 4: row padding must be honoured.
    for (int edge : {13, 32}) {
        // Adds the edge length to any failure message, since both sizes run within one test.
        SCOPED_TRACE(edge);
        // The pattern may hold clear pixels besides the given colours, so the comparison below has
        // a branch for alpha 0.
        const Picture picture = Pattern(edge, edge, c.colours);
        const Bytes file = fixtures::IcoFile({fixtures::DibImage(picture, c.bitCount, c.options)});
        // Size 0 names no edge, and the file holds a single image, so both requests must return it
        // at its stored size.
        for (int requested : {0, edge}) {
            const auto icon = Extract(file, 0, requested);
            ASSERT_TRUE(icon);
            const gfx::IconImage& image = *icon.get();
            EXPECT_TRUE(image.hasColor);
            // The output has 32 bits per pixel whatever depth went in. These are assertions rather
            // than expectations because the pixel loops index by edge and rely on the dimensions.
            ASSERT_EQ(image.color.bitCount, 32);
            ASSERT_EQ(image.color.width, edge);
            ASSERT_EQ(image.color.height, edge);
            const Picture got = fixtures::PictureOf(image.color);
            for (int y = 0; y < edge; ++y)
                for (int x = 0; x < edge; ++x) {
                    const uint32_t want = picture.At(x, y);
                    // For a clear pixel only the alpha is compared, because the colour behind it
                    // carries no promise. Every other pixel must match in all four channels.
                    if ((want >> 24) == 0)
                        ASSERT_EQ(got.At(x, y) >> 24, 0u) << x << "," << y;
                    else
                        ASSERT_EQ(got.At(x, y), want) << x << "," << y;
                }
            ExpectMaskMatchesAlpha(image);
        }
    }
}

// GoogleTest accepts only letters, digits and underscores in these names and needs them unique
// within the suite, so a new case should keep to the style of "bpp8short".
INSTANTIATE_TEST_SUITE_P(
    Depths, DepthTest,
    ::testing::Values(DepthCase{"bpp1", 1, {}, kTwo}, DepthCase{"bpp4", 4, {}, kSeven},
                      DepthCase{"bpp8", 8, {}, kSeven}, DepthCase{"bpp8short", 8, {.shortPalette = true}, kSeven},
                      DepthCase{"bpp4short", 4, {.shortPalette = true}, kSeven},
                      DepthCase{"bpp16", 16, {}, kSeven}, DepthCase{"bpp16masks", 16, {.bitfields = true}, kSeven},
                      DepthCase{"bpp24", 24, {}, kSeven}, DepthCase{"bpp32", 32, {}, kSeven},
                      DepthCase{"bpp32masks", 32, {.bitfields = true}, kSeven},
                      DepthCase{"bpp32noalpha", 32, {.alpha = false}, kSeven}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(ExtractorTest, SixteenBitChannelsExpandToFullRange)
{
    // 5-bit and 6-bit channels: top value must become 255, not 248 or 252.
    const std::vector<uint32_t> colours = {0xFF808080, 0xFFF8FCF8};
    const Picture picture = Pattern(8, 8, colours);
    // The same pixels are stored without and with explicit channel masks, and both forms must
    // widen the channels alike.
    for (bool masks : {false, true}) {
        const auto icon = Extract(fixtures::IcoFile({fixtures::DibImage(picture, 16, {.bitfields = masks})}), 0, 8);
        ASSERT_TRUE(icon);
        const Picture got = fixtures::PictureOf(icon.get()->color);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                const uint32_t want = picture.At(x, y);
                if ((want >> 24) == 0)
                    continue;
                // The shifts pick blue, green and red in turn. Alpha is left out because 16-bit
                // storage takes it from the mask here.
                for (int shift : {0, 8, 16}) {
                    const int w = static_cast<int>((want >> shift) & 0xFF);
                    const int g = static_cast<int>((got.At(x, y) >> shift) & 0xFF);
                    const int expected = w >= 0xF8 ? 255 : w;
                    // The tolerance covers precision lost in storage. 0x80 is 128, which five bits
                    // keep as 16 of 31; widened again, that gives about 132, four away from the
                    // start.
                    EXPECT_NEAR(g, expected, 4) << "masks " << masks << " at " << x << "," << y;
                }
            }
    }
}

TEST_F(ExtractorTest, ThirtyTwoBitAlphaIsKeptStraight)
{
    Picture picture = Pattern(16, 16, {0xFF102030});
    // Index 17 is row 1, column 1 of the 16-wide picture. Were the colour multiplied by its alpha,
    // FF8040 would come back as about 804020, so the exact comparison below tells the two forms
    // apart.
    picture.argb[17] = 0x80FF8040;   // half see-through
    // An alpha of 1 is the least that is not clear, so this catches a mask threshold set any
    // higher, as well as colour lost by scaling it down and up again.
    picture.argb[18] = 0x01FFFFFF;   // nearly clear, still not masked
    picture.argb[19] = 0x00FF0000;   // clear, with a colour behind it
    const auto icon = Extract(fixtures::IcoFile({fixtures::DibImage(picture, 32)}), 0, 16);
    ASSERT_TRUE(icon);
    const Picture got = fixtures::PictureOf(icon.get()->color);
    EXPECT_EQ(got.argb[17], 0x80FF8040u);
    EXPECT_EQ(got.argb[18], 0x01FFFFFFu);
    // Just the alpha is checked, so the reader may keep or drop the red behind this pixel.
    EXPECT_EQ(got.argb[19] >> 24, 0u);
    ExpectMaskMatchesAlpha(*icon.get());
}

TEST_F(ExtractorTest, ThirtyTwoBitAlphaWinsOverAnInconsistentMask)
{
    // The image has its own alpha, so a mask claiming everything is clear
    // must not blank it.
    const Picture picture = Pattern(8, 8, {0xFF00FF00});
    Bytes image = fixtures::DibImage(picture, 32);
    // The mask follows the 40-byte header and 256 bytes of pixels, at offset 296. There is no
    // palette at this depth to add to the sum.
    const size_t maskStart = 40 + 8 * 8 * 4;
    // A set mask bit means a clear pixel, so filling with 0xFF claims that for the whole image.
    std::fill(image.begin() + static_cast<std::ptrdiff_t>(maskStart), image.end(), 0xFF);
    const auto icon = Extract(fixtures::IcoFile({image}), 0, 8);
    ASSERT_TRUE(icon);
    EXPECT_EQ(fixtures::PictureOf(icon.get()->color).At(1, 0), 0xFF00FF00u);
}

TEST_F(ExtractorTest, AShortOrMissingMaskLeavesItsRowsOpaque)
{
    // 8x8, so each mask row takes 4 bytes; the mask's first stored row is
    // the picture's bottom row.
    const Picture picture = Pattern(8, 8, {0xFF204060, 0xFFC0A080});
    constexpr size_t kMaskBytes = 8 * 4;
    struct Case {
        const char* name;
        int bitCount;
        bool alpha;
        // Sixteen bytes are four whole rows. Eighteen are four rows and half of a fifth, and that
        // incomplete row must count as absent.
        size_t maskBytesKept;
        // The images with their own alpha say 8 even when no mask is stored: the check then
        // expects the picture's alpha in every row, which is what such an image must give.
        int maskRowsRead;   // bottom rows that follow the mask
    };
    const Case cases[] = {
        {"32 bit alpha, no mask", 32, true, 0, 8},
        {"32 bit alpha, half a mask", 32, true, 16, 8},
        {"32 bit without alpha, no mask", 32, false, 0, 0},
        {"24 bit, half a mask", 24, true, 16, 4},
        {"24 bit, half a mask and a partial row", 24, true, 18, 4},
        {"24 bit, no mask", 24, true, 0, 0},
        {"24 bit, whole mask", 24, true, kMaskBytes, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes image = fixtures::DibImage(picture, c.bitCount, {.alpha = c.alpha});
        // The mask is the last part of the image, so shortening the buffer removes it from the
        // end. With rows stored bottom up, keeping 16 of 32 bytes leaves the mask for y = 7 down
        // to 4.
        image.resize(image.size() - kMaskBytes + c.maskBytesKept);
        const auto icon = Extract(fixtures::IcoFile({image}), 0, 8);
        ASSERT_TRUE(icon);
        const Picture got = fixtures::PictureOf(icon.get()->color);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                const uint32_t want = picture.At(x, y);
                // With its own alpha the image is exact; rows the mask
                // covers follow it; the others are opaque.
                if (y >= 8 - c.maskRowsRead || want >> 24 != 0)
                    ASSERT_EQ(got.At(x, y) >> 24, want >> 24) << x << "," << y;
                else
                    ASSERT_EQ(got.At(x, y) >> 24, 0xFFu) << x << "," << y;
                // Colours are compared just where the picture was not clear. A clear pixel turned
                // opaque by a missing mask row is checked for its alpha alone.
                if (want >> 24 != 0) {
                    ASSERT_EQ(got.At(x, y) & 0xFFFFFF, want & 0xFFFFFF) << x << "," << y;
                }
            }
        ExpectMaskMatchesAlpha(*icon.get());
    }
}

TEST_F(ExtractorTest, MaskAreaHoldingAColourProfileIsNoMask)
{
    // A version 5 header whose embedded profile sits where the mask would
    // be: the profile's bytes must not clear pixels.
    const Picture picture = fixtures::SolidPicture(8, 8, 0xFF336699);
    const Bytes plain = fixtures::DibImage(picture, 24);
    // A 24-bit row of eight pixels takes 24 bytes, already a multiple of four, so kPixels needs no
    // padding.
    constexpr size_t kInfo = 40, kV5 = 124, kPixels = 8 * 8 * 3;
    Bytes image(plain.begin(), plain.begin() + kInfo);
    // The first field is the header's own size. Raising it from 40 to 124 and zero-filling the
    // added fields turns the copied short header into a long one.
    fixtures::Set32(image, 0, kV5);
    image.resize(kV5, 0);
    fixtures::Set32(image, 56, 0x4D424544);   // profile embedded
    // The profile offset counts from the start of the header: 124 + 192 = 316, directly after the
    // pixels, which is also where a mask would begin.
    fixtures::Set32(image, 112, kV5 + kPixels);
    fixtures::Set32(image, 116, 64);
    image.insert(image.end(), plain.begin() + kInfo, plain.begin() + kInfo + kPixels);
    // Read as mask bits, 0xF0 sets the left four of every eight pixels, so a reader that mistook
    // the profile for a mask would show it. The 64 bytes are more than the 32 a mask needs.
    image.insert(image.end(), 64, 0xF0);
    const auto icon = Extract(fixtures::IcoFile({image}), 0, 8);
    ASSERT_TRUE(icon);
    // Its clear border was stored black and no mask clears it now.
    std::vector<uint32_t> opaque = picture.argb;
    for (uint32_t& px : opaque)
        px |= 0xFF000000u;
    EXPECT_EQ(fixtures::PictureOf(icon.get()->color).argb, opaque);

    // Without the profile flag the same bytes are a mask clearing the left
    // half.
    fixtures::Set32(image, 56, 0);
    // Column 3 is the last one the mask clears and column 5 lies in the half it leaves alone.
    const auto masked = Extract(fixtures::IcoFile({image}), 0, 8);
    ASSERT_TRUE(masked);
    EXPECT_EQ(fixtures::PictureOf(masked.get()->color).At(3, 3) >> 24, 0u);
    EXPECT_EQ(fixtures::PictureOf(masked.get()->color).At(5, 3), 0xFF336699u);
}

struct PngCase {
    const char* name;
    fixtures::PngColor color;
};

class PngTest : public ExtractorTest, public ::testing::WithParamInterface<PngCase> {};

TEST_P(PngTest, DecodesThroughLibpng)
{
    // The half-transparent blue shows whether partial alpha survives where the PNG type can store
    // it.
    Picture picture = Pattern(24, 24, {0xFFFF0000, 0xFF00FF00, 0x800000FF, 0xFFFFFFFF});
    // Gray can hold one value per pixel, so the expected picture is made gray first. The green
    // byte is copied into all three channels: 0xFF00FF00 becomes 0xFFFFFFFF and 0xFFFF0000 becomes
    // 0xFF000000.
    if (GetParam().color == fixtures::PngColor::GrayAlpha)
        for (uint32_t& px : picture.argb)
            px = (px & 0xFF000000) | ((px >> 8) & 0xFF) * 0x010101u;
    // Without an alpha channel everything decodes as opaque, so 0x800000FF is expected back as
    // 0xFF0000FF.
    if (GetParam().color == fixtures::PngColor::Rgb)
        for (uint32_t& px : picture.argb)
            px |= 0xFF000000;
    const auto icon = Extract(fixtures::IcoFile({fixtures::PngImage(picture, GetParam().color)}), 0, 24);
    ASSERT_TRUE(icon);
    const Picture got = fixtures::PictureOf(icon.get()->color);
    for (size_t i = 0; i < picture.argb.size(); ++i) {
        if ((picture.argb[i] >> 24) == 0)
            ASSERT_EQ(got.argb[i] >> 24, 0u) << i;
        else
            ASSERT_EQ(got.argb[i], picture.argb[i]) << i;
    }
    ExpectMaskMatchesAlpha(*icon.get());
}

INSTANTIATE_TEST_SUITE_P(Colours, PngTest,
                         ::testing::Values(PngCase{"rgba", fixtures::PngColor::Rgba},
                                           PngCase{"rgb", fixtures::PngColor::Rgb},
                                           PngCase{"grayalpha", fixtures::PngColor::GrayAlpha}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(ExtractorTest, DescribeListsEachImageAsItsOwnHeaderStatesIt)
{
    const Bytes file = fixtures::IcoFile({fixtures::DibImage(Pattern(16, 16, kTwo), 1),
                                          fixtures::DibImage(Pattern(32, 32, kSeven), 8),
                                          fixtures::PngImage(Pattern(48, 48, kSeven)),
                                          fixtures::DibImage(Pattern(20, 20, kSeven), 24)});
    const auto images = shell::DescribeIcon(Write(file), 0);
    ASSERT_EQ(images.size(), 4u);
    // Each row lists width, height, bits per pixel and whether it is a PNG. The 20-pixel image
    // stays last, so the result follows file order and is not sorted by size.
    const int want[4][4] = {{16, 16, 1, 0}, {32, 32, 8, 0}, {48, 48, 32, 1}, {20, 20, 24, 0}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(images[i].width, want[i][0]) << i;
        EXPECT_EQ(images[i].height, want[i][1]) << i;
        EXPECT_EQ(images[i].bitCount, want[i][2]) << i;
        EXPECT_EQ(images[i].png, want[i][3] != 0) << i;
    }
    // An ICO file holds a single icon, however many images it has, so index 1 finds nothing.
    EXPECT_TRUE(shell::DescribeIcon(Write(file), 1).empty());
}

}  // namespace
}  // namespace shelltest

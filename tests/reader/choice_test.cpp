// SPDX-License-Identifier: MIT
// Which stored image serves a requested edge, and how it is scaled.
#include "test_util.h"

#include "pixels/icon_reader.h"

namespace shelltest {
namespace {

Bytes Solid(int edge, int bitCount, uint32_t colour)
{
    return fixtures::DibImage(fixtures::SolidPicture(edge, edge, colour), bitCount);
}

// Sizes and depths with a colour for each image, so the centre pixel tells
// which one was used.
const Bytes kChoiceIco = fixtures::IcoFile({
    Solid(16, 8, 0xFF000080),                                    // 0
    Solid(32, 4, 0xFFFF0000),                                    // 1
    Solid(32, 32, 0xFF00FF00),                                   // 2 deeper 32
    Solid(32, 24, 0xFF0000FF),                                   // 3
    Solid(48, 24, 0xFFFFFF00),                                   // 4
    fixtures::PngImage(fixtures::SolidPicture(64, 64, 0xFF00FFFF)),  // 5
    Solid(64, 32, 0xFFFF00FF),                                   // 6 same size and depth as the PNG
});

struct ChoiceCase {
    int edge;
    uint32_t colour;   // colour of the image that must be used
    int deliveredEdge;
};

class ChoiceTest : public ExtractorTest, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(ChoiceTest, PicksTheImageTheRuleNames)
{
    const ChoiceCase& c = GetParam();
    const auto icon = Extract(kChoiceIco, 0, c.edge);
    ASSERT_TRUE(icon);
    ASSERT_EQ(icon.get()->color.width, c.deliveredEdge);
    ASSERT_EQ(icon.get()->color.height, c.deliveredEdge);
    const int mid = c.deliveredEdge / 2;
    EXPECT_EQ(fixtures::PictureOf(icon.get()->color).At(mid, mid), c.colour);
}

INSTANTIATE_TEST_SUITE_P(
    Edges, ChoiceTest,
    ::testing::Values(ChoiceCase{16, 0xFF000080, 16},   // exact
                      ChoiceCase{32, 0xFF00FF00, 32},   // exact, deepest of three
                      ChoiceCase{48, 0xFFFFFF00, 48},   // exact
                      ChoiceCase{64, 0xFF00FFFF, 64},   // PNG counts as 32 bits; first stored wins the tie
                      ChoiceCase{20, 0xFF00FF00, 20},   // smallest larger: the 32s, deepest
                      ChoiceCase{40, 0xFFFFFF00, 40},   // 48 scaled down
                      ChoiceCase{8, 0xFF000080, 8},     // 16 scaled down
                      ChoiceCase{100, 0xFF00FFFF, 100}, // largest scaled up
                      ChoiceCase{256, 0xFF00FFFF, 256},
                      ChoiceCase{0, 0xFF00FFFF, 64}));  // 0: largest at its own size

TEST(ChooseImage, SkipsUnreadableAndUnusableImages)
{
    using catalogue::ImageInfo;
    const std::vector<std::optional<ImageInfo>> images = {ImageInfo{32, 32, 8, false}, std::nullopt,
                                                          ImageInfo{32, 32, 32, false}, ImageInfo{16, 16, 32, true}};
    EXPECT_EQ(pixels::ChooseImage(images, {}, 32), 2u);
    EXPECT_EQ(pixels::ChooseImage(images, {false, false, true, false}, 32), 0u);
    EXPECT_EQ(pixels::ChooseImage(images, {true, false, true, false}, 32), 3u) << "only the smaller one is left";
    EXPECT_EQ(pixels::ChooseImage(images, {true, false, true, true}, 32), std::nullopt);
    EXPECT_EQ(pixels::ChooseImage({}, {}, 32), std::nullopt);
}

TEST_F(ExtractorTest, ABrokenChosenImageFallsBackToTheNextBest)
{
    // The best image for 48 is a PNG whose data is cut short after its
    // header; the 32-pixel one must be used instead.
    Bytes png = fixtures::PngImage(fixtures::SolidPicture(48, 48, 0xFFFF0000));
    png.resize(40);
    const Bytes file = fixtures::IcoFile({Solid(32, 32, 0xFF00FF00), png});
    const auto icon = Extract(file, 0, 48);
    ASSERT_TRUE(icon);
    EXPECT_EQ(fixtures::PictureOf(icon.get()->color).At(24, 24), 0xFF00FF00u);
}

TEST_F(ExtractorTest, ShrinkingWorksInPremultipliedAlpha)
{
    // Opaque red beside clear pixels whose hidden colour is green: blending
    // straight colours would tint the edge green.
    fixtures::Picture picture{64, 64, std::vector<uint32_t>(64 * 64)};
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            picture.argb[static_cast<size_t>(y * 64 + x)] = x < 31 ? 0xFFFF0000u : 0x0000FF00u;
    for (int edge : {48, 24, 10}) {
        const auto icon = Extract(fixtures::IcoFile({fixtures::DibImage(picture, 32)}), 0, edge);
        ASSERT_TRUE(icon);
        const fixtures::Picture got = fixtures::PictureOf(icon.get()->color);
        bool sawPartial = false;
        for (uint32_t px : got.argb) {
            const uint32_t a = px >> 24;
            if (a == 0)
                continue;
            sawPartial = sawPartial || a < 255;
            EXPECT_GE((px >> 16) & 0xFF, 250u) << std::hex << px;
            EXPECT_LE((px >> 8) & 0xFF, 3u) << std::hex << px;
        }
        EXPECT_TRUE(sawPartial) << "the edge column should be partly covered at " << edge;
        EXPECT_EQ(got.At(0, edge / 2) >> 24, 255u);
        EXPECT_EQ(got.At(edge - 1, edge / 2) >> 24, 0u);
        ExpectMaskMatchesAlpha(*icon.get());
    }
}

TEST_F(ExtractorTest, ShrinkingAveragesInsteadOfPickingPixels)
{
    // A one-pixel checkerboard of black and white shrunk 4:1 must come out
    // grey everywhere; point sampling would give pure black or white.
    fixtures::Picture board{64, 64, std::vector<uint32_t>(64 * 64)};
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            board.argb[static_cast<size_t>(y * 64 + x)] = (x + y) % 2 ? 0xFFFFFFFFu : 0xFF000000u;
    const auto icon = Extract(fixtures::IcoFile({fixtures::DibImage(board, 24)}), 0, 16);
    ASSERT_TRUE(icon);
    for (uint32_t px : fixtures::PictureOf(icon.get()->color).argb) {
        EXPECT_EQ(px >> 24, 255u);
        EXPECT_NEAR(static_cast<int>(px & 0xFF), 128, 12) << std::hex << px;
    }
}

TEST_F(ExtractorTest, GrowingKeepsSolidAreasSolid)
{
    const auto icon = Extract(fixtures::IcoFile({Solid(16, 24, 0xFF336699)}), 0, 200);
    ASSERT_TRUE(icon);
    const fixtures::Picture got = fixtures::PictureOf(icon.get()->color);
    EXPECT_EQ(got.At(100, 100), 0xFF336699u);
    EXPECT_EQ(got.At(0, 0) >> 24, 0u) << "the clear border stays clear";
    ExpectMaskMatchesAlpha(*icon.get());
}

TEST_F(ExtractorTest, EdgesBeyondTheLimitYieldNone)
{
    const std::string path = Write(fixtures::IcoFile({Solid(16, 32, 0xFF336699)}));
    gfx::IconHandle icon;
    EXPECT_NE(shell::SHDefExtractIcon(path, 0, 0, &icon, nullptr, 65535), shell::S_OK);
    EXPECT_FALSE(icon);
}

}  // namespace
}  // namespace shelltest

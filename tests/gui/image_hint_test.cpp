// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "app/image_hint.h"

namespace {

// Checks the Polish wording of the tip that lists an icon's images. PolishPlural picks one of
// three word forms from a count, and the text of IconImagesHint needs the same forms for its
// heading and its bit depths.
TEST(PolishPlural, PicksOneFewOrManyByTheLastDigits)
{
    // The last digits 2 to 4 take the second form unless the last two are 12 to 14, so 122 gives
    // "bity" and 112 "bitów". 1 stands alone, 21 takes the third form, and -3 counts as 3.
    const struct {
        long long count;
        const char* expected;
    } cases[] = {
        {1, "bit"},    {2, "bity"},    {4, "bity"},   {5, "bitów"},  {8, "bitów"},   {12, "bitów"},
        {14, "bitów"}, {16, "bitów"},  {22, "bity"},  {24, "bity"},  {32, "bity"},   {0, "bitów"},
        {11, "bitów"}, {21, "bitów"},  {112, "bitów"}, {122, "bity"}, {-3, "bity"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(app::PolishPlural(c.count, "bit", "bity", "bitów"), c.expected) << c.count;
}

TEST(IconImagesHint, ListsEveryImageInStoredOrderAndMarksPng)
{
    // The last image has depth 0, and its line ends after the size.
    const std::vector<catalogue::ImageInfo> images = {
        {16, 16, 4, false}, {32, 32, 8, false}, {48, 48, 1, false}, {256, 256, 32, true}, {32, 64, 0, false},
    };
    EXPECT_EQ(app::IconImagesHint(7, images),
              "Ikona nr 7: 5 obrazów\n"
              "16 × 16, 4 bity\n"
              "32 × 32, 8 bitów\n"
              "48 × 48, 1 bit\n"
              "256 × 256, 32 bity, PNG\n"
              "32 × 64");
    EXPECT_EQ(app::IconImagesHint(0, {{48, 48, 24, false}}), "Ikona nr 0: 1 obraz\n48 × 48, 24 bity");
    EXPECT_EQ(app::IconImagesHint(1, {{16, 16, 32, false}, {24, 24, 32, true}, {64, 64, 32, true}}).substr(0, 20),
              "Ikona nr 1: 3 obrazy");
    // A PNG of its own lesser depth (grey with alpha) is shown as the 32
    // bits it is decoded to, as the tool's list gives it.
    EXPECT_EQ(app::IconImagesHint(2, {{256, 256, 16, true}}), "Ikona nr 2: 1 obraz\n256 × 256, 32 bity, PNG");
    EXPECT_EQ(app::IconImagesHint(3, {}), "") << "nothing described: no tip";
}

}  // namespace

// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "system/icon_size.h"

namespace {

// Checks how the text of a size box becomes an icon size, each text once with the cap of 256 and
// once without, and then the number parser beneath it at the edges of its range. In the table,
// text that is no number gives 128 and numbers under 16 give 16.
struct SizeCase {
    const char* text;
    int capped;
    int uncapped;
};

TEST(IconSizeFromText, FollowsTheSizeBoxRules)
{
    // Hexadecimal digits fill 32 bits and wrap: "$FFFFFFFF" is -1 and so gives 16, while
    // "-$FFFFFF00" negates -256 and gives 256. Blanks may lead but not follow, and a tab is no
    // blank.
    const SizeCase cases[] = {
        {"256", 256, 256},
        {"300", 256, 300},
        {"100000", 256, 100000},
        {"8", 16, 16},
        {"0", 16, 16},
        {"-5", 16, 16},
        {" 64", 64, 64},
        {"   64", 64, 64},
        {"+64", 64, 64},
        {"$40", 64, 64},
        {"0x40", 64, 64},
        {"0X40", 64, 64},
        {"x40", 64, 64},
        {"X40", 64, 64},
        {"00064", 64, 64},
        {"$0000040", 64, 64},
        {"64 ", 128, 128},
        {"6 4", 128, 128},
        {"\t64", 128, 128},
        {"1e2", 128, 128},
        {"abc", 128, 128},
        {"-", 128, 128},
        {"+", 128, 128},
        {"$", 128, 128},
        {"0x", 128, 128},
        {"-$", 128, 128},
        {"", 128, 128},
        {"   ", 128, 128},
        {"+-64", 128, 128},
        {"2147483647", 256, 2147483647},
        {"2147483648", 128, 128},
        {"-2147483648", 16, 16},
        {"-2147483649", 128, 128},
        {"$FFFFFFFF", 16, 16},
        {"$7FFFFFFF", 256, 2147483647},
        {"$100000000", 128, 128},
        {"-$10", 16, 16},
        {"-$FFFFFF00", 256, 256},
        {"$fg", 128, 128},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(std::string("text \"") + c.text + "\"");
        EXPECT_EQ(sys::IconSizeFromText(c.text, true), c.capped);
        EXPECT_EQ(sys::IconSizeFromText(c.text, false), c.uncapped);
    }
}

TEST(StrToInt, HexadecimalWrapsToNegativeAndDecimalKeepsItsRange)
{
    // Negating the lowest value leaves it as it is, so both signs give the same result here.
    EXPECT_EQ(sys::StrToInt("$80000000"), INT32_MIN);
    EXPECT_EQ(sys::StrToInt("-$80000000"), INT32_MIN);
    EXPECT_EQ(sys::StrToInt("-2147483648"), INT32_MIN);
    EXPECT_EQ(sys::StrToInt("0"), 0);
    EXPECT_EQ(sys::StrToInt("-0"), 0);
    // The sign must stand before the prefix.
    EXPECT_FALSE(sys::StrToInt("0x-1").has_value());
}

}  // namespace

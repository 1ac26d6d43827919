// SPDX-License-Identifier: MIT
// The names of files made from an icon file, shared by the window and the
// tool.
#include <gtest/gtest.h>

#include <string>

#include "encoders/output_name.h"

namespace {

using encoders::BaseFrom;

TEST(OutputName, JoinsTheBaseAndPartsWithDashes)
{
    EXPECT_EQ(encoders::OutputName("setup", {"0", "48"}, "png"), "setup-0-48.png");
    EXPECT_EQ(encoders::OutputName("game.exe", {"c2"}, "cur"), "game.exe-c2.cur");
    EXPECT_EQ(encoders::OutputName("setup", {"1"}), "setup-1");
}

TEST(OutputBase, KeepsAShortNameAndCutsALongOneBetweenCharacters)
{
    const std::string twoByte = "\u00e9";
    const std::string fourByte = "\U0001F600";
    struct Case {
        std::string path;
        BaseFrom from;
        std::string base;
    } const cases[] = {
        {"/some/dir/setup.exe", BaseFrom::Stem, "setup"},
        {"/some/dir/setup.exe", BaseFrom::WholeName, "setup.exe"},
        {"archive.tar.gz", BaseFrom::Stem, "archive.tar"},
        {".hidden", BaseFrom::Stem, ".hidden"},
        {"", BaseFrom::Stem, "unnamed"},
        {"/", BaseFrom::WholeName, "unnamed"},
        {std::string(300, 'a') + ".ico", BaseFrom::Stem, std::string(200, 'a')},
        // 199 bytes then a two-byte letter: the letter goes whole.
        {std::string(199, 'a') + twoByte + "b.ico", BaseFrom::Stem, std::string(199, 'a')},
        {std::string(198, 'a') + twoByte + "b.ico", BaseFrom::Stem, std::string(198, 'a') + twoByte},
        // A four-byte character across the cut, as the window's UTF-16
        // shortening drops a surrogate pair whole.
        {std::string(197, 'a') + fourByte + ".ico", BaseFrom::Stem, std::string(197, 'a')},
    };
    for (const Case& c : cases) {
        const std::string base = encoders::OutputBase(c.path, c.from, "unnamed");
        EXPECT_EQ(base, c.base) << c.path.substr(0, 40);
        EXPECT_LE(base.size(), encoders::kMaxBaseNameBytes);
    }
}

}  // namespace

// SPDX-License-Identifier: MIT
// Small text files read whole: what is refused, and the lines they hold.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "system/text_file.h"

namespace fs = std::filesystem;

namespace {

// The fixture is built anew for each test, so files with fixed names such as "empty" land in a
// directory no other test or parallel run shares.
class TextFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the six trailing X's in place, so it needs a writable buffer, and dir
        // can take the name only after the call.
        std::string pattern = (fs::temp_directory_path() / "sowilak-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    fs::path Write(const std::string& name, const std::string& text)
    {
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before a caller reads it.
        std::ofstream(dir / name, std::ios::binary) << text;
        return dir / name;
    }

    fs::path dir;
};

TEST_F(TextFileTest, ReadsARegularFileWholeAndRefusesWhatWouldHangOrFlood)
{
    EXPECT_EQ(sys::ReadTextFile(Write("index.theme", "[Icon Theme]\nName=x\n").string()), "[Icon Theme]\nName=x\n");
    EXPECT_EQ(sys::ReadTextFile(Write("empty", "").string()), "");
    // The system's files report no size and are still read to their end.
    const auto status = sys::ReadTextFile("/proc/self/status");
    // Fatal on nullopt, because the next check dereferences the result.
    ASSERT_TRUE(status);
    EXPECT_NE(status->find("VmPeak"), std::string::npos);

    // The limit is inclusive: 100 bytes pass under 100, while 101 give nullopt rather than a text
    // cut short.
    EXPECT_EQ(sys::ReadTextFile(Write("limit", std::string(100, 'a')).string(), 100), std::string(100, 'a'));
    EXPECT_EQ(sys::ReadTextFile(Write("over", std::string(101, 'a')).string(), 100), std::nullopt);
    EXPECT_EQ(sys::ReadTextFile(Write("big", std::string(8193, 'a')).string(), 8192), std::nullopt);

    // No writer will ever come to this FIFO: it must not be waited on.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(sys::ReadTextFile((dir / "fifo").string()), std::nullopt);
    EXPECT_EQ(sys::ReadTextFile(dir.string()), std::nullopt);
    EXPECT_EQ(sys::ReadTextFile((dir / "missing").string()), std::nullopt);
}

TEST(Lines, SplitAtNewlinesKeepingALastLineWithoutOne)
{
    using L = std::vector<std::string_view>;
    // A newline ends a line instead of separating two, so "a\n" holds one line and "\n" one empty
    // line. Only '\n' counts: a '\r' before it stays in the line.
    const struct {
        std::string_view text;
        L lines;
    } cases[] = {
        {"", L{}},
        {"\n", L{""}},
        {"a", L{"a"}},
        {"a\n", L{"a"}},
        {"a\n\nb", L{"a", "", "b"}},
        {"0::/user\r\n1:memory:/\n", L{"0::/user\r", "1:memory:/"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sys::Lines(c.text), c.lines) << c.text;
}

}  // namespace

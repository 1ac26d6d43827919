// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "export/safe_file.h"
#include "platform/graphics/errors.h"
#include "support/fixtures.h"

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as an empty vector, so a missing target fails the comparison
// with the expected bytes instead of throwing here.
std::vector<uint8_t> ReadAll(const fs::path& path)
{
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Sorted because directory_iterator gives its entries in no specified order. The tests compare the
// whole list, so a temporary file left behind shows up whatever its name.
std::vector<std::string> Entries(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class SafeFileTest : public ::testing::Test {
protected:
    fs::path dir = fixtures::TempDir("safefile");
    void TearDown() override { fs::remove_all(dir); }
};

TEST_F(SafeFileTest, CreatesAndReplacesWithExactBytesAndNoLeftovers)
{
    const fs::path target = dir / "out.png";
    pictures::WriteFileReplacing(target.string(), {1, 2, 3});
    EXPECT_EQ(ReadAll(target), (std::vector<uint8_t>{1, 2, 3}));
    // The second content is shorter than the first, so writing over the old bytes without cutting
    // the file would leave {9, 2, 3}.
    pictures::WriteFileReplacing(target.string(), {9});
    EXPECT_EQ(ReadAll(target), (std::vector<uint8_t>{9}));
    EXPECT_EQ(Entries(dir), (std::vector<std::string>{"out.png"}));
}

TEST_F(SafeFileTest, KeepsThePermissionsOfTheFileItReplaces)
{
    const fs::path target = dir / "kept.bmp";
    fixtures::WriteFile(target, {0});
    ::chmod(target.c_str(), 0640);
    // With the common umask of 022 a newly made file gets 0644, so 0640 afterwards means the mode
    // was carried over from the old file.
    pictures::WriteFileReplacing(target.string(), {1, 2});
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(SafeFileTest, ReplacesTheFileALinkNamesAndKeepsTheLink)
{
    const fs::path real = dir / "real.ico";
    const fs::path link = dir / "link.ico";
    fixtures::WriteFile(real, {0});
    fs::create_symlink(real, link);
    pictures::WriteFileReplacing(link.string(), {7, 7});
    // Renaming a new file over the link's own path would replace the link: this check would fail
    // and real.ico would still hold {0}.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadAll(real), (std::vector<uint8_t>{7, 7}));
}

TEST_F(SafeFileTest, AFolderThatCannotBeWrittenReportsPathAndReason)
{
    // Root writes into any folder of its own; /sys refuses it all the same.
    fs::path locked = dir / "locked";
    if (::geteuid() == 0) {
        locked = "/sys";
    } else {
        fs::create_directory(locked);
        ::chmod(locked.c_str(), 0500);
    }
    const std::string target = (locked / "sowilak-test.png").string();
    try {
        pictures::WriteFileReplacing(target, {1});
        FAIL() << "expected an error";
    } catch (const gfx::EFCreateError& e) {
        // The reason after the prefix depends on which folder was used, so the test asks just that
        // some text follows.
        const std::string prefix = "Cannot create file \"" + target + "\". ";
        const std::string message = e.what();
        EXPECT_EQ(message.substr(0, prefix.size()), prefix);
        EXPECT_GT(message.size(), prefix.size()) << "the system's reason is missing";
    }
    EXPECT_FALSE(fs::exists(target));
    if (locked != "/sys")
        ::chmod(locked.c_str(), 0700);
}

TEST_F(SafeFileTest, AMissingFolderReportsPathAndReason)
{
    const std::string target = (dir / "no-such-folder" / "a.png").string();
    try {
        pictures::WriteFileReplacing(target, {1});
        FAIL() << "expected an error";
    } catch (const gfx::EFCreateError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Cannot create file \"" + target + "\". No such file or directory");
    }
}

TEST_F(SafeFileTest, AWriteCutShortByAFileSizeLimitLeavesTheOldFileIntact)
{
    const fs::path target = dir / "big.bmp";
    const std::vector<uint8_t> old(1000, 0xAB);
    fixtures::WriteFile(target, old);

    // The limit is set in a child because RLIMIT_FSIZE holds for a whole process, and a lowered
    // hard limit cannot be raised again without privilege.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Passing the limit raises SIGXFSZ, whose default action ends the process. With the signal
        // ignored the write fails with EFBIG instead, which is the "File too large" in the
        // message.
        std::signal(SIGXFSZ, SIG_IGN);
        // 4096 bytes let the start of the 100000 through, so the failure comes in the middle of
        // writing and not when the file is created.
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // The child leaves through _exit, so it neither runs the exit handlers nor flushes the
        // output buffers inherited from the parent. The exit status carries the result.
        try {
            pictures::WriteFileReplacing(target.string(), std::vector<uint8_t>(100000, 0x11));
        } catch (const gfx::EFCreateError& e) {
            const std::string expected = "Cannot write file \"" + target.string() + "\". File too large";
            ::_exit(std::string(e.what()) == expected ? 3 : 4);
        }
        ::_exit(5);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3) << "4: wrong message, 5: no error reported";
    EXPECT_EQ(ReadAll(target), old);
    EXPECT_EQ(Entries(dir), (std::vector<std::string>{"big.bmp"}));
}

TEST_F(SafeFileTest, AFolderNamedAsTheTargetIsRefused)
{
    const fs::path target = dir / "folder.png";
    fs::create_directory(target);
    EXPECT_THROW(pictures::WriteFileReplacing(target.string(), {1}), gfx::EFCreateError);
    EXPECT_TRUE(fs::is_directory(target));
}

}  // namespace

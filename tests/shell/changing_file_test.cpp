// SPDX-License-Identifier: MIT
// A file that another program shrinks or rewrites while it is read: the
// reader sees the old icons, the new ones or nothing, and the process
// never dies of SIGBUS.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/shell/mapped_file.h"
#include "test_util.h"

namespace shelltest {
namespace {

// Rewrites the file in place, as a copy over it does: truncated to nothing,
// then written afresh.
void RewriteInPlace(const std::string& path, const Bytes& bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        ASSERT_GT(n, 0);
        done += static_cast<size_t>(n);
    }
    ::close(fd);
}

using ChangingFileTest = ExtractorTest;

TEST_F(ChangingFileTest, PagesCutOffUnderTheMappingReadAsZerosAndMarkIt)
{
    const Bytes bytes(64 * 1024, 0xAB);
    const std::string path = Write(bytes);
    const shell::MappedFile file = shell::MappedFile::Open(path);
    ASSERT_TRUE(file.IsOpen());
    EXPECT_FALSE(file.Changed());
    ASSERT_EQ(::truncate(path.c_str(), 100), 0);

    const shell::ByteView view = file.View();
    ASSERT_EQ(view.size(), bytes.size());
    EXPECT_EQ(*view.U8(99), 0xAB) << "the page still in the file is read as it is";
    uint64_t sum = 0;
    for (uint64_t at = 8192; at < view.size(); ++at)
        sum += *view.U8(at);
    EXPECT_EQ(sum, 0u) << "pages past the new end read as zeros";
    EXPECT_TRUE(file.Faulted());
    EXPECT_TRUE(file.Changed());
}

TEST_F(ChangingFileTest, ARewriteWithoutAFaultIsStillNoticed)
{
    const std::string path = Write(Bytes(100, 1));
    const shell::MappedFile file = shell::MappedFile::Open(path);
    ASSERT_TRUE(file.IsOpen());
    RewriteInPlace(path, Bytes(200, 2));
    EXPECT_FALSE(file.Faulted());
    EXPECT_TRUE(file.Changed());
}

// A bus error outside the reader's mappings keeps its usual meaning: the
// handler that was there before gets it.
void ExitOnBusError(int) { ::_exit(42); }

TEST_F(ChangingFileTest, FaultsOutsideTheMappingsGoToTheEarlierHandler)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string ours = Write(Bytes(100, 1), "ours.bin");
    const std::string foreign = Write(Bytes(64 * 1024, 1), "foreign.bin");
    EXPECT_EXIT(
        {
            ::signal(SIGBUS, ExitOnBusError);
            const shell::MappedFile file = shell::MappedFile::Open(ours);
            const int fd = ::open(foreign.c_str(), O_RDONLY);
            auto* bytes = static_cast<volatile const uint8_t*>(::mmap(nullptr, 64 * 1024, PROT_READ, MAP_PRIVATE, fd, 0));
            if (::truncate(foreign.c_str(), 0) != 0)
                ::_exit(1);
            (void)bytes[32 * 1024];
            ::_exit(0);
        },
        ::testing::ExitedWithCode(42), "");
    EXPECT_EXIT(
        {
            ::signal(SIGBUS, SIG_DFL);
            const shell::MappedFile file = shell::MappedFile::Open(ours);
            const int fd = ::open(foreign.c_str(), O_RDONLY);
            auto* bytes = static_cast<volatile const uint8_t*>(::mmap(nullptr, 64 * 1024, PROT_READ, MAP_PRIVATE, fd, 0));
            if (::truncate(foreign.c_str(), 0) != 0)
                ::_exit(1);
            (void)bytes[32 * 1024];
            ::_exit(0);
        },
        ::testing::KilledBySignal(SIGBUS), "");
}

// Two versions of one file: a library whose images lie far into the file
// (so a shrink takes pages a read still needs) and a small icon file.
struct Versions {
    Bytes library;
    Bytes icon;
};

Versions TwoVersions()
{
    std::vector<fixtures::IconGroup> groups;
    for (int i = 0; i < 12; ++i) {
        fixtures::IconGroup g;
        g.id = static_cast<uint16_t>(1 + i);
        const uint32_t colour = 0xFF000000u | static_cast<uint32_t>(i * 0x111111);
        g.images = {fixtures::DibImage(Pattern(16, 16, {colour}), 32), fixtures::DibImage(Pattern(128, 128, {colour}), 32)};
        groups.push_back(std::move(g));
    }
    return {fixtures::PeFile(fixtures::IconGroupResources(groups)),
            fixtures::IcoFile({fixtures::DibImage(Pattern(32, 32, {0xFF00FF00}), 8)})};
}

// What the hook writes over the file after each read, and how often.
struct Rewrites {
    std::vector<Bytes> versions;
    size_t next = 0;
    size_t limit = 0;
};
Rewrites g_rewrites;

void RewriteAfterRead(const std::string& path)
{
    if (g_rewrites.next < g_rewrites.limit) {
        RewriteInPlace(path, g_rewrites.versions[g_rewrites.next % g_rewrites.versions.size()]);
        ++g_rewrites.next;
    }
}

TEST_F(ChangingFileTest, AChangeDuringTheReadGivesTheNewIconsOrSaysSo)
{
    const Bytes small = fixtures::IcoFile({fixtures::DibImage(Pattern(16, 16, {0xFF2040C0}), 32)});
    const Bytes large = fixtures::IcoFile({fixtures::DibImage(Pattern(48, 48, {0xFFC04020}), 32)});
    struct Case {
        const char* name;
        size_t rewrites;  // changes, one after each read, until none
        int edge;         // what the read gives: 0 for the reason
    };
    const Case cases[] = {
        {"changed once: the next read sees the new file whole", 1, 48},
        {"changed twice: the third read still gets it", 2, 16},
        {"changed after every read: the reason, not a mix", 100, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Write(small, std::string("v") + std::to_string(c.rewrites) + ".ico");
        g_rewrites = {{large, small}, 0, c.rewrites};
        shell::SetAfterReadHookForTests(RewriteAfterRead);
        const auto icon = shell::ExtractIconOrReason(path, 0, 0);
        g_rewrites.limit = 0;
        shell::SetAfterReadHookForTests(nullptr);
        if (c.edge == 0) {
            ASSERT_FALSE(icon);
            EXPECT_EQ(icon.error(), shell::ReadError::Changed);
            EXPECT_STREQ(shell::Describe(icon.error()), "changed while it was read");
            EXPECT_LT(g_rewrites.next, 10u) << "a few tries, not an endless loop";
        } else {
            ASSERT_TRUE(icon) << shell::Describe(icon.error());
            EXPECT_EQ(icon->get()->color.width, c.edge);
            EXPECT_EQ(g_rewrites.next, c.rewrites);
        }
    }
}

TEST_F(ChangingFileTest, RewrittenInALoopUnderRunningReaders)
{
    const Versions v = TwoVersions();
    const std::string path = Write(v.library);
    const auto libraryImages = shell::DescribeIcon(path, 3);
    ASSERT_EQ(libraryImages.size(), 2u);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        // Short pauses between copies, so that some reads see one version
        // whole and others are cut by the next copy.
        for (int round = 0; !stop; ++round) {
            RewriteInPlace(path, round % 2 ? v.library : v.icon);
            std::this_thread::sleep_for(std::chrono::microseconds(300 * (1 + round % 7)));
        }
    });

    int library = 0, icon = 0;
    // Until both versions were read whole a few times (a slow build reads
    // slower than the copies change), within a bound.
    for (int i = 0; i < 30000 && (i < 2000 || library < 3 || icon < 3); ++i) {
        // Icon 3 exists only in the library; icon 0 in both.
        // A copy caught half-written may show fewer of the library's
        // images, never anything else.
        const auto images = shell::DescribeIcon(path, 3);
        for (const auto& image : images)
            EXPECT_TRUE(image.width == 16 || image.width == 128) << image.width;
        library += images.size() == 2;
        gfx::IconHandle large;
        if (shell::SHDefExtractIcon(path, 0, 0, &large, nullptr, 0) == shell::S_OK) {
            const int edge = large.get()->color.width;
            EXPECT_TRUE(edge == 128 || edge == 16 || edge == 32) << edge;
            icon += edge == 32;
        }
    }
    stop = true;
    writer.join();
    // Both versions were seen: the file really changed under the reads.
    EXPECT_GT(library, 0);
    EXPECT_GT(icon, 0);
}

}  // namespace
}  // namespace shelltest

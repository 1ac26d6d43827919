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
#include <functional>
#include <thread>

#include "system/mapped_file.h"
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
    const sys::MappedFile file = sys::MappedFile::Open(path);
    ASSERT_TRUE(file.IsOpen());
    EXPECT_FALSE(file.Changed());
    ASSERT_EQ(::truncate(path.c_str(), 100), 0);

    const sys::ByteView view = file.View();
    ASSERT_EQ(view.size(), bytes.size());
    EXPECT_EQ(*view.U8(99), 0xAB) << "the page still in the file is read as it is";
    uint64_t sum = 0;
    for (uint64_t at = 8192; at < view.size(); ++at)
        sum += *view.U8(at);
    EXPECT_EQ(sum, 0u) << "pages past the new end read as zeros";
    EXPECT_TRUE(file.Faulted());
    EXPECT_TRUE(file.Changed());
}

// A batch run keeps a mapping per file read ahead; however many are live,
// each file opens and a cut under any of them is still caught.
TEST_F(ChangingFileTest, ThousandsOfLiveMappingsEachOpenAndEachCatchesItsCut)
{
    std::vector<std::string> paths;
    std::vector<sys::MappedFile> live;
    for (int i = 0; i < 1500; ++i) {
        paths.push_back(Write(Bytes(3 * 4096, static_cast<uint8_t>(i)), "m" + std::to_string(i)));
        live.push_back(sys::MappedFile::Open(paths.back()));
        ASSERT_TRUE(live.back().IsOpen()) << "mapping " << i;
    }
    // Closing some and opening more reuses their places.
    for (int i = 0; i < 1500; i += 3)
        live[static_cast<size_t>(i)] = sys::MappedFile();
    for (int i = 0; i < 1500; i += 3) {
        live[static_cast<size_t>(i)] = sys::MappedFile::Open(paths[static_cast<size_t>(i)]);
        ASSERT_TRUE(live[static_cast<size_t>(i)].IsOpen()) << "mapping " << i << " reopened";
    }
    for (const size_t cut : {size_t{0}, size_t{700}, size_t{1499}}) {
        ASSERT_EQ(::truncate(paths[cut].c_str(), 10), 0);
        EXPECT_EQ(*live[cut].View().U8(2 * 4096), 0) << "mapping " << cut;
        EXPECT_TRUE(live[cut].Faulted()) << "mapping " << cut;
    }
    EXPECT_FALSE(live[1].Faulted());
}

TEST_F(ChangingFileTest, ARewriteWithoutAFaultIsStillNoticed)
{
    const std::string path = Write(Bytes(100, 1));
    const sys::MappedFile file = sys::MappedFile::Open(path);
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
    // A fresh process, so that the handler found is the one set below.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* name;
        void (*earlier)(int);
        std::function<bool(int)> ends;
    };
    const Case cases[] = {
        {"a handler of the program's own", ExitOnBusError, ::testing::ExitedWithCode(42)},
        {"the default action", SIG_DFL, ::testing::KilledBySignal(SIGBUS)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                ::signal(SIGBUS, c.earlier);
                const sys::MappedFile file = sys::MappedFile::Open(Write(Bytes(100, 1), "ours.bin"));
                const int fd = ::open(Write(Bytes(64 * 1024, 1), "foreign.bin").c_str(), O_RDWR);
                auto* bytes =
                    static_cast<volatile const uint8_t*>(::mmap(nullptr, 64 * 1024, PROT_READ, MAP_PRIVATE, fd, 0));
                // This process ends without its clean-up: its folder goes
                // now, the open files with it once they are closed.
                TearDown();
                if (::ftruncate(fd, 0) != 0)
                    ::_exit(1);
                (void)bytes[32 * 1024];
                ::_exit(0);
            },
            c.ends, "");
    }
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
            EXPECT_EQ(icon.error(), catalogue::ReadError::Changed);
            EXPECT_STREQ(catalogue::Describe(icon.error()), "changed while it was read");
            EXPECT_LT(g_rewrites.next, 10u) << "a few tries, not an endless loop";
        } else {
            ASSERT_TRUE(icon) << catalogue::Describe(icon.error());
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

    // What each read sees is up to the scheduler; the deterministic test
    // above makes each case certain. Whatever it sees, it is one version
    // or the other, never a mix and never a crash.
    for (int i = 0; i < 3000; ++i) {
        // Icon 3 exists only in the library; icon 0 in both. A copy caught
        // half-written may show fewer of the library's images, never
        // anything else.
        const auto images = shell::DescribeIcon(path, 3);
        for (const auto& image : images)
            EXPECT_TRUE(image.width == 16 || image.width == 128) << image.width;
        gfx::IconHandle large;
        if (shell::SHDefExtractIcon(path, 0, 0, &large, nullptr, 0) == shell::S_OK) {
            const int edge = large.get()->color.width;
            EXPECT_TRUE(edge == 128 || edge == 16 || edge == 32) << edge;
        }
    }
    stop = true;
    writer.join();
}

}  // namespace
}  // namespace shelltest

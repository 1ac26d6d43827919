// SPDX-License-Identifier: MIT
// A thread reading one file among many keeps its own mapping of it, so
// other threads' files do not map it out between its calls.
#include <thread>

#include "test_util.h"

namespace shelltest {
namespace {

using FileKeeperTest = ExtractorTest;

Bytes Library(uint32_t seed)
{
    std::vector<fixtures::IconGroup> groups;
    for (uint16_t id = 1; id <= 10; ++id)
        groups.push_back({id, {}, {fixtures::DibImage(Pattern(32, 32, {0xFF000000u | (seed + id)}), 32)}});
    return fixtures::PeFile(fixtures::IconGroupResources(groups));
}

bool Extract(const std::string& path, int index, int edge)
{
    gfx::IconHandle large;
    return shell::SHDefExtractIcon(path, index, 0, &large, nullptr, static_cast<uint32_t>(edge)) == shell::S_OK &&
           large;
}

// Reads every icon of `mine`, lets another thread read `other`, then reads
// `mine` again; the work done on `mine` as this thread sees it.
shell::ReadWork ReadAroundAnotherThread(const std::string& mine, const std::string& other)
{
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(Extract(mine, i, 32)) << i;
    std::thread([&] { EXPECT_TRUE(Extract(other, 3, 32)); }).join();
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(Extract(mine, i, 32)) << i;
    return shell::WorkDone(mine);
}

TEST_F(FileKeeperTest, AKeptFileIsDecodedOnceWhateverOtherThreadsRead)
{
    const std::string mine = Write(Library(0x100), "mine.dll");
    const std::string other = Write(Library(0x200), "other.dll");
    {
        shell::FileKeeper keeper(mine);
        const shell::ReadWork work = ReadAroundAnotherThread(mine, other);
        EXPECT_EQ(work.decodes, 10u);
        EXPECT_EQ(work.cacheHits, 10u);
    }
    // Gone with the keeper: the shared file is the other thread's.
    EXPECT_EQ(shell::WorkDone(mine).decodes, 0u);

    // Without a keeper the other thread's read maps this file out, and its
    // images are decoded again.
    const std::string again = Write(Library(0x300), "again.dll");
    EXPECT_EQ(ReadAroundAnotherThread(again, other).decodes, 10u) << "only the second round is counted";
    EXPECT_EQ(shell::WorkDone(again).cacheHits, 0u);
}

TEST_F(FileKeeperTest, AKeptFileThatChangesIsReadAfresh)
{
    const std::string path = Write(Library(0x100), "changing.dll");
    shell::FileKeeper keeper(path);
    EXPECT_TRUE(ExtractPath(path, 9, 32));
    // Rewritten with fewer icons: the kept mapping must not answer.
    std::vector<fixtures::IconGroup> one = {{1, {}, {fixtures::DibImage(Pattern(16, 16, {0xFF00FF00}), 32)}}};
    Write(fixtures::PeFile(fixtures::IconGroupResources(one)), "changing.dll");
    EXPECT_FALSE(ExtractPath(path, 9, 32));
    EXPECT_TRUE(ExtractPath(path, 0, 16));
}

}  // namespace
}  // namespace shelltest

// SPDX-License-Identifier: MIT
// Crafted files whose naive reading costs far more than their size: the
// cost shows as work counts, never as a time.
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "catalogue/stored_icons.h"
#include "catalogue/icon_containers.h"
#include "pixels/icon_reader.h"
#include "pixels/image_cache.h"
#include "system/limits.h"
#include "support/hostile.h"
#include "test_util.h"

namespace shelltest {
namespace {

using HostileTest = ExtractorTest;

// What the window's load does: probe at 48 until one fails.
int LoadAll(const std::string& path)
{
    int icons = 0;
    gfx::IconHandle icon;
    while (shell::SHDefExtractIcon(path, icons, 0, &icon, nullptr, 48) == shell::S_OK)
        ++icons;
    return icons;
}

TEST_F(HostileTest, OneImageSharedByManyIconsIsDecodedOnce)
{
    const Bytes png = hostile::BigPng(1024);
    // At the same place: 300 groups naming one icon.
    const std::string shared = Write(hostile::SharedImageLibrary(300, png), "shared.dll");
    EXPECT_EQ(LoadAll(shared), 300);
    const shell::ReadWork work = shell::WorkDone(shared);
    EXPECT_EQ(work.decodes, 1u);
    EXPECT_EQ(work.cacheHits, 299u);

    // The same bytes stored 40 times, one copy per group, and a bitmap.
    std::vector<fixtures::IconGroup> groups;
    for (uint16_t id = 1; id <= 40; ++id)
        groups.push_back({id, {}, {png}});
    groups.push_back({41, {}, {fixtures::DibImage(Pattern(16, 16, {0xFF102030}), 32)}});
    const std::string copies = Write(fixtures::PeFile(fixtures::IconGroupResources(groups)), "copies.dll");
    EXPECT_EQ(LoadAll(copies), 41);
    EXPECT_EQ(shell::WorkDone(copies).decodes, 2u);

    // Another size is another icon, made from the pixels already decoded.
    gfx::IconHandle icon;
    for (int index : {0, 5, 39})
        ASSERT_EQ(shell::SHDefExtractIcon(copies, index, 0, &icon, nullptr, 256), shell::S_OK);
    EXPECT_EQ(shell::WorkDone(copies).decodes, 2u);
}

TEST_F(HostileTest, OneImageAskedByManyThreadsIsDecodedOnce)
{
    // Two threads ask for 200 groups naming one large image at once: the
    // one decoding it is waited for, not raced, and nothing is refused.
    const Bytes file = hostile::SharedImageLibrary(200, hostile::BigPng(1024));
    const sys::ByteView view(file.data(), file.size());
    const catalogue::IconTable table(view);
    pixels::ImageCache cache;
    std::atomic<int> made{0};
    const auto work = [&](int first) {
        for (int index = first; index < 200; index += 2) {
            const auto images = table.Find(index);
            if (images && pixels::ExtractFromImages(*images, 48, cache))
                ++made;
        }
    };
    {
        std::jthread other(work, 1);
        work(0);
    }
    EXPECT_EQ(made.load(), 200);
    EXPECT_EQ(cache.Work().decodes, 1u);
    EXPECT_EQ(cache.Work().refused, 0u);
}

TEST_F(HostileTest, MoreLargeImagesThanTheBudgetHoldsAreDecodedInTurn)
{
    // Five icons, each a distinct large PNG beside a small bitmap: more
    // than the budget holds at once, so they take turns; every icon is
    // made of its large image, none refused, none the small bitmap.
    std::vector<fixtures::IconGroup> groups;
    for (uint16_t id = 1; id <= 5; ++id)
        groups.push_back({id, {}, {fixtures::DibImage(Pattern(16, 16, {0xFF808080}), 32),
                                   hostile::VariedPng(hostile::BigPng(4096), id, false)}});
    ASSERT_GT(5ull * 4096 * 4096, sys::limits::kDecodeBudgetPixels);
    const std::string path = Write(fixtures::PeFile(fixtures::IconGroupResources(groups)), "five.dll");
    for (int index = 0; index < 5; ++index) {
        SCOPED_TRACE(index);
        const auto icon = shell::ExtractIconOrReason(path, index, 48);
        ASSERT_TRUE(icon) << catalogue::Describe(icon.reason());
        EXPECT_EQ(icon->get()->color.width, 48);
        EXPECT_NE(fixtures::PictureOf(icon->get()->color).At(24, 24), 0xFF808080u) << "the small bitmap";
    }
    // Asked again, at that edge and as the tool's `all --size` asks, each
    // image is decoded once more at most for the new request, never refused.
    const shell::ReadWork before = shell::WorkDone(path);
    EXPECT_EQ(before.decodes, 5u);
    EXPECT_EQ(before.refused, 0u);
    for (int index = 0; index < 5; ++index)
        EXPECT_TRUE(shell::ExtractIconOrReason(path, index, 48)) << index;
    EXPECT_EQ(shell::WorkDone(path).decodes, 5u);
}

TEST_F(HostileTest, ALargeImageSharedByManyGroupsIsDecodedOncePerFile)
{
    // One large single-colour PNG, too large to be held, named by 40
    // groups: asked for each group at 32 pixels in its own shape (what
    // `all --size 32` asks) and square (what the window asks), it is
    // decoded once, whatever the order.
    const Bytes png = hostile::BigPng(4096);
    ASSERT_GT(uint64_t{4096} * 4096, sys::limits::kMaxHeldDecodedPixels);
    const Bytes file = hostile::SharedImageLibrary(40, png);
    const sys::ByteView view(file.data(), file.size());
    const catalogue::IconTable table(view);
    for (const bool ownShape : {true, false}) {
        SCOPED_TRACE(ownShape);
        pixels::ImageCache cache;
        for (int index = 0; index < 40; ++index) {
            const auto images = table.Find(index);
            ASSERT_TRUE(images);
            const auto icon = pixels::ExtractFromImages(*images, 32, cache, ownShape);
            ASSERT_TRUE(icon);
            EXPECT_EQ(icon->get()->color.width, 32);
        }
        EXPECT_EQ(cache.Work().decodes, 1u);
        EXPECT_EQ(cache.Work().hits, 39u);
    }
}

TEST_F(HostileTest, ADecompressionBombIsRefusedBeforeItIsInflated)
{
    // 64 Mi pixels of one-bit grey in a few KiB: refused with its figures,
    // never inflated; beside a small bitmap it is skipped like any damaged
    // image. Real images of a byte or more a pixel stay under the ratio
    // whatever their content (the solid 4096-pixel PNG).
    const Bytes bomb = hostile::PngBomb(8192, 0, 1);
    ASSERT_GT(uint64_t{8192} * 8192 / bomb.size(), sys::limits::kMaxPixelsPerStoredByte);
    const std::string path = Write(fixtures::IcoFile({bomb}), "bomb8k.ico");
    for (const int edge : {48, 0, 48}) {
        const auto icon = shell::ExtractIconOrReason(path, 0, edge);
        ASSERT_FALSE(icon) << edge;
        EXPECT_EQ(icon.error(), catalogue::ReadError::DecompressionBomb);
        EXPECT_EQ(catalogue::Describe(icon.reason()),
                  "has an image that is a decompression bomb: 67108864 pixels from " + std::to_string(bomb.size()) +
                      " stored bytes, more than 1032 a byte");
    }
    EXPECT_EQ(shell::WorkDone(path).decodes, 0u);
    EXPECT_EQ(shell::WorkDone(path).refused, 1u) << "refused once, remembered";
    const std::string beside =
        Write(fixtures::IcoFile({fixtures::DibImage(Pattern(16, 16, {0xFF808080}), 32), bomb}), "beside.ico");
    const auto small = shell::ExtractIconOrReason(beside, 0, 48);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->get()->color.width, 48);
    EXPECT_EQ(fixtures::PictureOf(small->get()->color).At(24, 24) & 0xFFFFFFu, 0x808080u);
    EXPECT_EQ(shell::WorkDone(beside).decodes, 1u);
    const Bytes solid = hostile::BigPng(4096);
    EXPECT_LT(uint64_t{4096} * 4096 / solid.size(), sys::limits::kMaxPixelsPerStoredByte);
}

// In a child with `room` bytes of address space left: the window's load
// of `path` and the reason its first icon gives. 0 when the icon is refused
// for want of memory, with a need of at least `need`; else which check failed.
[[maybe_unused]] int LoadWithRoom(const std::string& path, uint64_t room, uint64_t need)
{
    if (!fixtures::LimitAddressSpaceTo(room))
        return 2;
    if (LoadAll(path) != 0)
        return 3;
    const auto icon = shell::ExtractIconOrReason(path, 0, 48);
    if (icon || icon.error() != catalogue::ReadError::OutOfMemory)
        return 4;
    if (icon.reason().needed < need || icon.reason().available >= icon.reason().needed)
        return 5;
    return 0;
}

TEST_F(HostileTest, AnImageTheProcessCannotHoldIsRefusedWithItsNeed)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit this test sets";
#else
    // 1 GiB of pixels from 500 KiB, beside a small bitmap it must not be
    // swapped for: where 512 MiB are left the icon is refused.
    const std::string path =
        Write(fixtures::IcoFile({fixtures::DibImage(Pattern(16, 16, {0xFF808080}), 32), hostile::PngBomb(16384)}),
              "bomb.ico");
    EXPECT_EXIT(::_exit(LoadWithRoom(path, uint64_t{512} << 20, uint64_t{1} << 30)), ::testing::ExitedWithCode(0), "");
#endif
}

TEST_F(HostileTest, BrokenLargeImagesFallBackToTheWholeSmallOneAndAreNotRetried)
{
    const std::string path = Write(hostile::BrokenLargeImagesLibrary(1, 7, hostile::BigPng(512)));
    const auto images = shell::DescribeIcon(path, 0);
    ASSERT_EQ(images.size(), 8u) << "every header reads";
    for (int edge : {0, 256, 48, 0}) {
        gfx::IconHandle icon;
        ASSERT_EQ(shell::SHDefExtractIcon(path, 0, 0, &icon, nullptr, static_cast<uint32_t>(edge)), shell::S_OK)
            << edge;
        EXPECT_EQ(icon.get()->color.width, edge == 0 ? 16 : edge);
    }
    // Seven broken images tried once each (refused before inflating where
    // their few stored bytes cannot hold their pixels), the good one once.
    const shell::ReadWork work = shell::WorkDone(path);
    EXPECT_EQ(work.decodes + work.refused, 7u + 1u);
    EXPECT_EQ(work.cacheHits, 1u);
}

TEST_F(HostileTest, DecodingOneFileDemandsIsBoundedByItsBytes)
{
    // 84 distinct broken 1024-pixel images: each tried once, every icon
    // then made of its small image, and what was decoded in all stays
    // within what the file's bytes can give.
    const Bytes file = hostile::BrokenLargeImagesLibrary(12, 7, hostile::BigPng(1024));
    const std::string path = Write(file);
    for (int index = 0; index < 12; ++index) {
        const auto icon = shell::ExtractIconOrReason(path, index, 48);
        EXPECT_TRUE(icon) << "icon " << index;
    }
    const shell::ReadWork work = shell::WorkDone(path);
    EXPECT_EQ(work.decodes + work.refused, 12u * 7u + 1u) << "the small images are one stored image";
    EXPECT_LE(work.decodedPixels, sys::limits::kMaxPixelsPerStoredByte * file.size());
}

TEST_F(HostileTest, ListingEveryIconReadsTheFileOnce)
{
    // Each file's icons are found in one walk: listing n icons reads a few
    // entries per icon, where a walk per icon would read about n^2 / 2.
    struct Case {
        const char* name;
        Bytes bytes;
        int icons;
    };
    const Case cases[] = {
        {"pe, icon directory in descending order", hostile::UnsortedIconLibrary(3000), 3000},
        {"ne", hostile::ManyGroupsNe(1000), 1000},
        {"ani", hostile::ManyFrameAni(3000), 3000},
        {"res", fixtures::ResFile(hostile::UnsortedIconLibraryResources(3000)), 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Write(c.bytes, std::string(c.name).substr(0, 2) + ".bin");
        const uint64_t before = catalogue::Catalogue::EntriesReadInAll();
        int listed = 0;
        while (!shell::DescribeIcon(path, listed).empty())
            ++listed;
        EXPECT_EQ(listed, c.icons);
        EXPECT_EQ(LoadAll(path), c.icons);
        const uint64_t entries = catalogue::Catalogue::EntriesReadInAll() - before;
        EXPECT_GT(entries, 0u);
        EXPECT_LE(entries, 8u * static_cast<uint64_t>(c.icons));
    }
}

TEST_F(HostileTest, AskingForIconsAgainAndAgainNeverUsesUpTheFile)
{
    // 300 icons of ten images each, every one asked for a hundred times
    // over as repainting a scrolled grid does: far more images than the
    // per-file bound in all, and every icon still has all of its own.
    const Bytes image = fixtures::DibImage(Pattern(16, 16, {0xFF102030}), 32);
    std::vector<fixtures::IconGroup> groups;
    for (uint16_t id = 1; id <= 300; ++id)
        groups.push_back({id, {}, std::vector<Bytes>(10, image)});
    const Bytes file = fixtures::PeFile(fixtures::IconGroupResources(groups));
    const catalogue::IconTable table(sys::ByteView(file.data(), file.size()));
    uint64_t handedOut = 0;
    for (int round = 0; round < 100; ++round)
        for (int index = 0; index < 300; ++index) {
            const auto images = table.Find(index);
            ASSERT_TRUE(images) << "round " << round << ", icon " << index << ": " << catalogue::Describe(images.error());
            ASSERT_EQ(images->size(), 10u);
            handedOut += images->size();
        }
    EXPECT_GT(handedOut, sys::limits::kMaxImagesPerFile);
}

TEST_F(HostileTest, AnAnimatedCursorPastTheFrameLimitNumbersAlikeInEveryReader)
{
    const Bytes frame = fixtures::IcoFile({fixtures::DibImage(Pattern(1, 1, {0xFF102030}), 32)}, 2);
    const Bytes file = fixtures::AniFile(std::vector<Bytes>(sys::limits::kMaxAniSteps + 1000, frame));
    const sys::ByteView view(file.data(), file.size());
    const catalogue::IconTable table(view);
    EXPECT_EQ(table.Count(), sys::limits::kMaxAniSteps);
    EXPECT_TRUE(table.Find(sys::limits::kMaxAniSteps - 1));
    const auto past = table.Find(sys::limits::kMaxAniSteps);
    ASSERT_FALSE(past);
    EXPECT_EQ(past.error(), catalogue::ReadError::NoSuchIcon);
    const auto stored = catalogue::ReadStoredIcons(view);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->icons.size(), sys::limits::kMaxAniSteps);
    ASSERT_TRUE(stored->ani);
    EXPECT_EQ(stored->ani->frames, sys::limits::kMaxAniSteps);
}

TEST_F(HostileTest, ImagesHandedOutPerFileAreBounded)
{
    // 4,100 groups that each name one icon 256 times: past the per-file
    // bound, the later groups hand out no images instead of another 256.
    const Bytes image = fixtures::DibImage(Pattern(16, 16, {0xFF102030}), 32);
    const std::vector<uint16_t> ids(sys::limits::kMaxImagesPerIcon, 1);
    std::vector<fixtures::Resource> resources = {{fixtures::kRtIcon, 1, {}, 0x409, image}};
    const int groups = static_cast<int>(sys::limits::kMaxImagesPerFile / sys::limits::kMaxImagesPerIcon) + 4;
    for (int i = 0; i < groups; ++i)
        resources.push_back({fixtures::kRtGroupIcon, static_cast<uint16_t>(i + 1), {}, 0x409,
                             fixtures::GroupDirectory({image}, ids)});
    const Bytes file = fixtures::PeFile(resources);
    const catalogue::IconTable table(sys::ByteView(file.data(), file.size()));
    uint64_t handedOut = 0;
    int full = 0;
    for (int i = 0; i < groups; ++i) {
        const auto images = table.Find(i);
        if (!images) {
            // The group exists; the file has handed out all it may.
            EXPECT_EQ(images.error(), catalogue::ReadError::TooManyImagesInFile) << "group " << i;
            continue;
        }
        handedOut += images->size();
        full += images->size() == sys::limits::kMaxImagesPerIcon ? 1 : 0;
    }
    EXPECT_EQ(full, static_cast<int>(sys::limits::kMaxImagesPerFile / sys::limits::kMaxImagesPerIcon));
    EXPECT_EQ(handedOut, sys::limits::kMaxImagesPerFile);
    const auto past = table.Find(groups);
    ASSERT_FALSE(past) << "past the last group";
    EXPECT_EQ(past.error(), catalogue::ReadError::NoSuchIcon);
}

}  // namespace
}  // namespace shelltest

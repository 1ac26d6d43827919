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

TEST_F(HostileTest, TheDecodeBudgetRefusesAnIconAndNeverGivesAnotherImage)
{
    // Three icons, each a distinct large PNG beside a small bitmap: past
    // the budget the icon is refused with its reason, not made of the
    // bitmap.
    std::vector<fixtures::IconGroup> groups;
    for (uint16_t id = 1; id <= 3; ++id)
        groups.push_back({id, {}, {fixtures::DibImage(Pattern(16, 16, {0xFF808080}), 32),
                                   hostile::VariedPng(hostile::BigPng(4096), id, false)}});
    const std::string path = Write(fixtures::PeFile(fixtures::IconGroupResources(groups)), "three.dll");
    int made = 0;
    for (int index = 0; index < 3; ++index) {
        SCOPED_TRACE(index);
        const auto icon = shell::ExtractIconOrReason(path, index, 48);
        if (!icon) {
            EXPECT_EQ(icon.error(), catalogue::ReadError::OverDecodeBudget);
            continue;
        }
        ++made;
        EXPECT_EQ(icon->get()->color.width, 48);
        EXPECT_NE(fixtures::PictureOf(icon->get()->color).At(24, 24), 0xFF808080u) << "the small bitmap";
    }
    EXPECT_EQ(made, static_cast<int>(sys::limits::kDecodeBudgetPixels / (4096 * 4096)));
    // Asked again, the icons made stay made and the refused stay refused,
    // with no decode more; at another size too (the large image, too large
    // to be held, is decoded again, but never refused once it was decoded).
    const shell::ReadWork before = shell::WorkDone(path);
    for (int index = 0; index < 3; ++index)
        EXPECT_EQ(static_cast<bool>(shell::ExtractIconOrReason(path, index, 48)), index < made) << index;
    EXPECT_EQ(shell::WorkDone(path).decodes, before.decodes);
    for (int index = 0; index < 3; ++index)
        EXPECT_EQ(static_cast<bool>(shell::ExtractIconOrReason(path, index, 32)), index < made) << index;
    EXPECT_EQ(shell::WorkDone(path).refused, before.refused);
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
    // 1 GiB of pixels from 32 KiB, beside a small bitmap it must not be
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
    // Seven broken images tried once each, the good one once.
    const shell::ReadWork work = shell::WorkDone(path);
    EXPECT_EQ(work.decodes, 7u + 1u);
    EXPECT_EQ(work.cacheHits, 1u);
}

TEST_F(HostileTest, DecodingOneFileDemandsIsBounded)
{
    // 84 distinct broken 1024-pixel images, 84 Mi pixels in all, more than
    // the budget: the first icons come from their small images once their
    // broken large ones failed; past the budget the icons are refused.
    const std::string path = Write(hostile::BrokenLargeImagesLibrary(12, 7, hostile::BigPng(1024)));
    int made = 0;
    int refused = 0;
    for (int index = 0; index < 12; ++index) {
        const auto icon = shell::ExtractIconOrReason(path, index, 48);
        if (icon) {
            EXPECT_EQ(refused, 0) << "icon " << index << " made after one was refused";
            ++made;
        } else {
            EXPECT_EQ(icon.error(), catalogue::ReadError::OverDecodeBudget) << "icon " << index;
            ++refused;
        }
    }
    EXPECT_GT(made, 0);
    EXPECT_GT(refused, 0);
    const shell::ReadWork work = shell::WorkDone(path);
    EXPECT_LE(work.decodedPixels, sys::limits::kDecodeBudgetPixels + 12 * 16 * 16);
    EXPECT_EQ(work.refused, static_cast<uint64_t>(refused));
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

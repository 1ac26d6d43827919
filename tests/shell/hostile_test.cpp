// SPDX-License-Identifier: MIT
// Crafted files whose naive reading costs far more than their size: the
// cost shows as work counts, never as a time.
#include "platform/shell/image_cache.h"
#include "platform/graphics/size_limits.h"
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

    // Another size is another icon: decoded again, once.
    gfx::IconHandle icon;
    for (int index : {0, 5, 39})
        ASSERT_EQ(shell::SHDefExtractIcon(copies, index, 0, &icon, nullptr, 256), shell::S_OK);
    EXPECT_EQ(shell::WorkDone(copies).decodes, 3u);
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
    // Seven broken images tried once each, the good one once per edge.
    const shell::ReadWork work = shell::WorkDone(path);
    EXPECT_EQ(work.decodes, 7u + 3u);
    EXPECT_EQ(work.cacheHits, 1u);
}

TEST_F(HostileTest, DecodingOneFileDemandsIsBounded)
{
    // 84 distinct broken 1024-pixel images, 84 Mi pixels in all, more than
    // the budget: past it large images are refused and the icons come from
    // their small images.
    const std::string path = Write(hostile::BrokenLargeImagesLibrary(12, 7, hostile::BigPng(1024)));
    EXPECT_EQ(LoadAll(path), 12);
    const shell::ReadWork work = shell::WorkDone(path);
    EXPECT_LE(work.decodedPixels, limits::kDecodeBudgetPixels + 12 * 16 * 16);
    EXPECT_GT(work.refused, 0u);
    EXPECT_EQ(work.decodes + work.refused + work.cacheHits, 12u * 8u) << "the small bitmaps are one image";
}

}  // namespace
}  // namespace shelltest

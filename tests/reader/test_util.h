// SPDX-License-Identifier: MIT
#pragma once
// Shared helpers for the extractor tests: pictures with known pixels and a
// way to run the extractor on bytes.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/shell/icon_extractor.h"
#include "support/fixtures.h"

namespace shelltest {

using fixtures::Bytes;
using fixtures::Picture;

// A picture of the given colours in a diagonal pattern, with a transparent
// pixel wherever (x + 2y) % 7 == 0 so that the mask has work to do.
inline Picture Pattern(int width, int height, const std::vector<uint32_t>& colours)
{
    Picture p{width, height, std::vector<uint32_t>(static_cast<size_t>(width) * static_cast<size_t>(height))};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const size_t i = static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
            p.argb[i] = (x + 2 * y) % 7 == 0 ? 0 : colours[static_cast<size_t>(x + y) % colours.size()];
        }
    return p;
}

// Writes files into a private folder and extracts from them.
class ExtractorTest : public ::testing::Test {
protected:
    void SetUp() override { dir_ = fixtures::TempDir("shell"); }
    void TearDown() override
    {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    std::string Write(const Bytes& bytes, const std::string& name = "file.bin")
    {
        const auto path = dir_ / name;
        fixtures::WriteFile(path, bytes);
        return path.string();
    }

    static gfx::IconHandle ExtractPath(const std::string& path, int index, int edge)
    {
        gfx::IconHandle large;
        const auto hr = shell::SHDefExtractIcon(path, index, 0, &large, nullptr, static_cast<uint32_t>(edge));
        if (hr != shell::S_OK) {
            EXPECT_FALSE(large) << "a failed extraction must leave no icon";
        }
        return large;
    }

    gfx::IconHandle Extract(const Bytes& bytes, int index, int edge)
    {
        return ExtractPath(Write(bytes), index, edge);
    }

    std::filesystem::path dir_;
};

// The colour of an extracted icon's pixel and whether it is see-through,
// checked together: a pixel with alpha 0 must have its mask bit and no
// other pixel may.
inline void ExpectMaskMatchesAlpha(const gfx::IconImage& icon)
{
    const Picture p = fixtures::PictureOf(icon.color);
    ASSERT_EQ(icon.mask.width, icon.color.width);
    ASSERT_EQ(icon.mask.height, icon.color.height);
    ASSERT_EQ(icon.mask.bitCount, 1);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            ASSERT_EQ(fixtures::MaskBit(icon.mask, x, y), (p.At(x, y) >> 24) == 0) << "at " << x << "," << y;
}

}  // namespace shelltest

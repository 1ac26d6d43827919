// SPDX-License-Identifier: MIT
// Which stored PNGs may be written as they are: one that passes is given
// back byte for byte up to its IEND; each fault sends it to a full decode.
#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <string>
#include <vector>

#include "catalogue/image_header.h"
#include "pixels/icon_image.h"
#include "pixels/icon_reader.h"
#include "pixels/image_cache.h"
#include "support/fixtures.h"

namespace {

using fixtures::Bytes;
using sys::ByteView;

struct Chunk {
    std::string type;
    Bytes data;
};

void Put32BE(Bytes& out, uint32_t value)
{
    for (int shift : {24, 16, 8, 0})
        out.push_back(static_cast<uint8_t>(value >> shift));
}

Bytes Zlib(const Bytes& raw)
{
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    Bytes out(size);
    EXPECT_EQ(compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9), Z_OK);
    out.resize(size);
    return out;
}

// A PNG made of its parts, so that each can be wrong on its own.
struct Png {
    uint32_t width = 5;   // odd and not square: row lengths matter
    uint32_t height = 3;
    uint8_t depth = 8;
    uint8_t colour = 6;
    uint8_t interlace = 0;
    std::vector<Chunk> before;   // between IHDR and the image data
    std::vector<Bytes> idat;     // the zlib stream in pieces
    std::vector<Chunk> after;    // between the image data and IEND
    bool iend = true;

    // Rows of 4-byte pixels, each after filter byte `filter`, `rows` of them.
    static Bytes Rows(uint32_t width, uint32_t rows, uint8_t filter = 0)
    {
        Bytes raw;
        for (uint32_t y = 0; y < rows; ++y) {
            raw.push_back(filter);
            for (uint32_t x = 0; x < width * 4; ++x)
                raw.push_back(static_cast<uint8_t>(x * 37 + y * 11));
        }
        return raw;
    }

    Png() { idat = {Zlib(Rows(width, height))}; }

    Bytes Build() const
    {
        Bytes out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
        const auto add = [&out](const std::string& type, const Bytes& data) {
            Put32BE(out, static_cast<uint32_t>(data.size()));
            const size_t typeAt = out.size();
            out.insert(out.end(), type.begin(), type.end());
            out.insert(out.end(), data.begin(), data.end());
            Put32BE(out, static_cast<uint32_t>(crc32(0, out.data() + typeAt, static_cast<uInt>(data.size() + 4))));
        };
        Bytes header;
        Put32BE(header, width);
        Put32BE(header, height);
        header.insert(header.end(), {depth, colour, 0, 0, interlace});
        add("IHDR", header);
        for (const Chunk& c : before)
            add(c.type, c.data);
        for (const Bytes& piece : idat)
            add("IDAT", piece);
        for (const Chunk& c : after)
            add(c.type, c.data);
        if (iend)
            add("IEND", {});
        return out;
    }
};

Bytes Be32(uint32_t value)
{
    Bytes out;
    Put32BE(out, value);
    return out;
}

struct Case {
    const char* name;
    std::function<void(Png&)> change;
    std::function<void(Bytes&)> damage;  // after building, if given
    const char* refusal;                 // nullptr: passes
};

TEST(PlainPng, OnlyAWholePlainRgbaPngPassesAndEachFaultIsNamed)
{
    const Case cases[] = {
        {"plain", [](Png&) {}, nullptr, nullptr},
        {"its image data in three pieces",
         [](Png& p) {
             const Bytes z = p.idat[0];
             p.idat = {Bytes(z.begin(), z.begin() + 2), Bytes(z.begin() + 2, z.end() - 3), Bytes(z.end() - 3, z.end())};
         },
         nullptr, nullptr},
        {"chunks that leave the pixels",
         [](Png& p) {
             p.before = {{"sRGB", {0}}, {"gAMA", Be32(45455)}, {"pHYs", Bytes(9, 1)}, {"tEXt", {'a', 0, 'b'}}};
             p.after = {{"tIME", Bytes(7, 1)}, {"iTXt", {'a', 0, 0, 0, 0, 0}}};
         },
         nullptr, nullptr},
        {"RGB", [](Png& p) { p.colour = 2; }, nullptr, "not 8-bit RGBA"},
        {"grey and alpha", [](Png& p) { p.colour = 4; }, nullptr, "not 8-bit RGBA"},
        {"16-bit RGBA", [](Png& p) { p.depth = 16; }, nullptr, "not 8-bit RGBA"},
        {"interlaced", [](Png& p) { p.interlace = 1; }, nullptr, "not 8-bit RGBA"},
        {"a wrong CRC", [](Png&) {}, [](Bytes& b) { b[b.size() - 14] ^= 1; }, "CRC is wrong"},
        {"cut in its image data", [](Png&) {}, [](Bytes& b) { b.resize(b.size() - 20); }, "cut short"},
        {"no IEND", [](Png& p) { p.iend = false; }, nullptr, "cut short"},
        {"a gamma other than sRGB's", [](Png& p) { p.before = {{"gAMA", Be32(100000)}}; }, nullptr, "gamma"},
        {"an ICC profile", [](Png& p) { p.before = {{"iCCP", {'p', 0, 0, 0x78, 0x9C}}}; }, nullptr, "may change"},
        {"chromaticities", [](Png& p) { p.before = {{"cHRM", Bytes(32, 1)}}; }, nullptr, "may change"},
        {"an animation", [](Png& p) { p.before = {{"acTL", Bytes(8, 0)}}; }, nullptr, "may change"},
        {"a palette", [](Png& p) { p.before = {{"PLTE", Bytes(3, 0)}}; }, nullptr, "may change"},
        {"sRGB after the image data", [](Png& p) { p.after = {{"sRGB", {0}}}; }, nullptr, "belongs before"},
        {"image data in two runs",
         [](Png& p) {
             const Bytes z = p.idat[0];
             p.idat = {Bytes(z.begin(), z.begin() + 4)};
             p.after = {{"tEXt", {'a', 0}}, {"IDAT", Bytes(z.begin() + 4, z.end())}};
         },
         nullptr, "one run"},
        {"a row short", [](Png& p) { p.idat = {Zlib(Png::Rows(p.width, p.height - 1))}; }, nullptr, "fewer"},
        {"a row over", [](Png& p) { p.idat = {Zlib(Png::Rows(p.width, p.height + 1))}; }, nullptr, "more than"},
        {"bytes after the zlib stream",
         [](Png& p) { p.idat[0].insert(p.idat[0].end(), {1, 2, 3}); }, nullptr, "bytes follow"},
        {"a filter that does not exist", [](Png& p) { p.idat = {Zlib(Png::Rows(p.width, p.height, 5))}; }, nullptr,
         "unknown filter"},
        {"a damaged zlib stream, its CRC right", [](Png& p) { p.idat[0].back() ^= 1; }, nullptr,
         "does not inflate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Png png;
        c.change(png);
        Bytes bytes = png.Build();
        if (c.damage)
            c.damage(bytes);
        const pixels::PlainPng plain = pixels::CheckPlainPng(ByteView(bytes.data(), bytes.size()));
        if (!c.refusal) {
            ASSERT_TRUE(plain.png) << plain.why;
            EXPECT_EQ(Bytes(plain.png->data(), plain.png->data() + plain.png->size()), bytes);
            EXPECT_EQ(plain.width, 5);
            EXPECT_EQ(plain.height, 3);
        } else {
            EXPECT_FALSE(plain.png);
            EXPECT_NE(std::string(plain.why).find(c.refusal), std::string::npos) << plain.why;
        }
    }
}

TEST(PlainPng, BytesAfterIendAreNotPartOfIt)
{
    const Bytes png = Png().Build();
    Bytes stored = png;
    stored.insert(stored.end(), {'j', 'u', 'n', 'k'});
    const pixels::PlainPng plain = pixels::CheckPlainPng(ByteView(stored.data(), stored.size()));
    ASSERT_TRUE(plain.png) << plain.why;
    EXPECT_EQ(Bytes(plain.png->data(), plain.png->data() + plain.png->size()), png);
}

TEST(PlainPng, TheChosenImageIsCheckedOncePerStoredBytes)
{
    const Bytes png = fixtures::PngImage(fixtures::SolidPicture(48, 48, 0x80102030));
    const Bytes bitmap = fixtures::DibImage(fixtures::SolidPicture(16, 16, 0xFF102030), 32);
    // The same PNG at two places, as two groups may store it.
    const Bytes copy = png;
    const std::vector<ByteView> images = {ByteView(png.data(), png.size()), ByteView(bitmap.data(), bitmap.size())};
    const std::vector<ByteView> again = {ByteView(copy.data(), copy.size())};
    pixels::ImageCache cache;
    const pixels::PlainPng chosen = pixels::PlainPngFor(images, 48, cache);
    ASSERT_TRUE(chosen.png) << chosen.why;
    EXPECT_EQ(chosen.png->data(), png.data());
    EXPECT_TRUE(pixels::PlainPngFor(again, 48, cache).png);
    EXPECT_TRUE(pixels::PlainPngFor(images, 0, cache).png);
    EXPECT_EQ(cache.Work().plainChecks, 1u);
    EXPECT_EQ(cache.Work().decodes, 0u);
    // For 32 pixels the PNG would be scaled: not checked at all.
    const pixels::PlainPng scaled = pixels::PlainPngFor(images, 32, cache);
    EXPECT_FALSE(scaled.png);
    EXPECT_STREQ(scaled.why, "the image chosen is of another edge");
    // For 16 pixels the bitmap is chosen: nothing to pass on.
    const pixels::PlainPng small = pixels::PlainPngFor(images, 16, cache);
    EXPECT_FALSE(small.png);
    EXPECT_STREQ(small.why, "the image chosen is a bitmap");
}

TEST(PlainPng, ADirectorySizeAgreesOnlyWithItsOwnImage)
{
    struct Agreement {
        std::pair<uint8_t, uint8_t> declared;
        int width, height;
        bool agrees;
    };
    const Agreement cases[] = {
        {{48, 48}, 48, 48, true},   {{0, 0}, 256, 256, true},  {{0, 0}, 512, 512, true},
        {{32, 16}, 32, 16, true},   {{48, 48}, 256, 256, false}, {{0, 0}, 48, 48, false},
        {{48, 0}, 48, 48, false},   {{16, 32}, 32, 16, false},
    };
    for (const Agreement& c : cases)
        EXPECT_EQ(catalogue::DeclaredSizeAgrees(c.declared, c.width, c.height), c.agrees)
            << int{c.declared.first} << "x" << int{c.declared.second} << " for " << c.width << "x" << c.height;
}

}  // namespace

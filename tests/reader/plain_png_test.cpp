// SPDX-License-Identifier: MIT
// Which stored PNGs may be written as they are: one that passes is given
// back up to its IEND, its image data as stored under the chunks that may
// be passed on, and decodes with libpng to the pixels of the program's own
// decode; each fault sends it to a full decode.
#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/image_header.h"
#include "pixels/icon_image.h"
#include "pixels/icon_reader.h"
#include "pixels/image_cache.h"
#include "support/fixtures.h"
#include "support/png_decode.h"

namespace {

using fixtures::Bytes;
using sys::ByteView;

// Holds only type and payload. Length and CRC are worked out in Png::Build, so a chunk described
// here is always framed correctly, whatever its contents.
struct Chunk {
    std::string type;
    Bytes data;
};

void Put32BE(Bytes& out, uint32_t value)
{
    // Most significant byte first, as PNG stores its numbers: 45455 is 0xB18F and comes out as 00
    // 00 B1 8F.
    for (int shift : {24, 16, 8, 0})
        out.push_back(static_cast<uint8_t>(value >> shift));
}

Bytes Zlib(const Bytes& raw)
{
    // compress2 reads size as the room in the buffer and sets it to the length written.
    // compressBound gives the worst case, so the buffer must be cut to the real length afterwards,
    // or stray zeros would follow the stream.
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
    // This and the next two fields change only IHDR. The image data stays 8-bit RGBA rows, so a
    // case that alters them tests the header alone.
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
        // Each row takes 1 + 4 * width bytes, so the default 5 x 3 image gives 3 * 21 = 63. Filter
        // 0 leaves the bytes as the pixel values. Any other filter value is only put in front; the
        // row is not filtered to match it.
        Bytes raw;
        for (uint32_t y = 0; y < rows; ++y) {
            raw.push_back(filter);
            for (uint32_t x = 0; x < width * 4; ++x)
                raw.push_back(static_cast<uint8_t>(x * 37 + y * 11));
        }
        return raw;
    }

    // The member initialisers have run by now, so width and height are set. The data is made once:
    // a case that changes the size later has to replace idat too, or the whole Png.
    Png() { idat = {Zlib(Rows(width, height))}; }
    Png(uint32_t w, uint32_t h) : width(w), height(h) { idat = {Zlib(Rows(width, height))}; }

    Bytes Build() const
    {
        // The fixed eight-byte PNG signature, which every chunk offset below is counted after.
        Bytes out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
        const auto add = [&out](const std::string& type, const Bytes& data) {
            Put32BE(out, static_cast<uint32_t>(data.size()));
            // A chunk's CRC covers its type and data but not its length, so the start of the type
            // is remembered and 4 is added to the data size.
            const size_t typeAt = out.size();
            out.insert(out.end(), type.begin(), type.end());
            out.insert(out.end(), data.begin(), data.end());
            Put32BE(out, static_cast<uint32_t>(crc32(0, out.data() + typeAt, static_cast<uInt>(data.size() + 4))));
        };
        Bytes header;
        Put32BE(header, width);
        Put32BE(header, height);
        // The two zeros are the compression and filter methods, for which PNG defines only 0. With
        // them the header has its 13 bytes.
        header.insert(header.end(), {depth, colour, 0, 0, interlace});
        add("IHDR", header);
        for (const Chunk& c : before)
            add(c.type, c.data);
        // Each piece becomes a chunk with its own CRC, taken over the bytes as they now are. A
        // zlib stream damaged before this point therefore still arrives under a right CRC, and
        // only inflating it can show the fault.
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

Bytes Text(const std::string& content) { return Bytes(content.begin(), content.end()); }

uint32_t Get32BE(const Bytes& b, size_t at)
{
    // Nothing is checked here: the caller must know that four bytes follow at. The widening to
    // uint32_t keeps a top byte of 0x80 or more from being shifted into the sign bit of an int.
    return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}

// The types of the chunks in a PNG, in order.
std::vector<std::string> ChunkTypes(const Bytes& png)
{
    std::vector<std::string> types;
    // Starts after the signature. 12 is the length, type and CRC around the data, so an empty
    // IEND, exactly 12 bytes, is still listed, and a shorter rest ends the loop before anything is
    // read past the end.
    for (size_t at = 8; at + 12 <= png.size(); at += 12 + Get32BE(png, at))
        types.emplace_back(png.begin() + static_cast<long>(at) + 4, png.begin() + static_cast<long>(at) + 8);
    return types;
}

// The zlib stream of a PNG's IDAT chunks, joined.
Bytes ImageData(const Bytes& png)
{
    Bytes data;
    // Walks the chunks as ChunkTypes does. The data range trusts the stored length, so this is
    // only for a PNG whose chunks are whole.
    for (size_t at = 8; at + 12 <= png.size(); at += 12 + Get32BE(png, at))
        if (std::string(png.begin() + static_cast<long>(at) + 4, png.begin() + static_cast<long>(at) + 8) == "IDAT")
            data.insert(data.end(), png.begin() + static_cast<long>(at) + 8,
                        png.begin() + static_cast<long>(at + 8 + Get32BE(png, at)));
    return data;
}

// A zlib stream whose header names a window of 2^(8 + cinfo) bytes.
void SetWindow(Bytes& zlib, uint8_t cinfo)
{
    // The low four bits, 8, name deflate; the high four are cinfo. Only the header is rewritten:
    // the compressed data keeps whatever distances it already used, which is how a stream can
    // claim too small a window.
    zlib[0] = static_cast<uint8_t>(cinfo << 4 | 8);
    // Keeps the level and dictionary bits and clears the five check bits, which are worked out
    // again next.
    zlib[1] = static_cast<uint8_t>(zlib[1] & 0xE0);
    // The two header bytes, read as one number, must be a multiple of 31. With cinfo 0 and a
    // second byte of 0xDA, the mask leaves 0x08C0 = 2240, remainder 8, so 23 is added: 0x08D7 =
    // 2263 = 73 * 31. The outer % 31 adds 0 instead of 31 when the remainder is already 0.
    zlib[1] = static_cast<uint8_t>(zlib[1] + (31 - (zlib[0] * 256 + zlib[1]) % 31) % 31);
}

// Rows of 16 x 16 pixels whose bytes repeat every 257 and nowhere nearer,
// so that the compressed stream reaches 257 bytes back.
Bytes Period257Rows()
{
    Bytes pattern(257);
    // A fixed seed gives the same bytes on each run. The bytes are taken from bit 16 up because
    // the low bits of such a generator repeat after short cycles.
    uint32_t seed = 12345;
    for (uint8_t& b : pattern) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<uint8_t>(seed >> 16);
    }
    Bytes raw;
    // 16 rows of one filter byte and 64 pixel bytes, 1040 in all. The pattern index counts the
    // filter bytes too, so equal bytes stay 257 apart across row ends, one more than a 256-byte
    // window can reach.
    for (size_t i = 0; i < 16 * 65; ++i)
        raw.push_back(i % 65 == 0 ? 0 : pattern[i % 257]);
    return raw;
}

// One row of the table, with three outcomes: refused for a reason, passed on byte for byte, or
// passed on with some chunks left out.
struct Case {
    const char* name;
    std::function<void(Png&)> change;
    // Works on the finished file, so no CRC is made good afterwards. Offsets count from the end:
    // IEND is the last 12 bytes and the CRC of the image data the 4 before it, so size - 14 falls
    // in that CRC.
    std::function<void(Bytes&)> damage;  // after building, if given
    // A part of the reason is enough, as it is searched for within the text given.
    const char* refusal;                 // nullptr: passes
    // When it passes with chunks dropped: the chunk types written.
    std::optional<std::vector<std::string>> written = std::nullopt;
};

TEST(PlainPng, OnlyWhatTheFullDecodeTakesPassesWithTheChunksThatMayBePassedOn)
{
    using Types = std::vector<std::string>;
    // This and longKeyword are captured by reference in the table, so they must be declared before
    // it and outlive the loop that runs it.
    const Bytes srgbGamma = Be32(45455);
    // One letter over the 79 that PNG allows a keyword.
    const Bytes longKeyword(80, 'k');
    const Case cases[] = {
        {"plain", [](Png&) {}, nullptr, nullptr},
        {"its image data in three pieces",
         [](Png& p) {
             const Bytes z = p.idat[0];
             // The cuts fall after the two-byte zlib header and inside the four-byte checksum at
             // the end, so the stream can only be read if its state carries over from chunk to
             // chunk.
             p.idat = {Bytes(z.begin(), z.begin() + 2), Bytes(z.begin() + 2, z.end() - 3), Bytes(z.end() - 3, z.end())};
         },
         nullptr, nullptr},
        {"chunks that leave the pixels",
         [](Png& p) {
             p.before = {{"sRGB", {0}}, {"gAMA", Be32(45455)}, {"pHYs", Bytes(9, 1)}, {"tEXt", {'a', 0, 'b'}}};
             // The iTXt is the shortest valid one: keyword "a" and its end, flag 0, method 0, then
             // an empty language, an empty translated keyword and no text.
             p.after = {{"tIME", Bytes(7, 1)}, {"iTXt", {'a', 0, 0, 0, 0, 0}}};
         },
         nullptr, nullptr},
        {"a window of its data's size", [](Png& p) { SetWindow(p.idat[0], 0); }, nullptr, nullptr},
        {"rows over the largest window", [](Png& p) { p = Png(100, 100); }, nullptr, nullptr},
        {"RGB", [](Png& p) { p.colour = 2; }, nullptr, "not 8-bit RGBA"},
        {"grey and alpha", [](Png& p) { p.colour = 4; }, nullptr, "not 8-bit RGBA"},
        {"16-bit RGBA", [](Png& p) { p.depth = 16; }, nullptr, "not 8-bit RGBA"},
        {"interlaced", [](Png& p) { p.interlace = 1; }, nullptr, "not 8-bit RGBA"},
        {"a wrong CRC", [](Png&) {}, [](Bytes& b) { b[b.size() - 14] ^= 1; }, "CRC is wrong"},
        {"cut in its image data", [](Png&) {}, [](Bytes& b) { b.resize(b.size() - 20); }, "cut short"},
        {"no IEND", [](Png& p) { p.iend = false; }, nullptr, "cut short"},
        {"a gamma other than sRGB's", [](Png& p) { p.before = {{"gAMA", Be32(100000)}}; }, nullptr, "gamma"},
        {"an animation", [](Png& p) { p.before = {{"acTL", Bytes(8, 0)}}; }, nullptr, "may change"},
        {"a palette", [](Png& p) { p.before = {{"PLTE", Bytes(3, 0)}}; }, nullptr, "may change"},
        {"an unknown critical chunk", [](Png& p) { p.before = {{"CRIT", {}}}; }, nullptr, "may change"},
        {"a chunk type that is not letters", [](Png& p) { p.before = {{"ab1d", {}}}; }, nullptr, "four letters"},
        {"image data in two runs",
         [](Png& p) {
             const Bytes z = p.idat[0];
             // Joined, the two parts are still a whole zlib stream. Only the text chunk between
             // them is at fault.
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
        {"an IDAT longer than libpng reads",
         [](Png& p) {
             // Empty stored blocks ahead of the data: a valid stream of 8 MB.
             Bytes& z = p.idat[0];
             Bytes padding;
             // Each block is five bytes: a header that is not final, length 0 and its complement.
             // 1600001 of them make 8000005 bytes, and as they produce no output the checksum of
             // the stream still holds.
             for (int i = 0; i < 1600001; ++i)
                 padding.insert(padding.end(), {0, 0, 0, 0xFF, 0xFF});
             // Behind the two-byte zlib header, where the first deflate block starts on a whole
             // byte. Stored blocks end on one too, so the original data follows unshifted.
             z.insert(z.begin() + 2, padding.begin(), padding.end());
         },
         nullptr, "longer than libpng reads"},
        {"a 256-byte window while its data reaches 257 back",
         [](Png& p) {
             // The whole Png is replaced so that IHDR names the 16 x 16 pixels of the rows put in
             // next. The window is set last, since it edits the stream in place.
             p = Png(16, 16);
             p.idat = {Zlib(Period257Rows())};
             SetWindow(p.idat[0], 0);
         },
         nullptr, "window"},
        // Passed on without what may not be passed on.
        {"a 9 MB text", [](Png& p) { p.after = {{"tEXt", Text("Comment" + std::string(1, '\0') + std::string(9000000, 'x'))}}; },
         nullptr, nullptr, Types{}},
        {"an ICC profile", [](Png& p) { p.before = {{"iCCP", {'p', 0, 0, 0x78, 0x9C}}}; }, nullptr, nullptr,
         Types{}},
        {"chromaticities", [](Png& p) { p.before = {{"cHRM", Bytes(32, 1)}}; }, nullptr, nullptr, Types{}},
        {"what an icon editor writes",
         [&](Png& p) {
             p.before = {{"sRGB", {0}}, {"gAMA", srgbGamma}, {"cHRM", Bytes(32, 1)}, {"bKGD", {0, 255, 0, 255, 0, 255}},
                         {"caNv", Bytes(16, 0)}, {"sBIT", {8, 8, 8, 8}}};
             // The length is given because the literal has a zero byte inside: 8 + 1 + 6 = 15.
             // Without it the string would end after the keyword.
             p.after = {{"tEXt", Text(std::string("Software\0editor", 15))}};
         },
         nullptr, nullptr, Types{"sRGB", "gAMA", "bKGD", "tEXt"}},
        {"sRGB after the image data", [](Png& p) { p.after = {{"sRGB", {0}}}; }, nullptr, nullptr, Types{}},
        {"a gamma of the wrong length", [](Png& p) { p.before = {{"gAMA", {0, 0, 0xB1}}}; }, nullptr, nullptr,
         Types{}},
        {"a pHYs of the wrong length", [](Png& p) { p.before = {{"pHYs", Bytes(8, 1)}}; }, nullptr, nullptr, Types{}},
        {"an sRGB of the wrong length", [](Png& p) { p.before = {{"sRGB", {0, 0}}}; }, nullptr, nullptr, Types{}},
        {"a tIME of the wrong length", [](Png& p) { p.after = {{"tIME", Bytes(6, 1)}}; }, nullptr, nullptr, Types{}},
        {"an sRGB intent out of range", [](Png& p) { p.before = {{"sRGB", {4}}}; }, nullptr, nullptr, Types{}},
        {"a pHYs unit out of range", [](Png& p) { p.before = {{"pHYs", {0, 0, 0, 1, 0, 0, 0, 1, 2}}}; }, nullptr,
         nullptr, Types{}},
        {"a tIME in month 13", [](Png& p) { p.after = {{"tIME", {7, 232, 13, 1, 0, 0, 0}}}; }, nullptr, nullptr,
         Types{}},
        {"sRGB twice", [](Png& p) { p.before = {{"sRGB", {0}}, {"sRGB", {1}}}; }, nullptr, nullptr, Types{"sRGB"}},
        {"tIME twice", [](Png& p) { p.after = {{"tIME", Bytes(7, 1)}, {"tIME", Bytes(7, 2)}}; }, nullptr, nullptr,
         Types{"tIME"}},
        {"a keyword with a leading space", [](Png& p) { p.after = {{"tEXt", {' ', 'a', 0, 'b'}}}; }, nullptr, nullptr,
         Types{}},
        {"an empty keyword", [](Png& p) { p.after = {{"tEXt", {0, 'b'}}}; }, nullptr, nullptr, Types{}},
        {"a keyword of 80 letters",
         [&](Png& p) {
             // Well formed but for its length: the zero that ends the keyword is there, so only
             // the 80 letters can cause the drop.
             Bytes text = longKeyword;
             text.push_back(0);
             p.after = {{"tEXt", text}};
         },
         nullptr, nullptr, Types{}},
        {"a text without its keyword's end", [](Png& p) { p.after = {{"tEXt", {'a', 'b'}}}; }, nullptr, nullptr,
         Types{}},
        {"a zTXt of compression method 1", [](Png& p) { p.after = {{"zTXt", {'a', 0, 1, 0x78, 0x9C, 3, 0}}}; },
         nullptr, nullptr, Types{}},
        {"an iTXt of compression flag 2", [](Png& p) { p.after = {{"iTXt", {'a', 0, 2, 0, 0, 0}}}; }, nullptr,
         nullptr, Types{}},
        {"an iTXt of compression method 1", [](Png& p) { p.after = {{"iTXt", {'a', 0, 0, 1, 0, 0}}}; }, nullptr,
         nullptr, Types{}},
        {"an iTXt text that is not UTF-8", [](Png& p) { p.after = {{"iTXt", {'a', 0, 0, 0, 0, 0, 0xC0, 0x80}}}; },
         nullptr, nullptr, Types{}},
        {"a text over the kept length",
         [](Png& p) { p.after = {{"tEXt", Text("Comment" + std::string(1, '\0') + std::string(5000, 'x'))}}; },
         nullptr, nullptr, Types{}},
        {"texts over the kept total",
         [](Png& p) {
             // Each text is short enough alone, unlike the 5000 of the case before. Four fit in
             // the total and the last two do not, so the drop must come from the sum.
             for (int i = 0; i < 6; ++i)
                 p.after.push_back({"tEXt", Text("Comment" + std::string(1, '\0') + std::string(4000, 'x'))});
         },
         nullptr, nullptr, Types{"tEXt", "tEXt", "tEXt", "tEXt"}},
    };
    // Each row on its own: a failed assertion ends only its row.
    const auto check = [](const Case& c) {
        Png png;
        // The order matters: change acts on the parts, so Build gives them right lengths and CRCs,
        // while damage acts on the result.
        c.change(png);
        Bytes bytes = png.Build();
        if (c.damage)
            c.damage(bytes);
        const pixels::PlainPng plain = pixels::CheckPlainPng(ByteView(bytes.data(), bytes.size()));
        if (c.refusal) {
            EXPECT_FALSE(plain.png);
            EXPECT_NE(std::string(plain.why).find(c.refusal), std::string::npos) << plain.why;
            return;
        }
        ASSERT_TRUE(plain.png) << plain.why;
        // The view covers the stored file with all its chunks, even where some are not to be
        // written. Leaving them out is the work of Bytes() below.
        EXPECT_EQ(Bytes(plain.png->data(), plain.png->data() + plain.png->size()), bytes);
        EXPECT_EQ(plain.width, static_cast<int>(png.width));
        EXPECT_EQ(plain.height, static_cast<int>(png.height));
        const Bytes out = plain.Bytes();
        if (c.written) {
            Types types;
            // IHDR, IDAT and IEND are needed in any PNG and so are left out of the table. The
            // others are compared in order, with repeats counted.
            for (const std::string& type : ChunkTypes(out))
                if (type != "IHDR" && type != "IDAT" && type != "IEND")
                    types.push_back(type);
            EXPECT_EQ(types, *c.written);
            // Compared as joined streams, so this holds however the data is split into chunks.
            EXPECT_EQ(ImageData(out), ImageData(bytes));
        } else {
            EXPECT_EQ(out, bytes);
        }
        // What is written decodes with libpng to the program's own pixels.
        const fixtures::DecodedPng decoded = fixtures::DecodePng(out);
        ASSERT_TRUE(decoded.ok) << decoded.error;
        // Decodes the stored bytes, not the written ones, so a dropped chunk that mattered to the
        // pixels would show up as a difference.
        const auto own = pixels::DecodeImage(ByteView(bytes.data(), bytes.size()));
        ASSERT_TRUE(own);
        // The sizes must agree before the loop, which uses the decoded width to index the
        // program's own pixels.
        ASSERT_EQ(own->width, decoded.width);
        ASSERT_EQ(own->height, decoded.height);
        for (int y = 0; y < decoded.height; ++y)
            for (int x = 0; x < decoded.width; ++x)
                ASSERT_EQ(own->pixels[static_cast<size_t>(y * decoded.width + x)], decoded.Argb(x, y)) << x << "," << y;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        check(c);
    }
}

TEST(PlainPng, AStreamReachingPastItsWindowIsWhatLibpngRefuses)
{
    // The refused stream as libpng meets it: the full decode fails, while
    // the same stream under a window that holds it passes both.
    Png wide(16, 16);
    wide.idat = {Zlib(Period257Rows())};
    const Bytes fits = wide.Build();
    EXPECT_TRUE(fixtures::DecodePng(fits).ok);
    EXPECT_TRUE(pixels::CheckPlainPng(ByteView(fits.data(), fits.size())).png);
    // Only the two header bytes change, and Build makes a new CRC over them. The failure that
    // follows can thus come from nothing but the smaller window.
    SetWindow(wide.idat[0], 0);
    EXPECT_FALSE(fixtures::DecodePng(wide.Build()).ok);
}

TEST(PlainPng, BytesAfterIendAreNotPartOfIt)
{
    const Bytes png = Png().Build();
    Bytes stored = png;
    stored.insert(stored.end(), {'j', 'u', 'n', 'k'});
    const pixels::PlainPng plain = pixels::CheckPlainPng(ByteView(stored.data(), stored.size()));
    ASSERT_TRUE(plain.png) << plain.why;
    // Compared with the PNG as it was before the four bytes were added: the view has to end with
    // IEND.
    EXPECT_EQ(Bytes(plain.png->data(), plain.png->data() + plain.png->size()), png);
}

TEST(PlainPng, TheChosenImageIsCheckedOncePerStoredBytes)
{
    const Bytes png = fixtures::PngImage(fixtures::SolidPicture(48, 48, 0x80102030));
    const Bytes bitmap = fixtures::DibImage(fixtures::SolidPicture(16, 16, 0xFF102030), 32);
    // The same PNG at two places, as two groups may store it.
    const Bytes copy = png;
    // The views do not own their bytes, so the vectors above must live as long as these lists are
    // used.
    const std::vector<ByteView> images = {ByteView(png.data(), png.size()), ByteView(bitmap.data(), bitmap.size())};
    const std::vector<ByteView> again = {ByteView(copy.data(), copy.size())};
    pixels::ImageCache cache;
    const pixels::PlainPng chosen = pixels::PlainPngFor(images, 48, cache);
    ASSERT_TRUE(chosen.png) << chosen.why;
    // The same address, not just equal bytes: the result points into the caller's image and is no
    // copy.
    EXPECT_EQ(chosen.png->data(), png.data());
    EXPECT_TRUE(pixels::PlainPngFor(again, 48, cache).png);
    EXPECT_TRUE(pixels::PlainPngFor(images, 0, cache).png);
    // Three calls, one check. The second came with another address, so the cache has to know the
    // image by its contents; the third asked for edge 0 and got the same PNG.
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
        // One byte for each side, as an icon directory stores it. 0 stands for 256 or more, so {0,
        // 0} agrees with 256 and with 512 but not with 48.
        std::pair<uint8_t, uint8_t> declared;
        int width, height;
        bool agrees;
    };
    // Both sides have to agree, each with its own: {48, 0} fails for 48 x 48 on the height alone,
    // and {16, 32} fails for 32 x 16 because the sides are swapped.
    const Agreement cases[] = {
        {{48, 48}, 48, 48, true},   {{0, 0}, 256, 256, true},  {{0, 0}, 512, 512, true},
        {{32, 16}, 32, 16, true},   {{48, 48}, 256, 256, false}, {{0, 0}, 48, 48, false},
        {{48, 0}, 48, 48, false},   {{16, 32}, 32, 16, false},
    };
    // The declared bytes are turned into int for the message, as a stream would print a uint8_t as
    // a character.
    for (const Agreement& c : cases)
        EXPECT_EQ(catalogue::DeclaredSizeAgrees(c.declared, c.width, c.height), c.agrees)
            << int{c.declared.first} << "x" << int{c.declared.second} << " for " << c.width << "x" << c.height;
}

}  // namespace

// SPDX-License-Identifier: MIT
// The JPEG writer: the marker layout the file format promises, the tables
// quality 90 gives, the pixels an independent decoder reads back, errors.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <jpeglib.h>  // for the library's message codes only
#include <jerror.h>

#include "encoders/jpeg_image.h"
#include "picture_test_util.h"
#include "support/fixtures.h"

namespace {

using namespace picture_test;
using encoders::TJPEGImage;

struct Segment {
    uint8_t marker = 0;
    size_t offset = 0;  // of the FF byte
    uint32_t length = 0;  // as stored: counts itself, not the marker
};

// The marker segments from SOI up to and including SOS. Checks that the
// entropy-coded data after SOS holds no marker but the final EOI.
std::vector<Segment> ParseJpeg(const Bytes& file)
{
    std::vector<Segment> segments;
    EXPECT_GE(file.size(), 4u);
    EXPECT_EQ(file[0], 0xFF);
    EXPECT_EQ(file[1], 0xD8);
    segments.push_back({0xD8, 0, 0});
    size_t at = 2;
    while (at + 4 <= file.size()) {
        EXPECT_EQ(file[at], 0xFF) << "at " << at;
        Segment s{file[at + 1], at, BigEndian16(file, at + 2)};
        segments.push_back(s);
        at += 2 + s.length;
        if (s.marker == 0xDA)
            break;
    }
    EXPECT_EQ(file[file.size() - 2], 0xFF);
    EXPECT_EQ(file[file.size() - 1], 0xD9);
    for (size_t i = at; i + 2 < file.size(); ++i)
        if (file[i] == 0xFF) {
            EXPECT_EQ(file[i + 1], 0x00) << "marker inside the scan at " << i;
        }
    return segments;
}

Bytes Save(const encoders::TBitmap& bmp)
{
    TJPEGImage jpeg;
    jpeg.Assign(bmp);
    Bytes out;
    jpeg.SaveToStream(out);
    return out;
}

// Position k of the zigzag sequence -> index in natural (row-major) order,
// walked along the anti-diagonals of the 8 x 8 block.
std::array<int, 64> ZigzagToNatural()
{
    std::array<int, 64> order{};
    int k = 0;
    for (int d = 0; d < 15; ++d) {
        for (int i = 0; i <= d; ++i) {
            const int row = (d % 2 == 0) ? d - i : i;
            const int col = d - row;
            if (row < 8 && col < 8)
                order[k++] = row * 8 + col;
        }
    }
    return order;
}

// The example tables of the JPEG standard (Annex K.1 and K.2), natural order.
constexpr std::array<int, 64> kLuminance = {
    16, 11, 10, 16, 24, 40, 51, 61, 12, 12, 14, 19, 26, 58, 60, 55,
    14, 13, 16, 24, 40, 57, 69, 56, 14, 17, 22, 29, 51, 87, 80, 62,
    18, 22, 37, 56, 68, 109, 103, 77, 24, 35, 55, 64, 81, 104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr std::array<int, 64> kChrominance = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
    24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// The DQT values of one table, back in natural order.
std::array<int, 64> NaturalTable(const Bytes& file, const Segment& dqt)
{
    const auto zigzag = ZigzagToNatural();
    std::array<int, 64> table{};
    for (int k = 0; k < 64; ++k)
        table[zigzag[k]] = file.at(dqt.offset + 5 + k);
    return table;
}

class JpegLayout : public ::testing::TestWithParam<int> {};

TEST_P(JpegLayout, MarkersInOrderWithTheirLengthsAndFields)
{
    const int edge = GetParam();
    const Bytes file = Save(SolidBitmap(edge, edge, {30, 60, 90, 255}));
    const auto segs = ParseJpeg(file);

    const std::vector<std::pair<uint8_t, uint32_t>> expected = {
        {0xD8, 0}, {0xE0, 16}, {0xDB, 67}, {0xDB, 67}, {0xC0, 17},
        {0xC4, 31}, {0xC4, 181}, {0xC4, 31}, {0xC4, 181}, {0xDA, 12}};
    ASSERT_EQ(segs.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(segs[i].marker, expected[i].first) << "segment " << i;
        EXPECT_EQ(segs[i].length, expected[i].second) << "segment " << i;
    }

    // APP0: JFIF 1.01, aspect ratio only, density 1:1, no thumbnail.
    const Bytes app0(file.begin() + 2, file.begin() + 20);
    EXPECT_EQ(app0, (Bytes{0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0}));

    // SOF0: 8-bit, true height and width, Y 2x2 table 0, Cb and Cr 1x1 table 1.
    const size_t sof = segs[4].offset + 4;
    EXPECT_EQ(file[sof], 8);
    EXPECT_EQ(BigEndian16(file, sof + 1), static_cast<uint32_t>(edge));
    EXPECT_EQ(BigEndian16(file, sof + 3), static_cast<uint32_t>(edge));
    EXPECT_EQ(Bytes(file.begin() + static_cast<long>(sof) + 5, file.begin() + static_cast<long>(sof) + 15),
              (Bytes{3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1}));

    // SOS: all three components, DC/AC tables 0/0, 1/1, 1/1; full spectrum.
    const size_t sos = segs[9].offset + 4;
    EXPECT_EQ(Bytes(file.begin() + static_cast<long>(sos), file.begin() + static_cast<long>(sos) + 10),
              (Bytes{3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0}));
}

INSTANTIATE_TEST_SUITE_P(Sizes, JpegLayout, ::testing::Values(16, 17, 1, 33));

TEST(JpegTables, QuantisationIsTheStandardTableAtQuality90)
{
    const Bytes file = Save(SolidBitmap(16, 16, {0, 0, 0, 255}));
    const auto segs = ParseJpeg(file);
    ASSERT_GE(segs.size(), 4u);
    EXPECT_EQ(file[segs[2].offset + 4], 0x00);  // 8-bit values, table 0
    EXPECT_EQ(file[segs[3].offset + 4], 0x01);  // 8-bit values, table 1

    const auto luma = NaturalTable(file, segs[2]);
    const auto chroma = NaturalTable(file, segs[3]);
    EXPECT_EQ(std::vector<int>(luma.begin(), luma.begin() + 8), (std::vector<int>{3, 2, 2, 3, 5, 8, 10, 12}));
    EXPECT_EQ(std::vector<int>(chroma.begin(), chroma.begin() + 8), (std::vector<int>{3, 4, 5, 9, 20, 20, 20, 20}));
    // Quality 90 scales by 20 %, rounding down after adding a half.
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(luma[i], (kLuminance[i] * 20 + 50) / 100) << "luminance " << i;
        EXPECT_EQ(chroma[i], (kChrominance[i] * 20 + 50) / 100) << "chrominance " << i;
    }
}

TEST(JpegTables, HuffmanTablesAreTheStandardOnesEachInItsOwnSegment)
{
    const Bytes file = Save(SolidBitmap(17, 17, {10, 200, 40, 255}));
    const auto segs = ParseJpeg(file);
    ASSERT_EQ(segs.size(), 10u);
    // Code counts of the standard tables (Annex K.3).
    const std::array<std::pair<uint8_t, std::array<int, 16>>, 4> tables = {{
        {0x00, {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}},
        {0x10, {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7D}},
        {0x01, {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0}},
        {0x11, {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77}},
    }};
    for (size_t t = 0; t < tables.size(); ++t) {
        const size_t at = segs[5 + t].offset + 4;
        EXPECT_EQ(file[at], tables[t].first) << "table " << t;
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(file[at + 1 + i], tables[t].second[i]) << "table " << t << " count " << i;
    }
    // The DC tables code the categories 0 to 11 in order.
    for (size_t dc : {size_t{5}, size_t{7}})
        for (int v = 0; v < 12; ++v)
            EXPECT_EQ(file[segs[dc].offset + 21 + v], v);
}

TEST(JpegSave, TwoSavesAreByteIdenticalAndAssignTakesASnapshot)
{
    encoders::TBitmap bmp = MakeBitmap(40, 24, [](int x, int y) {
        return Bgra{static_cast<uint8_t>(x * 6), static_cast<uint8_t>(y * 10), 128, 255};
    });
    TJPEGImage jpeg;
    jpeg.Assign(bmp);
    Bytes first, second;
    jpeg.SaveToStream(first);
    // Changing the bitmap after the assignment does not reach the picture.
    bmp.Pixels().bits[0] ^= 0xFF;
    jpeg.SaveToStream(second);
    EXPECT_EQ(first, second);

    jpeg.Assign(bmp);
    Bytes third;
    jpeg.SaveToStream(third);
    EXPECT_NE(first, third);
}

TEST(JpegSave, TwentyFourBitPixelsGiveTheSameFileAsThirtyTwo)
{
    const auto bmp32 = MakeBitmap(19, 11, [](int x, int y) {
        return Bgra{static_cast<uint8_t>(x * 13), static_cast<uint8_t>(y * 23), static_cast<uint8_t>(x * y), 77};
    });
    encoders::TBitmap bmp24;
    bmp24.Pixels() = *gfx::Dib::Create(19, 11, 24);
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 19; ++x)
            std::copy_n(bmp32.Pixels().Row(y) + 4 * x, 3, bmp24.Pixels().Row(y) + 3 * x);
    EXPECT_EQ(Save(bmp24), Save(bmp32));
}

TEST(JpegSave, AppendsToTheStream)
{
    // Noise: the output buffer grows while it sits behind earlier bytes.
    const auto bmp = NoiseBitmap(200, 100, 6);
    const Bytes alone = Save(bmp);
    TJPEGImage jpeg;
    jpeg.Assign(bmp);
    Bytes out = {0xAB};
    jpeg.SaveToStream(out);
    ASSERT_EQ(out.size(), alone.size() + 1);
    EXPECT_TRUE(std::equal(alone.begin(), alone.end(), out.begin() + 1));
}

// djpeg (the library's own command-line decoder, a separate program) reads
// the file back as a binary PPM.
Decoded DecodeWithDjpeg(const Bytes& file)
{
    const auto dir = fixtures::TempDir("jpeg-decode");
    const auto in = dir / "in.jpg";
    const auto out = dir / "out.ppm";
    fixtures::WriteFile(in, file);
    const std::string command = "djpeg -pnm -outfile '" + out.string() + "' '" + in.string() + "'";
    Decoded d;
    if (std::system(command.c_str()) != 0) {
        ADD_FAILURE() << "djpeg failed";
        return d;
    }
    std::ifstream ppm(out, std::ios::binary);
    std::string magic;
    int maxval = 0;
    ppm >> magic >> d.width >> d.height >> maxval;
    ppm.get();
    EXPECT_EQ(magic, "P6");
    EXPECT_EQ(maxval, 255);
    d.channels = 3;
    d.samples.assign(std::istreambuf_iterator<char>(ppm), {});
    EXPECT_EQ(d.samples.size(), static_cast<size_t>(d.width) * d.height * 3);
    std::filesystem::remove_all(dir);
    return d;
}

TEST(JpegDecode, ColoursComeBackUnswappedWithAlphaIgnored)
{
    // Four 16 x 16 quadrants (whole chroma blocks), B, G, R, A as stored.
    // The blue quadrant is half transparent: its premultiplied bytes are
    // taken as they stand.
    const std::array<Bgra, 4> quadrants = {
        Bgra{0, 0, 220, 255}, Bgra{0, 200, 0, 255}, Bgra{120, 0, 0, 128}, Bgra{128, 128, 128, 255}};
    const auto bmp = MakeBitmap(32, 32, [&](int x, int y) { return quadrants[(y / 16) * 2 + x / 16]; });
    const Decoded d = DecodeWithDjpeg(Save(bmp));
    ASSERT_EQ(d.width, 32);
    ASSERT_EQ(d.height, 32);
    for (int q = 0; q < 4; ++q) {
        const Bgra want = quadrants[q];
        // Interior of each quadrant, away from the block edges.
        for (int y = 4; y < 12; ++y)
            for (int x = 4; x < 12; ++x) {
                const uint8_t* p = d.At((q % 2) * 16 + x, (q / 2) * 16 + y);
                EXPECT_NEAR(p[0], want[2], 4) << "red, quadrant " << q;
                EXPECT_NEAR(p[1], want[1], 4) << "green, quadrant " << q;
                EXPECT_NEAR(p[2], want[0], 4) << "blue, quadrant " << q;
            }
    }
}

TEST(JpegDecode, SmoothPictureStaysWithinQuality90Error)
{
    for (int edge : {16, 17, 61}) {
        const auto bmp = MakeBitmap(edge, edge, [edge](int x, int y) {
            return Bgra{static_cast<uint8_t>(255 * x / edge), static_cast<uint8_t>(255 * y / edge),
                        static_cast<uint8_t>(128 + 100 * (x - y) / edge), 255};
        });
        const Decoded d = DecodeWithDjpeg(Save(bmp));
        ASSERT_EQ(d.width, edge);
        ASSERT_EQ(d.height, edge);
        double sumError = 0;
        int maxError = 0;
        for (int y = 0; y < edge; ++y)
            for (int x = 0; x < edge; ++x) {
                const uint8_t* src = bmp.Pixels().Row(edge - 1 - y) + 4 * x;
                const uint8_t* got = d.At(x, y);
                for (int c = 0; c < 3; ++c) {
                    const int e = std::abs(int{got[c]} - int{src[2 - c]});
                    sumError += e;
                    maxError = std::max(maxError, e);
                }
            }
        EXPECT_LT(sumError / (edge * edge * 3), 2.0) << "edge " << edge;
        EXPECT_LE(maxError, 12) << "edge " << edge;
    }
}

// cjpeg, the library's own command-line encoder, told the settings this
// writer promises (quality 90, baseline, float DCT; everything else is
// its default) must produce the very same file from the same RGB pixels.
// This pins the DCT method, the colour order and the absence of any extra
// marker, which the layout tests cannot see.
TEST(JpegReference, SameBytesAsTheCommandLineEncoderWithTheSameSettings)
{
    const auto pattern = [](int x, int y) {
        return Bgra{static_cast<uint8_t>((x * 37 + y * 11) & 0xFF), static_cast<uint8_t>(x * y),
                    static_cast<uint8_t>(x * 7 + y * 3), static_cast<uint8_t>(y * 9)};
    };
    // Noise makes a file larger than the writer's first output buffer, so
    // the buffer has to grow while the library writes.
    const std::vector<encoders::TBitmap> pictures = {
        MakeBitmap(37, 29, pattern), MakeBitmap(16, 16, pattern), MakeBitmap(64, 3, pattern),
        NoiseBitmap(256, 256, 4)};
    for (const auto& bmp : pictures) {
        const int w = bmp.Width();
        const int h = bmp.Height();
        const auto dir = fixtures::TempDir("jpeg-reference");
        Bytes ppm;
        const std::string head = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
        ppm.assign(head.begin(), head.end());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t* p = bmp.Pixels().Row(h - 1 - y) + 4 * x;
                ppm.insert(ppm.end(), {p[2], p[1], p[0]});
            }
        fixtures::WriteFile(dir / "in.ppm", ppm);
        const std::string command = "cjpeg -quality 90 -baseline -dct float -outfile '" +
                                    (dir / "ref.jpg").string() + "' '" + (dir / "in.ppm").string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        std::ifstream in(dir / "ref.jpg", std::ios::binary);
        const Bytes reference{std::istreambuf_iterator<char>(in), {}};
        std::filesystem::remove_all(dir);
        EXPECT_EQ(Save(bmp), reference) << w << " x " << h;
        if (w == 256) {
            EXPECT_GT(reference.size(), 16384u + 256u * 256u * 4u / 16u) << "the noise no longer outgrows the buffer";
        }
    }
}

TEST(JpegDecode, EmptyBitmapGivesAllBlack)
{
    const auto bmp = SolidBitmap(32, 32, {0, 0, 0, 0});
    const Decoded d = DecodeWithDjpeg(Save(bmp));
    ASSERT_EQ(d.width, 32);
    ASSERT_EQ(d.height, 32);
    for (uint8_t s : d.samples)
        ASSERT_EQ(s, 0);
}

struct ErrorCase {
    const char* name;
    int width;
    int height;
    int code;
};

class JpegErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(JpegErrors, LibraryErrorBecomesJpegErrorWithItsCode)
{
    const ErrorCase c = GetParam();
    encoders::TBitmap bmp;
    if (c.width > 0)
        bmp.Pixels() = *gfx::Dib::Create(c.width, c.height, 32);
    TJPEGImage jpeg;
    jpeg.Assign(bmp);
    Bytes out = {7};
    try {
        jpeg.SaveToStream(out);
        FAIL() << "no error";
    } catch (const encoders::EJPEG& e) {
        EXPECT_EQ(e.Code(), c.code);
        EXPECT_EQ(e.Message(), "JPEG error #" + std::to_string(c.code));
    }
    EXPECT_EQ(out, Bytes{7});
    // The picture stays usable after a failed save.
    jpeg.Assign(SolidBitmap(2, 2, {0, 0, 0, 255}));
    EXPECT_NO_THROW(jpeg.SaveToStream(out));
}

INSTANTIATE_TEST_SUITE_P(Cases, JpegErrors,
    ::testing::Values(ErrorCase{"Empty", 0, 0, JERR_EMPTY_IMAGE},
                      ErrorCase{"TooWide", 65535, 1, JERR_IMAGE_TOO_BIG}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(JpegAssign, RefusesPixelsItCannotRead)
{
    encoders::TBitmap paletted;
    paletted.Pixels() = *gfx::Dib::Create(4, 4, 8);
    encoders::TBitmap truncated = SolidBitmap(4, 4, {1, 1, 1, 1});
    truncated.Pixels().bits.resize(truncated.Pixels().bits.size() - 1);
    TJPEGImage jpeg;
    EXPECT_THROW(jpeg.Assign(paletted), sys::EInvalidGraphic);
    EXPECT_THROW(jpeg.Assign(truncated), sys::EInvalidGraphic);
}

}  // namespace

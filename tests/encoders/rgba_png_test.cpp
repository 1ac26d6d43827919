// SPDX-License-Identifier: MIT
// The RGBA PNG: what libpng decodes from it against the icon it came from.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <string>
#include <utility>

#include "platform/shell/extract_icon_at.h"
#include "encoders/rgba_png.h"
#include "picture_test_util.h"
#include "system/errors.h"
#include "support/fixtures.h"
#include "support/png_decode.h"

namespace fs = std::filesystem;
using fixtures::Bytes;
using fixtures::Picture;

namespace {

// Runs an icon through the whole export: written as an ICO file, extracted, encoded as PNG and
// decoded again. GoogleTest builds a new fixture object for each test, so each one requests its
// own directory and removes it in TearDown.
class RgbaPngTest : public ::testing::Test {
protected:
    void TearDown() override { fs::remove_all(dir); }

    // Icon 0 of an ICO file holding `image`, saved as RGBA PNG at `edge`.
    fixtures::DecodedPng SaveIcon(const Bytes& image, int edge)
    {
        const fs::path file = dir / "icon.ico";
        fixtures::WriteFile(file, fixtures::IcoFile({image}));
        gfx::TIcon icon;
        encoders::TBitmap bitmap;
        // The extractor's handle goes straight into the encoder, together with an icon and a
        // bitmap created fresh for this call, so no state carries over from one save to the next.
        const Bytes png = encoders::EncodeRgbaExport(icon, bitmap, shell::ExtractIconAt(file.string(), 0, edge),
                                                     edge);
        return fixtures::DecodePng(png);
    }

    fs::path dir = fixtures::TempDir("rgba");
};

// Every alpha from 0 to 255 over colours that differ per channel.
Picture SoftEdges()
{
    Picture p{16, 16, std::vector<uint32_t>(256)};
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            // y * 16 + x runs through 0 to 255 exactly once over the 16 x 16 pixels. The colours
            // are independent of it and often larger than the alpha, so they are straight, not
            // premultiplied. Pixel (1, 0) becomes 0x0111FF25.
            const uint32_t a = static_cast<uint32_t>(y * 16 + x);
            const uint32_t r = static_cast<uint32_t>(x * 17);
            const uint32_t g = static_cast<uint32_t>(255 - y * 13);
            const uint32_t b = static_cast<uint32_t>((x * 37 + y * 11) & 0xFF);
            p.argb[static_cast<size_t>(y * 16 + x)] = a << 24 | r << 16 | g << 8 | b;
        }
    return p;
}

TEST_F(RgbaPngTest, SoftAlphaDecodesToTheSourcesStraightPixels)
{
    const Picture source = SoftEdges();
    const auto decoded = SaveIcon(fixtures::Dib32Image(source), 16);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    EXPECT_EQ(decoded.bitDepth, 8);
    EXPECT_EQ(decoded.colourType, 6) << "RGBA";
    EXPECT_EQ(decoded.interlace, 0);
    ASSERT_EQ(decoded.width, 16);
    ASSERT_EQ(decoded.height, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            SCOPED_TRACE(::testing::Message() << "pixel " << x << "," << y);
            // Exact, faint colours too: no round trip through premultiplied
            // colours, which would lose up to half of 255 / alpha.
            const uint32_t want = source.At(x, y);
            // A fully transparent pixel is expected as plain 0, without its colour. That concerns
            // only (0, 0), whose source value is 0x0000FF00.
            EXPECT_EQ(decoded.Argb(x, y), (want >> 24) == 0 ? 0u : want);
        }
}

TEST(RgbaPngExport, AnIconWithoutAlphaTakesItsMask)
{
    // Not what the extractor makes, but what an icon handle may hold:
    // colours with no alpha at all and a mask marking the clear pixels.
    auto color = gfx::Dib::Create(2, 2, 32);
    auto mask = gfx::Dib::Create(2, 2, 1);
    ASSERT_TRUE(color && mask);
    // Mask index 1 means clear and index 0 means opaque. The mask's zeroed pixels therefore leave
    // the picture opaque until a bit is set.
    mask->palette = {0x000000, 0xFFFFFF};
    // Byte order is blue, green, red, alpha, so this is colour 0x102030 with alpha 0. The export
    // must turn it into 0xFF102030 where the mask is opaque.
    const uint8_t pixel[] = {0x30, 0x20, 0x10, 0};
    for (size_t at = 0; at < color->bits.size(); at += 4)
        std::copy(std::begin(pixel), std::end(pixel), color->bits.begin() + static_cast<std::ptrdiff_t>(at));
    // The leftmost pixel is the highest bit, so 0x40 is x = 1. Row 0 is the bottom row, which
    // makes it pixel (1, 1) in the decoded, top-first picture.
    mask->Row(0)[0] = 0x40;  // bottom row, second pixel: clear
    gfx::TIcon icon;
    encoders::TBitmap bitmap;
    const auto decoded = fixtures::DecodePng(encoders::EncodeRgbaExport(
        icon, bitmap, gfx::IconHandle(gfx::IconImage{true, std::move(*color), std::move(*mask)}), 2));
    ASSERT_TRUE(decoded.ok) << decoded.error;
    for (const auto& [x, y] : {std::pair{0, 0}, {1, 0}, {0, 1}})
        EXPECT_EQ(decoded.Argb(x, y), 0xFF102030u) << x << "," << y;
    EXPECT_EQ(decoded.Argb(1, 1), 0u);
}

TEST_F(RgbaPngTest, BlackOpaquePixelsStayOpaqueAndTheMaskGivesAlpha)
{
    // Black and near-black inside, the one-pixel border transparent by mask.
    Picture picture = fixtures::SolidPicture(8, 8, 0xFF000000);
    // Two inner pixels differ from the black, so a swapped channel order or a shifted row would be
    // noticed and not only a wrong alpha.
    picture.argb[3 * 8 + 3] = 0xFF102030;
    picture.argb[4 * 8 + 4] = 0xFFFFFFFF;
    struct Case {
        const char* name;
        Bytes image;
    };
    // All five images describe the same picture, so one expected result serves them all. The
    // 24-bit and 4-bit forms have no alpha channel and can express the transparent border only
    // through the mask.
    const std::vector<Case> cases = {
        {"32-bit with alpha", fixtures::Dib32Image(picture)},
        {"32-bit with alpha all 0: the mask decides", fixtures::DibImage(picture, 32, {.alpha = false})},
        {"24-bit", fixtures::DibImage(picture, 24)},
        {"4-bit", fixtures::DibImage(picture, 4)},
        {"PNG", fixtures::PngImage(picture)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto decoded = SaveIcon(c.image, 8);
        ASSERT_TRUE(decoded.ok) << decoded.error;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                ASSERT_EQ(decoded.Argb(x, y), picture.At(x, y)) << x << "," << y;
    }
}

TEST_F(RgbaPngTest, ScaledDownKeepsAlphaWithinTheSourcesRange)
{
    // A half-transparent square scaled from 32 to 16: the inside stays at
    // the source's alpha and colour, the edge blends towards transparent.
    const Picture source = fixtures::SolidPicture(32, 32, 0x80FF8000);
    const auto decoded = SaveIcon(fixtures::Dib32Image(source), 16);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    ASSERT_EQ(decoded.width, 16);
    // Pixel (8, 8) lies well inside the square, away from the blended edge. Its alpha must be
    // exact, while the colour may be off by one from rounding in the scaling.
    const uint32_t centre = decoded.Argb(8, 8);
    EXPECT_EQ(centre >> 24, 0x80u);
    EXPECT_NEAR(static_cast<int>(centre >> 16 & 0xFF), 0xFF, 1);
    EXPECT_NEAR(static_cast<int>(centre >> 8 & 0xFF), 0x80, 1);
    // The corner takes in part of the transparent border, so its alpha must fall below the 0x80 of
    // the square.
    EXPECT_LT(decoded.Argb(0, 0) >> 24, 0x80u);
}

TEST(StraightRgba, UnpremultipliesRoundsAndCaps)
{
    struct Case {
        picture_test::Bgra stored;  // B, G, R, A as the bitmap holds it
        std::array<uint8_t, 4> rgba;
    };
    // Each colour is multiplied by 255, divided by the alpha and rounded, with halves going up: 51
    // * 255 / 102 = 127.5 gives 128. A stored 200 with alpha 100 would give 510 and is capped at
    // 255. Alpha 0 gives four zeros, as there is nothing to divide by.
    const std::vector<Case> cases = {
        {{10, 20, 30, 255}, {30, 20, 10, 255}},
        {{64, 0, 128, 128}, {255, 0, 128, 128}},   // 128 x 255 / 128 is 255
        {{100, 1, 51, 102}, {128, 3, 250, 102}},   // rounded to the nearest
        {{200, 90, 10, 100}, {26, 230, 255, 100}}, // above the alpha: capped
        {{9, 9, 9, 0}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const auto bitmap = picture_test::SolidBitmap(2, 1, c.stored);
        const auto rows = encoders::StraightRgba(bitmap);
        ASSERT_EQ(rows.bytes.size(), 8u);
        EXPECT_EQ(std::vector<uint8_t>(rows.bytes.begin(), rows.bytes.begin() + 4),
                  std::vector<uint8_t>(c.rgba.begin(), c.rgba.end()))
            << int{c.stored[0]} << " " << int{c.stored[1]} << " " << int{c.stored[2]} << " " << int{c.stored[3]};
    }

    auto ignored = picture_test::SolidBitmap(1, 1, {1, 2, 3, 0});
    // With the alpha ignored, the stored 0 does not make the pixel transparent: colours are taken
    // unscaled and the alpha is written as 255.
    ignored.AlphaFormat = encoders::TAlphaFormat::afIgnored;
    EXPECT_EQ(encoders::StraightRgba(ignored).bytes, (std::vector<uint8_t>{3, 2, 1, 255}));
}

TEST(StraightRgba, RowsAreTopFirst)
{
    // The two rows differ only in red, 1 on top and 2 below, so a picture written upside down
    // would swap them. Encoding and decoding afterwards checks that the writer keeps the same
    // order.
    const auto bitmap = picture_test::MakeBitmap(1, 2, [](int, int y) {
        return picture_test::Bgra{0, 0, static_cast<uint8_t>(y == 0 ? 1 : 2), 255};
    });
    const auto rows = encoders::StraightRgba(bitmap);
    EXPECT_EQ(rows.bytes, (std::vector<uint8_t>{1, 0, 0, 255, 2, 0, 0, 255}));
    std::vector<uint8_t> png;
    encoders::WriteRgbaPng(rows, png);
    const auto decoded = fixtures::DecodePng(png);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    EXPECT_EQ(decoded.rgba, rows.bytes);
}

TEST(RgbaPngCompression, QuickAndSmallHoldTheSamePixelsAtTheirOwnLevels)
{
    encoders::RgbaRows rows{64, 64, std::vector<uint8_t>(64 * 64 * 4)};
    for (size_t i = 0; i < rows.bytes.size(); ++i)
        rows.bytes[i] = static_cast<uint8_t>((i * 7) ^ (i >> 5));
    // The zlib header's level field (the top two bits of its second byte):
    // 0 for the fastest levels, 2 or 3 for the default and above.
    const auto levelField = [](const std::vector<uint8_t>& png) {
        const std::string text(png.begin(), png.end());
        // The zlib header starts right after the four letters of the chunk type, so its second
        // byte is at idat + 5. If that is 0xDA the shift gives 3, and if 0x01 it gives 0. A
        // missing chunk gives -1, which fails both checks below.
        const size_t idat = text.find("IDAT");
        return idat == std::string::npos || idat + 6 > png.size() ? -1 : png[idat + 5] >> 6;
    };
    for (const auto& [compression, level] :
         {std::pair{encoders::Compression::Small, 2}, std::pair{encoders::Compression::Quick, 0}}) {
        std::vector<uint8_t> png;
        encoders::WriteRgbaPng(rows, png, compression);
        const auto decoded = fixtures::DecodePng(png);
        ASSERT_TRUE(decoded.ok) << decoded.error;
        EXPECT_EQ(decoded.rgba, rows.bytes);
        if (level == 0)
            EXPECT_EQ(levelField(png), 0);
        else
            EXPECT_GE(levelField(png), level);
    }
}

// Pixels that pack neither to nothing nor not at all.
encoders::RgbaRows Noisy(uint32_t width, uint32_t height)
{
    // The size is computed in size_t, as the product of two 32-bit values could wrap for large
    // pictures.
    encoders::RgbaRows rows{width, height, std::vector<uint8_t>(size_t{width} * height * 4)};
    uint32_t state = 12345;
    for (size_t i = 0; i < rows.bytes.size(); ++i) {
        // A linear congruential step that wraps modulo 2^32, so the bytes are the same on each
        // run. One byte in seven takes the top bits of the state; the others follow the pixel
        // index and repeat.
        state = state * 1103515245u + 12345u;
        rows.bytes[i] = static_cast<uint8_t>(i % 7 == 0 ? state >> 24 : (i / 4) % 61);
    }
    return rows;
}

TEST(RgbaPngWriter, EveryShapeDecodesToItsRowsWhetherWholeOrStreamed)
{
    // 4097 x 1025 pixels at four bytes each come to 16797700 bytes, just over 16 MiB. Both
    // compression modes must give back the same rows on either path through the writer.
    const std::pair<uint32_t, uint32_t> shapes[] = {
        {1, 1}, {3, 5}, {17, 1}, {1, 33}, {16, 16}, {255, 3}, {300, 257},
        // Past the pictures compressed whole: streamed a row at a time.
        {4097, 1025},
    };
    for (const auto& [width, height] : shapes)
        for (const auto compression : {encoders::Compression::Small, encoders::Compression::Quick}) {
            SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) +
                         (compression == encoders::Compression::Small ? " small" : " quick"));
            const encoders::RgbaRows rows = Noisy(width, height);
            std::vector<uint8_t> png;
            encoders::WriteRgbaPng(rows, png, compression);
            const auto decoded = fixtures::DecodePng(png);
            ASSERT_TRUE(decoded.ok) << decoded.error;
            EXPECT_EQ(decoded.width, static_cast<int>(width));
            EXPECT_EQ(decoded.height, static_cast<int>(height));
            EXPECT_EQ(decoded.bitDepth, 8);
            EXPECT_EQ(decoded.colourType, 6);
            EXPECT_EQ(decoded.interlace, 0);
            EXPECT_TRUE(decoded.rgba == rows.bytes);
        }
}

TEST(RgbaPngWriter, AWholePictureIsOneIdatBetweenIhdrAndIend)
{
    std::vector<uint8_t> png;
    encoders::WriteRgbaPng(Noisy(64, 48), png);
    std::vector<std::string> chunks;
    // Walks the chunks from behind the 8-byte signature. The bound covers the length and type
    // fields read in this round, and 12 + length then skips length, type, data and CRC.
    for (size_t at = 8; at + 8 <= png.size();) {
        const size_t length = size_t{png[at]} << 24 | size_t{png[at + 1]} << 16 | size_t{png[at + 2]} << 8 | png[at + 3];
        chunks.emplace_back(png.begin() + static_cast<std::ptrdiff_t>(at + 4),
                            png.begin() + static_cast<std::ptrdiff_t>(at + 8));
        at += 12 + length;
    }
    EXPECT_EQ(chunks, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
}

TEST(RgbaPngErrors, RefusedPicturesThrowAndWriteNothing)
{
    // The stream starts with one byte so that the comparison below notices a refused call that
    // clears it as well as one that appends to it.
    std::vector<uint8_t> out{7};
    EXPECT_THROW(encoders::WriteRgbaPng({}, out), sys::EInvalidGraphic);
    // 2 x 2 pixels need 16 bytes, so 15 is one too few.
    EXPECT_THROW(encoders::WriteRgbaPng({2, 2, std::vector<uint8_t>(15)}, out), sys::EInvalidGraphic);
    // Wider than any picture the program reads or writes.
    const uint32_t tooWide = PNG_USER_WIDTH_MAX + 1;
    // The byte count matches the width here, which leaves the width as the only reason for the
    // refusal.
    EXPECT_THROW(encoders::WriteRgbaPng({tooWide, 1, std::vector<uint8_t>(size_t{tooWide} * 4)}, out),
                 sys::EInvalidGraphic);
    EXPECT_EQ(out, (std::vector<uint8_t>{7}));

    EXPECT_THROW(encoders::StraightRgba(encoders::TBitmap{}), sys::EInvalidGraphic);

    gfx::TIcon icon;
    encoders::TBitmap bitmap;
    // An empty handle must end in the same exception type as an empty bitmap, so callers can treat
    // both as a picture that cannot be exported.
    EXPECT_THROW(encoders::EncodeRgbaExport(icon, bitmap, gfx::IconHandle{}, 16), sys::EInvalidGraphic);
}

}  // namespace

// SPDX-License-Identifier: MIT
// The PNG writer: chunk layout and fixed bytes, Sub-filtered rows, IDAT
// splitting, pixels read back by libpng, errors.

#include <gtest/gtest.h>

#include <png.h>
#include <sys/resource.h>
#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>

#include "encoders/idat_writer.h"
#include "encoders/png_image.h"
#include "picture_test_util.h"
#include "system/errors.h"

namespace {

using namespace picture_test;
using encoders::TPngImage;

// CRC-32 of the PNG standard, bit by bit (independent of zlib's tables).
uint32_t Crc(const uint8_t* data, size_t size)
{
    // Bitwise CRC in its reflected form: the register starts as all ones and is complemented at
    // the end. The standard fixes both steps, and without them the checksums of whole chunks would
    // not match. For the four bytes "IEND" the result is 0xAE426082, the value the layout test
    // spells out.
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        // Eight shifts consume one byte, low bit first. 0 - (crc & 1) is either 0 or all ones, so
        // the polynomial is mixed in just when the bit shifted out was set.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

struct Chunk {
    std::string type;
    Bytes data;
    Bytes raw;  // length, type, data and CRC as in the file
};

// Splits a file into chunks, checking the signature, every CRC and that
// nothing follows IEND.
std::vector<Chunk> ParsePng(const Bytes& file)
{
    // The order and names of the chunks are not judged here; callers compare them through Types().
    // Failures are reported with EXPECT, so parsing goes on and the caller still gets the chunks
    // read so far.
    std::vector<Chunk> chunks;
    const Bytes signature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    EXPECT_TRUE(file.size() >= 8 && std::equal(signature.begin(), signature.end(), file.begin()));
    size_t at = 8;
    // Twelve bytes is the smallest chunk: four each for length, type and CRC, with no data. A
    // shorter remainder ends the loop and is then reported by the size comparison after it.
    while (at + 12 <= file.size()) {
        const uint32_t length = BigEndian32(file, at);
        // EXPECT_LE only records the failure. The break that follows keeps the copies below from
        // reading past the end when a length field is too large.
        EXPECT_LE(at + 12 + length, file.size());
        if (at + 12 + length > file.size())
            break;
        Chunk c;
        c.type.assign(file.begin() + static_cast<long>(at) + 4, file.begin() + static_cast<long>(at) + 8);
        c.data.assign(file.begin() + static_cast<long>(at) + 8, file.begin() + static_cast<long>(at + 8 + length));
        c.raw.assign(file.begin() + static_cast<long>(at), file.begin() + static_cast<long>(at + 12 + length));
        // The CRC covers type and data but not the length field, so it starts at offset 4 and
        // spans length + 4 bytes. For the 13 data bytes of IHDR that is 17 bytes.
        EXPECT_EQ(BigEndian32(file, at + 8 + length), Crc(file.data() + at + 4, length + 4)) << c.type;
        at += 12 + length;
        chunks.push_back(std::move(c));
    }
    EXPECT_EQ(at, file.size()) << "bytes after the last chunk";
    return chunks;
}

std::vector<std::string> Types(const std::vector<Chunk>& chunks)
{
    std::vector<std::string> types;
    for (const auto& c : chunks)
        types.push_back(c.type);
    return types;
}

// The export's save chain: assign, black transparent, write.
Bytes SaveExport(const encoders::TBitmap& bmp)
{
    TPngImage png;
    png.Assign(bmp);
    png.SetTransparentColor(encoders::clBlack);
    Bytes out;
    png.SaveToStream(out);
    return out;
}

Bytes Inflate(const std::vector<Chunk>& chunks)
{
    // The IDAT chunks are joined before inflating because a chunk border may fall anywhere in the
    // zlib stream; a single chunk need not be a stream of its own.
    Bytes z;
    for (const auto& c : chunks)
        if (c.type == "IDAT")
            z.insert(z.end(), c.data.begin(), c.data.end());
    Bytes out(1 << 16);
    z_stream zs{};
    EXPECT_EQ(inflateInit(&zs), Z_OK);
    zs.next_in = z.data();
    zs.avail_in = static_cast<uInt>(z.size());
    Bytes result;
    int r = Z_OK;
    // The 64 KiB buffer is reused until inflate returns something other than Z_OK. A truncated
    // stream ends the loop as well: with no input left and no progress made, inflate returns
    // Z_BUF_ERROR, and the check for Z_STREAM_END fails.
    while (r == Z_OK) {
        zs.next_out = out.data();
        zs.avail_out = static_cast<uInt>(out.size());
        r = inflate(&zs, Z_NO_FLUSH);
        // avail_out is the unused tail of the buffer, so out.end() - avail_out marks the end of
        // the bytes this call produced.
        result.insert(result.end(), out.begin(), out.end() - zs.avail_out);
    }
    EXPECT_EQ(r, Z_STREAM_END);
    // Input left over after Z_STREAM_END would mean that the IDAT chunks hold more than the one
    // stream.
    EXPECT_EQ(zs.avail_in, 0u) << "data after the end of the zlib stream";
    inflateEnd(&zs);
    return result;
}

// libpng's simplified reader: every pixel as R, G, B, A, with tRNS applied.
Decoded DecodeWithLibpng(const Bytes& file)
{
    png_image image{};
    // libpng checks the version field before it reads anything, so it must be set on the zeroed
    // structure first.
    image.version = PNG_IMAGE_VERSION;
    Decoded d;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) {
        ADD_FAILURE() << image.message;
        return d;
    }
    // The format has to be chosen before PNG_IMAGE_SIZE is used, since the size is computed from
    // it: four bytes per pixel here.
    image.format = PNG_FORMAT_RGBA;
    d.width = static_cast<int>(image.width);
    d.height = static_cast<int>(image.height);
    d.channels = 4;
    d.samples.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means tightly packed rows, top row first. No background colour is needed
    // because the output format keeps the alpha channel.
    if (!png_image_finish_read(&image, nullptr, d.samples.data(), 0, nullptr))
        ADD_FAILURE() << image.message;
    return d;
}

class PngLayout : public ::testing::TestWithParam<std::pair<int, int>> {};

// Compares whole chunks byte for byte, length and CRC included, so a change to the header fields,
// the chunk order or the transparency data shows up here. Only IDAT is checked by its inflated
// size instead of its bytes.
TEST_P(PngLayout, ExportFileHasExactlyTheFixedChunks)
{
    const auto [w, h] = GetParam();
    const Bytes file = SaveExport(SolidBitmap(w, h, {5, 6, 7, 255}));
    const auto chunks = ParsePng(file);
    ASSERT_EQ(Types(chunks), (std::vector<std::string>{"IHDR", "tRNS", "IDAT", "IEND"}));

    // The expected IHDR is built by hand, with width and height in big-endian order. A width of
    // 300 is 0x012C and gives the bytes 0, 0, 1, 44.
    Bytes ihdr = {0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (int shift : {24, 16, 8, 0})
        ihdr.push_back(static_cast<uint8_t>(w >> shift));
    for (int shift : {24, 16, 8, 0})
        ihdr.push_back(static_cast<uint8_t>(h >> shift));
    // Bit depth 8, colour type 2 (RGB without alpha), then compression, filter method and
    // interlace, all 0. The CRC below spans the four type bytes and the 13 data bytes.
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
    const uint32_t crc = Crc(ihdr.data() + 4, 17);
    for (int shift : {24, 16, 8, 0})
        ihdr.push_back(static_cast<uint8_t>(crc >> shift));
    EXPECT_EQ(chunks[0].raw, ihdr);

    // Black is three 16-bit samples of 0. Since type and data are the same for each size tested,
    // the CRC can be written out as a constant.
    EXPECT_EQ(chunks[1].raw,
              (Bytes{0, 0, 0, 6, 't', 'R', 'N', 'S', 0, 0, 0, 0, 0, 0, 0x6E, 0xA6, 0x07, 0x91}));
    EXPECT_EQ(chunks[3].raw, (Bytes{0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82}));
    // One scanline per row: the filter byte and three bytes per pixel.
    EXPECT_EQ(Inflate(chunks).size(), static_cast<size_t>(h) * (1 + 3 * w));
}

// 300 needs more than one byte of the width field, and 1 x 1 is the smallest picture, with a
// single scanline of four bytes.
INSTANTIATE_TEST_SUITE_P(Sizes, PngLayout,
    ::testing::Values(std::pair{16, 16}, std::pair{17, 17}, std::pair{1, 1}, std::pair{300, 2}),
    [](const auto& test) {
        return std::to_string(test.param.first) + "x" + std::to_string(test.param.second);
    });

TEST(PngFilter, EveryRowIsSubFilteredFromTheTopRow)
{
    // Differences wrap around below zero; samples go out red first.
    const Bgra pixels[2][3] = {{{10, 20, 30, 255}, {5, 250, 40, 255}, {200, 0, 1, 255}},
                               {{0, 0, 0, 255}, {255, 1, 2, 255}, {3, 3, 3, 255}}};
    const auto bmp = MakeBitmap(3, 2, [&pixels](int x, int y) { return pixels[y][x]; });
    // Each row starts with filter byte 1 (Sub), and each sample is stored minus the same sample of
    // the pixel to its left, modulo 256. In the top row the second pixel gives 40 - 30 = 10 for
    // red, 250 - 20 = 230 for green and 5 - 10 = 251 for blue. The first pixel of a row has no
    // left neighbour and stays as it is.
    EXPECT_EQ(Inflate(ParsePng(SaveExport(bmp))),
              (Bytes{1, 30, 20, 10, 10, 230, 251, 217, 6, 195,
                     1, 0, 0, 0, 2, 1, 255, 1, 2, 4}));
}

TEST(PngFilter, ImageDataIsOneZlibStreamAtLevel7)
{
    // The factors keep each channel within a byte: at most 63 * 4 = 252, 63 * 3 = 189 and 39 * 6 =
    // 234. The picture is smooth enough to compress well, so the level makes a visible difference
    // to the size.
    const auto bmp = MakeBitmap(64, 40, [](int x, int y) {
        return Bgra{static_cast<uint8_t>(x * 4), static_cast<uint8_t>((x ^ y) * 3), static_cast<uint8_t>(y * 6), 255};
    });
    const auto chunks = ParsePng(SaveExport(bmp));
    Bytes stream;
    for (const auto& c : chunks)
        if (c.type == "IDAT")
            stream.insert(stream.end(), c.data.begin(), c.data.end());
    // 78 DA: deflate, 32 KiB window, the "slowest" level class (7 to 9).
    ASSERT_GE(stream.size(), 2u);
    // These header bytes cannot tell levels 7, 8 and 9 apart, which is why the size and CRC of the
    // stream are compared too. Those two depend on how the linked zlib searches for matches;
    // another deflate implementation may produce different, equally valid bytes.
    EXPECT_EQ(stream[0], 0x78);
    EXPECT_EQ(stream[1], 0xDA);
    // The stream level 7 makes of these rows: levels 6, 8 and 9 give 545,
    // 494 and 494 bytes.
    EXPECT_EQ(stream.size(), 533u);
    EXPECT_EQ(Crc(stream.data(), stream.size()), 0xE58CA129u);
}

TEST(PngDecode, BlackIsTransparentAndEverythingElseOpaqueWithItsStoredColour)
{
    // Premultiplied bytes reach the file unchanged, alpha dropped.
    const std::array<Bgra, 6> palette = {Bgra{0, 0, 0, 0}, Bgra{1, 0, 0, 255}, Bgra{0, 0, 0, 255},
                                         Bgra{16, 32, 64, 128}, Bgra{255, 255, 255, 255}, Bgra{0, 1, 0, 3}};
    // Six neighbouring pixels run through all six palette entries, so each row contains each
    // entry, shifted by one from the row above.
    const auto bmp = MakeBitmap(6, 4, [&](int x, int y) { return palette[(x + y) % 6]; });
    const Decoded d = DecodeWithLibpng(SaveExport(bmp));
    ASSERT_EQ(d.width, 6);
    ASSERT_EQ(d.height, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
            const Bgra want = palette[(x + y) % 6];
            // Only the colour decides, not the stored alpha: both {0, 0, 0, 0} and opaque black
            // become transparent, while {1, 0, 0, 255}, one step away from black, must stay
            // opaque.
            const bool black = want[0] == 0 && want[1] == 0 && want[2] == 0;
            const uint8_t* p = d.At(x, y);
            EXPECT_EQ(p[3], black ? 0 : 255) << x << "," << y;
            if (!black) {
                // The bitmap stores blue first and the decoder returns red first, so the indices
                // run in opposite directions. {16, 32, 64, 128} is expected as 64, 32, 16 with
                // alpha 255.
                EXPECT_EQ(p[0], want[2]);
                EXPECT_EQ(p[1], want[1]);
                EXPECT_EQ(p[2], want[0]);
            }
        }
}

TEST(PngDecode, EmptyBitmapIsFullyTransparent)
{
    const Decoded d = DecodeWithLibpng(SaveExport(SolidBitmap(48, 48, {0, 0, 0, 0})));
    ASSERT_EQ(d.width, 48);
    ASSERT_EQ(d.height, 48);
    // Starts at offset 3 and steps by 4, which visits the alpha bytes only.
    for (size_t i = 3; i < d.samples.size(); i += 4)
        ASSERT_EQ(d.samples[i], 0) << "pixel " << i / 4;
}

TEST(PngDecode, NoisePictureRoundTripsExactly)
{
    const auto bmp = NoiseBitmap(123, 77, 5);
    const Decoded d = DecodeWithLibpng(SaveExport(bmp));
    ASSERT_EQ(d.width, 123);
    ASSERT_EQ(d.height, 77);
    for (int y = 0; y < 77; ++y)
        for (int x = 0; x < 123; ++x) {
            // Bitmap rows are stored bottom first while the decoded picture is top first, so
            // decoded row 0 is compared with Row(76). Alpha is left out of the comparison, as the
            // export does not carry it over.
            const uint8_t* src = bmp.Pixels().Row(76 - y) + 4 * x;
            const uint8_t* p = d.At(x, y);
            ASSERT_EQ((std::array{p[0], p[1], p[2]}), (std::array{src[2], src[1], src[0]})) << x << "," << y;
        }
}

struct TransparencyCase {
    const char* name;
    // Red sits in the lowest byte, then green, then blue: 0x00030201 is red 1, green 2, blue 3.
    encoders::TColor colour;
    Bytes data;
};

class PngTransparency : public ::testing::TestWithParam<TransparencyCase> {};

// Each 8-bit value becomes the low byte of a 16-bit sample with a high byte of 0. It is not scaled
// up: 0xFF is written as 0, 0xFF.
TEST_P(PngTransparency, ColourBecomesSixteenBitSamplesInOneChunk)
{
    const auto& c = GetParam();
    TPngImage png;
    png.Assign(SolidBitmap(3, 3, {9, 9, 9, 255}));
    // White is set first so that the next call has an existing colour to replace.
    png.SetTransparentColor(0x00FFFFFF);
    png.SetTransparentColor(c.colour);  // replaces, never adds a second chunk
    Bytes out;
    png.SaveToStream(out);
    const auto chunks = ParsePng(out);
    ASSERT_EQ(Types(chunks), (std::vector<std::string>{"IHDR", "tRNS", "IDAT", "IEND"}));
    EXPECT_EQ(chunks[1].data, c.data);
}

INSTANTIATE_TEST_SUITE_P(Colours, PngTransparency,
    ::testing::Values(TransparencyCase{"Black", encoders::clBlack, {0, 0, 0, 0, 0, 0}},
                      TransparencyCase{"RedFromLowByte", 0x000000FF, {0, 0xFF, 0, 0, 0, 0}},
                      TransparencyCase{"Mixed", 0x00030201, {0, 1, 0, 2, 0, 3}},
                      TransparencyCase{"DefaultIsBlack", encoders::clDefault, {0, 0, 0, 0, 0, 0}}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(PngTransparency, SystemColoursAreRefused)
{
    TPngImage png;
    png.Assign(SolidBitmap(2, 2, {0, 0, 0, 255}));
    // The refusal has to come from the setter itself; the test does not go on to save.
    EXPECT_THROW(png.SetTransparentColor(static_cast<encoders::TColor>(0x80000005u)), sys::EInvalidGraphic);
}

TEST(PngAssign, RebuildsEverythingAndTakesTheBitmapsTransparency)
{
    TPngImage png;
    png.Assign(SolidBitmap(4, 4, {1, 2, 3, 255}));
    png.SetTransparentColor(encoders::clBlack);
    // The second Assign must drop the transparent colour set in between, so the file has no tRNS
    // chunk although the object had one.
    png.Assign(SolidBitmap(4, 4, {1, 2, 3, 255}));
    Bytes plain;
    png.SaveToStream(plain);
    EXPECT_EQ(Types(ParsePng(plain)), (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));

    // A transparent bitmap brings its colour; by default that of its
    // bottom-left pixel.
    auto bmp = MakeBitmap(4, 4, [](int x, int y) {
        // y counts from the top, so (0, 3) is the bottom-left corner of the 4 x 4 picture. The
        // other pixels are black, so reading the wrong corner would give zeros instead of 10, 20,
        // 30.
        return (x == 0 && y == 3) ? Bgra{30, 20, 10, 255} : Bgra{0, 0, 0, 255};
    });
    bmp.Transparent = true;
    png.Assign(bmp);
    Bytes withDefault;
    png.SaveToStream(withDefault);
    auto chunks = ParsePng(withDefault);
    ASSERT_EQ(Types(chunks), (std::vector<std::string>{"IHDR", "tRNS", "IDAT", "IEND"}));
    EXPECT_EQ(chunks[1].data, (Bytes{0, 10, 0, 20, 0, 30}));

    // An explicit colour takes the place of the corner pixel's. No pixel has this colour, which
    // shows that the chunk follows the property and not the picture.
    bmp.TransparentColor = 0x00000040;
    png.Assign(bmp);
    Bytes withColour;
    png.SaveToStream(withColour);
    chunks = ParsePng(withColour);
    ASSERT_EQ(chunks.size(), 4u);
    EXPECT_EQ(chunks[1].data, (Bytes{0, 0x40, 0, 0, 0, 0}));
}

TEST(PngSave, TwoSavesAreByteIdenticalAndAppendToTheStream)
{
    TPngImage png;
    png.Assign(NoiseBitmap(40, 30, 1));
    png.SetTransparentColor(encoders::clBlack);
    // The second stream already holds one byte, so a save that cleared or overwrote the stream
    // would fail the size check. Equal bytes after it also show that saving does not change the
    // image object.
    Bytes first, second = {0xEE};
    png.SaveToStream(first);
    png.SaveToStream(second);
    ASSERT_EQ(second.size(), first.size() + 1);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), second.begin() + 1));
}

TEST(PngSave, EmptyPictureIsRefused)
{
    TPngImage unassigned;
    Bytes out;
    EXPECT_THROW(unassigned.SaveToStream(out), sys::EInvalidGraphic);
    TPngImage fromEmpty;
    // Assigning an empty bitmap succeeds; the refusal comes at the save, just as for an image that
    // was not assigned at all. Neither attempt may leave bytes in the stream.
    fromEmpty.Assign(encoders::TBitmap{});
    EXPECT_THROW(fromEmpty.SaveToStream(out), sys::EInvalidGraphic);
    EXPECT_TRUE(out.empty());

    encoders::TBitmap paletted;
    // An 8-bit picture is refused earlier than an empty one, by Assign itself.
    paletted.Pixels() = *gfx::Dib::Create(4, 4, 8);
    EXPECT_THROW(fromEmpty.Assign(paletted), sys::EInvalidGraphic);
}

TEST(PngAssign, TwentyFourBitPixelsGiveTheSameFileAsThirtyTwo)
{
    const auto bmp32 = NoiseBitmap(7, 5, 2);
    encoders::TBitmap bmp24;
    bmp24.Pixels() = *gfx::Dib::Create(7, 5, 24);
    // Copies the first three bytes of each pixel and drops the alpha. Reaching both bitmaps
    // through Row() leaves the different row lengths of the two formats to the bitmap class.
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            std::copy_n(bmp32.Pixels().Row(y) + 4 * x, 3, bmp24.Pixels().Row(y) + 3 * x);
    EXPECT_EQ(SaveExport(bmp24), SaveExport(bmp32));
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// GCC announces the sanitizer with a macro, Clang through __has_feature. The call needs its own
// nested #if, because a preprocessor that lacks __has_feature could not parse it within the outer
// condition.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Address space in use by this process, in bytes.
size_t AddressSpaceInUse()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    size_t kib = 0;
    while (status >> key) {
        // VmSize is given in units of 1024 bytes, hence the multiplication on return. If the key
        // is not found the result is 0.
        if (key == "VmSize:") {
            status >> kib;
            break;
        }
    }
    return kib * 1024;
}

// Runs in the death-test child: exits 0 when the conversion fails with
// the out-of-resources text and leaves nothing to write.
[[noreturn]] void AssignUnderAddressLimit(const encoders::TBitmap& bmp)
{
    rlimit limit{};
    // Leaves 16 MiB above what is in use now: enough for small allocations such as the exception
    // and its text, but not for the 48 MiB pixel store. The limit applies to the whole process, so
    // this may run only in the child.
    limit.rlim_cur = AddressSpaceInUse() + (16u << 20);
    limit.rlim_max = RLIM_INFINITY;
    setrlimit(RLIMIT_AS, &limit);
    TPngImage png;
    try {
        png.Assign(bmp);
    } catch (const sys::EOutOfResources& e) {
        const bool textOk = e.Message() ==
            "Some operation could not be performed because the system is out of resources. "
            "Close some windows and try again.";
        Bytes out;
        bool refused = false;
        try {
            png.SaveToStream(out);
        } catch (const sys::EInvalidGraphic&) {
            refused = true;
        }
        // The exit codes tell the outcomes apart: 0 for the expected failure, 2 for a wrong text
        // or a save that was not refused, 1 when Assign succeeded. _Exit ends the child without
        // running destructors or exit handlers.
        std::_Exit(textOk && refused ? 0 : 2);
    }
    std::_Exit(1);
}

TEST(PngAssignDeathTest, ImageStoreThatCannotBeHadIsOutOfResources)
{
    if (kSanitized)
        GTEST_SKIP() << "an address-space limit breaks the sanitizer's own mappings";
    // 64 MB of pixels; the 24-bit store needs another 48 MB, which the
    // child process is not given.
    encoders::TBitmap bmp;
    // The bitmap has to exist before the limit is set. Its 64 MiB then count as space already in
    // use and do not eat into the 16 MiB allowance.
    bmp.Pixels() = *gfx::Dib::Create(4096, 4096, 32);
    EXPECT_EXIT(AssignUnderAddressLimit(bmp), ::testing::ExitedWithCode(0), "");
}

// ---- IDAT splitting ---------------------------------------------------

std::vector<uint32_t> IdatLengths(const std::vector<Chunk>& chunks)
{
    std::vector<uint32_t> lengths;
    for (const auto& c : chunks)
        if (c.type == "IDAT")
            lengths.push_back(static_cast<uint32_t>(c.data.size()));
    return lengths;
}

// The longest IDAT chunk the export writes.
constexpr uint32_t kIdatBytes = 65535;

std::vector<uint32_t> ExpectedCuts(size_t total)
{
    // 65536 gives {65535, 1} and 2 * 65535 gives two full chunks with nothing after them. A total
    // of 0 gives an empty list, so an empty IDAT chunk is not expected.
    std::vector<uint32_t> cuts(total / kIdatBytes, kIdatBytes);
    if (total % kIdatBytes != 0)
        cuts.push_back(static_cast<uint32_t>(total % kIdatBytes));
    return cuts;
}

struct CutCase {
    size_t total;
    size_t piece;  // how many bytes the producer writes at a time at most
};

class IdatCutting : public ::testing::TestWithParam<CutCase> {};

// Drives the writer without zlib, in the order it requires: ask for Space(), fill part of it,
// Commit() the count, and call Finish() once at the end.
TEST_P(IdatCutting, FullBuffersBecomeChunksAndTheRestTheLastOne)
{
    const auto [total, piece] = GetParam();
    Bytes stream(total);
    std::mt19937 rng(static_cast<uint32_t>(total));
    for (auto& b : stream)
        b = static_cast<uint8_t>(rng());

    Bytes out;
    // The writer gets the class's own limit while the expected cuts use kIdatBytes, so the test
    // also fails if the two values drift apart.
    encoders::detail::IdatWriter idat(out, TPngImage::MaxIdatSize);
    size_t at = 0;
    while (at < total) {
        auto space = idat.Space();
        // An empty space would make n zero and the loop endless, so the test stops here instead.
        ASSERT_FALSE(space.empty());
        const size_t n = std::min({space.size(), piece, total - at});
        std::copy_n(stream.begin() + static_cast<long>(at), n, space.begin());
        idat.Commit(n);
        at += n;
    }
    idat.Finish();

    // The writer emits chunks only. ParsePng expects a file, so the signature is put in front.
    out.insert(out.begin(), {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A});
    const auto chunks = ParsePng(out);
    EXPECT_EQ(IdatLengths(chunks), ExpectedCuts(total));
    Bytes joined;
    for (const auto& c : chunks)
        joined.insert(joined.end(), c.data.begin(), c.data.end());
    EXPECT_EQ(joined, stream);
}

TEST(IdatWriting, ChunkLengthFieldLimitIsAnError)
{
    // PNG limits a chunk length to 2^31 - 1, so 0x7FFFFFFF is the last value accepted.
    EXPECT_NO_THROW(encoders::detail::CheckChunkLength(0x7FFFFFFFu));
    EXPECT_THROW(encoders::detail::CheckChunkLength(0x80000000u), sys::EInvalidGraphic);
    Bytes out;
    // A chunk size of 0 is a mistake by the caller and not a bad picture, hence the different
    // exception type.
    EXPECT_THROW(encoders::detail::IdatWriter(out, 0), std::invalid_argument);
}

TEST(IdatWriting, ADeflateErrorIsReportedNotLoopedOn)
{
    // A stream never initialised: deflate refuses it on every call.
    for (const int flush : {Z_NO_FLUSH, Z_FINISH}) {
        SCOPED_TRACE(flush);
        z_stream broken{};
        Bytes out;
        encoders::detail::IdatWriter idat(out, kIdatBytes);
        const uint8_t row[4] = {1, 2, 3, 4};
        try {
            encoders::detail::Deflate(broken, row, sizeof row, flush, idat);
            ADD_FAILURE() << "no error";
        } catch (const sys::EInvalidGraphic& e) {
            // -2 is Z_STREAM_ERROR, which deflate returns for a stream without internal state.
            // Finish() afterwards must not turn the untouched buffer into a chunk.
            EXPECT_EQ(std::string(e.what()), "PNG image data cannot be compressed (zlib error -2)");
        }
        idat.Finish();
        EXPECT_TRUE(out.empty()) << "nothing was compressed";
    }
}

// The totals lie just below, on and just above the chunk limit and its multiples. Pieces of 7 do
// not divide 65535: after 9362 of them one byte of the chunk is left, so a piece is split across
// the border. Pieces of 70000 exceed a whole chunk and are held back by Space().
INSTANTIATE_TEST_SUITE_P(Sizes, IdatCutting,
    ::testing::Values(CutCase{0, 1}, CutCase{1, 1}, CutCase{65534, 4096}, CutCase{65535, 65535},
                      CutCase{65535, 1000}, CutCase{65536, 65536}, CutCase{65536, 7},
                      CutCase{2 * 65535, 70000}, CutCase{2 * 65535 + 1, 30000},
                      CutCase{3 * 65535, 65535}),
    [](const auto& test) {
        return std::to_string(test.param.total) + "_by_" + std::to_string(test.param.piece);
    });

// Noise goes into deflate's stored blocks, so the compressed size is the
// filtered size plus a small overhead. Finds a noise picture whose zlib
// stream is exactly `target` bytes by choosing its shape; nullopt if none.
std::optional<encoders::TBitmap> NoiseWithCompressedSize(size_t target)
{
    // No transparent colour is set here, yet the sum also holds for SaveExport: tRNS is a chunk of
    // its own and does not touch the IDAT data.
    auto compressed = [](const encoders::TBitmap& bmp) {
        TPngImage png;
        png.Assign(bmp);
        Bytes out;
        png.SaveToStream(out);
        size_t sum = 0;
        for (uint32_t n : IdatLengths(ParsePng(out)))
            sum += n;
        return sum;
    };
    // Overhead measured on a picture of about the target size.
    size_t overhead = compressed(NoiseBitmap(static_cast<int>(target / 3), 1, 9)) - (target / 3 * 3 + 1);
    // Each round corrects the overhead with what the last picture really cost, since it changes
    // with the number of blocks deflate writes. Six rounds bound the search.
    for (int attempt = 0; attempt < 6; ++attempt) {
        const size_t filtered = target - overhead;
        std::optional<encoders::TBitmap> found;
        // rows x (1 + 3 x width) must equal the filtered size.
        for (size_t rows = 1; rows < 64 && !found; ++rows) {
            // A row is 1 + 3 * width bytes long, so its length must leave remainder 1 when divided
            // by 3. With 65530 filtered bytes one row fits at once: 65529 / 3 gives a width of
            // 21843.
            if (filtered % rows != 0 || (filtered / rows) % 3 != 1)
                continue;
            const size_t width = (filtered / rows - 1) / 3;
            if (width > 0 && width <= 65535)
                found = NoiseBitmap(static_cast<int>(width), static_cast<int>(rows), 11);
        }
        if (!found)
            return std::nullopt;
        const size_t got = compressed(*found);
        if (got == target)
            return found;
        overhead = got - filtered;
    }
    return std::nullopt;
}

TEST(IdatSplitting, CompressedStreamOfExactMultiplesAndOneMore)
{
    // The three targets expect one full chunk, a full chunk followed by a single byte, and two
    // full chunks with no empty third.
    for (size_t target : {size_t{65535}, size_t{65536}, size_t{2 * 65535}}) {
        const auto bmp = NoiseWithCompressedSize(target);
        ASSERT_TRUE(bmp) << "no noise picture compresses to " << target << " bytes";
        const Bytes file = SaveExport(*bmp);
        const auto chunks = ParsePng(file);
        EXPECT_EQ(IdatLengths(chunks), ExpectedCuts(target)) << target;
        EXPECT_EQ(chunks.back().type, "IEND");
        EXPECT_EQ(Inflate(chunks).size(), static_cast<size_t>(bmp->Height()) * (1 + 3 * bmp->Width()));
    }
}

TEST(IdatSplitting, LargeNoisePictureDecodesAcrossManyChunks)
{
    // The filtered data is 200 * 901 = 180200 bytes and noise hardly shrinks, so the stream needs
    // at least three chunks of up to 65535 bytes.
    const auto bmp = NoiseBitmap(300, 200, 3);
    const auto chunks = ParsePng(SaveExport(bmp));
    const auto lengths = IdatLengths(chunks);
    ASSERT_GE(lengths.size(), 3u);
    // Written as i + 1 < size so that nothing is subtracted from an unsigned size. The last chunk
    // is left out because it may be shorter.
    for (size_t i = 0; i + 1 < lengths.size(); ++i)
        EXPECT_EQ(lengths[i], kIdatBytes);
    EXPECT_GT(lengths.back(), 0u);
    const Decoded d = DecodeWithLibpng(SaveExport(bmp));
    EXPECT_EQ(d.width, 300);
    EXPECT_EQ(d.height, 200);
}

}  // namespace

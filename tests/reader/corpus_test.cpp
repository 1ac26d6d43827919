// SPDX-License-Identifier: MIT
// The icon files other image readers keep in their test suites (the shared
// corpus beside the checkout), each held to what those readers expect:
// their reference decodings, ImageMagick's pixels where they give none, or
// a refusal at the header.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "cli/run_tool.h"
#include "catalogue/icon_containers.h"
#include "platform/shell/icon_extractor.h"
#include "catalogue/image_header.h"
#include "pixels/icon_image.h"
#include "pixels/icon_reader.h"
#include "support/fixtures.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Colour channels may differ by this much after premultiplying by alpha.
constexpr int kTolerance = 2;
constexpr const char* kConvert = "/usr/bin/convert";

fs::path CorpusDir() { return fs::path(SOWILAK_CORPUS_DIR); }

Bytes ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

sys::ByteView View(const Bytes& bytes) { return sys::ByteView(bytes.data(), bytes.size()); }

// Straight RGBA bytes, top row first.
struct Rgba {
    int width = 0;
    int height = 0;
    Bytes bytes;
};

Rgba FromOurs(const pixels::RgbaImage& image)
{
    Rgba out{image.width, image.height, {}};
    out.bytes.reserve(image.pixels.size() * 4);
    for (uint32_t px : image.pixels) {
        out.bytes.push_back(static_cast<uint8_t>(px >> 16));
        out.bytes.push_back(static_cast<uint8_t>(px >> 8));
        out.bytes.push_back(static_cast<uint8_t>(px));
        out.bytes.push_back(static_cast<uint8_t>(px >> 24));
    }
    return out;
}

// A reference PNG, decoded by libpng itself.
std::optional<Rgba> ReadPng(const fs::path& path)
{
    const Bytes file = ReadAll(path);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size()))
        return std::nullopt;
    image.format = PNG_FORMAT_RGBA;
    Rgba out{static_cast<int>(image.width), static_cast<int>(image.height), Bytes(PNG_IMAGE_SIZE(image))};
    if (!png_image_finish_read(&image, nullptr, out.bytes.data(), 0, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    return out;
}

struct PipeCloser {
    void operator()(FILE* f) const { pclose(f); }
};

// What ImageMagick's `command` prints as 8-bit RGBA, taken as a picture of
// the given size; nothing when it fails.
std::optional<Rgba> ConvertedRgba(const std::string& command, int width, int height)
{
    std::unique_ptr<FILE, PipeCloser> pipe(popen(command.c_str(), "r"));
    if (!pipe)
        return std::nullopt;
    Rgba out{width, height, {}};
    uint8_t buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe.get())) > 0)
        out.bytes.insert(out.bytes.end(), buffer, buffer + n);
    if (pclose(pipe.release()) != 0)
        return std::nullopt;
    return out;
}

// ImageMagick's decoding of stored image `index` of an icon file, at the
// size our decoder found.
std::optional<Rgba> ReadWithImageMagick(const fs::path& path, size_t index, int width, int height)
{
    const std::string command = std::string(kConvert) + " 'ico:" + path.string() + "[" + std::to_string(index) +
                                "]' -depth 8 rgba:- 2>/dev/null";
    return ConvertedRgba(command, width, height);
}

// Every channel premultiplied by alpha agrees within the tolerance, so that
// colours behind clear pixels do not count.
void ExpectClose(const Rgba& ours, const Rgba& reference)
{
    ASSERT_EQ(ours.width, reference.width);
    ASSERT_EQ(ours.height, reference.height);
    ASSERT_EQ(ours.bytes.size(), reference.bytes.size());
    int mismatches = 0;
    for (size_t i = 0; i < ours.bytes.size() && mismatches < 5; i += 4) {
        const int a = ours.bytes[i + 3];
        const int b = reference.bytes[i + 3];
        bool close = std::abs(a - b) <= kTolerance;
        for (size_t c = 0; c < 3; ++c) {
            const int pa = (ours.bytes[i + c] * a + 127) / 255;
            const int pb = (reference.bytes[i + c] * b + 127) / 255;
            close = close && std::abs(pa - pb) <= kTolerance;
        }
        if (!close) {
            ++mismatches;
            const size_t pixel = i / 4;
            ADD_FAILURE() << "pixel " << pixel % static_cast<size_t>(ours.width) << ","
                          << pixel / static_cast<size_t>(ours.width) << ": ours " << int{ours.bytes[i]} << " "
                          << int{ours.bytes[i + 1]} << " " << int{ours.bytes[i + 2]} << " " << a << ", reference "
                          << int{reference.bytes[i]} << " " << int{reference.bytes[i + 1]} << " "
                          << int{reference.bytes[i + 2]} << " " << b;
        }
    }
}

// The image the program shows for an icon at its own size: the largest,
// the deepest of equal ones, the first of equal depth.
struct Largest {
    size_t index = 0;
    catalogue::ImageInfo info;
    pixels::RgbaImage pixels;
};

std::optional<Largest> DecodeLargest(const Bytes& file, int64_t icon = 0)
{
    const auto stored = catalogue::FindIcon(View(file), icon);
    if (!stored)
        return std::nullopt;
    std::vector<std::optional<catalogue::ImageInfo>> infos;
    for (const sys::ByteView& image : *stored) {
        const auto info = catalogue::ProbeImage(image);
        infos.push_back(info ? std::optional(*info) : std::nullopt);
    }
    const auto chosen = pixels::ChooseImage(infos, {}, 0);
    if (!chosen)
        return std::nullopt;
    auto pixels = pixels::DecodeImage((*stored)[*chosen]);
    if (!pixels)
        return std::nullopt;
    return Largest{*chosen, *infos[*chosen], std::move(*pixels)};
}

// ImageMagick's decoding of a stored bitmap wrapped into a BMP file, for
// headers its icon reader does not follow.
std::optional<Rgba> ReadBitmapWithImageMagick(const Bytes& icoFile, const fs::path& scratch)
{
    const auto stored = catalogue::FindIcon(View(icoFile), 0);
    if (!stored || stored->empty())
        return std::nullopt;
    const sys::ByteView image = (*stored)[0];
    const auto info = catalogue::ProbeImage(image);
    if (!info || info->bitCount <= 8)
        return std::nullopt;   // no colour table to account for
    Bytes bmp = {'B', 'M'};
    auto put32 = [&bmp](uint64_t v) {
        for (int i = 0; i < 4; ++i)
            bmp.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    put32(14 + image.size());
    put32(0);
    put32(14 + *image.U32(0));
    bmp.insert(bmp.end(), image.data(), image.data() + image.size());
    const size_t height = 14 + 8;
    for (int i = 0; i < 4; ++i)
        bmp[height + static_cast<size_t>(i)] = static_cast<uint8_t>(static_cast<uint32_t>(info->height) >> (8 * i));
    std::ofstream(scratch, std::ios::binary).write(reinterpret_cast<const char*>(bmp.data()),
                                                   static_cast<std::streamsize>(bmp.size()));
    const std::string command = std::string(kConvert) + " 'bmp:" + scratch.string() + "' -depth 8 rgba:- 2>/dev/null";
    return ConvertedRgba(command, info->width, info->height);
}

class CorpusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Missing is a failure, not a skip: CI always has the corpus.
        ASSERT_TRUE(fs::is_regular_file(CorpusDir() / "README.md")) << "no corpus at " << CorpusDir();
    }

    static fs::path At(const std::string& name) { return CorpusDir() / name; }
};

TEST_F(CorpusTest, ImagesEqualTheirReferenceDecodings)
{
    const char* const names[] = {
        "image-rs/bmp-24bpp-mask.ico", "image-rs/bmp-32bpp-alpha.ico",
        "image-rs/lenient-bpp.ico", "image-rs/multiple_entries_with_different_bit_depth.ico",
        "image-rs/png-32bpp-alpha.ico", "image-rs/png_l8.ico",
        "image-rs/png_rgb8.ico", "image-rs/smile.ico",
        "image-rs/two-entry-order-test.ico",
    };
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const auto ours = DecodeLargest(ReadAll(At(name)));
        ASSERT_TRUE(ours);
        const auto reference = ReadPng(At(std::string(name) + ".png"));
        ASSERT_TRUE(reference);
        ExpectClose(FromOurs(ours->pixels), *reference);
    }
}

TEST_F(CorpusTest, ExecutablesMainIconEqualsTheThumbnail)
{
    for (const char* name : {"ne16_1bpp", "ne16_4bpp", "ne16_8bpp", "pe32_32bpp", "pe32plus_32bpp"}) {
        SCOPED_TRACE(name);
        const auto ours = DecodeLargest(ReadAll(At(std::string("kio-extras/") + name + ".exe")));
        ASSERT_TRUE(ours);
        EXPECT_EQ(ours->info.Edge(), 64);
        const auto reference = ReadPng(At(std::string("kio-extras/") + name + "_thumb.png"));
        ASSERT_TRUE(reference);
        ExpectClose(FromOurs(ours->pixels), *reference);
    }
}

TEST_F(CorpusTest, FilesWithoutReferenceAgreeWithImageMagick)
{
    ASSERT_TRUE(fs::exists(kConvert)) << "ImageMagick is installed by scripts/setup.sh";
    struct Case {
        const char* name;
        int width, height;
    };
    const Case cases[] = {
        // The mask is cut short; the alpha channel decides.
        {"image-rs/truncated_mask_32bpp.ico", 64, 64},
        {"pillow/black_and_white.ico", 16, 16},
        {"pillow/deerstalker.cur", 32, 32},
        {"pillow/hopper.ico", 16, 16},
        {"pillow/hopper_256x256.ico", 256, 256},
        {"pillow/hopper_draw.ico", 16, 16},
        {"pillow/hopper_mask.ico", 16, 16},
        {"pillow/hopper_unexpected.ico", 16, 16},
        {"pillow/mask_1.cur", 1, 4},
        {"pillow/mask_L.cur", 1, 4},
        {"pillow/pillow.ico", 256, 256},
        {"pillow/python.ico", 48, 48},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto ours = DecodeLargest(ReadAll(At(c.name)));
        ASSERT_TRUE(ours);
        EXPECT_EQ(ours->info.width, c.width);
        EXPECT_EQ(ours->info.height, c.height);
        const auto reference = ReadWithImageMagick(At(c.name), ours->index, ours->info.width, ours->info.height);
        ASSERT_TRUE(reference);
        ExpectClose(FromOurs(ours->pixels), *reference);
    }
}

TEST_F(CorpusTest, VersionFiveBitmapWithAColourProfile)
{
    // The profile follows the colour rows where a mask would be; the image
    // is opaque. ImageMagick's icon reader takes the pixels from the wrong
    // place here, so its bitmap reader is asked instead.
    const Bytes file = ReadAll(At("image-rs/bmp_v5_with_icc.ico"));
    const auto ours = DecodeLargest(file);
    ASSERT_TRUE(ours);
    EXPECT_EQ(ours->info.width, 127);
    EXPECT_EQ(ours->info.height, 64);
    const fs::path scratch = fs::temp_directory_path() / ("sowilak-corpus-" + std::to_string(getpid()) + ".bmp");
    const auto reference = ReadBitmapWithImageMagick(file, scratch);
    fs::remove(scratch);
    ASSERT_TRUE(reference);
    ExpectClose(FromOurs(ours->pixels), *reference);
}

TEST_F(CorpusTest, ThirtyTwoBitImageIgnoresAConflictingMask)
{
    const auto ours = DecodeLargest(ReadAll(At("image-rs/bmp-32bpp-conflicting-and-mask.ico")));
    ASSERT_TRUE(ours);
    ASSERT_EQ(ours->pixels.pixels.size(), 16u * 16u);
    for (size_t i = 0; i < ours->pixels.pixels.size(); ++i)
        ASSERT_EQ(ours->pixels.pixels[i] >> 24, 128u) << "pixel " << i;
}

TEST_F(CorpusTest, WrongDirectoryLengthIsReadByTheImagesOwnHeader)
{
    // Refusing it would be acceptable too; reading it must give the right
    // picture.
    const fs::path path = At("image-rs/Bad_smile-incorrect-image-length.ico");
    const auto ours = DecodeLargest(ReadAll(path));
    ASSERT_TRUE(ours);
    const auto reference = ReadWithImageMagick(path, ours->index, ours->info.width, ours->info.height);
    ASSERT_TRUE(reference);
    ExpectClose(FromOurs(ours->pixels), *reference);
}

TEST_F(CorpusTest, HostileFilesAreRefusedAtTheirHeaders)
{
    // Refused before any pixel memory is taken: no stored image passes the
    // header check, so nothing is decoded.
    const char* const names[] = {
        "image-rs/crash-981fee302fe0fc543ee48292cc3d6ace7e97e633.ico",
        "image-rs/oom-0d0085eb7f66ea55d9119206235cd29e089b9140.ico",
        "image-rs/oom-ff076e7064c13ec1f8e2c5bbbfb7a77a08db2361.ico",
        "pillow/decompression_bomb.ico",
        "pillow/no_cursors.cur",
    };
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const Bytes file = ReadAll(At(name));
        ASSERT_FALSE(file.empty());
        if (const auto stored = catalogue::FindIcon(View(file), 0)) {
            for (const sys::ByteView& image : *stored)
                EXPECT_FALSE(catalogue::ProbeImage(image));
        }
        gfx::IconHandle icon;
        EXPECT_NE(shell::SHDefExtractIcon(At(name).string(), 0, 0, &icon, nullptr, 0), shell::S_OK);
        EXPECT_FALSE(icon);
        EXPECT_TRUE(shell::DescribeIcon(At(name).string(), 0).empty());
    }
}

TEST_F(CorpusTest, AnimatedCursorFramesAndTiming)
{
    // Its INFO list declares two bytes more than it holds.
    const fs::path path = At("kimageformats/test.ani");
    const Bytes file = ReadAll(path);
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        const auto ours = DecodeLargest(file, frame);
        ASSERT_TRUE(ours);
        const auto reference = ReadPng(At("kimageformats/test_" + std::to_string(frame + 1) + ".png"));
        ASSERT_TRUE(reference);
        ExpectClose(FromOurs(ours->pixels), *reference);
    }
    EXPECT_FALSE(catalogue::FindIcon(View(file), 3));

    const auto info = shell::DescribeAnimation(path.string());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->frames, 3u);
    EXPECT_EQ(info->steps, (std::vector<uint32_t>{0, 1, 2, 1}));
    EXPECT_EQ(info->rates, (std::vector<uint32_t>{10, 20, 10, 10}));
    EXPECT_EQ(info->title, "ANI Test");
    EXPECT_EQ(info->author, "KDE Community");

    // The same, as scripts read it.
    const fs::path scratch = fixtures::TempDir("corpus-json");
    const auto listed = cli_test::RunTool({"list", "--json", path.string()}, scratch);
    fs::remove_all(scratch);
    ASSERT_EQ(listed.status, 0) << listed.err;
    const auto doc = nlohmann::json::parse(listed.out);
    EXPECT_EQ(doc["icons"].size(), 3u);
    EXPECT_EQ(doc["animation"], (nlohmann::json{{"length_ms", 833},
                                                {"frames", 3},
                                                {"steps", 4},
                                                {"sequence", {0, 1, 2, 1}},
                                                {"rates", {10, 20, 10, 10}},
                                                {"title", "ANI Test"},
                                                {"author", "KDE Community"}}));
}

}  // namespace

// SPDX-License-Identifier: MIT
// Decoded pixels agree with independent tools: ImageMagick reads the icon
// files, icoutils pulls the groups out of executables. Skipped when the
// tools are not installed.
#include "test_util.h"

#include <cstdio>
#include <memory>

namespace shelltest {
namespace {

constexpr const char* kConvert = "/usr/bin/convert";
constexpr const char* kWrestool = "/usr/bin/wrestool";

bool Have(const char* tool) { return std::filesystem::exists(tool); }

struct PipeCloser {
    void operator()(FILE* f) const { pclose(f); }
};

// Standard output of a shell command; nothing when it fails.
std::optional<Bytes> RunTool(const std::string& command)
{
    std::unique_ptr<FILE, PipeCloser> pipe(popen((command + " 2>/dev/null").c_str(), "r"));
    if (!pipe)
        return std::nullopt;
    Bytes out;
    uint8_t buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe.get())) > 0)
        out.insert(out.end(), buffer, buffer + n);
    if (pclose(pipe.release()) != 0)
        return std::nullopt;
    return out;
}

// ImageMagick's decoding of the first image of an ICO file, as straight
// RGBA bytes, top row first.
std::optional<Bytes> ReferenceRgba(const std::string& path)
{
    return RunTool(std::string(kConvert) + " 'ico:" + path + "[0]' -depth 8 rgba:-");
}

void ExpectSamePixels(const gfx::IconImage& ours, const Bytes& rgba)
{
    const fixtures::Picture got = fixtures::PictureOf(ours.color);
    ASSERT_EQ(rgba.size(), got.argb.size() * 4);
    for (size_t i = 0; i < got.argb.size(); ++i) {
        const uint8_t* ref = rgba.data() + 4 * i;
        const uint32_t px = got.argb[i];
        ASSERT_EQ(px >> 24, ref[3]) << "alpha at " << i;
        if (ref[3] == 0)
            continue;   // colours behind clear pixels do not matter
        ASSERT_EQ((px >> 16) & 0xFF, ref[0]) << "red at " << i;
        ASSERT_EQ((px >> 8) & 0xFF, ref[1]) << "green at " << i;
        ASSERT_EQ(px & 0xFF, ref[2]) << "blue at " << i;
    }
}

const std::vector<uint32_t> kPalette = {0xFFC02010, 0xFF10C020, 0xFF2010C0, 0xFF808080, 0xFFFFEE00,
                                        0xFF000000, 0xFFFFFFFF, 0xFF5A3C1E};

fixtures::Picture Shaded(int edge)
{
    fixtures::Picture p = Pattern(edge, edge, kPalette);
    // Add real partial alpha and gradients for the depths that keep them.
    for (int y = 0; y < edge; ++y)
        for (int x = 0; x < edge; ++x) {
            uint32_t& px = p.argb[static_cast<size_t>(y * edge + x)];
            if (px != 0 && x > edge / 2)
                px = static_cast<uint32_t>(40 + 6 * y % 216) << 24 | static_cast<uint32_t>(x * 7 % 256) << 16 |
                     static_cast<uint32_t>(y * 5 % 256) << 8 | 0x40;
        }
    return p;
}

TEST_F(ExtractorTest, IcoPixelsAgreeWithImageMagick)
{
    // scripts/setup.sh installs it: a machine without it fails here.
    ASSERT_TRUE(Have(kConvert)) << "ImageMagick is not installed";
    struct Case {
        const char* name;
        Bytes image;
    };
    const fixtures::Picture twoColours = Pattern(20, 20, {0xFF000000, 0xFFFFFFFF});
    const fixtures::Picture palette = Pattern(20, 20, kPalette);
    const Case cases[] = {
        {"1 bit", fixtures::DibImage(twoColours, 1)},
        {"4 bit", fixtures::DibImage(palette, 4)},
        {"8 bit", fixtures::DibImage(palette, 8)},
        {"24 bit", fixtures::DibImage(palette, 24)},
        {"32 bit alpha", fixtures::DibImage(Shaded(20), 32)},
        // Not compared: a 32-bit image whose alpha is all 0. ImageMagick
        // shows it clear; the extractor takes the AND mask instead.
        {"png", fixtures::PngImage(Shaded(32))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Write(fixtures::IcoFile({c.image}), "ref.ico");
        const auto reference = ReferenceRgba(path);
        ASSERT_TRUE(reference) << "convert could not read the fixture";
        const auto icon = ExtractPath(path, 0, 0);
        ASSERT_TRUE(icon);
        ExpectSamePixels(*icon.get(), *reference);
    }
}

TEST_F(ExtractorTest, ExecutableGroupsAgreeWithIcoutils)
{
    ASSERT_TRUE(Have(kConvert)) << "ImageMagick is not installed";
    ASSERT_TRUE(Have(kWrestool)) << "icoutils is not installed";
    const auto groups = fixtures::IconGroupResources({
        {3, {}, {fixtures::DibImage(Pattern(16, 16, kPalette), 8)}},
        {0, u"SECOND", {fixtures::DibImage(Shaded(24), 32)}},
        {9, {}, {fixtures::PngImage(Shaded(32))}},
    });
    struct Container {
        const char* name;
        Bytes bytes;
        int namedIndex;   // executables list named groups first; NE keeps table order
    };
    const Container containers[] = {{"pe32", fixtures::PeFile(groups), 0},
                                    {"pe32+", fixtures::PeFile(groups, fixtures::PeKind::Pe32Plus), 0},
                                    {"ne", fixtures::NeFile(groups), 1}};
    for (const Container& c : containers) {
        SCOPED_TRACE(c.name);
        const std::string exe = Write(c.bytes, "lib.dll");
        // icoutils' own reading of each group, rebuilt as an ICO file.
        const std::pair<int, std::string> named[] = {{-3, "3"}, {0, "SECOND"}, {-9, "9"}};
        for (const auto& [index, name] : named) {
            SCOPED_TRACE(name);
            const std::string ico = (dir_ / ("group-" + name + ".ico")).string();
            ASSERT_TRUE(RunTool(std::string(kWrestool) + " -x -t14 -n " + name + " -o '" + ico + "' '" + exe + "'"));
            const auto reference = ReferenceRgba(ico);
            ASSERT_TRUE(reference);
            const int ours = name == "SECOND" ? c.namedIndex : index;
            const auto icon = ExtractPath(exe, ours, 0);
            ASSERT_TRUE(icon);
            ExpectSamePixels(*icon.get(), *reference);
        }
    }
}

}  // namespace
}  // namespace shelltest

// SPDX-License-Identifier: MIT
// sowilak-extract run as a process, as scripts run it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "encoders/bitmap.h"
#include "encoders/jpeg_image.h"
#include "encoders/png_image.h"
#include "encoders/save_pipeline.h"
#include "platform/shell/extract_icon_at.h"
#include "encoders/output_name.h"
#include "encoders/rgba_png.h"
#include "support/fixtures.h"
#include "system/limits.h"
#include "support/hostile.h"
#include "support/png_decode.h"
#include "run_tool.h"

namespace fs = std::filesystem;
using fixtures::Bytes;

namespace {

using cli_test::Quote;
using cli_test::Result;
using cli_test::RunTool;

// Reads the file byte for byte; binary mode and stream buffer iterators keep white space and line
// ends. A file that cannot be opened gives an empty result rather than an exception, so a
// comparison with the expected bytes fails where the output is missing.
Bytes ReadAll(const fs::path& path)
{
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Gives each test its own folder and three inputs. `dir` is made by its member initializer, before
// SetUp fills it, and TearDown deletes it with whatever the tool wrote there. Tests therefore keep
// their outputs under `dir` and may overwrite the inputs without touching another test.
class CliTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The colours are 0xAARRGGBB. Blue alone is translucent, with alpha 0x80 and a blue
        // channel of 0xCC; the tests of RGBA output look for exactly these two values in the
        // middle of icon 1.
        const auto red = fixtures::SolidPicture(16, 16, 0xFFCC2020);
        const auto green = fixtures::SolidPicture(32, 32, 0xFF20CC20);
        const auto blue = fixtures::SolidPicture(48, 48, 0x802020CC);
        const auto big = fixtures::SolidPicture(256, 256, 0xFF808000);
        exe = dir / "lib.dll";
        // Resource ids 1 and 2 become icon numbers 0 and 1 on the command line, as the tool counts
        // from zero. Icon 0 holds 16 and 32 pixels, icon 1 holds 48 and a stored PNG of 256. Tests
        // that ask for icon 7 or 9 count on there being just these two.
        fixtures::WriteFile(exe, fixtures::PeFile(fixtures::IconGroupResources({
            {1, u"", {fixtures::DibImage(red, 8), fixtures::DibImage(green, 32)}},
            {2, u"", {fixtures::DibImage(blue, 32), fixtures::PngImage(big)}},
        })));
        ico = dir / "one.ico";
        fixtures::WriteFile(ico, fixtures::IcoFile({fixtures::DibImage(red, 4), fixtures::Dib32Image(green)}));
        empty = dir / "empty.bin";
        // Despite its name the file has 300 bytes, the same value repeated, so that it is refused
        // for its contents and not for having none.
        fixtures::WriteFile(empty, Bytes(300, 0x5A));
    }
    void TearDown() override { fs::remove_all(dir); }

    fs::path dir = fixtures::TempDir("cli");
    fs::path exe, ico, empty;
};

TEST_F(CliTest, ListPrintsEachIconsImagesInStoredOrder)
{
    const Result exeList = RunTool({"list", exe.string()}, dir);
    EXPECT_EQ(exeList.status, 0) << exeList.err;
    // One line for an icon: its number, a tab, then width x height / bits for each image, with
    // spaces between. A stored PNG adds "/png". The order is that of the group, which scripts may
    // rely on.
    EXPECT_EQ(exeList.out, "0\t16x16/8 32x32/32\n1\t48x48/32 256x256/32/png\n");

    const Result icoList = RunTool({"list", ico.string()}, dir);
    EXPECT_EQ(icoList.status, 0) << icoList.err;
    EXPECT_EQ(icoList.out, "0\t16x16/4 32x32/32\n");
}

// Files whose groups share one stored image, each group naming it 256
// times: the first group alone names more than the listing's byte bound
// if every reference were counted. Every view gives the same answer: the
// listing, its JSON, the batch listing and a save.
TEST_F(CliTest, EveryViewListsGroupsThatShareOneLargeImage)
{
    // A plain picture would compress to almost nothing, and 256 references to it would stay under
    // the listing's bound. Noise keeps the PNG large, and the fixed seed makes the same file in
    // each run. The shift by 8 leaves 24 bits of colour under an opaque alpha.
    fixtures::Picture noise = fixtures::SolidPicture(300, 300, 0);
    uint32_t state = 12345;
    for (uint32_t& pixel : noise.argb) {
        state = state * 1103515245u + 12345u;
        pixel = 0xFF000000u | (state >> 8);
    }
    const fs::path shared = dir / "shared";
    fs::create_directory(shared);
    // The bitmap needs no noise because its pixels are stored uncompressed: 288 x 288 x 4 is
    // 331776 bytes, and 256 references to it would count as about 81 MiB.
    const std::vector<std::pair<std::string, Bytes>> files = {
        {"bitmap.dll", fixtures::Dib32Image(fixtures::SolidPicture(288, 288, 0xFF336699))},
        {"png.dll", fixtures::PngImage(noise)},
    };
    for (const auto& [name, image] : files) {
        SCOPED_TRACE(name);
        const Bytes file = hostile::SharedRangeLibrary(40, image);
        // Checks the premise. If the bound grew past what one group names, the commands below
        // would succeed without proving that a shared image is counted once.
        ASSERT_GT(256 * image.size(), sys::limits::MaxListedImageBytes(file.size()));
        const fs::path path = shared / name;
        fixtures::WriteFile(path, file);

        const Result listed = RunTool({"list", path.string()}, dir);
        EXPECT_EQ(listed.status, 0) << listed.err;
        EXPECT_EQ(std::count(listed.out.begin(), listed.out.end(), '\n'), 40) << listed.out.substr(0, 200);
        const Result json = RunTool({"list", "--json", path.string()}, dir);
        EXPECT_EQ(json.status, 0) << json.err;
        EXPECT_NE(json.out.find("\"images\""), std::string::npos);
        // Number 39 is the last of the 40 groups, so the save has to get past the others that name
        // the same image.
        const Result saved = RunTool({"save", path.string(), "39", "32", (dir / (name + ".png")).string()}, dir);
        EXPECT_EQ(saved.status, 0) << saved.err;
    }
    const Result batch = RunTool({"list", "-r", "--unique", shared.string()}, dir);
    EXPECT_EQ(batch.status, 0) << batch.err;
    for (const auto& file : files)
        EXPECT_NE(batch.out.find(file.first), std::string::npos) << batch.out.substr(0, 400);
}

TEST_F(CliTest, ExitCodesAndMessagesForFailuresAndUsage)
{
    // `status` tells two kinds of failure apart: 1 when the command was understood but could not
    // be carried out, 2 when the command line itself is wrong. `inMessage` need only occur
    // somewhere in standard error, so that the wording around it may change.
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string inMessage;
    };
    const std::string missing = (dir / "missing.ico").string();
    // Size 70000 is a proper number that is too large, hence 1, whereas "zero" is no number at
    // all, hence 2. The two `all` cases with status 1 aim at a path below a regular file and at a
    // regular file, neither of which can become a folder.
    const std::vector<Case> cases = {
        {{"list", empty.string()}, 1, empty.string()},
        {{"list", missing}, 1, missing},
        {{"save", missing, "0", "32", (dir / "a.png").string()}, 1, missing},
        {{"save", exe.string(), "7", "32", (dir / "a.png").string()}, 1, exe.string()},
        {{"save", empty.string(), "0", "32", (dir / "a.png").string()}, 1, empty.string()},
        {{"save", exe.string(), "0", "32", (dir / "no-folder" / "a.png").string()}, 1,
         (dir / "no-folder" / "a.png").string()},
        {{"save", exe.string(), "0", "70000", (dir / "a.png").string()}, 1, "70000"},
        {{"all", exe.string(), (ico / "sub").string()}, 1, (ico / "sub").string()},
        {{"all", exe.string(), ico.string()}, 1, ico.string()},
        {{}, 2, "Try 'sowilak-extract --help'"},
        {{"frobnicate"}, 2, "unknown command"},
        {{"list"}, 2, "Usage: sowilak-extract list FILE"},
        {{"list", exe.string(), "--type", "png"}, 2, "Try 'sowilak-extract list --help'"},
        {{"save", exe.string(), "0", "32", (dir / "a.gif").string()}, 2, "--type"},
        {{"save", exe.string(), "0", "32", (dir / "a.png").string(), "--type", "gif"}, 2, "gif"},
        {{"save", exe.string(), "zero", "32", (dir / "a.png").string()}, 2, "zero"},
        {{"all", exe.string(), dir.string(), "--size"}, 2, "--size"},
        {{"list", exe.string(), "--bogus"}, 2, "--bogus"},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const auto& a : c.args)
            joined += a + " ";
        SCOPED_TRACE(joined);
        const Result r = RunTool(c.args, dir);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.err.find(c.inMessage), std::string::npos) << r.err;
        // A script that pipes standard output must not take an error for a listing, so the message
        // goes to standard error alone.
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
    // Checked once after the loop, as nearly all the `save` cases name one of these two files: a
    // failure at any stage must leave no output behind, not even an empty file.
    EXPECT_FALSE(fs::exists(dir / "a.png"));
    EXPECT_FALSE(fs::exists(dir / "a.gif"));
}

TEST_F(CliTest, FailuresNameTheFileAndSayWhy)
{
    // A string table (type 6) and no icon resources.
    const fs::path noIcons = dir / "app.exe";
    // The file has a resource section, just none with icons. That makes the message "has resources
    // but no icons" the right one, as opposed to the "not an icon container" expected for `empty`.
    fixtures::WriteFile(noIcons, fixtures::PeFile({{6, 1, u"", 0x409, Bytes(16, 0)}}));
    const std::string app = noIcons.string();
    const std::string out = (dir / "a.png").string();
    // Here `message` is the whole text between the program's name and the line end. The loop
    // compares all of standard error with it, so a second line or a changed word fails.
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"all", app, (dir / "all").string()}, app + ": the file has resources but no icons"},
        {{"save", app, "0", "32", out}, app + ": the file has resources but no icons"},
        {{"save", empty.string(), "0", "32", out},
         empty.string() + ": not an icon container (neither an ICO, cursor or animated cursor file nor a Windows "
                          "executable or library)"},
        {{"save", exe.string(), "7", "32", out}, exe.string() + ": has no icon number 7"},
        {{"save", exe.string(), "0", "16385", out}, "size 16385 is too large (at most 16384)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        const Result r = RunTool(c.args, dir);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "sowilak-extract: " + c.message + "\n");
    }
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(CliTest, EachCommandHasItsOwnHelpAndUsageErrorsAreShort)
{
    // The full help is the yardstick: the help of one command must be less than half as long.
    const Result whole = RunTool({"--help"}, dir);
    for (const char* command : {"list", "save", "extract", "all", "thumbnail", "icons", "xcursor"}) {
        SCOPED_TRACE(command);
        for (const char* ask : {"--help", "-h"}) {
            const Result help = RunTool({command, ask}, dir);
            EXPECT_EQ(help.status, 0);
            // rfind with position 0 can match at the start and nowhere else, so this is a test for
            // a prefix. The space after the command keeps a longer word that begins with the same
            // letters from passing.
            EXPECT_EQ(help.out.rfind(std::string("Usage: sowilak-extract ") + command + " ", 0), 0u) << help.out;
            EXPECT_LT(help.out.size(), whole.out.size() / 2) << "its own part, not the whole usage";
            EXPECT_TRUE(help.err.empty()) << help.err;
        }
    }
    // Help wins over what else is on the line, up to --.
    EXPECT_EQ(RunTool({"save", exe.string(), "--help"}, dir).status, 0);
    // OUTPUT is left out. The answer must be a pointer to the help in at most three lines, not the
    // help itself.
    const Result bad = RunTool({"save", exe.string(), "0"}, dir);
    EXPECT_EQ(bad.status, 2);
    EXPECT_LE(std::count(bad.err.begin(), bad.err.end(), '\n'), 3) << bad.err;
    EXPECT_NE(bad.err.find("Try 'sowilak-extract save --help'"), std::string::npos) << bad.err;
}

TEST_F(CliTest, TwoDashesEndTheOptions)
{
    // The cases below pass the bare file name, because a full path would begin with a slash and
    // could not be mistaken for an option.
    const fs::path odd = dir / "--odd.ico";
    fs::copy_file(ico, odd);
    const fs::path out = dir / "--out";
    // `made` is the file the command should leave behind. It is empty for `list`, which writes
    // nothing, and the loop then checks the exit status alone.
    const struct {
        std::vector<std::string> args;
        fs::path made;
    } cases[] = {
        {{"list", "--", odd.filename().string()}, {}},
        {{"save", "--", odd.filename().string(), "0", "16", "--a.png"}, dir / "--a.png"},
        {{"all", "--", odd.filename().string(), out.filename().string()}, out / "--odd-0-16.png"},
        {{"thumbnail", "--", odd.filename().string(), "--t.png", "32"}, dir / "--t.png"},
        {{"save", "--", odd.filename().string(), "0", "16", "--help.png"}, dir / "--help.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        // The bare names are relative, so the shell first changes into `dir`; there the inputs are
        // found and the outputs land where `made` looks for them.
        const Result r = RunTool(c.args, dir, "cd " + Quote(dir.string()) + " &&");
        EXPECT_EQ(r.status, 0) << r.err;
        if (!c.made.empty()) {
            EXPECT_TRUE(fs::exists(c.made));
        }
    }
}

TEST_F(CliTest, HelpAndVersionSucceed)
{
    const Result help = RunTool({"--help"}, dir);
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("sowilak-extract save FILE NUMBER SIZE OUTPUT"), std::string::npos);
    const Result version = RunTool({"--version"}, dir);
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("sowilak-extract ", 0), 0u);
}

// The tool starts once per thumbnail: every library but the C library is
// opened when a command first calls it, never at the start. A direct call
// into one would bring its loading back to every start.
TEST_F(CliTest, TheToolLinksNoLibraryButTheCLibrary)
{
    // Reads the dynamic section of the program on disk instead of a running process, where
    // libraries opened later would show up too. The path is quoted because the command goes
    // through a shell.
    FILE* pipe = ::popen(("readelf -d " + Quote(SOWILAK_EXTRACT)).c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string dynamic;
    std::array<char, 4096> buffer{};
    for (size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;)
        dynamic.append(buffer.data(), n);
    // pclose hands back the shell's exit status, so a missing readelf or an unreadable program
    // fails here and not as an empty list further down.
    ASSERT_EQ(::pclose(pipe), 0) << "readelf failed";
    std::vector<std::string> needed;
    for (size_t at = 0; (at = dynamic.find("Shared library: [", at)) != std::string::npos;) {
        // 17 is the length of "Shared library: [". From there the name runs up to the closing
        // bracket, and the next search starts behind the text already matched, which also ends the
        // loop.
        at += 17;
        needed.push_back(dynamic.substr(at, dynamic.find(']', at) - at));
    }
    // A changed readelf wording would find no names, and the loop below would then pass without
    // checking anything.
    ASSERT_FALSE(needed.empty());
    for (const std::string& library : needed) {
        // The sanitizers' own runtimes in a sanitizer build.
        const bool allowed = library == "libc.so.6" || library.rfind("ld-linux", 0) == 0 ||
                             library.rfind("libasan.", 0) == 0 || library.rfind("libubsan.", 0) == 0;
        EXPECT_TRUE(allowed) << library << " is loaded at every start";
    }
}

// The same bytes the window's save path produces for that icon, size and type.
Bytes WindowSave(const std::string& file, int number, int size, encoders::FileType type)
{
    gfx::TIcon icon;
    encoders::TBitmap bitmap;
    encoders::TJPEGImage jpeg;
    encoders::TPngImage png;
    return encoders::EncodeExport({icon, bitmap, jpeg, png}, shell::ExtractIconAt(file, number, size),
                                  size, type);
}

// The counterpart of WindowSave for PNGs with full alpha: what `save --type png32` writes, and
// what `all` writes when no type is given.
Bytes RgbaSave(const std::string& file, int number, int size)
{
    gfx::TIcon icon;
    encoders::TBitmap bitmap;
    return encoders::EncodeRgbaExport(icon, bitmap, shell::ExtractIconAt(file, number, size), size);
}

TEST_F(CliTest, SaveWritesTheTypeOfTheExtensionOrOfTypeWithTheWindowsBytes)
{
    // `size` is the text typed on the command line and `edge` the pixel size it should come to.
    // WindowSave is called with `edge`, so equal bytes also prove how the text was read.
    struct Case {
        std::string name;
        std::vector<std::string> extra;
        std::string size;
        int edge;
        encoders::FileType type;
    };
    // The sizes follow the window's rules: "$40" is hexadecimal and gives 64, "abc" is no number
    // and falls back to 128, and "8" is raised to 16. The extension counts in upper case too, and
    // in the last case --type wins over it.
    const std::vector<Case> cases = {
        {"a.ico", {}, "48", 48, encoders::FileType::Ico},
        {"a.BMP", {}, "32", 32, encoders::FileType::Bmp},
        {"a.jpeg", {}, "$40", 64, encoders::FileType::Jpeg},
        {"a.jpg", {}, "abc", 128, encoders::FileType::Jpeg},
        {"a.png", {}, "300", 300, encoders::FileType::Png},
        {"png-under.bmp", {"--type", "png"}, "8", 16, encoders::FileType::Png},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path out = dir / c.name;
        std::vector<std::string> args = {"save", exe.string(), "1", c.size, out.string()};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const Result r = RunTool(args, dir);
        ASSERT_EQ(r.status, 0) << r.err;
        const Bytes written = ReadAll(out);
        // The whole file is compared, not just its header, so a difference in scaling, palette or
        // compression settings shows as well.
        EXPECT_EQ(written, WindowSave(exe.string(), 1, c.edge, c.type));
        ASSERT_GE(written.size(), 4u);
        // The second byte of a PNG's signature is 'P'. In the "png-under.bmp" case this shows,
        // without the help of WindowSave, that a PNG was written under the other extension.
        if (c.type == encoders::FileType::Png) {
            EXPECT_EQ(written[1], 'P');
        }
    }
}

TEST_F(CliTest, SaveWritesRgbaOnlyWhenAskedFor)
{
    const fs::path rgba = dir / "rgba.png";
    // The type is given in capitals, so this also shows that its case does not matter.
    const Result r = RunTool({"save", exe.string(), "1", "48", rgba.string(), "--type", "PNG32"}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    const Bytes written = ReadAll(rgba);
    EXPECT_EQ(written, RgbaSave(exe.string(), 1, 48));
    const auto decoded = fixtures::DecodePng(written);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    // The middle of the 48-pixel icon is the translucent blue 0x802020CC. Its alpha must survive
    // exactly, while the colour may be off by one step from rounding.
    EXPECT_EQ(decoded.Argb(24, 24) >> 24, 0x80u);
    EXPECT_NEAR(static_cast<int>(decoded.Argb(24, 24) & 0xFF), 0xCC, 1);

    // The extension alone keeps the window's file.
    const fs::path plain = dir / "plain.png";
    ASSERT_EQ(RunTool({"save", exe.string(), "1", "48", plain.string()}, dir).status, 0);
    EXPECT_EQ(ReadAll(plain), WindowSave(exe.string(), 1, 48, encoders::FileType::Png));
    // Colour type 6 is truecolour with an alpha channel. A plain .png must not have it, or the two
    // kinds of output would have become one.
    EXPECT_NE(fixtures::DecodePng(ReadAll(plain)).colourType, 6);
}

TEST_F(CliTest, AFailedSaveLeavesAnExistingFileUntouched)
{
    const fs::path out = dir / "keep.png";
    // Three bytes that are no PNG: had the tool opened the file for writing before it found that
    // icon 9 does not exist, they would be gone or replaced.
    fixtures::WriteFile(out, {1, 2, 3});
    const Result r = RunTool({"save", exe.string(), "9", "32", out.string()}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(ReadAll(out), (Bytes{1, 2, 3}));
}

// A PNG's chunks, rebuilt: `edit` sees each type and data (IHDR first)
// and may change the list; the CRCs are made afresh.
using PngChunks = std::vector<std::pair<std::string, Bytes>>;
// Splits a well-formed PNG. The walk starts after the 8-byte signature, and each chunk takes 12
// bytes besides its data: length, type and CRC, 4 each. An IHDR with 13 bytes of data at offset 8
// thus puts the next chunk at 33. The CRC is dropped, since PngOf computes it again.
PngChunks ChunksOf(const Bytes& png)
{
    PngChunks chunks;
    for (size_t at = 8; at + 12 <= png.size();) {
        // The length is big-endian. The upper bytes are widened to size_t before the shift, as a
        // byte of 0x80 or more shifted by 24 would overflow an int.
        const size_t length = size_t{png[at]} << 24 | size_t{png[at + 1]} << 16 | size_t{png[at + 2]} << 8 | png[at + 3];
        chunks.emplace_back(std::string(png.begin() + static_cast<long>(at) + 4, png.begin() + static_cast<long>(at) + 8),
                            Bytes(png.begin() + static_cast<long>(at) + 8, png.begin() + static_cast<long>(at + 8 + length)));
        at += 12 + length;
    }
    return chunks;
}

// The inverse of ChunksOf. It writes the chunks in the order given and checks nothing, so a test
// can build files that a PNG writer would refuse to make.
Bytes PngOf(const PngChunks& chunks)
{
    Bytes out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    const auto put32 = [&out](uint32_t v) {
        for (int shift : {24, 16, 8, 0})
            out.push_back(static_cast<uint8_t>(v >> shift));
    };
    for (const auto& [type, data] : chunks) {
        put32(static_cast<uint32_t>(data.size()));
        const size_t typeAt = out.size();
        out.insert(out.end(), type.begin(), type.end());
        out.insert(out.end(), data.begin(), data.end());
        // A PNG's CRC covers the type and the data but not the length, so it starts at `typeAt`
        // and takes 4 bytes more than the data.
        put32(static_cast<uint32_t>(crc32(0, out.data() + typeAt, static_cast<uInt>(data.size() + 4))));
    }
    return out;
}

TEST_F(CliTest, EveryWriterOfStoredPngsPassesOnlyWhatLibpngReadsWithTheChunksKept)
{
    // A 16-pixel opaque PNG whose rows repeat every fourth, so that its
    // stream reaches 260 bytes back: as written (a 32 KiB window), and with
    // its zlib header claiming a 256-byte window, which libpng refuses.
    Bytes raw;
    // A row is a filter byte of 0 and 64 bytes of pixels, 65 in all, so four rows make the
    // distance of 260. The multiplication scatters the values within those four rows, which leaves
    // the compressor little to match nearer by. Each fourth byte is the alpha, 0xFF.
    for (size_t y = 0; y < 16; ++y) {
        raw.push_back(0);
        for (size_t x = 0; x < 64; ++x)
            raw.push_back(x % 4 == 3 ? 0xFF : static_cast<uint8_t>(((y % 4) * 64 + x) * 2654435761u >> 24));
    }
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    Bytes zlib(size);
    ASSERT_EQ(compress2(zlib.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9), Z_OK);
    zlib.resize(size);
    PngChunks chunks = ChunksOf(fixtures::PngImage(fixtures::SolidPicture(16, 16, 0xFF000000)));
    // Swaps the fixture's image data for the stream made above. IEND is the last chunk and must
    // stay so, therefore the new IDAT goes in just before it, which is also why it is at size() -
    // 2 below.
    std::erase_if(chunks, [](const auto& c) { return c.first == "IDAT"; });
    chunks.insert(chunks.end() - 1, {"IDAT", zlib});
    const Bytes fits = PngOf(chunks);
    const auto shown = fixtures::DecodePng(fits);
    ASSERT_TRUE(shown.ok) << shown.error;
    // The upper half of the first zlib byte holds the window size, where 0 means 256 bytes; the
    // lower half, 8, means deflate. The second byte must make the pair a multiple of 31: 0x0800 is
    // 2048, which leaves 2, so 29 is added and 2077 is 67 x 31. The header is thus valid and only
    // the window is too small.
    chunks[chunks.size() - 2].second[0] = 0x08;
    chunks[chunks.size() - 2].second[1] = static_cast<uint8_t>(31 - 0x0800 % 31);
    const Bytes farther = PngOf(chunks);
    // If the decoder accepted this stream, the first round of the loop could not tell a checked
    // copy from an unchecked one.
    ASSERT_FALSE(fixtures::DecodePng(farther).ok);
    // As an icon editor writes it: chromaticities, a background and a
    // private chunk before the image data.
    PngChunks edited = ChunksOf(fits);
    // The three go right behind IHDR, which has to come first. Two of them, cHRM and caNv, are
    // expected to be gone from the output, while bKGD stays.
    edited.insert(edited.begin() + 1, {{"cHRM", Bytes(32, 1)}, {"bKGD", {0, 9, 0, 9, 0, 9}}, {"caNv", Bytes(16, 0)}});
    const Bytes editor = PngOf(edited);

    struct Command {
        const char* name;
        std::vector<std::string> args;  // FILE and OUT are replaced
        std::string written;            // under OUT
    };
    const Command commands[] = {
        {"save", {"save", "FILE", "0", "16", "OUT/out.png", "--type", "png32"}, "out.png"},
        {"thumbnail", {"thumbnail", "FILE", "OUT/out.png", "16"}, "out.png"},
        {"all", {"all", "FILE", "OUT"}, "icon-0-16.png"},
        {"icons", {"icons", "FILE", "OUT", "--name", "n"}, "hicolor/16x16/apps/n.png"},
    };
    // The one past its window fails the full decode, so the good copy
    // after it is the picture, decoded.
    const std::vector<Bytes> farThenFits = {farther, fits};
    const std::vector<Bytes> editorOnly = {editor};
    // `passed` says what becomes of the stored image data: true when it must arrive unchanged,
    // false when the output need only show the same pixels. The first file holds the bad PNG
    // before the good one, so a command that copies the first image unchecked fails to decode.
    for (const auto& [stored, passed] : {std::pair{&farThenFits, false}, std::pair{&editorOnly, true}}) {
        const fs::path file = dir / "icon.ico";
        fixtures::WriteFile(file, fixtures::IcoFile(*stored));
        for (const Command& c : commands) {
            SCOPED_TRACE(std::string(c.name) + (passed ? " of the editor's PNG" : " of the PNG past its window"));
            const fs::path out = dir / "out";
            fs::create_directories(out);
            std::vector<std::string> args;
            // FILE becomes the icon's path. In an argument that starts with OUT just those three
            // letters are replaced, so "OUT/out.png" becomes the output folder followed by
            // "/out.png".
            for (std::string arg : c.args)
                args.push_back(arg == "FILE" ? file.string()
                                             : arg.rfind("OUT", 0) == 0 ? out.string() + arg.substr(3) : arg);
            const Result r = RunTool(args, dir);
            EXPECT_EQ(r.status, 0) << r.err;
            const Bytes written = ReadAll(out / c.written);
            const auto decoded = fixtures::DecodePng(written);
            EXPECT_TRUE(decoded.ok) << decoded.error;
            // Holds in both rounds, because each stored PNG was built from the same pixels as
            // `fits`.
            EXPECT_EQ(decoded.rgba, shown.rgba);
            if (passed) {
                // The image data as stored, under the chunks kept.
                std::vector<std::string> types;
                for (const auto& chunk : ChunksOf(written))
                    types.push_back(chunk.first);
                // The exact list pins both what is kept and the order: bKGD and sRGB have to come
                // before the image data. That puts IDAT at index 3, where the next check compares
                // it with the stream as first compressed.
                EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "bKGD", "sRGB", "IDAT", "IEND"}));
                EXPECT_EQ(ChunksOf(written)[3].second, zlib);
            }
            // The next command starts without a folder of results, so it cannot pass on a file
            // left by the one before.
            fs::remove_all(out);
        }
    }
}

// The names directly in `folder`, subfolders included but not what is in them. A set is used
// because a directory is read in no fixed order, and comparing whole sets also finds files that
// should not be there.
std::set<std::string> Names(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.insert(e.path().filename().string());
    return names;
}

TEST_F(CliTest, AllWritesEveryImageSizeOrTheGivenSize)
{
    // A folder that does not exist yet, two levels down.
    const fs::path own = dir / "new" / "own";
    const Result r = RunTool({"all", exe.string(), own.string()}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    // Names are the input's stem, the icon number and the pixel size. Without --size each stored
    // image gives one file, four in all for two icons.
    EXPECT_EQ(Names(own), (std::set<std::string>{"lib-0-16.png", "lib-0-32.png", "lib-1-48.png",
                                                 "lib-1-256.png"}));
    EXPECT_TRUE(r.err.empty()) << "no progress bar when standard error is not a terminal";
    // RGBA unless told otherwise: the half-transparent blue keeps its alpha.
    const Bytes rgba = ReadAll(own / "lib-1-48.png");
    EXPECT_EQ(rgba, RgbaSave(exe.string(), 1, 48));
    const auto decoded = fixtures::DecodePng(rgba);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    EXPECT_EQ(decoded.colourType, 6);
    EXPECT_EQ(decoded.Argb(24, 24) >> 24, 0x80u);
    EXPECT_NEAR(static_cast<int>(decoded.Argb(24, 24) & 0xFF), 0xCC, 1);
    // In the clear corner the colour must be zero along with the alpha, so that no stray colour is
    // left in pixels nobody sees.
    EXPECT_EQ(decoded.Argb(0, 0), 0u);

    const fs::path windows = dir / "windows";
    // Plain "png" asks for the window's form and "png32" for the one with full alpha. Without a
    // type `all` takes the latter, so here the former has to be named.
    const Result w = RunTool({"all", exe.string(), windows.string(), "--type", "png"}, dir);
    ASSERT_EQ(w.status, 0) << w.err;
    EXPECT_EQ(ReadAll(windows / "lib-1-256.png"), WindowSave(exe.string(), 1, 256, encoders::FileType::Png));

    const fs::path sized = dir / "sized";
    fs::create_directory(sized);
    // Neither icon has a 24-pixel image. With --size there is one file for each icon, scaled,
    // instead of one for each stored image.
    const Result s = RunTool({"all", exe.string(), sized.string(), "--type", "ico", "--size", "24"}, dir);
    ASSERT_EQ(s.status, 0) << s.err;
    EXPECT_EQ(Names(sized), (std::set<std::string>{"lib-0-24.ico", "lib-1-24.ico"}));
    EXPECT_EQ(ReadAll(sized / "lib-0-24.ico"), WindowSave(exe.string(), 0, 24, encoders::FileType::Ico));
}

// A name of 250 bytes leaves no room for "-0-256.png": every form of all
// writes under the same shortened base the window's drag uses.
TEST_F(CliTest, AllShortensALongFileNameInEveryForm)
{
    // 125 letters of two bytes make 250, and ".dll" brings the name to 254, just inside the usual
    // limit of 255 bytes. Counting letters instead of bytes would find nothing to shorten.
    std::string stem;
    for (int i = 0; i < 125; ++i)
        stem += "\u00e9";  // two bytes each
    const fs::path in = dir / "in";
    fs::create_directory(in);
    fs::copy_file(exe, in / (stem + ".dll"));
    // Taken from the encoders' own constant, so the test follows when the limit moves.
    const std::string kept = stem.substr(0, encoders::kMaxBaseNameBytes);
    struct Case {
        std::vector<std::string> args;
        fs::path folder;
        // With -r the results go into a subfolder named after the input folder, hence the extra
        // "in" in the last case.
        std::string base;
    } const cases[] = {
        {{"all", (in / (stem + ".dll")).string(), (dir / "one").string()}, dir / "one", kept},
        {{"all", (in / (stem + ".dll")).string(), (dir / "orig").string(), "--original"}, dir / "orig", kept},
        {{"all", "-r", in.string(), (dir / "many").string()}, dir / "many" / "in", kept},
    };
    for (const Case& c : cases) {
        const Result r = RunTool(c.args, dir);
        ASSERT_EQ(r.status, 0) << c.args.back() << ": " << r.err;
        const std::set<std::string> names = Names(c.folder);
        EXPECT_FALSE(names.empty()) << c.folder;
        for (const std::string& name : names) {
            EXPECT_LE(name.size(), 255u) << name;
            // The base followed at once by "-" shows that the name was cut to the full length
            // allowed and no further, and that number and size came after the cut.
            EXPECT_EQ(name.substr(0, kept.size() + 1), kept + "-") << name;
        }
    }
}

// Starts the tool with `args`, stdout and stderr into files in `scratch`,
// SIGINT and SIGTERM at their defaults (a background shell job would
// otherwise inherit SIGINT ignored), and `limitAs` bytes of address space
// when given.
pid_t StartTool(const std::vector<std::string>& args, const fs::path& scratch, rlim_t limitAs = 0,
                const fs::path& group = {})
{
    std::vector<std::string> all = {SOWILAK_EXTRACT};
    all.insert(all.end(), args.begin(), args.end());
    const std::string errPath = (scratch / "stderr.txt").string();
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
        // Set in the child, so the test itself stays unlimited; the limit carries over into the
        // program that execv starts.
        if (limitAs) {
            const rlimit limit{limitAs, limitAs};
            ::setrlimit(RLIMIT_AS, &limit);
        }
        if (!group.empty()) {
            // The child joins the group before execv, so the tool's memory is counted from its
            // first page. Failing to join ends the child, as a run without the limit would prove
            // nothing.
            const std::string self = std::to_string(::getpid());
            const int procs = ::open((group / "cgroup.procs").c_str(), O_WRONLY);
            if (procs < 0 || ::write(procs, self.data(), self.size()) != static_cast<ssize_t>(self.size()))
                ::_exit(126);
            ::close(procs);
        }
        // Truncated at each start, so after waitpid the file holds the messages of the latest run
        // alone.
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(err, STDERR_FILENO);
        // execv wants writable strings and a null pointer at the end. The pointers refer into
        // `all`, which has to live and stay unchanged until the call.
        std::vector<char*> argv;
        for (auto& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

// Hidden names anywhere under `folder`.
std::vector<std::string> HiddenBelow(const fs::path& folder)
{
    std::vector<std::string> hidden;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.path().filename().string().front() == '.')
            hidden.push_back(e.path().lexically_relative(folder).string());
    return hidden;
}

// Every signal whose default ends the process, sent while `all` and
// `all -r` hold temporaries: the stand-in file system stops the tool at
// its first rename of one (the tool opens a FIFO there, which the test
// opens too, so the moment is certain, not left to the scheduler), the
// temporaries are seen to exist, the signal is sent, and the tool must
// remove them and end by that signal.
TEST_F(CliTest, EverySignalThatEndsAllRemovesItsTemporaries)
{
    // Four icons of one size give four results. Each colour holds the icon's id, so no two images
    // are equal and none can be dropped as a copy.
    std::vector<fixtures::IconGroup> groups;
    for (uint16_t id = 1; id <= 4; ++id)
        groups.push_back({id, u"", {fixtures::DibImage(fixtures::SolidPicture(16, 16, 0xFF000000u | id), 32)}});
    const fs::path input = dir / "in";
    fs::create_directory(input);
    const fs::path many = input / "many.dll";
    fixtures::WriteFile(many, fixtures::PeFile(fixtures::IconGroupResources(groups)));
    const fs::path gate = dir / "gate";
    ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
    // SIGKILL is missing because no process can catch it, so nothing could be cleaned up there.
    const std::vector<int> signals = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
                                      SIGVTALRM, SIGPROF, SIGXCPU, SIGIO,   SIGPWR,  SIGRTMIN, SIGRTMAX};
    for (const bool recursive : {false, true})
        for (const int sig : signals) {
            SCOPED_TRACE(std::string(recursive ? "all -r, " : "all, ") + strsignal(sig));
            // A folder for each round, so a leftover belongs to the signal just sent.
            const fs::path out = dir / ("out-" + std::to_string(recursive) + "-" + std::to_string(sig));
            fs::create_directory(out);
            std::vector<std::string> args = {SOWILAK_EXTRACT, "all"};
            if (recursive)
                args.insert(args.end(), {"-r", input.string(), out.string()});
            else
                args.insert(args.end(), {many.string(), out.string()});
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                // Blocked and ignored signals are inherited through fork and execv. Were the test
                // started with one of them blocked or ignored, the tool would not end by it and
                // the wait below could hang, so the mask is cleared and each default is restored.
                sigset_t none;
                sigemptyset(&none);
                ::sigprocmask(SIG_SETMASK, &none, nullptr);
                for (const int s : signals)
                    std::signal(s, SIG_DFL);
                // SIGQUIT and SIGXCPU would by default leave a core file; a limit of 0 bytes
                // prevents it.
                const rlimit noCore{0, 0};
                ::setrlimit(RLIMIT_CORE, &noCore);
                ::setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
                ::setenv("LD_PRELOAD", SOWILAK_FILE_SYSTEM_SHIM, 1);
                ::setenv("SOWILAK_SHIM_RENAME_GATE", gate.c_str(), 1);
                const int null = ::open("/dev/null", O_WRONLY);
                ::dup2(null, STDERR_FILENO);
                std::vector<char*> argv;
                for (auto& a : args)
                    argv.push_back(a.data());
                argv.push_back(nullptr);
                ::execv(argv[0], argv.data());
                ::_exit(127);
            }
            // Opens once the tool is at its first rename.
            const int held = ::open(gate.c_str(), O_RDONLY);
            ASSERT_GE(held, 0);
            // Without this a tool that had not yet written anything would pass the check for
            // leftovers.
            EXPECT_FALSE(HiddenBelow(out).empty()) << "the tool stopped with no temporaries";
            ::kill(pid, sig);
            int status = 0;
            // The read end is closed after the wait, not before: writing to a FIFO without a
            // reader raises SIGPIPE, which could end the tool in place of the signal under test.
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            ::close(held);
            // Cleaning up and then exiting with a number is not enough. A shell or script sees
            // that a program was interrupted only if it dies by the signal itself.
            ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
            EXPECT_EQ(WTERMSIG(status), sig);
            EXPECT_EQ(HiddenBelow(out), std::vector<std::string>{});
        }
}

// A 256-pixel picture with soft alpha everywhere but its clear border.
fixtures::Picture SoftPicture()
{
    fixtures::Picture p = fixtures::SolidPicture(256, 256, 0);
    for (int y = 1; y < 255; ++y)
        for (int x = 1; x < 255; ++x)
            p.argb[static_cast<size_t>(y) * 256 + x] =
                static_cast<uint32_t>(0x40 + (x + y) % 0xC0) << 24 | static_cast<uint32_t>(x) << 16 |
                static_cast<uint32_t>(y) << 8 | 0x5A;
    return p;
}

// The same pixels, colours of clear ones aside.
void ExpectSamePixels(const Bytes& got, const Bytes& want)
{
    const auto a = fixtures::DecodePng(got);
    const auto b = fixtures::DecodePng(want);
    ASSERT_TRUE(a.ok) << a.error;
    ASSERT_TRUE(b.ok) << b.error;
    EXPECT_EQ(a.colourType, 6);
    EXPECT_EQ(a.bitDepth, 8);
    ASSERT_EQ(a.width, b.width);
    ASSERT_EQ(a.height, b.height);
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            const uint32_t pa = a.Argb(x, y);
            const uint32_t pb = b.Argb(x, y);
            // Stops at the first difference, because a wrong picture of 256 x 256 could otherwise
            // report 65536 failures.
            ASSERT_TRUE(pa == pb || (pa >> 24 == 0 && pb >> 24 == 0)) << x << "," << y;
        }
}

TEST_F(CliTest, AStoredRgbaPngIsWrittenAsStoredWhereItIsThePictureAskedFor)
{
    const Bytes png = fixtures::PngImage(SoftPicture());
    const Bytes bitmap = fixtures::DibImage(fixtures::SolidPicture(16, 16, 0xFF2040C0), 32);
    const fs::path icoFile = dir / "soft.ico";
    const fs::path exeFile = dir / "soft.dll";
    fixtures::WriteFile(icoFile, fixtures::IcoFile({bitmap, png}));
    fixtures::WriteFile(exeFile, fixtures::PeFile(fixtures::IconGroupResources({{1, u"", {bitmap, png}}})));
    // The same two images, once in an ICO file and once as resources of a library, because the two
    // are found by different means and both have to lead to the stored bytes.
    for (const fs::path& file : {icoFile, exeFile}) {
        SCOPED_TRACE(file.filename().string());
        const std::string stem = file.stem().string();
        const fs::path all = dir / ("all-" + stem);
        ASSERT_EQ(RunTool({"all", file.string(), all.string()}, dir).status, 0);
        EXPECT_EQ(ReadAll(all / (stem + "-0-256.png")), png);
        // The form for many files reads the catalogue instead.
        const fs::path many = dir / ("many-" + stem);
        // With --unique a single file too is handled in the form for many. Its results carry the
        // whole file name, as in "soft.dll-0-256.png", where the plain form uses the stem.
        ASSERT_EQ(RunTool({"all", file.string(), many.string(), "--unique"}, dir).status, 0);
        EXPECT_EQ(ReadAll(many / (file.filename().string() + "-0-256.png")), png);
        const fs::path saved = dir / ("saved-" + stem + ".png");
        ASSERT_EQ(RunTool({"save", file.string(), "0", "256", saved.string(), "--type", "png32"}, dir).status, 0);
        EXPECT_EQ(ReadAll(saved), png);
        const fs::path thumb = dir / ("thumb-" + stem + ".png");
        ASSERT_EQ(RunTool({"thumbnail", file.string(), thumb.string(), "256"}, dir).status, 0);
        EXPECT_EQ(ReadAll(thumb), png);
        // Scaled, it is a picture of its own.
        ASSERT_EQ(RunTool({"thumbnail", file.string(), thumb.string(), "128"}, dir).status, 0);
        EXPECT_EQ(fixtures::DecodePng(ReadAll(thumb)).width, 128);
    }

    // What follows IEND is not the PNG's and is never written.
    Bytes junk = png;
    // Four bytes are added to the image as the ICO stores it. The output must equal the PNG
    // without them, so its end is found from its chunks and not from the length in the directory.
    junk.insert(junk.end(), {'j', 'u', 'n', 'k'});
    fixtures::WriteFile(icoFile, fixtures::IcoFile({bitmap, junk}));
    const fs::path all = dir / "junk";
    ASSERT_EQ(RunTool({"all", icoFile.string(), all.string()}, dir).status, 0);
    EXPECT_EQ(ReadAll(all / "soft-0-256.png"), png);
}

TEST_F(CliTest, AStoredPngThatIsNotPlainRgbaIsWrittenAfreshToTheSamePixels)
{
    const fixtures::Picture picture = SoftPicture();
    const Bytes bitmap = fixtures::DibImage(fixtures::SolidPicture(16, 16, 0xFF2040C0), 32);
    fixtures::Picture opaque = picture;
    for (uint32_t& p : opaque.argb)
        p |= 0xFF000000u;
    const Bytes rgb = fixtures::PngImage(opaque, fixtures::PngColor::Rgb);
    const Bytes rgba = fixtures::PngImage(picture);
    // `stored` and `pixels` are the same file in both cases but serve opposite checks: the output
    // must differ from it in bytes and agree with it in pixels.
    struct Case {
        const char* name;
        Bytes ico;
        Bytes stored;      // the PNG as its bytes should not be written
        Bytes pixels;      // a PNG of the pixels to be written
    };
    Bytes disagreeing = fixtures::IcoFile({bitmap, rgba});
    // The second entry claims 48 x 48 for the 256-pixel PNG.
    disagreeing[6 + 16] = 48;
    disagreeing[6 + 16 + 1] = 48;
    const Case cases[] = {
        {"truecolour without alpha", fixtures::IcoFile({bitmap, rgb}), rgb, rgb},
        {"an entry that disagrees with its header", disagreeing, rgba, rgba},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / "odd.ico";
        fixtures::WriteFile(file, c.ico);
        const fs::path all = dir / "odd";
        // Both cases write the same names, so the folder of the first is removed before the
        // second.
        fs::remove_all(all);
        const Result r = RunTool({"all", file.string(), all.string()}, dir);
        ASSERT_EQ(r.status, 0) << r.err;
        const Bytes written = ReadAll(all / "odd-0-256.png");
        EXPECT_NE(written, c.stored);
        ExpectSamePixels(written, c.pixels);
        const fs::path saved = dir / "odd.png";
        ASSERT_EQ(RunTool({"save", file.string(), "0", "256", saved.string(), "--type", "png32"}, dir).status, 0);
        // `save` and `all` must come to the same bytes, also when the picture is encoded anew.
        EXPECT_EQ(ReadAll(saved), written);
    }

    // A damaged PNG is not written at all: the next image stands in, as
    // when it is decoded.
    Bytes damaged = rgba;
    // IEND takes the last 12 bytes of the file, and the 4 before it are the CRC of the last IDAT.
    // Counting 14 back from the end hits the third of those four. The image data itself stays
    // intact.
    damaged[damaged.size() - 14] ^= 1;  // the last IDAT's CRC
    const fs::path file = dir / "damaged.ico";
    fixtures::WriteFile(file, fixtures::IcoFile({bitmap, damaged}));
    const fs::path thumb = dir / "damaged.png";
    ASSERT_EQ(RunTool({"thumbnail", file.string(), thumb.string(), "256"}, dir).status, 0);
    const auto decoded = fixtures::DecodePng(ReadAll(thumb));
    ASSERT_TRUE(decoded.ok) << decoded.error;
    EXPECT_EQ(decoded.width, 256);
    // This is the colour of the 16-pixel bitmap, enlarged to 256. The command succeeds with it
    // instead of failing over the damaged image.
    EXPECT_EQ(decoded.Argb(128, 128), 0xFF2040C0u);
}

TEST_F(CliTest, ASaveTooLargeForTheMemoryLimitIsRefusedWithSizeAndNeed)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit this test sets";
#else
    const fs::path output = dir / "huge.ico";
    // At 16384 x 16384 pixels and 4 bytes each, one picture takes 1024 MiB, the whole of the
    // limit, before the program itself is counted.
    const pid_t pid = StartTool({"save", exe.string(), "1", "16384", output.string()}, dir, 1024ull << 20);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // The refusal has to come before the memory is used up: the tool must end by itself with
    // status 1 and not be killed or abort.
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    std::ifstream e(dir / "stderr.txt");
    const std::string err((std::istreambuf_iterator<char>(e)), std::istreambuf_iterator<char>());
    const std::string expected =
        "sowilak-extract: " + exe.string() + ": icon 1: not enough memory to save the icon at 16384 pixels: it needs ";
    // Only the text before the figures is fixed, as need and available memory depend on the
    // machine.
    EXPECT_EQ(err.substr(0, expected.size()), expected) << err;
    EXPECT_NE(err.find(" MiB is available"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(output));

    // The RGBA PNG holds the icon and its file, not the window's four
    // pictures: at 16384 pixels it fits where an ICO does not.
    const fs::path rgba = dir / "huge.png";
    const pid_t fits = StartTool({"save", exe.string(), "1", "16384", rgba.string(), "--type", "png32"}, dir,
                                 2600ull << 20);
    ASSERT_EQ(::waitpid(fits, &status, 0), fits);
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(fs::exists(rgba));
#endif
}

// A memory group of its own below this process's, limited to `limit`
// bytes, for the tool alone; removed when it goes. Empty where no group
// can be made here (no memory controller, or not permitted).
class MemoryGroup {
public:
    explicit MemoryGroup(uint64_t limit)
    {
        std::ifstream in("/proc/self/cgroup");
        std::string line;
        // Each line reads "number:controllers:path". For "4:memory:/a" the colons are at 1 and 8,
        // so `controllers` is "memory" and `own` is "/a". Version 2 of control groups has a single
        // line with no controllers, "0::/a", and other names for the limit files. The first group
        // that works ends the search.
        while (std::getline(in, line)) {
            const auto first = line.find(':');
            const auto second = line.find(':', first + 1);
            if (first == std::string::npos || second == std::string::npos)
                continue;
            const std::string controllers = line.substr(first + 1, second - first - 1);
            const std::string own = line.substr(second + 1);
            // The process id keeps tests that run at the same time from meeting in one group.
            const std::string name = "sowilak-test-" + std::to_string(::getpid());
            if (controllers == "memory" || controllers.find("memory,") == 0 ||
                controllers.find(",memory") != std::string::npos)
                Try(fs::path("/sys/fs/cgroup/memory" + own) / name, "memory.limit_in_bytes", limit);
            else if (line.rfind("0::", 0) == 0)
                Try(fs::path("/sys/fs/cgroup" + own) / name, "memory.max", limit);
            if (!path_.empty())
                return;
        }
    }
    ~MemoryGroup()
    {
        if (!path_.empty())
            ::rmdir(path_.c_str());
    }
    MemoryGroup(const MemoryGroup&) = delete;
    MemoryGroup& operator=(const MemoryGroup&) = delete;
    const fs::path& Path() const { return path_; }

private:
    // Sets `path_` only when the limit was accepted; otherwise it stays empty and the constructor
    // goes on to the next line of the file.
    void Try(const fs::path& path, const char* limitFile, uint64_t limit)
    {
        std::error_code ec;
        // Also returns false when the folder is already there, so a group made by someone else is
        // neither used nor removed later.
        if (!fs::create_directory(path, ec))
            return;
        std::ofstream out(path / limitFile);
        out << limit << "\n";
        // The stream buffers the number, so the kernel may see it, and refuse it, only on close.
        // The check of `out` further down depends on this.
        out.close();
        // With swap the group would page out rather than be refused or killed.
        if (fs::exists(path / "memory.memsw.limit_in_bytes"))
            std::ofstream(path / "memory.memsw.limit_in_bytes") << limit << "\n";
        // Version 2 counts swap by itself, so 0 forbids it. The version 1 file above counts memory
        // and swap together and therefore takes the same figure as the memory limit; it is written
        // after that limit because it may not be the lower of the two.
        if (fs::exists(path / "memory.swap.max"))
            std::ofstream(path / "memory.swap.max") << 0 << "\n";
        if (!out) {
            ::rmdir(path.c_str());
            return;
        }
        path_ = path;
    }
    fs::path path_;
};

// The text form of ReadAll, for messages. A missing file gives an empty string.
std::string ReadText(const fs::path& path)
{
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(CliTest, APngBombIsRefusedWithItsNeedUnderEveryMemoryLimit)
{
    // 16384 x 16384 pixels from a file of some 500 KiB: 1 GiB once decoded.
    const fs::path bomb = dir / "bomb.ico";
    fixtures::WriteFile(bomb, fixtures::IcoFile({hostile::PngBomb(16384)}));
    // A small file makes sure that what is refused is the decoded picture and not the reading of
    // the input.
    ASSERT_LT(fs::file_size(bomb), 1u << 20);
    // Both limits, 900 MiB here and 768 MiB of address space below, are less than the 1024 MiB of
    // the decoded picture, so no decode can succeed under them.
    MemoryGroup group(900ull << 20);
    // Passed on to StartTool, where 0 and an empty path switch a limit off. Each entry sets one of
    // the two, so a failure points to the kind of limit that was missed.
    struct Limit {
        const char* name;
        rlim_t addressSpace;
        fs::path group;
    };
    std::vector<Limit> limits;
#if !defined(__SANITIZE_ADDRESS__)
    limits.push_back({"address space", 768ull << 20, {}});
#endif
    if (!group.Path().empty())
        limits.push_back({"memory group", 0, group.Path()});
    if (limits.empty())
        GTEST_SKIP() << "no memory group can be made here and AddressSanitizer reserves more address space";
    const fs::path output = dir / "out.png";
    for (const Limit& limit : limits) {
        // Small outputs on purpose: what the tool needs depends on the stored picture, which has
        // to be decoded in full before it can be scaled to 256 or 48.
        for (const auto& args : std::vector<std::vector<std::string>>{
                 {"thumbnail", bomb.string(), output.string(), "256"},
                 {"save", bomb.string(), "0", "48", output.string()},
             }) {
            SCOPED_TRACE(std::string(limit.name) + ": " + args[0]);
            const pid_t pid = StartTool(args, dir, limit.addressSpace, limit.group);
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            // A group over its limit has its process killed by the kernel, so an ordinary exit
            // shows that the need was worked out beforehand.
            ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
            EXPECT_EQ(WEXITSTATUS(status), 1);
            const std::string err = ReadText(dir / "stderr.txt");
            const std::string expected = "sowilak-extract: " + bomb.string() +
                                         ": needs more memory than is available: it needs ";
            EXPECT_EQ(err.substr(0, expected.size()), expected) << err;
            // At least the decoded picture, 1 GiB.
            const uint64_t need = std::strtoull(err.c_str() + std::min(err.size(), expected.size()), nullptr, 10);
            EXPECT_GE(need, 1024u) << err;
            EXPECT_NE(err.find(" MiB is available\n"), std::string::npos) << err;
            EXPECT_FALSE(fs::exists(output));
        }
    }
}

TEST_F(CliTest, ABatchOfPngBombsOnFourThreadsStaysWithinTheMemoryGroup)
{
    // Each thread's decode asks for its memory with the others' claims
    // counted: four 256 MiB decodes at once under 640 MiB are partly
    // refused, never killed.
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer holds freed pictures in quarantine, memory no claim can count";
#endif
    // Two decodes of 256 MiB fit and three do not, so how many files are refused depends on how
    // the threads overlap. The test therefore fixes no number and checks that the results add up.
    MemoryGroup group(640ull << 20);
    if (group.Path().empty())
        GTEST_SKIP() << "no memory group can be made here";
    const fs::path tree = dir / "bombs";
    fs::create_directories(tree / "sub");
    std::vector<std::string> names;
    for (uint8_t i = 0; i < 4; ++i) {
        // Odd numbers go into the subfolder, as in "sub/bomb1.ico", so the walk through the tree
        // is part of the test.
        const std::string name = (i % 2 ? "sub/bomb" : "bomb") + std::to_string(i) + ".ico";
        fixtures::WriteFile(tree / name, fixtures::IcoFile({hostile::PngBomb(8192, i)}));
        names.push_back((tree / name).string());
    }
    const fs::path out = dir / "out";
    // The address space stays unlimited, which leaves the group as the single limit set here.
    const pid_t pid =
        StartTool({"all", "-r", "--jobs", "4", "--size", "48", "--type", "png", tree.string(), out.string()}, dir, 0,
                  group.Path());
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    const std::string err = ReadText(dir / "stderr.txt");
    // Every failure is a refusal naming its file and its need.
    std::istringstream lines(err);
    std::string line;
    int refused = 0;
    while (std::getline(lines, line)) {
        // Other lines are passed over here but not forgiven: a file that failed for another reason
        // is missing from both counts, and the sum at the end falls short.
        if (line.find("needs more memory than is available: it needs ") == std::string::npos)
            continue;
        ++refused;
        EXPECT_TRUE(std::any_of(names.begin(), names.end(),
                                [&](const std::string& name) { return line.find(name) != std::string::npos; }))
            << line;
    }
    // One refusal is enough for status 1, even when the other files were written.
    EXPECT_EQ(WEXITSTATUS(status), refused ? 1 : 0) << err;
    size_t written = 0;
    // The folder may be missing when each file was refused, and iterating over it would then
    // throw.
    if (fs::exists(out))
        for (const auto& entry : fs::recursive_directory_iterator(out))
            written += entry.is_regular_file() ? 1 : 0;
    // Each of the four files must end up either written or refused, so none can vanish without a
    // message.
    EXPECT_EQ(written + static_cast<size_t>(refused), names.size()) << err;
}

// The environment that loads the stand-in file system for files whose name
// ends in `name`, with `settings` ("SOWILAK_SHIM_CLOCK=1" and the like).
std::string ShimFor(const std::string& name, const std::string& settings)
{
    // The sanitizers' runtime need not come first for this.
    return "env ASAN_OPTIONS=verify_asan_link_order=0 LD_PRELOAD=" + Quote(SOWILAK_FILE_SYSTEM_SHIM) +
           " SOWILAK_SHIM_FILE=" + Quote(name) + " " + settings;
}

TEST_F(CliTest, AFileSystemReportingTheClockAsTimesDoesNotMakeFilesChange)
{
    // Each stat of the file says it was modified just now: what can really
    // change (size, file, content) has not, so every reader reads it.
    const fs::path out = dir / "clock";
    fs::create_directory(out);
    const std::vector<std::vector<std::string>> commands = {
        {"list", ico.string()},
        {"list", exe.string(), "--json"},
        {"extract", ico.string(), "0", (out / "x.ico").string()},
        {"save", ico.string(), "0", "48", (out / "s.png").string()},
        {"save", exe.string(), "1", "32", (out / "w.ico").string()},
        {"save", exe.string(), "1", "32", (out / "l.ico").string(), "--language", "1033"},
        {"thumbnail", exe.string(), (out / "t.png").string(), "48"},
        {"all", exe.string(), (out / "all").string()},
    };
    for (const fs::path& file : {ico, exe})
        for (const auto& args : commands) {
            if (args[1] != file.string())
                continue;
            SCOPED_TRACE(args[0] + " " + args.back());
            const Result r = RunTool(args, dir, ShimFor(file.filename().string(), "SOWILAK_SHIM_CLOCK=1"));
            EXPECT_EQ(r.status, 0) << r.err;
            // The status alone might hide a warning about a change, so the message is ruled out as
            // well.
            EXPECT_EQ(r.err.find("changed while it was read"), std::string::npos) << r.err;
        }
    for (const char* name : {"x.ico", "s.png", "w.ico", "l.ico", "t.png"})
        EXPECT_TRUE(fs::exists(out / name)) << name;
    EXPECT_FALSE(fs::is_empty(out / "all"));
}

TEST_F(CliTest, AnInputOutputErrorIsReportedAsOneNotAsAChange)
{
    // The 256-pixel bitmap lies past the first 64 KiB, which alone can be
    // read: a bad block under the file, not a file changing.
    const fs::path bad = dir / "bad.ico";
    fixtures::WriteFile(bad, fixtures::IcoFile({fixtures::DibImage(fixtures::SolidPicture(16, 16, 0xFF112233), 32),
                                                fixtures::DibImage(fixtures::SolidPicture(256, 256, 0xFF445566), 32)}));
    // Checks the premise: the large bitmap alone has 256 x 256 x 4 = 262144 bytes of pixels, so a
    // good part of it lies beyond the readable 65536.
    ASSERT_GT(fs::file_size(bad), 128u << 10);
    const fs::path out = dir / "eio";
    fs::create_directory(out);
    // The header and the small image can still be read, so a command that stopped there would
    // succeed. Each of these needs the large image too, by its size or because it takes the icon
    // whole.
    const std::vector<std::vector<std::string>> commands = {
        {"list", bad.string(), "--json"},
        {"extract", bad.string(), "0", (out / "x.ico").string()},
        {"save", bad.string(), "0", "256", (out / "s.png").string()},
        {"thumbnail", bad.string(), (out / "t.png").string(), "256"},
        {"all", bad.string(), (out / "all").string(), "--original"},
    };
    for (const auto& args : commands) {
        SCOPED_TRACE(args[0]);
        const Result r = RunTool(args, dir, ShimFor("bad.ico", "SOWILAK_SHIM_EIO_FROM=65536"));
        EXPECT_EQ(r.status, 1) << r.err;
        // The message has to name the file and the true cause. Calling it a change would send the
        // user to try again on a disk that cannot deliver the data.
        EXPECT_NE(r.err.find(bad.string() + ": cannot be read (input/output error)"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("changed while it was read"), std::string::npos) << r.err;
    }
    // A failed read must not leave a partial file under the name asked for.
    for (const char* name : {"x.ico", "s.png", "t.png"})
        EXPECT_FALSE(fs::exists(out / name)) << name;
}

}  // namespace

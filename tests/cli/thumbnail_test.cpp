// SPDX-License-Identifier: MIT
// sowilak-extract thumbnail and icons: which image becomes which picture.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <fcntl.h>
#include <sys/stat.h>

#include "run_tool.h"
#include "support/fixtures.h"
#include "support/png_decode.h"

namespace fs = std::filesystem;
using cli_test::ReadAll;
using cli_test::RunTool;
using fixtures::Bytes;
using fixtures::Picture;

namespace {

// Runs the command-line tool on icon files built in memory and checks exit status, printed text
// and the pixels of the PNG files it leaves. Source images are solid squares or rectangles in
// distinct colours, so the centre pixel of a result tells which image it was made from. The
// fixture gives each test its own temporary folder, into which a test writes an input, runs
// `thumbnail`, `icons` or `all`, and then decodes or lists the output. Installs are steered into
// that folder through XDG_DATA_HOME or HOME. Helpers further down build version resources, from
// which a launcher name can be taken.
constexpr uint32_t kRed = 0xFFE01010;
constexpr uint32_t kGreen = 0xFF10E010;
constexpr uint32_t kBlue = 0xFF1010E0;
constexpr uint32_t kYellow = 0xFFE0E010;
constexpr uint32_t kWhite = 0xFFF0F0F0;

// A solid square of `colour` (transparent border) stored at `bits`; 0 bits
// stores it as PNG.
Bytes Image(int edge, uint32_t colour, int bits = 32)
{
    const Picture picture = fixtures::SolidPicture(edge, edge, colour);
    return bits == 0 ? fixtures::PngImage(picture) : fixtures::DibImage(picture, bits);
}

// GoogleTest constructs a new fixture object for each test, so `dir` is set up afresh every time
// and TearDown removes it with whatever the test wrote there. Inputs and outputs belong below
// `dir`, or they outlive the test.
class ThumbnailTest : public ::testing::Test {
protected:
    void TearDown() override { fs::remove_all(dir); }

    // Runs `thumbnail` on `file` and decodes what it wrote.
    fixtures::DecodedPng Thumbnail(const fs::path& file, const std::string& size)
    {
        const fs::path out = dir / "thumb.png";
        // Tests call this in a loop with the same output path. Without the removal, a run that
        // wrote nothing would leave the picture of the case before to be decoded as its own.
        fs::remove(out);
        const auto r = RunTool({"thumbnail", file.string(), out.string(), size}, dir);
        // An ASSERT macro returns without a value and cannot be used in a function that returns
        // one. A failed run is recorded here and the caller stops on `decoded.ok`.
        EXPECT_EQ(r.status, 0) << r.err;
        return fixtures::DecodePng(ReadAll(out));
    }

    fs::path dir = fixtures::TempDir("thumbnail");
};

TEST_F(ThumbnailTest, ChoosesTheImageAndEdgeForTheSize)
{
    struct Case {
        const char* name;
        std::vector<Bytes> images;
        std::string size;
        // Differs from `size` where the request exceeds the largest image: asking for 256 from
        // images of up to 48 gives 48.
        int edge;        // of the thumbnail
        uint32_t centre; // the colour of the image it came from
    };
    // One colour per edge, so the centre colour names the source. For 24 the candidates of at
    // least that edge are 32 and 48; the smaller one, green, is scaled down. For 8 all three
    // qualify and red at 16 is taken.
    const std::vector<Bytes> three = {Image(16, kRed), Image(32, kGreen), Image(48, kBlue)};
    // Equal edges at different depths, stored shallowest first.
    const std::vector<Bytes> depths = {Image(64, kWhite), Image(48, kRed, 8), Image(48, kYellow, 24),
                                       Image(48, kGreen, 32), Image(48, kBlue, 4)};
    // An ICO directory entry has one byte for the width, which cannot express 1024, so that size
    // has to come from the PNG data itself.
    const std::vector<Bytes> large = {Image(256, kRed, 0), Image(1024, kGreen, 0), Image(48, kBlue)};
    // In `depths` the 32-bit green image is neither the first nor the last of the four at 48, so
    // taking either end of the list would fail. The white image at 64 comes first in the file and
    // must still lose to the 48s for a request of 40, yet win for 60, which 48 cannot reach.
    const std::vector<Case> cases = {
        {"exact", three, "32", 32, kGreen},
        {"smallest larger, scaled down", three, "24", 24, kGreen},
        {"smallest larger for 40", three, "40", 40, kBlue},
        {"below the smallest", three, "8", 8, kRed},
        {"never enlarged", three, "256", 48, kBlue},
        {"deepest of the exact edge", depths, "48", 48, kGreen},
        {"deepest of the smallest larger edge", depths, "40", 40, kGreen},
        {"larger than 48 only at 64", depths, "60", 60, kWhite},
        {"512 from the 1024", large, "512", 512, kGreen},
        {"1024 exact", large, "1024", 1024, kGreen},
        {"256 exact beside larger", large, "256", 256, kRed},
        {"512 with nothing larger than 48", three, "512", 48, kBlue},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / "icon.ico";
        fixtures::WriteFile(file, fixtures::IcoFile(c.images));
        const auto decoded = Thumbnail(file, c.size);
        ASSERT_TRUE(decoded.ok) << decoded.error;
        EXPECT_EQ(decoded.width, c.edge);
        EXPECT_EQ(decoded.height, c.edge);
        // In PNG, colour type 6 is RGB with an alpha channel and interlace 0 is none. The output
        // has this form whatever the depth of the source, including the 8-bit and 4-bit ones.
        EXPECT_EQ(decoded.colourType, 6);
        EXPECT_EQ(decoded.interlace, 0);
        // Argb has alpha in its top byte, then red, green and blue. The centre is far from the
        // transparent border, so scaling blends only equal pixels there and the colour can be
        // compared exactly.
        EXPECT_EQ(decoded.Argb(c.edge / 2, c.edge / 2), c.centre);
    }
}

TEST_F(ThumbnailTest, IsTheMainIconOfEveryKindOfFile)
{
    const Bytes redIco = fixtures::IcoFile({Image(32, kRed)});
    const Bytes greenIco = fixtures::IcoFile({Image(32, kGreen)});
    struct Case {
        const char* name;
        Bytes file;
        uint32_t centre;
    };
    // In the cursor case, 2 is the type number for cursors in the ICO header. In the animated one
    // the list beside the frames begins with 1, yet red, the first of the frames, is expected. The
    // named group is given last, after IDs 3 and 9, so its place in the list cannot be what makes
    // it win.
    const std::vector<Case> cases = {
        {"cursor file", fixtures::IcoFile({Image(32, kRed)}, 2), kRed},
        {"animated cursor: its first frame", fixtures::AniFile({redIco, greenIco}, {1, 0}), kRed},
        // Named groups come before numbered ones; among numbers the lowest.
        {"executable: the named group",
         fixtures::PeFile(fixtures::IconGroupResources({{3, u"", {Image(32, kBlue)}},
                                                        {9, u"", {Image(32, kYellow)}},
                                                        {0, u"MAINICON", {Image(32, kGreen)}}})),
         kGreen},
        {"executable: the lowest ID",
         fixtures::PeFile(fixtures::IconGroupResources({{3, u"", {Image(32, kBlue)}}, {9, u"", {Image(32, kYellow)}}}),
                          fixtures::PeKind::Pe32Plus),
         kBlue},
        {"16-bit library",
         fixtures::NeFile(fixtures::IconGroupResources({{5, u"", {Image(32, kYellow)}}, {6, u"", {Image(32, kRed)}}})),
         kYellow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The name says nothing about the content, as in the sandbox.
        const fs::path file = dir / "input.png";
        fixtures::WriteFile(file, c.file);
        // 32 is the edge of all the images here, so nothing is scaled and the choice of group or
        // frame alone decides the colour.
        const auto decoded = Thumbnail(file, "32");
        ASSERT_TRUE(decoded.ok) << decoded.error;
        EXPECT_EQ(decoded.Argb(16, 16), c.centre);
    }
}

TEST_F(ThumbnailTest, FailuresWriteNothing)
{
    const fs::path ico = dir / "a.ico";
    fixtures::WriteFile(ico, fixtures::IcoFile({Image(32, kRed)}));
    const fs::path noIcons = dir / "plain.exe";
    // An executable without resources, and a file of no known kind.
    fixtures::WriteFile(noIcons, fixtures::PeFile({}));
    const fs::path text = dir / "notes.ico";
    fixtures::WriteFile(text, Bytes(500, 'x'));
    // Shared by all the cases and never created by the test, so its absence after each run shows
    // that the tool neither wrote a picture nor left an empty file.
    const fs::path out = dir / "out.png";
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    // Status 1 is for an input that yields no picture, 2 for arguments that are refused. The input
    // of the status 2 cases is a good icon, so the size alone is at fault. 1025 is one past the
    // 1024 that is accepted above, and 12px must not be read as 12.
    const std::vector<Case> cases = {
        {{"thumbnail", noIcons.string(), out.string(), "128"}, 1},
        {{"thumbnail", text.string(), out.string(), "128"}, 1},
        {{"thumbnail", (dir / "missing.exe").string(), out.string(), "128"}, 1},
        {{"thumbnail", ico.string(), out.string(), "0"}, 2},
        {{"thumbnail", ico.string(), out.string(), "1025"}, 2},
        {{"thumbnail", ico.string(), out.string(), "12px"}, 2},
        {{"thumbnail", ico.string(), out.string()}, 2},
    };
    for (const Case& c : cases) {
        // The last case has no size argument, hence the check before the fourth element is read.
        SCOPED_TRACE(c.args[1] + " " + (c.args.size() > 3 ? c.args[3] : ""));
        const auto r = RunTool(c.args, dir);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_FALSE(r.err.empty());
        EXPECT_FALSE(fs::exists(out));
    }
}

// The name `icons` says it gave the set: its last line, "Icon=NAME".
std::string IconName(const std::string& out)
{
    // The search starts one character before the final newline, so that it finds the newline in
    // front of the last line. In "a\nIcon=tool\n", 12 characters long, it starts at 10 and finds
    // position 1, which leaves "Icon=tool\n". With output of a single line there is no such
    // newline and the text is taken from its start.
    const size_t start = out.rfind('\n', out.size() >= 2 ? out.size() - 2 : 0);
    const std::string last = out.substr(start == std::string::npos ? 0 : start + 1);
    // rfind with position 0 can match only at the very start, so this is a prefix test. It records
    // a failure but goes on, and the caller then gets an unusable name.
    EXPECT_EQ(last.rfind("Icon=", 0), 0u) << out;
    // Cuts five characters of "Icon=" and the final newline: for "Icon=tool\n", 10 long, it takes
    // 4 from position 5. A length of 6 or less leaves no name and gives an empty string.
    return last.size() > 6 ? last.substr(5, last.size() - 6) : "";
}

// Paths are relative to `root` and sorted by the set, so results compare equal whatever order the
// file system lists them in. Folders are left out. The iterator throws if `root` does not exist,
// so callers assert that the run succeeded first.
std::set<std::string> Tree(const fs::path& root)
{
    std::set<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file())
            files.insert(fs::relative(e.path(), root).string());
    return files;
}

TEST_F(ThumbnailTest, IconsWritesEveryStandardEdgeUpToTheLargestImage)
{
    // Icon 0 reaches 100 pixels: 16 to 64 are written, 128 and 256 not.
    const fs::path exe = dir / "My.Setup.EXE";
    fixtures::WriteFile(exe, fixtures::PeFile(fixtures::IconGroupResources({
                                 {1, u"", {Image(16, kRed), Image(48, kYellow, 8), Image(48, kGreen), Image(100, kBlue)}},
                                 {2, u"", {Image(256, kWhite, 0)}},
                             })));
    const fs::path out = dir / "out" / "share";
    const auto r = RunTool({"icons", exe.string(), out.string()}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string name = IconName(r.out);
    // "My.Setup.EXE" loses its extension, is put in lower case and has its dot turned into a
    // hyphen. regex_match needs the whole name to fit, so exactly eight hex digits must follow.
    EXPECT_TRUE(std::regex_match(name, std::regex("sowilak-my-setup-[0-9a-f]{8}"))) << name;
    std::set<std::string> expected;
    for (const char* size : {"16x16", "24x24", "32x32", "48x48", "64x64"})
        expected.insert(std::string("hicolor/") + size + "/apps/" + name + ".png");
    EXPECT_EQ(Tree(out), expected);
    // 24 and 32 have no image of their own and come from the next larger edge, 48, where the
    // 32-bit green image beats the 8-bit yellow one. 64 is scaled down from the image of 100.
    const std::map<int, uint32_t> source = {{16, kRed}, {24, kGreen}, {32, kGreen}, {48, kGreen}, {64, kBlue}};
    for (const auto& [edge, colour] : source) {
        SCOPED_TRACE(edge);
        const std::string size = std::to_string(edge);
        const auto decoded = fixtures::DecodePng(ReadAll(out / "hicolor" / (size + "x" + size) / "apps" / (name + ".png")));
        ASSERT_TRUE(decoded.ok) << decoded.error;
        EXPECT_EQ(decoded.width, edge);
        EXPECT_EQ(decoded.height, edge);
        EXPECT_EQ(decoded.Argb(edge / 2, edge / 2), colour);
        // The transparent border: kept where the size is the image's own,
        // blended into the corner where scaled.
        EXPECT_LT(decoded.Argb(0, 0) >> 24, edge == 16 || edge == 48 ? 1u : 0x80u);
    }

    const fs::path named = dir / "named";
    // Numbers count from 0 in the order of the groups, so 1 is the group with ID 2, whose only
    // image has edge 256. A name given by hand is used as it stands, with no prefix or digits
    // added.
    const auto n = RunTool({"icons", exe.string(), named.string(), "--number", "1", "--name", "setup_tool-2.0"}, dir);
    ASSERT_EQ(n.status, 0) << n.err;
    EXPECT_EQ(IconName(n.out), "setup_tool-2.0");
    // 16, 24, 32, 48, 64, 128 and 256: the image reaches the largest standard edge, so the full
    // set is written.
    EXPECT_EQ(Tree(named).size(), 7u);
    EXPECT_TRUE(fs::exists(named / "hicolor" / "256x256" / "apps" / "setup_tool-2.0.png"));
}

TEST_F(ThumbnailTest, IconsPrintsWhatItWroteAndRemovesAnInstalledSet)
{
    const fs::path ico = dir / "Tool.ico";
    fixtures::WriteFile(ico, fixtures::IcoFile({Image(32, kRed)}));
    const fs::path data = dir / "data";
    const std::string environment = "XDG_DATA_HOME=" + cli_test::Quote(data.string());
    // Despite its name this is the theme folder `hicolor`; each size has its own `apps` folder
    // below it.
    const fs::path apps = data / "icons" / "hicolor";
    const auto r = RunTool({"icons", ico.string(), "--install", "--name", "tool"}, dir, environment);
    ASSERT_EQ(r.status, 0) << r.err;
    // The whole output is compared: one path per line from the smallest edge up, then the name
    // line that IconName reads. An image of 32 gives three sizes.
    EXPECT_EQ(r.out, (apps / "16x16/apps/tool.png").string() + "\n" + (apps / "24x24/apps/tool.png").string() + "\n" +
                         (apps / "32x32/apps/tool.png").string() + "\nIcon=tool\n");
    // Installs the same set a second time, so files that exist already must be replaced without an
    // error. With --json the name line gives way to a `name` member.
    const auto j = RunTool({"icons", ico.string(), "--install", "--name", "tool", "--json"}, dir, environment);
    ASSERT_EQ(j.status, 0) << j.err;
    EXPECT_EQ(j.out, "{\n  \"name\": \"tool\",\n  \"files\": [\n    \"" + (apps / "16x16/apps/tool.png").string() +
                         "\",\n    \"" + (apps / "24x24/apps/tool.png").string() + "\",\n    \"" +
                         (apps / "32x32/apps/tool.png").string() + "\"\n  ]\n}\n");

    // Removed with its cache refreshed; a link planted under the name is
    // left alone; another set stays.
    ASSERT_EQ(RunTool({"icons", ico.string(), "--install", "--name", "other"}, dir, environment).status, 0);
    // The install stopped at 32, so the folder for 48 has to be made before a link can be placed
    // in it.
    fs::create_directories(apps / "48x48/apps");
    // The link points at the icon file itself. Checking `ico` afterwards shows that removal did
    // not go through the link to its target.
    fs::create_symlink(ico, apps / "48x48/apps/tool.png");
    // A cache of one byte, so that a rebuilt one can be told by its size.
    fixtures::WriteFile(apps / "icon-theme.cache", {0});
    const auto gone = RunTool({"icons", "--remove", "tool", "--install"}, dir, environment);
    ASSERT_EQ(gone.status, 0) << gone.err;
    EXPECT_EQ(gone.out, (apps / "16x16/apps/tool.png").string() + "\n" + (apps / "24x24/apps/tool.png").string() +
                            "\n" + (apps / "32x32/apps/tool.png").string() + "\nIcon=tool\n");
    // A file that is left alone is reported on the error stream, while the status stays 0 and its
    // path is missing from the list of removed files.
    EXPECT_NE(gone.err.find("left alone"), std::string::npos) << gone.err;
    EXPECT_TRUE(fs::is_symlink(apps / "48x48/apps/tool.png"));
    EXPECT_TRUE(fs::exists(ico));
    for (const char* size : {"16x16", "24x24", "32x32"}) {
        EXPECT_FALSE(fs::exists(apps / size / "apps/tool.png"));
        EXPECT_TRUE(fs::exists(apps / size / "apps/other.png"));
    }
    // The shell lookup returns 0 only where the GTK tool is installed. Elsewhere the cache cannot
    // be rebuilt and the check is left out.
    if (std::system("command -v gtk-update-icon-cache >/dev/null") == 0) {
        EXPECT_GT(fs::file_size(apps / "icon-theme.cache"), 1u) << "the cache rebuilt";
    }
    // Here the icon folder is named outright in place of --install, and it is the parent of
    // `hicolor`. The link is still there under the name, but does not count as something to
    // remove.
    const auto again = RunTool({"icons", "--remove", "tool", data.string() + "/icons"}, dir);
    EXPECT_EQ(again.status, 1) << "nothing left to remove";
}

// A version resource block: header, key, value and children, each
// padded to four bytes as the resource compiler lays them out.
Bytes VersionBlock(const std::u16string& key, const Bytes& value, bool text, const std::vector<Bytes>& children)
{
    // Six bytes for three 16-bit fields, filled in at the end: total length, value length and
    // type. The lengths are not known until the value and children have been added.
    Bytes out(6, 0);
    // Adding the terminator to the string makes the loop write it too. For "ProductName" that is
    // 12 units or 24 bytes, with the header 30, so the value starts after two bytes of padding at
    // 32.
    for (const char16_t unit : key + u'\0')
        fixtures::Put16(out, unit);
    while (out.size() % 4)
        out.push_back(0);
    out.insert(out.end(), value.begin(), value.end());
    while (out.size() % 4)
        out.push_back(0);
    for (const Bytes& child : children) {
        out.insert(out.end(), child.begin(), child.end());
        while (out.size() % 4)
            out.push_back(0);
    }
    // Taken after all padding, so the length covers it and a reader that steps by it lands on the
    // next block. The field has 16 bits, which limits a block with all its children to 65535
    // bytes.
    fixtures::Set16(out, 0, static_cast<uint32_t>(out.size()));
    // A text value is measured in 16-bit characters, a binary one in bytes. "Tool" with its
    // terminator takes 10 bytes and is recorded as 5.
    fixtures::Set16(out, 2, static_cast<uint32_t>(text ? value.size() / 2 : value.size()));
    fixtures::Set16(out, 4, text ? 1 : 0);
    return out;
}

// Builds the nesting that Windows defines: the root block holds StringFileInfo, that holds a table
// named by language and code page, and the table holds the strings. Blocks are made from the
// inside out, because a parent's length includes its children.
Bytes VersionInfo(const std::u16string& product)
{
    const auto text = [](const std::u16string& s) {
        Bytes out;
        for (const char16_t unit : s + u'\0')
            fixtures::Put16(out, unit);
        return out;
    };
    // The fixed part of a version resource is 52 bytes long and starts with this signature. The
    // other fields stay zero.
    Bytes fixed(52, 0);
    fixtures::Set32(fixed, 0, 0xFEEF04BD);
    // CompanyName comes first, so a reader has to go by the key; taking the first string would
    // give "Someone".
    const Bytes table = VersionBlock(u"040904b0", {}, true,
                                     {VersionBlock(u"CompanyName", text(u"Someone"), true, {}),
                                      VersionBlock(u"ProductName", text(product), true, {})});
    return VersionBlock(u"VS_VERSION_INFO", fixed, false, {VersionBlock(u"StringFileInfo", {}, true, {table})});
}

TEST_F(ThumbnailTest, IconsTakesItsNameFromTheProductNameWhereverTheFileLies)
{
    auto resources = fixtures::IconGroupResources({{1, u"", {Image(32, kRed)}}});
    resources.push_back({fixtures::kRtVersion, 1, u"", 0x409, VersionInfo(u"Notepad++ Édition 8")});
    const Bytes exe = fixtures::PeFile(resources);
    fs::create_directories(dir / "build1");
    fs::create_directories(dir / "build2");
    fixtures::WriteFile(dir / "build1" / "npp.8.6.Installer.exe", exe);
    fixtures::WriteFile(dir / "build2" / "setup.exe", exe);
    // The same bytes lie under two names in two folders and must give the same launcher name,
    // unlike names made from the file, which end in hex digits.
    for (const char* path : {"build1/npp.8.6.Installer.exe", "build2/setup.exe"}) {
        SCOPED_TRACE(path);
        const auto r = RunTool({"icons", (dir / path).string(), (dir / "out").string(), "--product-name"}, dir);
        ASSERT_EQ(r.status, 0) << r.err;
        // Letters are put in lower case and a run of other characters becomes one hyphen. "++ É"
        // between "Notepad" and "dition" is such a run, since É is not an ASCII letter, and the
        // space before 8 is another.
        EXPECT_EQ(IconName(r.out), "sowilak-notepad-dition-8");
    }
    // No version resource, one whose blocks claim more than they hold, and
    // a string of zero length among many: no name, and a message.
    Bytes overlong = VersionInfo(u"Tool");
    // Replaces the length of the outermost block. VersionInfo(u"Tool") is 244 bytes long and now
    // claims 65520, far past the end of the resource.
    fixtures::Set16(overlong, 0, 0xFFF0);
    Bytes empties = VersionInfo(u"Tool");
    // Three hundred strings without a value stand in front of ProductName, whose value would read
    // as "T". The run is still expected to end without a name.
    std::vector<Bytes> many(300, VersionBlock(u"X", {}, true, {}));
    many.push_back(VersionBlock(u"ProductName", {'T', 0, 0, 0}, true, {}));
    empties = VersionBlock(u"VS_VERSION_INFO", Bytes(52, 0), false,
                           {VersionBlock(u"StringFileInfo", {}, true, {VersionBlock(u"040904b0", {}, true, many)})});
    // The empty optional stands for an executable with no version resource at all, as opposed to
    // one whose resource cannot be used.
    for (const std::optional<Bytes>& version : {std::optional<Bytes>(), std::optional<Bytes>(overlong),
                                                std::optional<Bytes>(empties)}) {
        auto plainResources = fixtures::IconGroupResources({{1, u"", {Image(32, kRed)}}});
        if (version)
            plainResources.push_back({fixtures::kRtVersion, 1, u"", 0x409, *version});
        const fs::path plain = dir / "plain.exe";
        fixtures::WriteFile(plain, fixtures::PeFile(plainResources));
        const auto none = RunTool({"icons", plain.string(), (dir / "out").string(), "--product-name"}, dir);
        EXPECT_EQ(none.status, 1);
        // Compares the complete error text, so nothing else may be printed. The file is written to
        // the same path in each round, which keeps the expected message the same for all three.
        EXPECT_EQ(none.err, "sowilak-extract: " + plain.string() +
                                ": no product name in its version information; give --name\n");
    }
}

TEST_F(ThumbnailTest, IconsInstallGoesToTheUsersIconFolder)
{
    const fs::path ico = dir / "Tool.ico";
    fixtures::WriteFile(ico, fixtures::IcoFile({Image(32, kRed)}));
    const fs::path data = dir / "data";
    const auto r = RunTool({"icons", ico.string(), "--install"}, dir, "XDG_DATA_HOME=" + cli_test::Quote(data.string()));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string name = IconName(r.out);
    // Listing from the data folder down shows that nothing else is written, so no icon-theme.cache
    // appears where there was none before.
    EXPECT_EQ(Tree(data), (std::set<std::string>{"icons/hicolor/16x16/apps/" + name + ".png",
                                                 "icons/hicolor/24x24/apps/" + name + ".png",
                                                 "icons/hicolor/32x32/apps/" + name + ".png"}));

    // A relative XDG_DATA_HOME is ignored: HOME's folder is used.
    const fs::path home = dir / "home";
    const auto h = RunTool({"icons", ico.string(), "--install"}, dir,
                           "XDG_DATA_HOME=relative HOME=" + cli_test::Quote(home.string()));
    ASSERT_EQ(h.status, 0) << h.err;
    EXPECT_TRUE(fs::exists(home / ".local/share/icons/hicolor/32x32/apps" / (IconName(h.out) + ".png")));
    EXPECT_FALSE(fs::exists(dir / "relative"));
}

TEST_F(ThumbnailTest, IconsRefusesWhatItCannotWrite)
{
    // 12 is below the smallest standard edge, and since images are not enlarged there is nothing
    // to write. The other icon has exactly 16 and can be written, so the cases that use it fail
    // for their arguments or surroundings.
    const fs::path ico = dir / "tiny.ico";
    fixtures::WriteFile(ico, fixtures::IcoFile({Image(12, kRed)}));
    const fs::path good = dir / "good.ico";
    fixtures::WriteFile(good, fixtures::IcoFile({Image(16, kRed)}));
    // An ordinary file where the output folder would have to be.
    const fs::path blocker = dir / "blocker";
    fixtures::WriteFile(blocker, {1});
    const fs::path out = dir / "out";
    struct Case {
        std::vector<std::string> args;
        int status;
        // Empty for the cases that run in the surroundings of the test itself. One case unsets
        // both variables, which leaves --install no folder to go to.
        std::string environment;
    };
    // Status 1 means that the command was understood but could not be carried out, 2 that the
    // command line was refused. "Notepad" differs only by its capital from a name that another
    // test installs, so names must be in lower case. --size belongs to `all` and is not accepted
    // here.
    const std::vector<Case> cases = {
        {{"icons", ico.string(), out.string()}, 1, ""},                       // nothing of 16 or more
        {{"icons", good.string(), out.string(), "--number", "1"}, 1, ""},     // no such icon
        {{"icons", good.string(), blocker.string()}, 1, ""},                  // a file in the way
        {{"icons", good.string(), "--install"}, 1, "env -u XDG_DATA_HOME -u HOME"},
        {{"icons", good.string()}, 2, ""},
        {{"icons", good.string(), out.string(), "--name", "../escape"}, 2, ""},
        {{"icons", good.string(), out.string(), "--name", ".."}, 2, ""},
        {{"icons", good.string(), out.string(), "--name", "Setup Tool"}, 2, ""},
        {{"icons", good.string(), out.string(), "--name", "Notepad"}, 2, ""},
        {{"icons", good.string(), out.string(), "--name"}, 2, ""},
        {{"icons", good.string(), out.string(), "--number", "one"}, 2, ""},
        {{"icons", good.string(), out.string(), "--size", "3"}, 2, ""},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const auto& a : c.args)
            joined += a + " ";
        SCOPED_TRACE(joined);
        const auto r = RunTool(c.args, dir, c.environment);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_FALSE(r.err.empty());
        // `out` is shared by the cases, and since each one must fail, the folder for the smallest
        // size must still be absent after every run.
        EXPECT_FALSE(fs::exists(out / "hicolor" / "16x16" / "apps"));
    }
    EXPECT_FALSE(fs::exists(dir / "escape.png"));
}

TEST_F(ThumbnailTest, ImagesThatAreNotSquareKeepTheirShape)
{
    // A tall red image and a wide blue one, each with a transparent border.
    const fs::path tall = dir / "tall.ico";
    fixtures::WriteFile(tall, fixtures::IcoFile({fixtures::DibImage(fixtures::SolidPicture(20, 40, kRed), 32)}));
    const fs::path wide = dir / "wide.ico";
    fixtures::WriteFile(wide, fixtures::IcoFile({fixtures::DibImage(fixtures::SolidPicture(76, 24, kBlue), 32)}));

    // thumbnail: centred in the square with transparent margins.
    const auto t = Thumbnail(tall, "40");
    ASSERT_TRUE(t.ok) << t.error;
    ASSERT_EQ(t.width, 40);
    ASSERT_EQ(t.height, 40);
    // The image fills the height and is 20 wide, which leaves 10 columns on each side. Columns 4
    // and 35 lie in those margins, column 20 in the picture.
    EXPECT_EQ(t.Argb(20, 20), kRed);
    EXPECT_EQ(t.Argb(4, 20) >> 24, 0u);
    EXPECT_EQ(t.Argb(35, 20) >> 24, 0u);
    // The longer side sets the scale: 76 by 24 is halved to 38 by 12 and takes rows 13 to 24. Rows
    // 3 and 34 are in the margins above and below.
    const auto w = Thumbnail(wide, "38");
    ASSERT_TRUE(w.ok) << w.error;
    ASSERT_EQ(w.width, 38);
    EXPECT_EQ(w.Argb(19, 19), kBlue);
    EXPECT_EQ(w.Argb(19, 3) >> 24, 0u);
    EXPECT_EQ(w.Argb(19, 34) >> 24, 0u);

    // icons: the same in every launcher size.
    const fs::path set = dir / "set";
    const auto i = RunTool({"icons", tall.string(), set.string(), "--name", "tall"}, dir);
    ASSERT_EQ(i.status, 0) << i.err;
    // At 32 the image shrinks from 20 by 40 to 16 by 32 and takes columns 8 to 23, so columns 3
    // and 28 must be clear.
    const auto icon = fixtures::DecodePng(ReadAll(set / "hicolor/32x32/apps/tall.png"));
    ASSERT_TRUE(icon.ok) << icon.error;
    EXPECT_EQ(icon.Argb(16, 16), kRed);
    EXPECT_EQ(icon.Argb(3, 16) >> 24, 0u);
    EXPECT_EQ(icon.Argb(28, 16) >> 24, 0u);

    // all: each image at its own width and height, named so; with a size
    // (and with a language, from the stored group), centred as above.
    const fs::path both = dir / "Both.exe";
    fixtures::WriteFile(both, fixtures::PeFile(fixtures::IconGroupResources(
                                  {{1, u"", {fixtures::DibImage(fixtures::SolidPicture(20, 40, kRed), 32),
                                             fixtures::DibImage(fixtures::SolidPicture(76, 24, kBlue), 32),
                                             Image(16, kGreen)}}})));
    for (const std::vector<std::string>& extra : {std::vector<std::string>{}, {"--language", "0"}}) {
        // `extra` has 0 or 2 elements, which gives the two rounds the folders own0 and own2. Tree
        // then lists the files of one run only.
        const fs::path own = dir / ("own" + std::to_string(extra.size()));
        std::vector<std::string> args = {"all", both.string(), own.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        const auto a = RunTool(args, dir);
        ASSERT_EQ(a.status, 0) << a.err;
        // The 0 is the number of the icon. A square image is named by its edge alone, the others
        // by width and height.
        EXPECT_EQ(Tree(own), (std::set<std::string>{"Both-0-16.png", "Both-0-20x40.png", "Both-0-76x24.png"}));
        const auto tallOwn = fixtures::DecodePng(ReadAll(own / "Both-0-20x40.png"));
        ASSERT_TRUE(tallOwn.ok) << tallOwn.error;
        EXPECT_EQ(tallOwn.width, 20);
        EXPECT_EQ(tallOwn.height, 40);
        EXPECT_EQ(tallOwn.Argb(10, 20), kRed);
        const auto wideOwn = fixtures::DecodePng(ReadAll(own / "Both-0-76x24.png"));
        ASSERT_TRUE(wideOwn.ok) << wideOwn.error;
        EXPECT_EQ(wideOwn.width, 76);
        EXPECT_EQ(wideOwn.height, 24);
        EXPECT_EQ(wideOwn.Argb(38, 12), kBlue);

        const fs::path sized = dir / ("sized" + std::to_string(extra.size()));
        // With a size there is one square picture for the icon. The red image matches 40 exactly
        // by its longer side, so it is chosen over the blue one of 76.
        args = {"all", both.string(), sized.string(), "--size", "40"};
        args.insert(args.end(), extra.begin(), extra.end());
        const auto s40 = RunTool(args, dir);
        ASSERT_EQ(s40.status, 0) << s40.err;
        const auto square = fixtures::DecodePng(ReadAll(sized / "Both-0-40.png"));
        ASSERT_TRUE(square.ok) << square.error;
        EXPECT_EQ(square.width, 40);
        EXPECT_EQ(square.Argb(20, 20), kRed);
        EXPECT_EQ(square.Argb(4, 20) >> 24, 0u);
    }
}

TEST_F(ThumbnailTest, LauncherNamesCannotCollideAndTheCacheIsRefreshed)
{
    // Two programs' setup.exe in two folders: two sets.
    const Bytes ico = fixtures::IcoFile({Image(32, kRed)});
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "b");
    fixtures::WriteFile(dir / "a" / "setup.exe", ico);
    fixtures::WriteFile(dir / "b" / "setup.exe", ico);
    const fs::path data = dir / "data";
    // The system data folders and HOME are moved as well. Otherwise a theme installed on the
    // machine could add a warning, and the checks for empty error output would depend on where the
    // test runs.
    const std::string environment = "XDG_DATA_HOME=" + cli_test::Quote(data.string()) + " XDG_DATA_DIRS=" +
                                    cli_test::Quote((dir / "system").string()) + " HOME=" +
                                    cli_test::Quote((dir / "home").string());
    const auto a = RunTool({"icons", (dir / "a" / "setup.exe").string(), "--install"}, dir, environment);
    const auto b = RunTool({"icons", (dir / "b" / "setup.exe").string(), "--install"}, dir, environment);
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    EXPECT_NE(IconName(a.out), IconName(b.out));
    EXPECT_TRUE(a.err.empty()) << a.err;

    // A name an installed theme has, wherever its index.theme keeps it:
    // written, with a warning naming it. A folder of the same layout
    // without an index.theme is no theme, and a folder the index does not
    // name is not looked in.
    const struct {
        const char* theme;
        // Value of the Directories key in index.theme. Null means that no index.theme is written.
        const char* directories;
        const char* icon;
        bool found;
    } themes[] = {
        {"Faenza", "48x48/apps", "48x48/apps/notepad.svg", true},
        {"breeze", "actions/16,apps/48,apps/64", "apps/48/notepad.svg", true},
        {"Adwaita", "16x16/legacy,48x48/legacy", "48x48/legacy/notepad.png", true},
        {"loose", nullptr, "48x48/apps/notepad.png", false},
        {"unlisted", "16x16/apps", "48x48/apps/notepad.png", false},
    };
    for (const auto& t : themes) {
        SCOPED_TRACE(t.theme);
        const fs::path root = dir / "system" / "icons" / t.theme;
        const fs::path themed = root / t.icon;
        fs::create_directories(themed.parent_path());
        // A single byte will do, as the warning is expected for a file of that name even though it
        // holds no picture.
        fixtures::WriteFile(themed, {'<'});
        // The stream is a temporary that is closed at the end of the statement, so the index is
        // complete before the tool runs. Each index has a 48x48/apps section, even that of
        // "unlisted", so a section without an entry in Directories must not count.
        if (t.directories)
            std::ofstream(root / "index.theme") << "[Icon Theme]\nName=" << t.theme << "\nDirectories=" << t.directories
                                                 << "\n\n[48x48/apps]\nSize=48\n";
        const auto n = RunTool({"icons", (dir / "a" / "setup.exe").string(), "--install", "--name", "notepad"}, dir,
                               environment);
        ASSERT_EQ(n.status, 0) << n.err;
        if (t.found)
            EXPECT_NE(n.err.find("warning: an installed icon theme has " + themed.string()), std::string::npos)
                << n.err;
        else
            EXPECT_TRUE(n.err.empty()) << n.err;
        // The icon is written in every case, since a clash with a theme is only a warning.
        EXPECT_TRUE(fs::exists(data / "icons/hicolor/32x32/apps/notepad.png"));
        // Takes the theme away again, so that the next round sees its own theme and no other.
        fs::remove_all(root);
    }

    // An icon cache newer than the folder hid new icons: the folder's time
    // is brought forward and the cache rebuilt.
    const fs::path hicolor = data / "icons" / "hicolor";
    const fs::path cache = hicolor / "icon-theme.cache";
    fixtures::WriteFile(cache, {0});
    // Access time, then modification time, both long past, so any later change to the folder or
    // the cache shows.
    const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    // Set after the cache file was created, because adding a file to the folder updates the
    // folder's own time.
    ASSERT_EQ(::utimensat(AT_FDCWD, hicolor.c_str(), old, 0), 0);
    ASSERT_EQ(::utimensat(AT_FDCWD, cache.c_str(), old, 0), 0);
    // The size folders exist from the runs above, so writing icons into them adds no entry to
    // `hicolor` and does not move its time. The tool has to do that itself.
    const auto c = RunTool({"icons", (dir / "b" / "setup.exe").string(), "--install"}, dir, environment);
    ASSERT_EQ(c.status, 0) << c.err;
    struct stat folder {}, cached {};
    ASSERT_EQ(::stat(hicolor.c_str(), &folder), 0);
    EXPECT_GT(folder.st_mtime, 1000000000);
    if (std::system("command -v gtk-update-icon-cache >/dev/null") == 0) {
        ASSERT_EQ(::stat(cache.c_str(), &cached), 0);
        // GTK ignores a cache that is older than its folder, so the rebuild has to come after the
        // folder's time is changed. Equal values are accepted because st_mtime counts whole
        // seconds.
        EXPECT_GE(cached.st_mtime, folder.st_mtime);
        EXPECT_GT(cached.st_size, 1);
    }
}

}  // namespace

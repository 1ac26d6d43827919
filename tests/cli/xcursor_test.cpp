// SPDX-License-Identifier: MIT
// Windows cursor themes made into X cursor themes, read back with
// libXcursor itself and, under Xvfb, taken from the X server as a client
// gets them.
#include <gtest/gtest.h>

#include <X11/Xcursor/Xcursor.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <zlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "encoders/xcursor_file.h"
#include "platform/graphics/colour.h"
#include "system/errors.h"
#include "run_tool.h"
#include "support/png_decode.h"
#include "support/fixtures.h"

namespace {

namespace fs = std::filesystem;
using cli_test::Result;
using fixtures::Bytes;

// A cursor file of `images`, each with its hotspot in the directory.
Bytes CurFile(const std::vector<fixtures::CursorImage>& images)
{
    // The pictures go to IcoFile bare and the hotspots are written afterwards, because the
    // directory places that hold a cursor's hotspot hold other values for an icon. The order of
    // `images` is the order of the directory entries, which the loop below relies on.
    std::vector<Bytes> stored;
    for (const auto& image : images)
        stored.push_back(image.image);
    // The 2 is the resource type that marks the file as a cursor; the same builder without it
    // makes an icon.
    Bytes file = fixtures::IcoFile(stored, 2);
    for (size_t i = 0; i < images.size(); ++i) {
        // The directory starts after a 6-byte header and has 16 bytes an entry. Bytes 4 and 5 of
        // an entry are the hotspot's x, low byte first, and 6 and 7 its y. For the second image,
        // entry is 22, so its hotspot lies at bytes 26 to 29.
        const size_t entry = 6 + 16 * i;
        file[entry + 4] = static_cast<uint8_t>(images[i].hotspotX);
        file[entry + 5] = static_cast<uint8_t>(images[i].hotspotX >> 8);
        file[entry + 6] = static_cast<uint8_t>(images[i].hotspotY);
        file[entry + 7] = static_cast<uint8_t>(images[i].hotspotY >> 8);
    }
    return file;
}

// The picture is one colour inside a clear border, so a pixel at (0, 0) reads as 0. Tests that
// look for the colour therefore sample further in, such as row 5, column 7 of 32.
Bytes Solid(int edge, uint32_t argb) { return fixtures::Dib32Image(fixtures::SolidPicture(edge, edge, argb)); }

// Owns what libXcursor allocates for one load, so that an ASSERT that leaves the test early still
// frees it. One object takes one result: assigning a second to the same member would lose the
// first.
struct Images {
    XcursorImages* images = nullptr;
    ~Images()
    {
        // A failed load leaves the pointer null, and the ASSERT that reports it returns through
        // this destructor, so null has to be skipped here.
        if (images)
            XcursorImagesDestroy(images);
    }
};

// Each test gets a fresh theme on disk, which it may change or cut down, as googletest builds a
// new fixture object for every test. Whatever the tests write, pretended home folders included,
// stays under `root`, which TearDown removes.
class XcursorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folder's name matters: without a usable install.inf the tests expect the X theme to
        // be called glass-theme after it, while the scheme in install.inf gives glass-cursors. The
        // two names show which source the tool used.
        theme = root / "Glass Theme";
        fs::create_directories(theme);
        // The arrow in two sizes, its hotspot at the same place of each.
        fixtures::WriteFile(theme / "Arrow.cur", CurFile({{Solid(32, 0xFF102030), 2, 4}, {Solid(64, 0xFF102030), 4, 8}}));
        // Three frames played 0 1 2 1 at 6, 12, 3 and 6 jiffies.
        fixtures::AniOptions options;
        // One rate for each of the four steps of the sequence, not for each of the three frames. A
        // jiffy is a sixtieth of a second, so these are 100, 200, 50 and 100 ms, 450 ms in all.
        options.rates = {6, 12, 3, 6};
        // The middle frame is half transparent, which tells straight from premultiplied alpha in
        // the outputs, and makes this a cursor with soft pixels beside the crisp arrow. Frame 1 is
        // used twice, so that sequence order differs from frame order.
        fixtures::WriteFile(theme / "Busy.ani",
                            fixtures::AniFile({CurFile({{Solid(32, 0xFFFF0000), 16, 16}}),
                                               CurFile({{Solid(32, 0x80008000), 16, 16}}),
                                               CurFile({{Solid(32, 0xFF0000FF), 16, 16}})},
                                              {0, 1, 2, 1}, options));
        fixtures::WriteFile(theme / "Text.cur", CurFile({{Solid(32, 0xFF000000), 15, 16}}));
        // The scheme lists files by position: Arrow, Help, AppStarting, Wait, Crosshair, IBeam.
        // The empty field between busy and text leaves Crosshair without a cursor. Busy.ani serves
        // two roles, once in another case than on disk, and Help.cur is named but never written,
        // so a run that follows this scheme ends with status 1.
        const std::string inf =
            "[Version]\r\nsignature=\"$CHICAGO$\"\r\n\r\n"
            "[Scheme.Reg]\r\n"
            "HKCU,\"Control Panel\\Cursors\\Schemes\",\"%SCHEME_NAME%\",,"
            "\"%10%\\%CUR_DIR%\\%pointer%,%10%\\%CUR_DIR%\\%help%,%10%\\%CUR_DIR%\\%work%,"
            "%10%\\%CUR_DIR%\\%busy%,,%10%\\%CUR_DIR%\\%text%\"\r\n\r\n"
            "[Strings]\r\n"
            "CUR_DIR = \"Cursors\\Glass\"\r\n"
            "SCHEME_NAME = \"Glass Cursors\"\r\n"
            "pointer = \"arrow.cur\"   ; written in another case than the file\r\n"
            "help = \"Help.cur\"\r\n"
            "work = \"busy.ani\"\r\n"
            "busy = \"Busy.ani\"\r\n"
            "text = \"Text.cur\"\r\n";
        fixtures::WriteFile(theme / "install.inf", Bytes(inf.begin(), inf.end()));
        scratch = root / "scratch";
        fs::create_directory(scratch);
    }
    void TearDown() override { fs::remove_all(root); }

    // Runs the tool in the test's own environment. Tests that install a theme or look one up by
    // name call RunTool themselves with an env prefix, so that the user's real folders are neither
    // read nor written.
    Result Run(const std::vector<std::string>& args) { return cli_test::RunTool(args, scratch); }

    // A library of two cursor groups: green with hotspot (5, 6), blue with
    // (7, 8), both 32 pixels.
    fs::path CursorLibrary()
    {
        const fs::path exe = root / "app.dll";
        // The groups have the ids 1 and 2, but the tool's arguments count them from zero: c0 is
        // the green one and c1 the blue one. Different hotspots and colours make a mix-up visible.
        fixtures::WriteFile(exe, fixtures::PeFile(fixtures::CursorGroupResources(
                                     {{1, {{Solid(32, 0xFF00FF00), 5, 6}}}, {2, {{Solid(32, 0xFF0000FF), 7, 8}}}})));
        return exe;
    }

    // Made when the fixture object is constructed, so it exists before SetUp derives the other two
    // paths from it.
    fs::path root = fixtures::TempDir("xcursor");
    fs::path theme, scratch;
};

// Converts the whole theme through its install.inf and loads the result with libXcursor, so that
// the file format is judged by the library that X clients use and not by the tool's own reader.
TEST_F(XcursorTest, EveryRoleSizeHotspotFrameAndDelayReadsBackWithLibXcursor)
{
    const fs::path out = root / "out";
    const Result r = Run({"xcursor", (theme / "install.inf").string(), out.string()});
    // Status 1 reports that something named could not be converted, yet the rest is written. Hence
    // EXPECT and not ASSERT: the checks below need the output of this same run.
    EXPECT_EQ(r.status, 1) << "Help.cur is named but missing\n" << r.err;
    EXPECT_NE(r.err.find((theme / "Help.cur").string()), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("Arrow: Arrow.cur as left_ptr, 1 frame at 32 64 96"), std::string::npos) << r.out;

    struct Expected {
        const char* file;
        int size;
        size_t frames;
        int hot;                        // x and y of the first frame's hotspot
        std::vector<unsigned> delays;
    };
    // Hotspots scale with the picture: x 2 at 32 pixels becomes 4 at 64 and 6 at 96, and 16 at 32
    // becomes 12 at 24.
    const Expected expected[] = {
        // A crisp arrow: 32 and 64 stored, 96 three times 32.
        {"left_ptr", 32, 1, 2, {0}},
        {"left_ptr", 64, 1, 4, {0}},
        {"left_ptr", 96, 1, 6, {0}},
        // Every step in sequence order, rates in sixtieths of a second; a
        // smooth cursor is also made smaller, at 24.
        {"left_ptr_watch", 32, 4, 16, {100, 200, 50, 100}},
        {"watch", 24, 4, 12, {100, 200, 50, 100}},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(std::string(e.file) + " " + std::to_string(e.size));
        Images loaded;
        loaded.images = XcursorFilenameLoadImages((out / "cursors" / e.file).c_str(), e.size);
        ASSERT_NE(loaded.images, nullptr);
        ASSERT_EQ(static_cast<size_t>(loaded.images->nimage), e.frames);
        for (int i = 0; i < loaded.images->nimage; ++i) {
            const XcursorImage* image = loaded.images->images[i];
            // XcursorFilenameLoadImages returns the nearest size when the one asked for is absent.
            // Without this check, a file that lacked 96 would hand out another size and the load
            // itself would still succeed.
            EXPECT_EQ(image->size, static_cast<XcursorDim>(e.size));
            EXPECT_EQ(image->width, static_cast<XcursorDim>(e.size));
            EXPECT_EQ(image->height, static_cast<XcursorDim>(e.size));
            EXPECT_EQ(image->delay, e.delays[static_cast<size_t>(i)]) << "frame " << i;
        }
        EXPECT_EQ(loaded.images->images[0]->xhot, static_cast<XcursorDim>(e.hot));
    }

    // Pixels: premultiplied ARGB; the busy cursor's frames in order 0 1 2 1.
    Images busy;
    busy.images = XcursorFilenameLoadImages((out / "cursors/watch").c_str(), 32);
    ASSERT_NE(busy.images, nullptr);
    ASSERT_EQ(busy.images->nimage, 4);
    // The half transparent green 0x80008000 comes back as 0x80004000, since premultiplying makes
    // its green 128 * 128 / 255, about 64 or 0x40. The opaque red and blue keep their values.
    const XcursorPixel frames[] = {0xFFFF0000, 0x80004000, 0xFF0000FF, 0x80004000};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(busy.images->images[i]->pixels[5 * 32 + 7], frames[i]) << "frame " << i;

    // Every size in one file: what XcursorFilenameLoadAllImages hands out.
    Images all;
    all.images = XcursorFilenameLoadAllImages((out / "cursors/left_ptr").c_str());
    ASSERT_NE(all.images, nullptr);
    // The arrow has one frame, so three images are three sizes. In an animated cursor each size
    // would count once for every frame.
    EXPECT_EQ(all.images->nimage, 3);

    // Each role's other names link to its file, relatively.
    for (const auto& [link, target] : std::vector<std::pair<std::string, std::string>>{
             {"default", "left_ptr"}, {"arrow", "left_ptr"}, {"progress", "left_ptr_watch"},
             {"wait", "watch"}, {"text", "xterm"}, {"ibeam", "xterm"}}) {
        SCOPED_TRACE(link);
        // read_symlink throws on anything that is not a link, so the kind is asserted first and a
        // plain copy shows up as a failed check. The bare file name as target keeps the links good
        // when the theme's folder is moved.
        ASSERT_TRUE(fs::is_symlink(out / "cursors" / link));
        EXPECT_EQ(fs::read_symlink(out / "cursors" / link), fs::path(target));
    }
    EXPECT_FALSE(fs::exists(out / "cursors/help")) << "the missing file's role is left out";
    const auto index = cli_test::ReadAll(out / "index.theme");
    const std::string text(index.begin(), index.end());
    // The name comes from SCHEME_NAME, "Glass Cursors", put in lower case with a hyphen for the
    // space. The folder's name would have given glass-theme.
    EXPECT_NE(text.find("[Icon Theme]\nName=glass-cursors\n"), std::string::npos) << text;
}

// Removes install.inf so that file names alone decide the roles, and asks for sizes that no file
// holds, so every picture has to be scaled.
TEST_F(XcursorTest, WithoutAnInfRolesFollowFileNamesAndSizesFollowTheOption)
{
    fs::remove(theme / "install.inf");
    // Unavailable.cur is to become not-allowed and Diagonal Resize 2.cur size_bdiag, while
    // whatever.cur matches nothing and is the sole cause of status 1.
    fixtures::WriteFile(theme / "Unavailable.cur", CurFile({{Solid(32, 0xFF808080), 1, 1}}));
    fixtures::WriteFile(theme / "Diagonal Resize 2.cur", CurFile({{Solid(32, 0xFF808080), 1, 1}}));
    fixtures::WriteFile(theme / "whatever.cur", CurFile({{Solid(32, 0xFF808080), 1, 1}}));
    const fs::path out = root / "out";
    const Result r = Run({"xcursor", theme.string(), out.string(), "--sizes", "16,40"});
    EXPECT_EQ(r.status, 1) << "whatever.cur is left out\n" << r.err;
    EXPECT_NE(r.err.find("whatever.cur: left out, its name matches no role"), std::string::npos) << r.err;
    for (const char* name : {"left_ptr", "watch", "xterm", "not-allowed", "size_bdiag"}) {
        SCOPED_TRACE(name);
        Images loaded;
        // Loads every image and not one size, because asking for 16 or 40 would return the nearest
        // size and hide a stray 32 in the file.
        loaded.images = XcursorFilenameLoadAllImages((out / "cursors" / name).c_str());
        ASSERT_NE(loaded.images, nullptr);
        for (int i = 0; i < loaded.images->nimage; ++i)
            EXPECT_TRUE(loaded.images->images[i]->size == 16 || loaded.images->images[i]->size == 40);
    }
    // AppStarting is without a cursor here although Busy.ani exists: a file name gives one role,
    // Wait, whereas the scheme in install.inf could name the same file for two.
    EXPECT_NE(r.out.find("no cursor for: Help AppStarting Crosshair"), std::string::npos) << r.out;
    const auto index = cli_test::ReadAll(out / "index.theme");
    EXPECT_NE(std::string(index.begin(), index.end()).find("Name=glass-theme\n"), std::string::npos);
}

// Several files compete for one role, then single files are tried by name, then two themes lie
// side by side. Each part checks the tool's wording, since these messages are how a user learns
// where a file went.
TEST_F(XcursorTest, EveryFileIsNamedWithTheRoleItTookOrWhyItWasLeftOut)
{
    // As an archive unpacks: the theme one folder down.
    const fs::path pack = root / "pack", skin = pack / "Skin Cursors";
    fs::create_directories(skin);
    // One single-frame cursor serves as the content of every file here, so the choice between
    // files can rest only on their names and step counts.
    const Bytes still = CurFile({{Solid(32, 0xFF000000), 1, 1}});
    for (const char* file : {"arrow.cur", "hand.cur", "link.cur", "beam.cur", "ibeam.cur", "readme.cur"})
        fixtures::WriteFile(skin / file, still);
    fixtures::WriteFile(skin / "busy.ani", fixtures::AniFile({still}));
    // Competes with busy.ani for Wait. The two differ in steps, three against one, and the longer
    // animation is to win.
    fixtures::WriteFile(skin / "wait.ani", fixtures::AniFile({still, still, still}));
    const Result r = Run({"xcursor", pack.string(), (root / "out").string(), "--sizes", "32"});
    EXPECT_EQ(r.status, 1) << "readme.cur matches no role";
    // Files that lost a role to another are reported on standard output, as a normal result. The
    // file that matches no role is reported on standard error, checked below.
    for (const char* line : {"Wait: wait.ani as watch, 3 frames at 32",
                             "busy.ani: left out, Wait is played by wait.ani (3 steps against 1)",
                             "hand.cur: left out, Hand is played by link.cur (a closer name)",
                             "beam.cur: left out, IBeam is played by ibeam.cur (a closer name)"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    EXPECT_NE(r.err.find("readme.cur: left out, its name matches no role"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(pack.string() + ": the theme is in Skin Cursors"), std::string::npos) << r.err;
    const auto index = cli_test::ReadAll(root / "out/index.theme");
    // The theme is named after the folder that holds the cursors, Skin Cursors, and not after the
    // pack folder given on the command line.
    EXPECT_NE(std::string(index.begin(), index.end()).find("Name=skin-cursors\n"), std::string::npos);

    // Names real themes use, each alone.
    const std::pair<const char*, const char*> names[] = {
        {"TextSelect.cur", "IBeam"},      {"Resize V.cur", "SizeNS"},        {"Resize H.cur", "SizeWE"},
        {"Resize D1.cur", "SizeNWSE"},    {"Resize D2.cur", "SizeNESW"},     {"size1_r.cur", "SizeNESW"},
        {"size2.cur", "SizeNWSE"},        {"size3.cur", "SizeWE"},           {"size4.cur", "SizeNS"},
        {"Precise.cur", "Crosshair"},     {"diagonal_resize1.cur", "SizeNWSE"},
        {"diagonal_resize2.cur", "SizeNESW"}, {"Verticle.cur", "SizeNS"}, {"Horizantal.cur", "SizeWE"},
    };
    for (const auto& [file, role] : names) {
        SCOPED_TRACE(file);
        // The files pile up in the root, but each run is given one file by its path, so those
        // written earlier play no part.
        fixtures::WriteFile(root / file, still);
        const Result one = Run({"xcursor", (root / file).string(), (root / "one").string(), "--name", "one"});
        EXPECT_EQ(one.status, 0) << one.err;
        // Found at position 0, the role opens the output, so a role mentioned later in a message
        // would not pass.
        EXPECT_EQ(one.out.find(std::string(role) + ": " + file + " as "), 0u) << one.out;
        // Clears the output so that every name starts without an earlier theme in the way.
        fs::remove_all(root / "one");
    }
    // Several themes side by side are named, not guessed between.
    fs::create_directories(pack / "Other");
    fixtures::WriteFile(pack / "Other/arrow.cur", still);
    const Result two = Run({"xcursor", pack.string(), (root / "two").string()});
    EXPECT_EQ(two.status, 1);
    EXPECT_NE(two.err.find(pack.string() + ": holds several themes (Other, Skin Cursors); name one"),
              std::string::npos)
        << two.err;
    // A cursor beside an install.inf that names it for no role.
    fixtures::WriteFile(theme / "Spare.cur", still);
    const Result inf = Run({"xcursor", (theme / "install.inf").string(), (root / "inf").string()});
    EXPECT_NE(inf.out.find("Spare.cur: left out, install.inf names it for no role"), std::string::npos) << inf.out;
}

// Covers input that is repaired and named, input that is left out, and output folders that are not
// the tool's to replace. The message and the state of the folder are checked together, as either
// could be right alone.
TEST_F(XcursorTest, BadInputIsNamedTheRestConvertedAndOtherFoldersLeftAlone)
{
    // A hotspot past the picture's edge, and a cursor that plays too long.
    fs::remove(theme / "install.inf");
    // The hotspot's x of 40 lies beyond a picture 32 pixels wide. The tool is to say so and still
    // convert the cursor, with x moved to the last column, 31.
    fixtures::WriteFile(theme / "Text.cur", CurFile({{Solid(32, 0xFF000000), 40, 2}}));
    fixtures::AniOptions options;
    options.rates = std::vector<uint32_t>(2000, 1);
    // One 16-pixel frame played 2000 times: the file stays small while the number of steps is too
    // large, so the refusal comes from the steps and not from the frames.
    fixtures::WriteFile(theme / "Busy.ani",
                        fixtures::AniFile({CurFile({{Solid(16, 0xFFFF0000), 1, 1}})}, std::vector<uint32_t>(2000, 0),
                                          options));
    const fs::path out = root / "out";
    const Result r = Run({"xcursor", theme.string(), out.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find((theme / "Busy.ani").string() + ": 2000 steps are more than a cursor can play"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find((theme / "Text.cur").string() + ": its hotspot lies outside the picture"), std::string::npos)
        << r.err;
    Images text;
    text.images = XcursorFilenameLoadImages((out / "cursors/xterm").c_str(), 32);
    ASSERT_NE(text.images, nullptr);
    EXPECT_EQ(text.images->images[0]->xhot, 31u);
    EXPECT_TRUE(fs::exists(out / "cursors/left_ptr"));
    // The cursor that plays too long leaves no file behind, while Text and Arrow from the same run
    // are there.
    EXPECT_FALSE(fs::exists(out / "cursors/watch"));

    // Run again into the same folder: its own theme is replaced.
    const Result again = Run({"xcursor", (theme / "Arrow.cur").string(), out.string(), "--name", "glass-theme"});
    // The name is given on the command line because a lone Arrow.cur does not bring the folder's
    // name, glass-theme, under which the first run wrote this folder.
    EXPECT_EQ(again.status, 0) << again.err;
    // Anything else is refused, and left as it was.
    const fs::path foreign = root / "foreign";
    fs::create_directories(foreign);
    // An index.theme alone does not make a folder an earlier theme of the tool; this one holds a
    // single letter.
    fixtures::WriteFile(foreign / "index.theme", {'x'});
    const Result refused = Run({"xcursor", theme.string(), foreign.string()});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("earlier copy"), std::string::npos) << refused.err;
    EXPECT_FALSE(fs::exists(foreign / "cursors"));
    // An icon is not a cursor.
    fixtures::WriteFile(root / "icon.ico", fixtures::IcoFile({Solid(16, ~0u)}));
    const Result icon = Run({"xcursor", (root / "icon.ico").string(), (root / "icon-theme").string()});
    EXPECT_EQ(icon.status, 1);
    EXPECT_NE(icon.err.find("is an icon, not a cursor"), std::string::npos) << icon.err;
}

// Aliases are made only for roles that have a cursor, so this test supplies a file for each of the
// fifteen roles and then follows every name to its target.
TEST_F(XcursorTest, EveryNameToolkitsAskForLeadsToTheNearestRole)
{
    const fs::path full = root / "full";
    fs::create_directories(full);
    for (const char* file : {"Arrow.cur", "Help.cur", "AppStarting.cur", "Busy.cur", "Crosshair.cur", "Text.cur",
                             "Handwriting.cur", "Unavailable.cur", "SizeNS.cur", "SizeWE.cur", "SizeNWSE.cur",
                             "SizeNESW.cur", "SizeAll.cur", "UpArrow.cur", "Hand.cur"})
        fixtures::WriteFile(full / file, CurFile({{Solid(32, 0xFF000000), 1, 1}}));
    const fs::path out = root / "out";
    const Result r = Run({"xcursor", full.string(), out.string(), "--sizes", "32"});
    // With all roles filled and no unknown file there is nothing to complain of, so the status
    // must be 0 here. An ASSERT, since without the output each name below would fail for the same
    // reason.
    ASSERT_EQ(r.status, 0) << r.err;
    // The names GTK, Qt, the CSS list and older toolkits' hashes ask for,
    // and the role's file each must lead to.
    const std::pair<const char*, const char*> names[] = {
        {"grab", "fleur"},          {"openhand", "fleur"},       {"closedhand", "fleur"},
        {"grabbing", "fleur"},      {"pointer-move", "fleur"},   {"dnd-none", "fleur"},
        {"dnd-move", "fleur"},      {"copy", "left_ptr"},        {"alias", "left_ptr"},
        {"link", "left_ptr"},       {"dnd-copy", "left_ptr"},    {"dnd-link", "left_ptr"},
        {"zoom-in", "left_ptr"},    {"zoom-out", "left_ptr"},    {"dnd-ask", "help"},
        {"color-picker", "crosshair"}, {"dnd-no-drop", "not-allowed"}, {"X_cursor", "not-allowed"},
        {"col-resize", "sb_h_double_arrow"}, {"row-resize", "sb_v_double_arrow"}, {"sb_up_arrow", "center_ptr"},
        {"pointer", "hand2"},       {"context-menu", "help"},    {"vertical-text", "xterm"},
        {"progress", "left_ptr_watch"}, {"wait", "watch"},        {"draft", "pencil"},
        // Hash names: copy, link, help, progress, forbidden, the four resizes, move, hand, open and closed hand.
        {"1081e37283d90000800003c07f3ef6bf", "left_ptr"}, {"3085a0e285430894940527032f8b26df", "left_ptr"},
        {"5c6cd98b3f3ebcb1f9c7f1c204630408", "help"},     {"d9ce0ab605698f320427677b458ad60b", "help"},
        {"3ecb610c1bf2410f44200f48c40d3599", "left_ptr_watch"}, {"08e8e1c95fe2fc01f976f1e063a24ccd", "left_ptr_watch"},
        {"03b6e0fcb3499374a867c041f52298f0", "not-allowed"},
        {"00008160000006810000408080010102", "sb_v_double_arrow"},
        {"028006030e0e7ebffc7f7070c0600140", "sb_h_double_arrow"},
        {"c7088f0f3e6c8088236ef8e1e3e70000", "size_fdiag"}, {"fcf1c3c7cd4491d801f1e1c78f100000", "size_bdiag"},
        {"4498f0e0c1937ffe01fd06f973665830", "fleur"},     {"9d800788f1b08800ae810202380a0822", "hand2"},
        {"e29285e634086352946a0e7090d73106", "hand2"},     {"5aca4d189052212118709018842178c0", "fleur"},
        {"208530c400c041818281048008011002", "fleur"},
    };
    for (const auto& [name, file] : names) {
        SCOPED_TRACE(name);
        const fs::path link = out / "cursors" / name;
        ASSERT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(fs::read_symlink(link), fs::path(file));
        // Reading the link proves only where it points. Loading through it proves that the target
        // exists and is a cursor, which a dangling link would not pass.
        Images loaded;
        loaded.images = XcursorFilenameLoadImages(link.c_str(), 32);
        EXPECT_NE(loaded.images, nullptr);
    }
    // A name no role gives comes from a theme desktops have.
    const auto index = cli_test::ReadAll(out / "index.theme");
    // The newlines on both sides make this match a whole line, so neither a longer key nor a
    // longer theme name can satisfy it.
    EXPECT_NE(std::string(index.begin(), index.end()).find("\nInherits=Adwaita\n"), std::string::npos);
}

// A crisp picture: lines one pixel wide, black on white, every alpha 0 or
// 255, its outer rows and columns clear.
fixtures::Picture Lines(int width, int height)
{
    // The width is widened before the multiplication, so the pixel count is computed in size_t.
    fixtures::Picture p{width, height, std::vector<uint32_t>(static_cast<size_t>(width) * height)};
    // Column 0 and row 0 are clear; elsewhere a pixel is black where x + 2y is a multiple of 5. So
    // (1, 2) gives 5 and is black, and (2, 2) gives 6 and is white. Neighbours differ almost
    // everywhere, so any blending while scaling changes pixels.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            p.argb[static_cast<size_t>(y) * width + x] =
                x == 0 || y == 0 ? 0u : (x + 2 * y) % 5 == 0 ? 0xFF000000u : 0xFFFFFFFFu;
    return p;
}

// Every size an Xcursor file holds: nominal size, width, height and hotspot.
struct Held {
    unsigned size, width, height, xhot, yhot;
    // Lets the tests compare whole vectors of sizes in one EXPECT_EQ, which also catches sizes too
    // many or in another order.
    bool operator==(const Held&) const = default;
};
// Returns one entry for each image, in the order libXcursor hands them out, so an animated cursor
// would repeat a size for every frame. The tests use it on still cursors.
std::vector<Held> HeldSizes(const fs::path& file)
{
    Images all;
    all.images = XcursorFilenameLoadAllImages(file.c_str());
    std::vector<Held> held;
    // A file that cannot be loaded gives an empty list, so the comparison fails with a readable
    // difference instead of a null pointer being followed.
    for (int i = 0; all.images && i < all.images->nimage; ++i) {
        const XcursorImage* image = all.images->images[i];
        held.push_back({image->size, image->width, image->height, image->xhot, image->yhot});
    }
    return held;
}
// googletest finds this through the type's namespace and uses it to print mismatches: 64 pixels
// with hotspot (6, 10) appears as 64:64x64@6,10.
std::ostream& operator<<(std::ostream& out, const Held& h)
{
    return out << h.size << ":" << h.width << "x" << h.height << "@" << h.xhot << "," << h.yhot;
}

// Compares each enlarged picture with its source pixel by pixel. The line pattern makes smoothing,
// or a shift by one pixel, show at once.
TEST_F(XcursorTest, CrispCursorsAreEnlargedByRepeatingPixelsAndHotspotsScaleExactly)
{
    const fixtures::Picture lines = Lines(32, 32);
    fixtures::WriteFile(root / "arrow.cur", CurFile({{fixtures::Dib32Image(lines), 3, 5}}));
    fixtures::WriteFile(root / "corner.cur", CurFile({{fixtures::Dib32Image(lines), 0, 0}}));
    // By default only whole multiples: no blurred 24 or 48.
    ASSERT_EQ(Run({"xcursor", (root / "arrow.cur").string(), (root / "a").string()}).status, 0);
    // The hotspot (3, 5) is multiplied like the picture: (6, 10) at twice and (9, 15) at three
    // times the size.
    EXPECT_EQ(HeldSizes(root / "a/cursors/left_ptr"),
              (std::vector<Held>{{32, 32, 32, 3, 5}, {64, 64, 64, 6, 10}, {96, 96, 96, 9, 15}}));
    for (const int edge : {64, 96}) {
        SCOPED_TRACE(edge);
        Images loaded;
        loaded.images = XcursorFilenameLoadImages((root / "a/cursors/left_ptr").c_str(), edge);
        ASSERT_NE(loaded.images, nullptr);
        const XcursorImage* image = loaded.images->images[0];
        ASSERT_EQ(image->width, static_cast<XcursorDim>(edge));
        const int times = edge / 32;
        // Counts the differences and checks the sum once; one check for each pixel could print
        // 9216 failures for a single fault at 96.
        size_t wrong = 0;
        // Integer division maps a block of output pixels to its source: at 96, times is 3 and the
        // pixel (7, 4) must equal (2, 1) of the original. The source is premultiplied first,
        // because Xcursor files store pixels that way.
        for (int y = 0; y < edge; ++y)
            for (int x = 0; x < edge; ++x)
                wrong += image->pixels[y * edge + x] != gfx::Premultiplied(lines.At(x / times, y / times));
        EXPECT_EQ(wrong, 0u) << "every pixel a copy of its source pixel";
    }
    // Sizes asked: whole multiples still repeat, the hotspot (0, 0) stays;
    // another size is scaled as asked.
    ASSERT_EQ(Run({"xcursor", (root / "corner.cur").string(), (root / "c").string(), "--sizes", "48,64,96"}).status, 0);
    EXPECT_EQ(HeldSizes(root / "c/cursors/left_ptr"),
              (std::vector<Held>{{48, 48, 48, 0, 0}, {64, 64, 64, 0, 0}, {96, 96, 96, 0, 0}}));
}

// Uses a picture that is not square, since the square ones elsewhere cannot show a cursor being
// stretched or padded to its nominal size.
TEST_F(XcursorTest, ACursorKeepsItsShapeAtEverySize)
{
    fixtures::WriteFile(root / "tall.cur", CurFile({{fixtures::Dib32Image(Lines(23, 42)), 4, 40}}));
    const fs::path file = root / "t/cursors/left_ptr";
    ASSERT_EQ(Run({"xcursor", (root / "tall.cur").string(), (root / "t").string()}).status, 0);
    // The nominal size is the longer edge, 42, and the width stays 23. With no sizes asked for,
    // the cursor is kept at its own size only.
    EXPECT_EQ(HeldSizes(file), (std::vector<Held>{{42, 23, 42, 4, 40}}));
    // Removed before the second run, so the sizes read next can only come from that run.
    fs::remove_all(root / "t");
    ASSERT_EQ(Run({"xcursor", (root / "tall.cur").string(), (root / "t").string(), "--sizes", "21,84"}).status, 0);
    // Half of 23 is 11.5, which becomes 12, and the hotspot (4, 40) becomes (2, 20). At 84
    // everything doubles: width 46 and hotspot (8, 80).
    EXPECT_EQ(HeldSizes(file), (std::vector<Held>{{21, 12, 21, 2, 20}, {84, 46, 84, 8, 80}}));
}

// An 8 x 8 cursor image at 4 bits, as old skins store them: palette 0
// black, 1 white, 2 red. `mask` and `colour` give each pixel's AND bit and
// palette index, top row first.
Bytes FourBitImage(const std::vector<std::string>& mask, const std::vector<std::string>& colour)
{
    Bytes out;
    // The start of a 40-byte bitmap header: its own size, width and height. The height is 16 for a
    // picture of 8 rows, because cursor images count the colour rows and the mask rows together.
    for (const uint32_t field : {40u, 8u, 16u})
        fixtures::Put32(out, field);
    // One plane and 4 bits a pixel. The six zero fields after these complete the header; zero
    // colours used means the full palette of 16.
    fixtures::Put16(out, 1);
    fixtures::Put16(out, 4);
    for (int i = 0; i < 6; ++i)
        fixtures::Put32(out, 0);
    // Entries are 0x00RRGGBB, written low byte first, which gives the file's order of blue, green,
    // red and an unused byte.
    for (const uint32_t entry : {0x000000u, 0xFFFFFFu, 0xFF0000u})
        fixtures::Put32(out, entry);
    // Fills entries 3 to 15, since the pixels are expected only after all 16 entries, 64 bytes of
    // palette.
    for (int i = 3; i < 16; ++i)
        fixtures::Put32(out, 0);
    // Rows bottom first: 4 bytes of colour, then 4 of mask (one used).
    for (int y = 7; y >= 0; --y)
        for (int x = 0; x < 8; x += 2)
            out.push_back(static_cast<uint8_t>((colour[y][x] - '0') << 4 | (colour[y][x + 1] - '0')));
    for (int y = 7; y >= 0; --y) {
        // The leftmost pixel is the highest bit, so a mask row of 11111110 becomes 0xFE and leaves
        // the last pixel opaque. Rows are padded to four bytes, hence the three zeros that follow
        // each mask byte.
        uint8_t bits = 0;
        for (int x = 0; x < 8; ++x)
            bits = static_cast<uint8_t>(bits | (mask[y][x] == '1' ? 0x80 >> x : 0));
        out.insert(out.end(), {bits, 0, 0, 0});
    }
    return out;
}

// In a cursor with a mask, a set mask bit with black is clear, and with white it inverts what is
// on the screen. X cursors have no inverting pixels, so the tool has to draw something in their
// place and tell the user.
TEST_F(XcursorTest, PixelsThatInvertTheScreenAreShownAndNamed)
{
    // A 2 x 2 block that inverts (mask 1, white), one red pixel, the rest clear.
    const std::vector<std::string> mask = {"11111111", "11111111", "11111111", "11111111",
                                           "11111111", "11111111", "11111110", "11111111"};
    // With the mask above, the block covers columns 3 and 4 of rows 3 and 4, and the red pixel is
    // (7, 6), the one place where the mask bit is 0.
    const std::vector<std::string> colour = {"00000000", "00000000", "00000000", "00011000",
                                             "00011000", "00000000", "00000002", "00000000"};
    fixtures::WriteFile(root / "beam.cur", CurFile({{FourBitImage(mask, colour), 3, 4}}));
    // Asks for the picture's own 8 pixels, so no scaling blurs the single pixels checked below. By
    // its name the file takes the IBeam role, hence xterm further down.
    const Result r = Run({"xcursor", (root / "beam.cur").string(), (root / "b").string(), "--sizes", "8"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("; 4 pixels invert the screen on Windows, drawn black outlined in their colour"),
              std::string::npos)
        << r.out;
    Images loaded;
    loaded.images = XcursorFilenameLoadImages((root / "b/cursors/xterm").c_str(), 8);
    ASSERT_NE(loaded.images, nullptr);
    const XcursorImage* image = loaded.images->images[0];
    ASSERT_EQ(image->width, 8u);
    const auto at = [&](int x, int y) { return image->pixels[y * 8 + x]; };
    EXPECT_EQ(at(3, 3), 0xFF000000u) << "the inverting block, black";
    EXPECT_EQ(at(4, 4), 0xFF000000u);
    // This pixel touches the block only at a corner, so the outline must go round diagonally as
    // well as along the sides, which the next two pixels check.
    EXPECT_EQ(at(2, 2), 0xFFFFFFFFu) << "its outline, white";
    EXPECT_EQ(at(5, 4), 0xFFFFFFFFu);
    EXPECT_EQ(at(3, 5), 0xFFFFFFFFu);
    EXPECT_EQ(at(0, 0), 0u) << "clear stays clear";
    // Two columns from the block: the outline is one pixel wide and must not reach here.
    EXPECT_EQ(at(1, 3), 0u);
    EXPECT_EQ(at(7, 6), 0xFFFF0000u) << "an opaque pixel stays as it is";
}

// What a folder holds, by path under it: a file's bytes, a link's target.
std::map<std::string, std::string> Contents(const fs::path& dir)
{
    // Two such maps, taken before and after a run, are compared to show that a folder was left
    // alone. Folders and links are included, so an added empty folder or a changed link target
    // counts as a difference too.
    std::map<std::string, std::string> contents;
    std::error_code ec;
    // The iterator does not descend through links to folders, so what such a link points to is not
    // mixed into this folder's contents. A folder that cannot be opened gives an empty map.
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().lexically_relative(dir).string();
        // Links are asked about first, because is_regular_file follows a link and would report the
        // kind of its target.
        if (it->is_symlink()) {
            contents[name] = "-> " + fs::read_symlink(it->path()).string();
        } else if (it->is_regular_file()) {
            const auto bytes = cli_test::ReadAll(it->path());
            // Size and hash stand in for the bytes, to keep a failure message short. std::hash
            // need only agree within one process, and the maps are never stored.
            contents[name] = std::to_string(bytes.size()) + " bytes, hash " +
                             std::to_string(std::hash<std::string>{}(std::string(bytes.begin(), bytes.end())));
        } else {
            contents[name] = "folder";
        }
    }
    return contents;
}

// The folder carries an index.theme with the very name this conversion would use, so it looks like
// a theme of the tool. The tool must still notice the link, write nothing and leave both the
// folder and the link's target unchanged.
TEST_F(XcursorTest, LinksPlantedInTheFolderAreNeverWrittenThrough)
{
    // An unpacked archive converted in place: an index.theme that names
    // the theme, and links out of the folder.
    const std::string index = "[Icon Theme]\nName=arrow\nX-Sowilak-Cursor-Theme=arrow\n";
    struct Planted {
        const char* what;
        const char* link;    // under the folder
        const char* target;
        const char* said;
    };
    // Targets are relative to the folder that holds the link. From unpacked/cursors,
    // ../../victim/file leads to the victim beside unpacked; the link called cursors lies one
    // level higher and so needs one ../ less.
    const Planted cases[] = {
        {"a cursor's name", "cursors/left_ptr", "../../victim/file", "earlier copy"},
        {"an alias's name", "cursors/default", "../../victim/file", "earlier copy"},
        {"the cursors folder", "cursors", "../victim/dir", "cursors\". Is a symbolic link"},
    };
    for (const Planted& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path victim = root / "victim";
        fs::create_directories(victim / "dir");
        fixtures::WriteFile(victim / "file", {'k', 'e', 'e', 'p'});
        // A run that wrote through a linked cursors folder would replace this file, as default is
        // one of the names the tool creates there.
        fixtures::WriteFile(victim / "dir" / "default", {'k', 'e', 'e', 'p'});
        const fs::path dir = root / "unpacked";
        // For a link inside cursors this makes the cursors folder; for the link called cursors it
        // makes only the theme's folder, so the name is still free.
        fs::create_directories((dir / c.link).parent_path());
        fixtures::WriteFile(dir / "index.theme", Bytes(index.begin(), index.end()));
        fs::create_symlink(c.target, dir / c.link);
        // Both snapshots are taken after the link is planted, so that only what the tool does can
        // make them differ.
        const auto victimBefore = Contents(victim);
        const auto dirBefore = Contents(dir);

        const Result r = Run({"xcursor", (theme / "Arrow.cur").string(), dir.string()});
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("nothing was written"), std::string::npos) << r.err;
        EXPECT_EQ(Contents(victim), victimBefore);
        EXPECT_EQ(Contents(dir), dirBefore);
        // Every case builds its folders anew, since the cursors entry is a real folder in two
        // cases and a link in the third.
        fs::remove_all(victim);
        fs::remove_all(dir);
    }
}

// The tool may replace a folder only if it holds exactly what an earlier run wrote. First genuine
// output is replaced several times, then copies of it are changed in one detail each and must be
// refused.
TEST_F(XcursorTest, AnEarlierCopyIsKnownByTheManifestOfWhatWasWritten)
{
    // Without the scheme that names Help.cur the conversion is complete, so status 0 can be
    // asserted, and the theme is called glass-theme.
    fs::remove(theme / "install.inf");
    const fs::path out = root / "out";
    const Result made = Run({"xcursor", theme.string(), out.string()});
    ASSERT_EQ(made.status, 0) << made.err;
    const auto first = Contents(out);
    ASSERT_TRUE(fs::is_regular_file(out / ".sowilak-xcursor"));
    const auto manifestBytes = cli_test::ReadAll(out / ".sowilak-xcursor");
    const std::string manifest(manifestBytes.begin(), manifestBytes.end());
    // The manifest notes a file with its path and size and a link with its path and target. These
    // are the facts that the altered copies below contradict.
    EXPECT_NE(manifest.find("file cursors/left_ptr " + std::to_string(fs::file_size(out / "cursors/left_ptr")) + "\n"),
              std::string::npos)
        << manifest;
    EXPECT_NE(manifest.find("link cursors/default left_ptr\n"), std::string::npos) << manifest;

    // Again over its own output: the same folder, nothing left beside it.
    const Result again = Run({"xcursor", theme.string(), out.string()});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(Contents(out), first);
    // A smaller theme of the same name replaces it whole, and is known in turn.
    const Result smaller = Run({"xcursor", (theme / "Arrow.cur").string(), out.string(), "--name", "glass-theme"});
    EXPECT_EQ(smaller.status, 0) << smaller.err;
    // The smaller theme has no Wait cursor. If it were merely written over the old one, this file
    // would remain.
    EXPECT_FALSE(fs::exists(out / "cursors/watch"));
    EXPECT_TRUE(fs::exists(out / "cursors/left_ptr"));
    // The full theme again goes over the small one, which must be recognised by its own new
    // manifest. Afterwards the folder is equal to the first result, which the copies below start
    // from.
    EXPECT_EQ(Run({"xcursor", theme.string(), out.string()}).status, 0);
    EXPECT_EQ(Contents(out), first);

    // A copy that is not what was written is somebody else's.
    const fs::path victim = root / "victim";
    fixtures::WriteFile(victim, {'k', 'e', 'e', 'p'});
    struct Tampered {
        const char* what;
        // A plain function pointer is enough, as the lambdas below capture nothing; each gets the
        // folder it is to alter.
        void (*change)(const fs::path& dir);
    };
    const Tampered cases[] = {
        {"an extra file", [](const fs::path& dir) { fixtures::WriteFile(dir / "cursors/extra", {'x'}); }},
        {"an extra folder", [](const fs::path& dir) { fs::create_directory(dir / "more"); }},
        {"a file grown", [](const fs::path& dir) {
             // One byte more under the same name, so only a comparison of sizes can notice it.
             auto bytes = cli_test::ReadAll(dir / "cursors/xterm");
             bytes.push_back(0);
             fixtures::WriteFile(dir / "cursors/xterm", bytes);
         }},
        {"a file made a link", [](const fs::path& dir) {
             fs::remove(dir / "cursors/left_ptr");
             // From copy/cursors the target leads to the victim file in the root. Writing through
             // this link would change that file, which is read again after every case.
             fs::create_symlink("../../victim", dir / "cursors/left_ptr");
         }},
        {"a link retargeted", [](const fs::path& dir) {
             fs::remove(dir / "cursors/default");
             fs::create_symlink("../../victim", dir / "cursors/default");
         }},
        {"the manifest's sizes", [](const fs::path& dir) {
             const auto bytes = cli_test::ReadAll(dir / ".sowilak-xcursor");
             std::string text(bytes.begin(), bytes.end());
             const size_t at = text.find("file cursors/left_ptr ");
             // 22 is the length of the text searched for, so the digit goes right before the size:
             // 1234 would become 11234. The manifest stays well formed but no longer agrees with
             // the file.
             text.insert(at + 22, "1");
             fixtures::WriteFile(dir / ".sowilak-xcursor", Bytes(text.begin(), text.end()));
         }},
        {"a name out of the folder", [](const fs::path& dir) {
             const auto bytes = cli_test::ReadAll(dir / ".sowilak-xcursor");
             // Adds an entry whose path leads to the victim beside the copy. Removing what the
             // manifest lists without checking it would delete that file.
             const std::string text = std::string(bytes.begin(), bytes.end()) + "link ../victim x\n";
             fixtures::WriteFile(dir / ".sowilak-xcursor", Bytes(text.begin(), text.end()));
         }},
        {"no manifest", [](const fs::path& dir) { fs::remove(dir / ".sowilak-xcursor"); }},
    };
    for (const Tampered& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path copy = root / "copy";
        // Links have to be copied as links. If they were followed, each alias would become a plain
        // file and every copy would differ from the manifest before the case had altered anything.
        fs::copy(out, copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        c.change(copy);
        // Taken after the change, so the comparison shows that the tool left the altered copy as
        // it found it.
        const auto before = Contents(copy);
        const Result r = Run({"xcursor", theme.string(), copy.string()});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("holds something else than an earlier copy of the theme glass-theme"), std::string::npos)
            << r.err;
        EXPECT_EQ(Contents(copy), before);
        EXPECT_EQ(cli_test::ReadAll(victim), Bytes({'k', 'e', 'e', 'p'}));
        fs::remove_all(copy);
    }
}

// `text` in UTF-16 with its byte-order mark, as Windows editors save it.
Bytes Utf16(const std::string& text, bool bigEndian)
{
    // The mark FE FF announces big-endian units and FF FE little-endian ones. Each ASCII letter
    // becomes two bytes: A, 0x41, is 00 41 in the first order and 41 00 in the second.
    Bytes bytes = bigEndian ? Bytes{0xFE, 0xFF} : Bytes{0xFF, 0xFE};
    for (const char c : text) {
        const auto unit = static_cast<uint8_t>(c);  // the fixture is ASCII
        bytes.push_back(bigEndian ? 0 : unit);
        bytes.push_back(bigEndian ? unit : 0);
    }
    return bytes;
}

// Replaces each CR LF pair with `end` and copies other characters, a lone CR or LF included. The
// fixture is written with CR LF, so all its line ends are reached.
std::string LineEnds(std::string text, const std::string& end)
{
    std::string out;
    for (size_t at = 0; at < text.size(); ++at) {
        if (text.compare(at, 2, "\r\n") == 0) {
            out += end;
            // Steps over the LF here; the loop's own step passes the CR.
            ++at;
        } else {
            out += text[at];
        }
    }
    return out;
}

// Each form of install.inf is tried twice, by folder and by the file's own path. If it can be
// read, the scheme decides names and roles; if not, the tool says why and goes by the file names.
// The theme's name shows which of the two happened.
TEST_F(XcursorTest, TheInstallFileIsReadInEveryEncodingAndLineEndOrGivesWayToTheFileNames)
{
    const auto written = cli_test::ReadAll(theme / "install.inf");
    const std::string inf(written.begin(), written.end());
    // A string that names itself, named many times by the scheme: each
    // replacement brings more names.
    const std::string bomb = "[Scheme.Reg]\r\nHKCU,\"Control Panel\\Cursors\\Schemes\",\"%a%\",,\"" +
                             [] { std::string s; for (int i = 0; i < 30; ++i) s += "%a%"; return s; }() +
                             "\"\r\n[Strings]\r\na = \"" + std::string(200, 'x') + "%a%%a%\"\r\n";
    struct Form {
        const char* what;
        // For the expansion form, the scheme holds thirty names of 3 characters, and each stands
        // for 200 letters and two more names. The first round alone makes 30 * 206 = 6180 bytes,
        // beyond the 4096 in the expected message.
        Bytes bytes;       // empty: a FIFO
        const char* why;   // nullptr: the scheme is used
    };
    // The form over 1 MiB is the valid fixture with a long comment appended, so its size is the
    // only reason to reject it.
    const Form forms[] = {
        {"UTF-8, CR LF", Bytes(inf.begin(), inf.end()), nullptr},
        {"UTF-8 with its mark, LF", [&] { const std::string t = "\xEF\xBB\xBF" + LineEnds(inf, "\n"); return Bytes(t.begin(), t.end()); }(), nullptr},
        {"CR alone", [&] { const std::string t = LineEnds(inf, "\r"); return Bytes(t.begin(), t.end()); }(), nullptr},
        {"UTF-16 LE, CR LF", Utf16(inf, false), nullptr},
        {"UTF-16 BE, CR LF", Utf16(inf, true), nullptr},
        {"UTF-16 LE, CR alone", Utf16(LineEnds(inf, "\r"), false), nullptr},
        {"over 1 MiB", [&] { std::string t = inf + ";" + std::string(size_t{1} << 20, 'x') + "\r\n"; return Bytes(t.begin(), t.end()); }(),
         "is larger than 1 MiB"},
        {"no scheme", [] { const std::string t = "[Version]\r\nsignature=\"$CHICAGO$\"\r\n"; return Bytes(t.begin(), t.end()); }(),
         "names no cursor scheme"},
        {"an expansion bomb", Bytes(bomb.begin(), bomb.end()),
         "line 2: \"%a%%a%%a%%a%%a%%a%%a%%a%%a%%a%%a%%a%%a%%a%%a%%a%%a%%a%%a%%a%%a%%a%%a%%a%%a%%a...\" expands to more than 4096 bytes"},
        {"a FIFO", {}, "cannot be read"},
    };
    for (const Form& form : forms) {
        SCOPED_TRACE(form.what);
        fs::remove(theme / "install.inf");
        // Opening a FIFO for reading normally waits for a writer, and none comes here. The tool
        // has to notice what it is instead of hanging.
        if (form.bytes.empty())
            ASSERT_EQ(::mkfifo((theme / "install.inf").c_str(), 0600), 0);
        else
            fixtures::WriteFile(theme / "install.inf", form.bytes);
        // The folder, and the file named alone.
        for (const fs::path& source : {theme, theme / "install.inf"}) {
            const fs::path out = root / "out";
            const Result r = Run({"xcursor", source.string(), out.string()});
            const auto index = cli_test::ReadAll(out / "index.theme");
            const std::string text(index.begin(), index.end());
            if (!form.why) {
                // Status 1 is the good outcome here: only a tool that has read the scheme can know
                // of Help.cur.
                EXPECT_EQ(r.status, 1) << "Help.cur is named but missing\n" << r.err;
                EXPECT_NE(r.err.find("Help.cur: named by install.inf for Help but missing"), std::string::npos) << r.err;
                EXPECT_NE(text.find("Name=glass-cursors\n"), std::string::npos) << text;
            } else {
                // When the scheme is set aside, Help.cur is no longer asked for, and the remaining
                // files all match a role by name, so the run is complete.
                EXPECT_EQ(r.status, 0) << r.err;
                EXPECT_NE(r.err.find((theme / "install.inf").string() + ": " + form.why +
                                     "; the roles follow the file names"),
                          std::string::npos)
                    << r.err;
                EXPECT_NE(text.find("Name=glass-theme\n"), std::string::npos) << text;
                // Bounds all the output together, so that neither the long names nor their
                // expansion are echoed in full.
                EXPECT_LT(r.err.size() + r.out.size(), 1024u) << "names printed whole";
            }
            EXPECT_NE(r.out.find("Arrow: Arrow.cur as left_ptr"), std::string::npos) << r.out;
            // The next round may give the theme another name, and a folder that holds a theme of a
            // different name would be refused.
            fs::remove_all(out);
        }
    }
}

// An animated cursor of `steps` steps all showing one picture of `edge`
// pixels, stored as a PNG of a few hundred bytes.
Bytes LongAnimation(int edge, size_t steps)
{
    const Bytes frame = CurFile({{fixtures::PngImage(fixtures::SolidPicture(edge, edge, 0xFF2040C0)), 1, 1}});
    // A sequence of zeros: every step shows the single frame stored, so the file grows by only a
    // few bytes a step while the pictures to be made grow by a full image.
    return fixtures::AniFile({frame}, std::vector<uint32_t>(steps, 0));
}

// The bound is on what a file may unfold into and has to hold for each output that expands
// animations. At 32 pixels the same 300 steps come to little more than 1.2 MB, far below 64 MiB,
// so the last run must succeed.
TEST_F(XcursorTest, WhatCursorsAndAnimationsMakeIsBoundedByTheirFile)
{
    // 300 steps of 256 pixels are 75 MiB of pictures from a file of 2 KiB:
    // more than 16 times the file and 64 MiB.
    const fs::path ani = root / "long.ani";
    fixtures::WriteFile(ani, LongAnimation(256, 300));
    // 300 pictures of 256 * 256 * 4 bytes are 78643200. The remaining 14400 are 48 a step, which
    // equals an Xcursor table entry of 12 bytes and an image header of 36. The limit is worked out
    // from the real file size, so the fixture's compression may vary.
    const std::string need = "its 300 steps at 256 pixels would make 78657600 bytes of pictures, more than the " +
                             std::to_string(16 * fs::file_size(ani) + (64 << 20)) + " bytes a file of " +
                             std::to_string(fs::file_size(ani)) + " bytes may make";
    struct Writer {
        const char* what;
        std::vector<std::string> args;
        fs::path output;
    };
    // Three commands with different output code. The expected text is the same for all, so the
    // bound cannot be kept by one and passed over by another.
    const Writer writers[] = {
        {"xcursor", {"xcursor", ani.string(), (root / "theme").string(), "--sizes", "256"}, root / "theme"},
        {"save --type apng", {"save", ani.string(), "0", "256", (root / "long.png").string(), "--type", "apng"},
         root / "long.png"},
        {"all --type apng", {"all", ani.string(), (root / "all").string(), "--type", "apng"}, root / "all"},
    };
    for (const Writer& w : writers) {
        SCOPED_TRACE(w.what);
        const Result r = Run(w.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(ani.string() + ": " + need), std::string::npos) << r.err;
        // The refusal must come before anything is created, be it a theme folder, a file or a
        // folder of pictures.
        EXPECT_FALSE(fs::exists(w.output));
    }
    // The same steps at a size within the bound are made.
    EXPECT_EQ(Run({"xcursor", ani.string(), (root / "small").string(), "--sizes", "32"}).status, 0);
}

TEST_F(XcursorTest, AnAnimationWhoseRiffSizeIsZeroIsReadToTheEndOfTheFile)
{
    // Nine frames, as skins written with a RIFF size of 0 hold them.
    std::vector<Bytes> frames;
    // Each frame has its own red, in steps of 20 up to 160 for the last, so that a lost, repeated
    // or misplaced frame shows in the colour and not only in the count.
    for (uint32_t i = 0; i < 9; ++i)
        frames.push_back(CurFile({{Solid(32, 0xFF000000u | (i * 20u << 16)), 3, 4}}));
    Bytes ani = fixtures::AniFile(frames);
    // Bytes 4 to 7 of a RIFF file, after its four-letter tag, say how much follows. Zero would
    // mean an empty file if taken at its word.
    fixtures::Set32(ani, 4, 0);
    const fs::path file = root / "busy.ani";
    fixtures::WriteFile(file, ani);
    const Result r = Run({"xcursor", file.string(), (root / "out").string(), "--sizes", "32"});
    ASSERT_EQ(r.status, 0) << r.err;
    Images loaded;
    loaded.images = XcursorFilenameLoadImages((root / "out/cursors/watch").c_str(), 32);
    ASSERT_NE(loaded.images, nullptr);
    ASSERT_EQ(loaded.images->nimage, 9);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(loaded.images->images[i]->pixels[16 * 32 + 16], 0xFF000000u | (static_cast<uint32_t>(i) * 20u << 16)) << i;
}

// Checks the preview's layout by exact size and a few telling pixels. All positions follow from
// cells that start 8 pixels in, with rows of 64 + 8 pixels.
TEST_F(XcursorTest, APreviewDrawsEveryRoleAtItsSizesWithItsHotspotMarked)
{
    // Without the scheme, three files give three roles, which fixes the number of rows at three.
    fs::remove(theme / "install.inf");
    const fs::path preview = root / "preview.png";
    const Result r = Run({"xcursor", theme.string(), "--preview", preview.string(), "--sizes", "32,64"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("installed"), std::string::npos) << "a preview alone installs nothing\n" << r.out;
    const fixtures::DecodedPng png = fixtures::DecodePng(cli_test::ReadAll(preview));
    ASSERT_TRUE(png.ok) << png.error;
    // Rows Arrow, Wait, IBeam; each 32 then 64, 8 pixels apart and around.
    ASSERT_EQ(png.width, 8 + 32 + 8 + 64 + 8);
    // 8 + 3 * 72 makes 224 pixels: a row is as high as the largest size asked for, even for the
    // 32-pixel cursor in it.
    ASSERT_EQ(png.height, 8 + 3 * (64 + 8));
    // The arrow at 32 starts at (8, 8), so its hotspot (2, 4) is drawn at (10, 12). The one at 64
    // starts at x 48, which puts (4, 8) at (52, 16). The third row starts at y 8 + 2 * 72 = 152,
    // which puts (15, 16) at (23, 168).
    const std::pair<std::pair<int, int>, uint32_t> pixels[] = {
        {{0, 0}, 0xFFF0F0F0u},    // the checkerboard
        {{24, 24}, 0xFF102030u},  // the arrow at 32
        {{10, 12}, 0xFFFF0000u},  // its hotspot (2, 4)
        {{10, 7}, 0xFFFF0000u},   // ticks pointing at its column and row
        {{7, 12}, 0xFFFF0000u},
        {{52, 16}, 0xFFFF0000u},  // the arrow at 64: hotspot (4, 8)
        {{80, 40}, 0xFF102030u},
        {{28, 172}, 0xFF000000u}, // the I-beam at 32, third row
        {{23, 168}, 0xFFFF0000u}, // its hotspot (15, 16)
    };
    for (const auto& [at, argb] : pixels)
        EXPECT_EQ(png.Argb(at.first, at.second), argb) << at.first << "," << at.second;
    // Sizes that would make a huge picture are refused, and nothing written.
    std::string every;
    // All 249 sizes from 8 to 256. Laid out as above they would take a picture 34868 pixels wide
    // and 800 high.
    for (int edge = 8; edge <= 256; ++edge)
        every += (every.empty() ? "" : ",") + std::to_string(edge);
    const fs::path huge = root / "huge.png";
    const Result refused = Run({"xcursor", theme.string(), "--preview", huge.string(), "--sizes", every});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("more than a preview may have"), std::string::npos) << refused.err;
    EXPECT_FALSE(fs::exists(huge));
}

// Every image of two Xcursor files at one size alike: count, shape,
// hotspot, delay and pixels.
void ExpectSameCursor(const fs::path& a, const fs::path& b, int size)
{
    // The function returns void because ASSERT macros need that. A failed ASSERT ends this
    // function only; the calling test goes on with its next size.
    Images one, two;
    one.images = XcursorFilenameLoadImages(a.c_str(), size);
    two.images = XcursorFilenameLoadImages(b.c_str(), size);
    ASSERT_NE(one.images, nullptr);
    ASSERT_NE(two.images, nullptr);
    ASSERT_EQ(one.images->nimage, two.images->nimage);
    for (int i = 0; i < one.images->nimage; ++i) {
        const XcursorImage& x = *one.images->images[i];
        const XcursorImage& y = *two.images->images[i];
        SCOPED_TRACE("frame " + std::to_string(i));
        // As the library may hand out the nearest size, both files have to prove that they hold
        // the one asked for. Otherwise two files that both lack it could look alike.
        ASSERT_EQ(x.size, static_cast<XcursorDim>(size));
        ASSERT_EQ(y.size, x.size);
        // Width and height are asserted before the pixels, because the comparison below runs over
        // the length of x's picture and reads as many pixels from y.
        ASSERT_EQ(y.width, x.width);
        ASSERT_EQ(y.height, x.height);
        EXPECT_EQ(y.xhot, x.xhot);
        EXPECT_EQ(y.yhot, x.yhot);
        EXPECT_EQ(y.delay, x.delay);
        EXPECT_TRUE(std::equal(x.pixels, x.pixels + x.width * x.height, y.pixels));
    }
}

// Goes from Windows to X, back to Windows and to X again, and compares the two X themes. Losses of
// the first conversion are in both and do not count; whatever the way back through .cur, .ani and
// install.inf loses does.
TEST_F(XcursorTest, AnXThemeBecomesAWindowsThemeThatConvertsBackTheSame)
{
    const fs::path x1 = root / "x1", win = root / "win", x2 = root / "x2";
    ASSERT_EQ(Run({"xcursor", theme.string(), x1.string()}).status, 1) << "Help.cur is missing";
    const Result r = Run({"wincursor", x1.string(), win.string(), "--name", "Glass"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* line : {"Arrow: left_ptr as pointer.cur, 1 frame at 32 64 96",
                             "Wait: watch as busy.ani, 4 frames at 32", "IBeam: xterm as text.cur, 1 frame at 32 64 96"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    // icotool reads the cursor's sizes and hotspots.
    FILE* pipe = ::popen(("icotool -l " + cli_test::Quote((win / "pointer.cur").string())).c_str(), "r");
    // icotool, from icoutils, is a reader independent of the tool. Its listing confirms that the
    // hotspots were written for each size and not just for the first.
    ASSERT_NE(pipe, nullptr);
    std::string listed;
    for (int c; (c = std::fgetc(pipe)) != EOF;)
        listed += static_cast<char>(c);
    // pclose gives the program's exit status, so a missing icotool, or one that rejects the file,
    // fails here and not as a puzzling difference in the text.
    ASSERT_EQ(::pclose(pipe), 0);
    EXPECT_EQ(listed,
              "--cursor --index=1 --width=32 --height=32 --bit-depth=32 --palette-size=0 --hotspot-x=2 --hotspot-y=4\n"
              "--cursor --index=2 --width=64 --height=64 --bit-depth=32 --palette-size=0 --hotspot-x=4 --hotspot-y=8\n"
              "--cursor --index=3 --width=96 --height=96 --bit-depth=32 --palette-size=0 --hotspot-x=6 --hotspot-y=12\n");

    // Back through its install.inf: the same pictures, hotspots and delays.
    const Result back = Run({"xcursor", (win / "install.inf").string(), x2.string()});
    // Now the status is 0: Help had no cursor in the X theme, so the new install.inf has nothing
    // to name that is not there.
    ASSERT_EQ(back.status, 0) << back.err;
    EXPECT_NE(back.out.find("Arrow: pointer.cur as left_ptr"), std::string::npos) << back.out;
    const auto index = cli_test::ReadAll(x2 / "index.theme");
    EXPECT_NE(std::string(index.begin(), index.end()).find("Name=glass\n"), std::string::npos);
    for (const auto& [file, sizes] : std::vector<std::pair<const char*, std::vector<int>>>{
             {"left_ptr", {32, 64, 96}}, {"left_ptr_watch", {32}}, {"watch", {32}}, {"xterm", {32, 64, 96}}})
        for (const int size : sizes) {
            SCOPED_TRACE(std::string(file) + " " + std::to_string(size));
            ExpectSameCursor(x1 / "cursors" / file, x2 / "cursors" / file, size);
        }

    // By an installed theme's name, and never into a folder that holds anything.
    const fs::path home = root / "home";
    // The data folders are unset and HOME lies in the test's root, so installing and looking up by
    // name both work from the default places below that home.
    const std::string env = "env -u XDG_DATA_HOME -u XDG_DATA_DIRS HOME=" + cli_test::Quote(home.string());
    ASSERT_EQ(cli_test::RunTool({"xcursor", (win / "install.inf").string(), "--install"}, scratch, env).status, 0);
    // Here the source is a bare name and not a path, so the tool has to find the theme that the
    // line above installed.
    const Result named = cli_test::RunTool({"wincursor", "glass", (root / "named").string()}, scratch, env);
    EXPECT_EQ(named.status, 0) << named.err;
    EXPECT_TRUE(fs::exists(root / "named/pointer.cur"));
    const Result full = Run({"wincursor", x1.string(), win.string()});
    EXPECT_EQ(full.status, 1);
    EXPECT_NE(full.err.find(win.string() + ": is not empty; nothing was written"), std::string::npos) << full.err;
}

// An Xcursor file of one image whose table lists it `times` times.
Bytes SharedEntries(const Bytes& one, uint32_t times)
{
    // Keeps the 16-byte file header and then sets the number of entries at offset 12. `one` must
    // be a file with exactly one image, as its table is taken to be a single entry of 12 bytes.
    Bytes out(one.begin(), one.begin() + 16);
    fixtures::Set32(out, 12, times);
    // The image moves back behind the longer table: with 2000 entries it starts at 16 + 24000 =
    // 24016. Every entry gets this same position, with the type and size copied from the first.
    const uint32_t image = 16 + 12 * times;
    for (uint32_t i = 0; i < times; ++i) {
        fixtures::Put32(out, fixtures::Read32(one, 16));
        fixtures::Put32(out, fixtures::Read32(one, 20));
        fixtures::Put32(out, image);
    }
    // In a file with one entry the image starts at 16 + 12 = 28.
    out.insert(out.end(), one.begin() + 28, one.end());
    return out;
}

// One good cursor is placed among damaged ones, each broken in a different field. The tool has to
// name every damaged file with its own reason and still convert the good one.
TEST_F(XcursorTest, DamagedXcursorFilesAreNamedAndTheOtherRolesConverted)
{
    const fs::path x = root / "x";
    // A single size gives a file with one table entry and one image, so the fixed offsets used
    // below point at the right fields.
    ASSERT_EQ(Run({"xcursor", (theme / "Arrow.cur").string(), x.string(), "--sizes", "32"}).status, 0);
    const auto good = cli_test::ReadAll(x / "cursors/left_ptr");
    // Returns a changed copy and leaves `good` whole for the next case. Within the image, which
    // starts at 28, the width is at offset 16 and the hotspot's x at 24. So one case claims a
    // width of 32767 without the pixels for it, and another a hotspot of 40 in 32 columns.
    const auto patched = [&](size_t at, uint32_t value) {
        Bytes b = good;
        fixtures::Set32(b, at, value);
        return b;
    };
    // Header 16 bytes, one table entry of 12, then the image's 36-byte header.
    const std::pair<const char*, std::pair<Bytes, const char*>> bad[] = {
        {"watch", {Bytes(good.begin(), good.begin() + 100), "an Xcursor image passes the end of the file"}},
        {"xterm", {patched(12, 0xFFFFFFFF), "the Xcursor file lists more images than are read"}},
        {"hand2", {patched(28 + 24, 40), "an Xcursor image has a size, hotspot or pixels the format cannot hold"}},
        {"fleur", {patched(28 + 16, 0x7FFF), "an Xcursor image passes the end of the file"}},
        {"help", {Bytes{'X', 'c', 'u', 'r'}, "is not an Xcursor file"}},
        {"crosshair", {SharedEntries(good, 2000), "the Xcursor file's table lists the same image more than once"}},
    };
    for (const auto& [name, file] : bad) {
        // Removing the name first makes each damaged cursor a file of its own; writing to a name
        // that is a link would change the link's target instead.
        fs::remove(x / "cursors" / name);
        fixtures::WriteFile(x / "cursors" / name, file.first);
    }
    const Result r = Run({"wincursor", x.string(), (root / "win").string()});
    EXPECT_EQ(r.status, 1);
    for (const auto& [name, file] : bad)
        EXPECT_NE(r.err.find((x / "cursors" / name).string() + ": " + file.second), std::string::npos)
            << name << "\n" << r.err;
    EXPECT_TRUE(fs::exists(root / "win/pointer.cur"));
}

// The files of a zip archive whose entries are stored, by name; empty when
// an entry is compressed, cut short or its CRC is wrong.
std::map<std::string, Bytes> StoredEntries(const Bytes& zip)
{
    std::map<std::string, Bytes> entries;
    size_t at = 0;
    // Walks the local headers, 30 fixed bytes each, from the start of the archive. The central
    // directory has another signature, so the loop ends there by itself; data that is no zip gives
    // an empty map as well.
    while (at + 30 <= zip.size() && fixtures::Read32(zip, at) == 0x04034b50) {
        // The size at offset 22 is the uncompressed one. It equals the stored length only for
        // method 0, so it may be used to find the next header only after the method has been
        // checked.
        const uint32_t method = zip[at + 8] | zip[at + 9] << 8, crc = fixtures::Read32(zip, at + 14),
                       size = fixtures::Read32(zip, at + 22);
        const size_t name = zip[at + 26] | zip[at + 27] << 8, extra = zip[at + 28] | zip[at + 29] << 8;
        const size_t data = at + 30 + name + extra;
        if (method != 0 || data + size > zip.size())
            return {};
        Bytes bytes(zip.begin() + static_cast<ptrdiff_t>(data), zip.begin() + static_cast<ptrdiff_t>(data + size));
        // An independent CRC shows that the archive's checksums fit the data. One bad entry voids
        // the whole result, so a test cannot pass on the entries read before it.
        if (::crc32(0, bytes.data(), static_cast<uInt>(bytes.size())) != crc)
            return {};
        entries[std::string(zip.begin() + static_cast<ptrdiff_t>(at + 30),
                            zip.begin() + static_cast<ptrdiff_t>(at + 30 + name))] = std::move(bytes);
        at = data + size;
    }
    return entries;
}

// "key = value" lines, every value of each key in order.
std::multimap<std::string, std::string> HyprlangValues(const Bytes& text)
{
    // A multimap keeps equal keys in the order they were added. The tests need that, since the
    // define_size lines of an animation are its frames in order.
    std::multimap<std::string, std::string> values;
    std::string line;
    // The added newline ends the last line, which would otherwise be lost if the text stopped
    // without one.
    for (const char c : std::string(text.begin(), text.end()) + "\n") {
        if (c != '\n') {
            line += c;
            continue;
        }
        // Splits at the first separator, so a value may hold another one. Lines without it, such
        // as empty ones, are passed over.
        if (const size_t eq = line.find(" = "); eq != std::string::npos)
            values.emplace(line.substr(0, eq), line.substr(eq + 3));
        line.clear();
    }
    return values;
}

// The Xcursor theme made from the same input is the reference: each picture, delay and hotspot in
// the hyprcursor archives is compared with it, so that the two outputs cannot drift apart.
TEST_F(XcursorTest, AHyprcursorThemeHoldsEveryShapeAsItsLayoutSays)
{
    const fs::path hypr = root / "hypr", x = root / "x";
    EXPECT_EQ(Run({"xcursor", theme.string(), x.string()}).status, 1) << "Help.cur is missing";
    const Result r = Run({"xcursor", theme.string(), hypr.string(), "--format", "hyprcursor"});
    EXPECT_EQ(r.status, 1) << r.err;
    const auto manifest = HyprlangValues(cli_test::ReadAll(hypr / "manifest.hl"));
    EXPECT_EQ(manifest.find("name")->second, "glass-cursors");
    ASSERT_EQ(manifest.count("cursors_directory"), 1u);
    const fs::path shapes = hypr / manifest.find("cursors_directory")->second;
    EXPECT_FALSE(fs::exists(hypr / "cursors")) << "no Xcursor files beside it";

    struct Shape {
        const char* name;
        const char* algorithm;
        const char* alias;
    };
    // One crisp and one smooth cursor, because the layout states how a shape may be resized:
    // nearest keeps the pixels of the first sharp, bilinear suits the second. The alias is a name
    // that the Xcursor theme has as a link.
    for (const Shape& shape : {Shape{"left_ptr", "nearest", "default"}, Shape{"watch", "bilinear", "wait"}}) {
        SCOPED_TRACE(shape.name);
        const auto files = StoredEntries(cli_test::ReadAll(shapes / (std::string(shape.name) + ".hlc")));
        ASSERT_TRUE(files.count("meta.hl"));
        const auto meta = HyprlangValues(files.at("meta.hl"));
        EXPECT_EQ(meta.find("resize_algorithm")->second, shape.algorithm);
        bool aliased = false;
        for (auto [it, end] = meta.equal_range("define_override"); it != end; ++it)
            aliased = aliased || it->second == shape.alias;
        EXPECT_TRUE(aliased);
        // Hotspots are stored as fractions of the size. The arrow's x, 2 of 32, is 0.0625, which
        // gives 6 at 96.
        const double hx = std::stod(meta.find("hotspot_x")->second), hy = std::stod(meta.find("hotspot_y")->second);
        // Each size's frames in order, against the Xcursor theme's.
        std::map<int, int> seen;
        for (auto [it, end] = meta.equal_range("define_size"); it != end; ++it) {
            const std::string& value = it->second;
            // A value reads "size, image" for a still cursor and "size, image, delay" for a frame
            // of an animation, so the second comma may be absent.
            const size_t comma = value.find(", "), second = value.find(", ", comma + 2);
            const int size = std::stoi(value.substr(0, comma));
            // Without a delay the count is npos, which takes the rest of the value. Otherwise the
            // count leaves out the size, the comma and the space before the name.
            const std::string image = value.substr(comma + 2, second == std::string::npos ? second : second - comma - 2);
            // Counts the frames of each size separately: the first line of a size is its frame 0,
            // whatever sizes were listed before.
            const int frame = seen[size]++;
            SCOPED_TRACE(value);
            Images expected;
            expected.images = XcursorFilenameLoadImages((x / "cursors" / shape.name).c_str(), size);
            ASSERT_NE(expected.images, nullptr);
            ASSERT_LT(frame, expected.images->nimage);
            const XcursorImage& want = *expected.images->images[frame];
            ASSERT_EQ(want.size, static_cast<XcursorDim>(size));
            if (second != std::string::npos) {
                EXPECT_EQ(static_cast<unsigned>(std::stoi(value.substr(second + 2))), want.delay);
            }
            // Rounds the product because the fraction is written in decimals and may fall slightly
            // below the whole number, which a plain cast would cut to one less.
            EXPECT_EQ(static_cast<unsigned>(std::lround(hx * size)), want.xhot);
            EXPECT_EQ(static_cast<unsigned>(std::lround(hy * size)), want.yhot);
            ASSERT_TRUE(files.count(image));
            const fixtures::DecodedPng png = fixtures::DecodePng(files.at(image));
            ASSERT_TRUE(png.ok) << png.error;
            ASSERT_EQ(png.width, size);
            ASSERT_EQ(png.height, size);
            size_t wrong = 0;
            // PNG pixels have straight alpha and Xcursor pixels premultiplied, so the PNG's are
            // converted before they are compared.
            for (int py = 0; py < size; ++py)
                for (int px = 0; px < size; ++px)
                    wrong += gfx::Premultiplied(png.Argb(px, py)) != want.pixels[py * size + px];
            EXPECT_EQ(wrong, 0u);
        }
        // Had the file no define_size line, the loop above would have checked nothing and passed.
        EXPECT_FALSE(seen.empty());
    }
    // unzip, an independent reader, finds every archive whole.
    const int tested = std::system(("unzip -tqq " + cli_test::Quote((shapes / "watch.hlc").string())).c_str());
    EXPECT_EQ(tested, 0);
}

TEST_F(XcursorTest, AnExecutablesCursorGroupAndInstallIntoTheUsersThemes)
{
    const fs::path exe = CursorLibrary();
    const fs::path data = root / "data";
    // HOME is set along with XDG_DATA_HOME, so that anything the tool puts below the home folder
    // also stays in the test's root.
    const Result r =
        cli_test::RunTool({"xcursor", exe.string(), "c1", "--install", "--name", "app"}, scratch,
                          "env XDG_DATA_HOME=" + cli_test::Quote(data.string()) + " HOME=" + cli_test::Quote((root / "home").string()));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("cursor-theme app"), std::string::npos) << r.out;
    Images loaded;
    loaded.images = XcursorFilenameLoadImages((data / "icons/app/cursors/left_ptr").c_str(), 32);
    ASSERT_NE(loaded.images, nullptr);
    // 7 is the x of the second group, so c1 counts from zero. A single cursor without a telling
    // name is installed as the arrow, left_ptr.
    EXPECT_EQ(loaded.images->images[0]->xhot, 7u);
    EXPECT_EQ(loaded.images->images[0]->pixels[5 * 32 + 7], 0xFF0000FFu);
    EXPECT_EQ(loaded.images->images[0]->pixels[0], 0u) << "the picture's clear border stays clear";
    // A theme name that is not acceptable is an error in the command, status 2, as against 1 for
    // input that could not be converted.
    EXPECT_EQ(Run({"xcursor", exe.string(), "c1", "--install", "--name", "Not Valid"}).status, 2);
}

// Whether libXcursor's own search, with its default path (no
// XCURSOR_PATH) and `home` as ~, finds `name` of `theme` at 32 pixels with
// this hotspot and centre pixel. Asked in a child process: libXcursor keeps
// the path it read for the life of the process.
bool LibXcursorFinds(const fs::path& home, const char* theme, const char* name, unsigned hot, uint32_t centre)
{
    const pid_t child = ::fork();
    // The child changes its environment before the first search, and the parent's stays as it was.
    // It leaves by _exit, which runs no exit handlers and flushes no buffers copied from the test
    // program.
    if (child == 0) {
        ::setenv("HOME", home.c_str(), 1);
        ::unsetenv("XCURSOR_PATH");
        XcursorImages* images = XcursorLibraryLoadImages(name, theme, 32);
        // The order of the conditions guards the later ones: no pointer is followed unless an
        // image was found. The pixel is the centre of a picture 32 wide.
        const bool found = images && images->nimage > 0 && images->images[0]->xhot == hot &&
                           images->images[0]->pixels[16 * 32 + 16] == centre;
        ::_exit(found ? 0 : 1);
    }
    int status = 0;
    // A fork that failed or a child that crashed counts as not found, so neither can make a test
    // pass.
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(XcursorTest, AnInstalledThemeIsFoundByLibXcursorsOwnSearch)
{
    fs::remove(theme / "install.inf");
    const fs::path home = root / "home";
    fs::create_directories(home);
    // Both variables are unset, so the tool chooses its default folder below HOME, which the next
    // check expects to be .local/share/icons.
    const std::string env = "env -u XDG_DATA_HOME -u XCURSOR_PATH HOME=" + cli_test::Quote(home.string());
    const Result r = cli_test::RunTool({"xcursor", theme.string(), "--install", "--name", "glass"}, scratch, env);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_directory(home / ".local/share/icons/glass/cursors")) << "where GTK and Qt look";

    // One name is the role's own file and the other an alias, so the search is tested through a
    // link as well.
    for (const char* name : {"left_ptr", "default"})
        EXPECT_TRUE(LibXcursorFinds(home, "glass", name, 2, 0xFF102030u)) << name;

    // Installing again keeps the link it made.
    const Result again = cli_test::RunTool({"xcursor", theme.string(), "--install", "--name", "glass"}, scratch, env);
    EXPECT_EQ(again.status, 0) << again.err;
    // A theme of that name already in ~/.icons is left alone, and nothing written.
    fs::create_directories(home / ".icons/other/cursors");
    const Result other = cli_test::RunTool({"xcursor", theme.string(), "--install", "--name", "other"}, scratch, env);
    EXPECT_EQ(other.status, 1);
    EXPECT_NE(other.err.find((home / ".icons/other").string() + ": holds something else"), std::string::npos)
        << other.err;
    // The clash is in .icons, yet the refusal must also keep the tool from creating the theme in
    // its usual place, or half an installation would remain.
    EXPECT_FALSE(fs::exists(home / ".local/share/icons/other"));
    EXPECT_TRUE(fs::is_empty(home / ".icons/other/cursors"));
}

// Pillow's reading of an animated PNG: frames, each frame's duration in
// ms, the loop count and one pixel of each frame as R G B A.
std::string PillowFrames(const fs::path& png, const fs::path& scratch, int x, int y)
{
    // The script is written to a file, so the picture's path and the pixel's place reach it as
    // arguments and need no quoting inside Python code.
    const fs::path script = scratch / "frames.py";
    const std::string text =
        "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\n"
        "print(im.format, getattr(im, 'n_frames', 1), im.info.get('loop'))\n"
        "for i in range(getattr(im, 'n_frames', 1)):\n"
        "    im.seek(i)\n"
        "    print(im.info.get('duration'), im.convert('RGBA').getpixel((int(sys.argv[2]), int(sys.argv[3]))))\n";
    fixtures::WriteFile(script, Bytes(text.begin(), text.end()));
    std::string out;
    // Standard error is joined to the output: if Pillow is not installed or rejects the file, its
    // message appears in the comparison that fails.
    FILE* pipe = ::popen(("/usr/bin/python3 " + cli_test::Quote(script.string()) + " " + cli_test::Quote(png.string()) +
                          " " + std::to_string(x) + " " + std::to_string(y) + " 2>&1")
                             .c_str(),
                         "r");
    if (!pipe)
        return out;
    char buffer[512];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    ::pclose(pipe);
    fs::remove(script);
    return out;
}

// Reads the animation with Pillow, then once more with a plain PNG decoder, since an animated PNG
// must also serve readers that show only one picture. The half transparent green must come back as
// 128 with alpha 128, not premultiplied to 64.
TEST_F(XcursorTest, AnAnimatedCursorIsOneAnimatedPngInStepOrder)
{
    const fs::path busy = theme / "Busy.ani";
    const fs::path png = root / "busy.png";
    const Result r = Run({"save", busy.string(), "0", "32", png.string(), "--type", "apng"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Steps 0 1 2 1 at 6, 12, 3 and 6 sixtieths; straight alpha; forever.
    EXPECT_EQ(PillowFrames(png, scratch, 7, 5),
              "PNG 4 0\n"
              "100.0 (255, 0, 0, 255)\n"
              "200.0 (0, 128, 0, 128)\n"
              "50.0 (0, 0, 255, 255)\n"
              "100.0 (0, 128, 0, 128)\n");
    // A reader that knows no animation sees the first frame.
    const auto still = fixtures::DecodePng(cli_test::ReadAll(png));
    ASSERT_TRUE(still.ok) << still.error;
    EXPECT_EQ(still.width, 32);
    EXPECT_EQ(still.Argb(7, 5), 0xFFFF0000u);
    EXPECT_EQ(still.Argb(0, 0), 0u);

    // all writes one animation per edge the frames hold.
    const fs::path dir = root / "all";
    ASSERT_EQ(Run({"all", busy.string(), dir.string(), "--type", "apng"}).status, 0);
    // Both commands must give the same bytes for the same animation and size.
    EXPECT_EQ(cli_test::ReadAll(dir / "Busy-32.png"), cli_test::ReadAll(png));
    // An animation is saved whole; an icon has none.
    EXPECT_EQ(Run({"save", busy.string(), "2", "32", png.string(), "--type", "apng"}).status, 2);
    fixtures::WriteFile(root / "icon.ico", fixtures::IcoFile({Solid(16, ~0u)}));
    EXPECT_EQ(Run({"all", (root / "icon.ico").string(), dir.string(), "--type", "apng"}).status, 1);

    const Result listed = Run({"list", busy.string(), "--json"});
    // The sum of the steps, 100 + 200 + 50 + 100 ms; counting each of the three frames once would
    // give 350.
    EXPECT_NE(listed.out.find("\"length_ms\": 450"), std::string::npos) << listed.out;
}

TEST_F(XcursorTest, ACursorGroupSavesAsAPicture)
{
    const fs::path exe = CursorLibrary();
    const fs::path png = root / "c1.png";
    // The group holds 32 pixels only, so the picture of 48 has to be enlarged, and its centre must
    // keep the cursor's colour.
    const Result r = Run({"save", exe.string(), "c1", "48", png.string(), "--type", "png32"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto picture = fixtures::DecodePng(cli_test::ReadAll(png));
    ASSERT_TRUE(picture.ok) << picture.error;
    EXPECT_EQ(picture.width, 48);
    EXPECT_EQ(picture.Argb(24, 24), 0xFF0000FFu);
    const Result missing = Run({"save", exe.string(), "c7", "48", png.string()});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("no cursor group c7"), std::string::npos) << missing.err;
}

// Takes one library with icons and cursors and one with cursors alone through the commands that
// usually deal with icons. Cursor groups are numbered c0, c1 and so on, apart from the icons.
TEST_F(XcursorTest, AllAndThumbnailGiveCursorGroupsAsPictures)
{
    // The groups hold different sizes, 32 and 48, so the file names show that each is written at
    // its own edge.
    const auto cursors = fixtures::CursorGroupResources(
        {{1, {{Solid(32, 0xFF00FF00), 5, 6}}}, {2, {{Solid(48, 0xFF0000FF), 7, 8}}}}, 50);
    auto both = fixtures::IconGroupResources({{1, u"", {Solid(16, 0xFFFF0000)}}});
    both.insert(both.end(), cursors.begin(), cursors.end());
    const fs::path mixed = root / "mixed.dll";
    const fs::path only = root / "only.dll";
    fixtures::WriteFile(mixed, fixtures::PeFile(both));
    fixtures::WriteFile(only, fixtures::PeFile(cursors));

    // After the icons, each cursor group at each edge it holds.
    const fs::path one = root / "one";
    ASSERT_EQ(Run({"all", mixed.string(), one.string()}).status, 0);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(one))
        names.push_back(entry.path().filename().string());
    // A directory is listed in no particular order, so the names are sorted before they are
    // compared with a fixed list.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"mixed-0-16.png", "mixed-c0-32.png", "mixed-c1-48.png"}));
    const auto c1 = fixtures::DecodePng(cli_test::ReadAll(one / "mixed-c1-48.png"));
    ASSERT_TRUE(c1.ok) << c1.error;
    EXPECT_EQ(c1.Argb(20, 20), 0xFF0000FFu);

    // The same in the form for many files, and for a file of cursors alone.
    const fs::path many = root / "many";
    // The last path is the output folder and those before it are inputs. File names now keep the
    // .dll of their source, so cursors of several files can share one folder.
    const Result batch = Run({"all", mixed.string(), only.string(), many.string()});
    ASSERT_EQ(batch.status, 0) << batch.err;
    for (const char* name : {"mixed.dll-0-16.png", "mixed.dll-c0-32.png", "mixed.dll-c1-48.png", "only.dll-c0-32.png",
                             "only.dll-c1-48.png"})
        EXPECT_TRUE(fs::exists(many / name)) << name;
    const fs::path single = root / "single";
    // A size given on the command line replaces the edges the groups hold, so both come out at 24.
    ASSERT_EQ(Run({"all", only.string(), single.string(), "--size", "24"}).status, 0);
    EXPECT_TRUE(fs::exists(single / "only-c0-24.png"));
    EXPECT_TRUE(fs::exists(single / "only-c1-24.png"));

    // A file of cursors alone shows its first cursor as its thumbnail.
    const fs::path thumb = root / "thumb.png";
    const Result t = Run({"thumbnail", only.string(), thumb.string(), "64"});
    ASSERT_EQ(t.status, 0) << t.err;
    const auto picture = fixtures::DecodePng(cli_test::ReadAll(thumb));
    ASSERT_TRUE(picture.ok) << picture.error;
    EXPECT_EQ(picture.width, 32) << "never enlarged";
    EXPECT_EQ(picture.Argb(16, 16), 0xFF00FF00u);
}

TEST(XcursorFile, FramesTheFormatCannotHoldAreRefused)
{
    // A smallest valid frame: nominal size 24, 2 by 2 pixels, hotspot (1, 1), 50 ms. It must be
    // accepted, so that the refusals below are due to the one field changed in each copy.
    encoders::CursorFrame good{24, 2, 2, 1, 1, 50, {0, 0, 0, 0}};
    EXPECT_NO_THROW(encoders::EncodeXcursor(std::vector{good}));
    auto hotspot = good;
    // Columns run from 0 to 1, so 2 is the first value outside the picture.
    hotspot.xhot = 2;
    auto pixels = good;
    // Three pixels for a picture of four.
    pixels.argb.pop_back();
    auto huge = good;
    huge.width = encoders::kMaxXcursorEdge + 1;
    for (const auto& bad : {hotspot, pixels, huge})
        EXPECT_THROW(encoders::EncodeXcursor(std::vector{bad}), sys::EInvalidGraphic);
    // With alpha 0x80, red 0xFF becomes 0x80 and green 0x80 becomes 0x40. A fully clear pixel
    // loses its colour altogether, so clear areas are 0 whatever colour the source had there.
    EXPECT_EQ(gfx::Premultiplied(0x80FF8000u), 0x80804000u);
    EXPECT_EQ(gfx::Premultiplied(0x00FFFFFFu), 0u);
}

// An X server of its own, its display number read from -displayfd.
class Xvfb {
public:
    // Returns when the server has reported its display number, so a client may connect at once. If
    // the server cannot be started, the display stays empty, which the tests check before they go
    // on.
    Xvfb()
    {
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            // With -displayfd the server picks a free display itself and writes its number to this
            // descriptor once it is ready. Test runs side by side therefore do not compete for a
            // number, and no waiting time has to be guessed.
            const std::string fd = std::to_string(ready[1]);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDERR_FILENO);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "320x240x24",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(ready[1]);
        char buffer[16] = {};
        ssize_t n = 0, got = 0;
        // Reads byte by byte up to the newline and leaves room for the final zero. The parent has
        // closed its writing end, so a server that ends without a word gives end of file and not
        // an endless wait.
        while (got < 15 && (n = ::read(ready[0], buffer + got, 1)) == 1 && buffer[got] != '\n')
            ++got;
        ::close(ready[0]);
        if (got > 0)
            display_ = ":" + std::string(buffer, static_cast<size_t>(got));
    }
    // Ends the server and waits for it, so no process is left over for the next test.
    ~Xvfb()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& Display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// Follows the cursor all the way: libXcursor loads it from the theme, the server shows it under
// the pointer, and XFixes reads back what is on the screen.
TEST_F(XcursorTest, AnXClientGetsTheThemedCursorFromTheServer)
{
    const fs::path icons = root / "icons";
    ASSERT_EQ(Run({"xcursor", theme.string(), (icons / "glass").string(), "--sizes", "32"}).status, 1);
    // Declared before the display's closer and so destroyed after it: the connection is closed
    // while the server still runs. The other order would break the connection under Xlib.
    const Xvfb server;
    ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";
    ::setenv("XCURSOR_PATH", icons.c_str(), 1);
    ::setenv("XCURSOR_THEME", "glass", 1);
    ::setenv("XCURSOR_SIZE", "32", 1);
    Display* display = XOpenDisplay(server.Display().c_str());
    ASSERT_NE(display, nullptr);
    const std::unique_ptr<Display, int (*)(Display*)> closer(display, XCloseDisplay);
    int event = 0, error = 0;
    // Xlib extensions are to be queried before their other calls are used; the two numbers it
    // returns are not needed.
    ASSERT_TRUE(XFixesQueryExtension(display, &event, &error));
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 320, 240, 0, 0, 0);
    // By an X name that is a link to the role's file.
    const Cursor cursor = XcursorLibraryLoadCursor(display, "default");
    // The theme variables set above must be in place before this search, since libXcursor keeps
    // the path it has read. They also stay set for the rest of the process, which is why
    // LibXcursorFinds clears XCURSOR_PATH in its child.
    ASSERT_NE(cursor, 0u);
    XDefineCursor(display, window, cursor);
    XMapRaised(display, window);
    XSync(display, False);
    // The server shows the cursor of the window the pointer is in, so the pointer is moved to
    // (100, 100), inside the window of 320 by 240. The sync after it makes sure that the move is
    // done before the image is asked for.
    XWarpPointer(display, None, window, 0, 0, 0, 0, 100, 100);
    XSync(display, False);
    XFixesCursorImage* shown = XFixesGetCursorImage(display);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->width, 32);
    EXPECT_EQ(shown->height, 32);
    EXPECT_EQ(shown->xhot, 2);
    EXPECT_EQ(shown->yhot, 4);
    // XFixes hands out pixels as unsigned long, 64 bits on many systems, of which the lower 32 are
    // the premultiplied colour; hence the cast.
    EXPECT_EQ(static_cast<uint32_t>(shown->pixels[5 * 32 + 7]), 0xFF102030u);
    EXPECT_EQ(static_cast<uint32_t>(shown->pixels[0]), 0u);
    XFree(shown);
}

// A program run with its own environment, its input and output piped:
// it says "ready" when its window shows, and ends when its input closes.
class Client {
public:
    // Starts the program with two pipes and returns without waiting; Line() is what waits for it.
    // If a pipe cannot be made, the members keep -1 and Line() returns an empty text.
    Client(const std::vector<std::string>& argv, const std::vector<std::pair<std::string, std::string>>& env)
    {
        int in[2], out[2];
        if (::pipe(in) != 0)
            return;
        if (::pipe(out) != 0) {
            ::close(in[0]);
            ::close(in[1]);
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], STDIN_FILENO);
            ::dup2(out[1], STDOUT_FILENO);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDERR_FILENO);
            // Standard input and output are copies by now, so the originals can go. The child's
            // own copy of in[1] must be closed in particular: while it was open, the program would
            // never see the end of its input.
            for (const int fd : {in[0], in[1], out[0], out[1], null})
                ::close(fd);
            // An empty value removes the variable, so a test can undo settings inherited from this
            // process, such as an XCURSOR_PATH set by an earlier test.
            for (const auto& [name, value] : env)
                value.empty() ? ::unsetenv(name.c_str()) : ::setenv(name.c_str(), value.c_str(), 1);
            std::vector<char*> args;
            // execv takes pointers to non-const characters but does not change them. The list must
            // end with a null pointer, and the first entry has to be a path, since execv does not
            // search PATH.
            for (const std::string& arg : argv)
                args.push_back(const_cast<char*>(arg.c_str()));
            args.push_back(nullptr);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        input_ = in[1];
        output_ = out[0];
    }
    ~Client()
    {
        // The input is closed before the wait, because its end is the program's signal to stop;
        // waiting first would never return.
        if (input_ >= 0)
            ::close(input_);
        if (output_ >= 0)
            ::close(output_);
        if (pid_ > 0)
            ::waitpid(pid_, nullptr, 0);
    }
    // A copy would close the same descriptors and wait for the same process a second time.
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // The first line it writes: "ready", or what it wrote before it ended.
    std::string Line()
    {
        std::string line;
        char c = 0;
        // Blocks until the program writes or ends. If it ends early the read returns 0, so the
        // caller gets what was written so far and its comparison with "ready" fails.
        while (output_ >= 0 && ::read(output_, &c, 1) == 1 && c != '\n')
            line += c;
        return line;
    }

private:
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
};

// The cursor the server shows where the pointer is.
struct Shown {
    unsigned width = 0, height = 0, xhot = 0, yhot = 0;
    uint32_t centre = 0;
};
Shown ShownCursor(Display* display)
{
    // Puts the pointer at a fixed place on the screen, where the program's window is expected, and
    // syncs so that the image read next belongs to that place.
    XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, 100, 100);
    XSync(display, False);
    Shown shown;
    // Without an image all fields stay 0, which no expected cursor matches.
    if (XFixesCursorImage* image = XFixesGetCursorImage(display)) {
        shown = {image->width, image->height, image->xhot, image->yhot,
                 static_cast<uint32_t>(image->pixels[(image->height / 2) * image->width + image->width / 2])};
        XFree(image);
    }
    return shown;
}

// Installs a theme in a home of its own and starts real toolkit programs there. They must find it
// through their own default search, so the test covers the place of installation as well as the
// files.
TEST_F(XcursorTest, GtkAndQtProgramsShowTheInstalledThemeFromTheDefaultSearchPath)
{
    const fs::path skin = root / "skin", home = root / "home";
    fs::create_directories(skin);
    fs::create_directories(home);
    // The three cursors differ in hotspot and colour, so what is on the screen tells which role
    // was picked. Link.cur takes the Hand role, which the name pointer leads to.
    fixtures::WriteFile(skin / "Arrow.cur", CurFile({{Solid(32, 0xFF102030), 2, 4}}));
    fixtures::WriteFile(skin / "Text.cur", CurFile({{Solid(32, 0xFF30A060), 15, 16}}));
    fixtures::WriteFile(skin / "Link.cur", CurFile({{Solid(32, 0xFFC08000), 5, 1}}));
    const Result r = cli_test::RunTool({"xcursor", skin.string(), "--install", "--name", "skin"}, scratch,
                                       "env -u XDG_DATA_HOME HOME=" + cli_test::Quote(home.string()));
    ASSERT_EQ(r.status, 0) << r.err;
    const Xvfb server;
    ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";
    Display* display = XOpenDisplay(server.Display().c_str());
    ASSERT_NE(display, nullptr);
    // Made after the server, so that it closes the connection before the server is ended.
    const std::unique_ptr<Display, int (*)(Display*)> closer(display, XCloseDisplay);
    int event = 0, error = 0;
    ASSERT_TRUE(XFixesQueryExtension(display, &event, &error));

    // No XCURSOR_PATH: where each toolkit looks by default, in this test's home.
    const std::vector<std::pair<std::string, std::string>> env = {
        {"HOME", home.string()}, {"XDG_DATA_HOME", ""}, {"XCURSOR_PATH", ""}, {"DISPLAY", server.Display()},
        {"XCURSOR_THEME", "skin"}, {"XCURSOR_SIZE", "32"}, {"QT_QPA_PLATFORM", "xcb"}};
    struct Program {
        const char* what;
        std::vector<std::string> argv;
        Shown expected;
    };
    // Both expected cursors differ from the arrow, so a toolkit that fell back to its default
    // cursor would not pass. The paths of the two programs come from macros set by the build.
    const Program programs[] = {
        {"GTK asks for pointer", {GTK_CURSOR_CLIENT, "pointer", "skin"}, {32, 32, 5, 1, 0xFFC08000}},
        {"Qt asks for the I-beam", {QT_CURSOR_CLIENT}, {32, 32, 15, 16, 0xFF30A060}},
    };
    for (const Program& program : programs) {
        SCOPED_TRACE(program.what);
        // Lives for one round: its destructor ends the program and waits, so the first window is
        // gone before the second program starts.
        Client client(program.argv, env);
        // The program says so once its window shows. Reading the cursor earlier could catch the
        // bare root window.
        ASSERT_EQ(client.Line(), "ready");
        const Shown shown = ShownCursor(display);
        EXPECT_EQ(shown.width, program.expected.width);
        EXPECT_EQ(shown.height, program.expected.height);
        EXPECT_EQ(shown.xhot, program.expected.xhot);
        EXPECT_EQ(shown.yhot, program.expected.yhot);
        EXPECT_EQ(shown.centre, program.expected.centre);
    }
}

}  // namespace

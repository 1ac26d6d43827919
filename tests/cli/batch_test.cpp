// SPDX-License-Identifier: MIT
// list and all over folders and many files, run as a process.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/fixtures.h"
#include "run_tool.h"

namespace fs = std::filesystem;
using fixtures::Bytes;
using cli_test::Result;

namespace {

// A game's folder:
//   game/data/icons/app.ico   the same image as game.exe's icon 1
//   game/game.dll             icon 0 the same as game.exe's icon 0
//   game/game.exe
//   game/link.exe -> game.exe
//   game/locked.ico           unreadable
//   game/readme.txt           no icons
//   game/up -> .              a loop once links are followed
// and loose.ico beside it.
class BatchTest : public ::testing::Test {
protected:
    // The images are shared so that --unique has something to find. Red and green form one icon in
    // both game.dll and game.exe, and blue is in both app.ico and game.exe. In name order app.ico
    // and game.dll come first, so both icons of game.exe are the duplicates, while yellow exists
    // once.
    void SetUp() override
    {
        const auto red = fixtures::SolidPicture(16, 16, 0xFFCC2020);
        const auto green = fixtures::SolidPicture(32, 32, 0xFF20CC20);
        const auto blue = fixtures::SolidPicture(48, 48, 0x802020CC);
        const auto yellow = fixtures::SolidPicture(24, 24, 0xFFCCCC20);
        game = root / "game";
        fs::create_directories(game / "data/icons");
        // The group ids are 1 and 2 here and 7 and 8 in the dll, while the expected listings call
        // the icons 0 and 1 in both: the tool's numbers are positions, not ids.
        fixtures::WriteFile(game / "game.exe", fixtures::PeFile(fixtures::IconGroupResources({
                                                   {1, u"", {fixtures::DibImage(red, 8), fixtures::DibImage(green, 32)}},
                                                   {2, u"", {fixtures::DibImage(blue, 32)}},
                                               })));
        fixtures::WriteFile(game / "game.dll", fixtures::PeFile(fixtures::IconGroupResources({
                                                   {7, u"", {fixtures::DibImage(red, 8), fixtures::DibImage(green, 32)}},
                                                   {8, u"", {fixtures::DibImage(yellow, 32)}},
                                               })));
        fixtures::WriteFile(game / "data/icons/app.ico", fixtures::IcoFile({fixtures::DibImage(blue, 32)}));
        fixtures::WriteFile(game / "readme.txt", Bytes(200, 'x'));
        fixtures::WriteFile(game / "locked.ico", fixtures::IcoFile({fixtures::DibImage(green, 32)}));
        // Taken away only after the file is written. TearDown can still remove it, since deleting
        // a file needs rights on its folder, not on the file.
        fs::permissions(game / "locked.ico", fs::perms::none);
        fs::create_symlink("game.exe", game / "link.exe");
        // The target "." is game itself, so following this link leads back into the folder being
        // walked.
        fs::create_directory_symlink(".", game / "up");
        loose = root / "loose.ico";
        // The same red as in the dll, but stored with 4 bits and alone in its icon, so it does not
        // count as a duplicate of the dll's icon 0.
        fixtures::WriteFile(loose, fixtures::IcoFile({fixtures::DibImage(red, 4)}));
        // Beside game and not in it, so the files the tests leave here never turn up in a walk of
        // game.
        scratch = root / "scratch";
        fs::create_directory(scratch);
        // Root reads any file whatever its permissions; without the
        // capabilities that allow it, root is held to them like anyone.
        if (::geteuid() == 0)
            asUser = "setpriv --bounding-set -dac_override,-dac_read_search";
    }
    void TearDown() override { fs::remove_all(root); }

    // Each run goes through asUser, so that locked.ico is unreadable to the tool for root too.
    Result Run(const std::vector<std::string>& args) { return cli_test::RunTool(args, scratch, asUser); }

    std::string P(const fs::path& p) const { return p.string(); }

    // Made by the initializer, before SetUp runs, which builds the other paths on it.
    fs::path root = fixtures::TempDir("batch");
    fs::path game, loose, scratch;
    std::string asUser;
};

// A shell command line's standard output and status.
Result RunShell(const std::string& command, const fs::path& scratch)
{
    Result result;
    const fs::path errFile = scratch / "shell-stderr.txt";
    // popen gives back standard output only, so standard error goes through a file, quoted because
    // the shell parses the path.
    FILE* pipe = ::popen((command + " 2>" + cli_test::Quote(errFile.string())).c_str(), "r");
    if (!pipe)
        return result;
    char buffer[4096];
    size_t n;
    // Read to the end before pclose: closing the pipe early could end a command that is still
    // writing.
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.out.append(buffer, n);
    // pclose waits for the shell, so the error file is complete when it is read below. The status
    // is -1 when the shell did not exit by itself.
    const int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const Bytes err = cli_test::ReadAll(errFile);
    result.err.assign(err.begin(), err.end());
    return result;
}

// Every file under `folder` with its bytes, by path relative to it.
std::map<std::string, Bytes> Tree(const fs::path& folder)
{
    // A map sorts by path, so two trees with the same files compare equal whatever order the
    // folder iteration gives. Empty folders leave no trace in it.
    std::map<std::string, Bytes> files;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file())
            files[fs::relative(e.path(), folder).string()] = cli_test::ReadAll(e.path());
    return files;
}

std::vector<std::string> Names(const std::map<std::string, Bytes>& tree)
{
    std::vector<std::string> names;
    for (const auto& [name, bytes] : tree)
        names.push_back(name);
    return names;
}

TEST_F(BatchTest, ListWalksInNameOrderWithEachFilesPathAndMarksDuplicates)
{
    // The counts expected below add up: the six files are app.ico, game.dll, game.exe, locked.ico,
    // readme.txt and loose.ico, so a file counts as read even when it is unreadable or has no
    // icons. The icons are 1 + 2 + 2 + 1 = 6, duplicates included. link.exe and up are the two
    // links.
    const Result r = Run({"list", "-r", "--unique", P(game), P(loose)});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string g = P(game);
    EXPECT_EQ(r.out, g + "/data/icons/app.ico:\n"
                         "0\t48x48/32\n"
                         "\n" +
                         g + "/game.dll:\n"
                             "0\t16x16/8 32x32/32\n"
                             "1\t24x24/32\n"
                             "\n" +
                         g + "/game.exe:\n"
                             "0\t16x16/8 32x32/32\t= 0 " + g + "/game.dll\n"
                             "1\t48x48/32\t= 0 " + g + "/data/icons/app.ico\n"
                             "\n" +
                         P(loose) + ":\n"
                                    "0\t16x16/4\n");
    // Skips are counted; the link and the loop are links until followed.
    EXPECT_NE(r.err.find("6 files read, 4 with icons, 6 icons, 2 duplicates; skipped 1 without icons, "
                         "1 unreadable, 2 symbolic links"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("readme.txt"), std::string::npos) << "named only with --verbose";

    // The summary gives skips only as numbers; with --verbose each has a line of its own, for
    // links as well as for files.
    const Result verbose = Run({"list", "-r", "--verbose", P(game)});
    EXPECT_EQ(verbose.status, 0) << verbose.err;
    for (const std::string name : {"readme.txt", "locked.ico", "link.exe", "/up"})
        EXPECT_NE(verbose.err.find("skipped " + g + "/" + (name[0] == '/' ? name.substr(1) : name)), std::string::npos)
            << name << "\n" << verbose.err;

    // Without -r a folder gives only its own files.
    const Result flat = Run({"list", P(game)});
    EXPECT_EQ(flat.status, 0) << flat.err;
    EXPECT_EQ(flat.out.find("app.ico"), std::string::npos) << flat.out;
    EXPECT_NE(flat.out.find(g + "/game.exe:\n"), std::string::npos) << flat.out;
}

TEST_F(BatchTest, ControlCharactersInNamesAreShownEscaped)
{
    // A name that would move the cursor, clear the screen or start a line
    // that looks like another file's, and one that is the escaped form of
    // the first.
    const fs::path odd = root / "odd";
    fs::create_directory(odd);
    // Holds a newline, a tab and an escape sequence. Shown as they are, they would start a line
    // that reads like an icon's listing.
    const std::string tricky = "a\n0\t16x16\x1b[2Jb.ico";
    fixtures::WriteFile(odd / tricky, fixtures::IcoFile({fixtures::DibImage(fixtures::SolidPicture(16, 16, ~0u), 8)}));
    // Here the backslash and x0a are ordinary characters of the name. The backslash is shown
    // doubled, which keeps this name apart from one with a real newline.
    fixtures::WriteFile(odd / "a\\x0a.ico", fixtures::IcoFile({fixtures::DibImage(fixtures::SolidPicture(16, 16, ~0u), 8)}));
    fixtures::WriteFile(odd / "z\x07.txt", Bytes(10, 'x'));
    const Result r = Run({"list", "--unique", "--verbose", P(odd)});
    EXPECT_EQ(r.status, 0) << r.err;
    // The newline becomes \x0a, the tab \x09 and the escape \x1b; the printable rest, "[2J"
    // included, stays. The same form is expected again where the second file names this one as its
    // original.
    const std::string shown = P(odd) + "/a\\x0a0\\x0916x16\\x1b[2Jb.ico";
    EXPECT_EQ(r.out, shown + ":\n0\t16x16/8\n\n" + P(odd) + "/a\\\\x0a.ico:\n0\t16x16/8\t= 0 " + shown + "\n");
    EXPECT_NE(r.err.find("skipped " + P(odd) + "/z\\x07.txt"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\x07'), std::string::npos) << r.err;
}

TEST_F(BatchTest, FollowedLinksAreReadAndLoopsCounted)
{
    const Result r = Run({"list", "-r", "--follow", P(game)});
    EXPECT_EQ(r.status, 0) << r.err;
    // link.exe lists the icons of game.exe under its own path. Nothing is left to skip as a link,
    // so the summary must not mention links at all.
    EXPECT_NE(r.out.find(P(game) + "/link.exe:\n0\t16x16/8 32x32/32\n1\t48x48/32\n"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("1 loop"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("symbolic link"), std::string::npos) << r.err;
}

TEST_F(BatchTest, OutputIsTheSameWhateverTheNumberOfThreads)
{
    // game is named a second time after loose.ico, so the comparison also covers an input that
    // comes back. One thread sets the output the other runs must match byte for byte.
    const Result one = Run({"list", "-r", "--unique", "--json", "--jobs", "1", P(game), P(loose), P(game)});
    ASSERT_EQ(one.status, 0) << one.err;
    for (const char* jobs : {"2", "7"}) {
        const Result many = Run({"list", "-r", "--unique", "--json", "--jobs", jobs, P(game), P(loose), P(game)});
        EXPECT_EQ(many.status, 0) << many.err;
        EXPECT_EQ(many.out, one.out) << jobs;
    }

    // Both output folders lie outside game, so the second run does not read what the first wrote.
    // Tree uses paths relative to each, so their different names do not matter.
    const fs::path a = root / "out1", b = root / "out6";
    const Result writeOne = Run({"all", "-r", "--unique", "--jobs", "1", P(game), P(loose), P(a)});
    const Result writeSix = Run({"all", "-r", "--unique", "--jobs", "6", P(game), P(loose), P(b)});
    ASSERT_EQ(writeOne.status, 0) << writeOne.err;
    ASSERT_EQ(writeSix.status, 0) << writeSix.err;
    EXPECT_EQ(Tree(a), Tree(b));
}

TEST_F(BatchTest, JsonIsOneDocumentWithEachFilesOwnListing)
{
    const Result r = Run({"list", "-r", "--unique", "--json", P(game), P(loose)});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto doc = nlohmann::json::parse(r.out);
    // Only files with icons get an entry, in the order of the text listing: app.ico, game.dll,
    // game.exe, loose.ico. The indexes below rest on that order.
    ASSERT_EQ(doc["files"].size(), 4u);
    EXPECT_EQ(doc["files"][2]["file"], P(game) + "/game.exe");
    // The path is pasted into the JSON text unescaped, which works as long as the temporary
    // folder's name has no quote or backslash.
    EXPECT_EQ(doc["files"][2]["duplicates"],
              nlohmann::json::parse(R"([{"ref": "0", "same_as": {"file": ")" + P(game) +
                                    R"(/game.dll", "ref": "0"}}, {"ref": "1", "same_as": {"file": ")" + P(game) +
                                    R"(/data/icons/app.ico", "ref": "0"}}])"));
    // A file without duplicates has an empty array, not a missing key.
    EXPECT_EQ(doc["files"][1]["duplicates"], nlohmann::json::array());
    // Apart from the duplicates, an entry is what list --json prints for
    // the file alone.
    const Result alone = Run({"list", "--json", P(loose)});
    ASSERT_EQ(alone.status, 0) << alone.err;
    // A copy, so that erasing the key leaves doc as it was parsed.
    auto last = doc["files"][3];
    last.erase("duplicates");
    EXPECT_EQ(last, nlohmann::json::parse(alone.out));
    const auto& summary = doc["summary"];
    EXPECT_EQ(summary["files"], 6);
    EXPECT_EQ(summary["with_icons"], 4);
    EXPECT_EQ(summary["icons"], 6);
    EXPECT_EQ(summary["duplicates"], 2);
    EXPECT_EQ(summary["skipped"]["no_icons"], 1);
    EXPECT_EQ(summary["skipped"]["unreadable"], 1);
    EXPECT_EQ(summary["skipped"]["links"], 2);
    EXPECT_EQ(summary["errors"], 0);
}

TEST_F(BatchTest, AllMirrorsTheFoldersAndWritesEachIconOnceWithUnique)
{
    const fs::path out = root / "icons";
    const Result r = Run({"all", "-r", "--unique", P(game), P(loose), P(out)});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto tree = Tree(out);
    // A name is the file's whole name, the icon's number and the picture's size, inside a folder
    // that keeps the input's own name. game.exe is absent, as both its icons were already written
    // for app.ico and game.dll. loose.ico was named directly and lands at the top.
    EXPECT_EQ(Names(tree), (std::vector<std::string>{
                               "game/data/icons/app.ico-0-48.png",
                               "game/game.dll-0-16.png",
                               "game/game.dll-0-32.png",
                               "game/game.dll-1-24.png",
                               "loose.ico-0-16.png",
                           }));
    // Each is what all writes for the file alone.
    const fs::path single = root / "single";
    // For one file the output is named without the .dll ending and without folders, so only the
    // bytes are compared.
    ASSERT_EQ(Run({"all", P(game / "game.dll"), P(single)}).status, 0);
    EXPECT_EQ(tree.at("game/game.dll-1-24.png"), cli_test::ReadAll(single / "game-1-24.png"));

    // Without --unique every file's icons are written; the whole names keep
    // game.exe and game.dll apart.
    const fs::path every = root / "every";
    // One size is asked for, so each of the five icons gives a single file, even icon 0 of
    // game.dll, which stores two pictures.
    const Result all = Run({"all", "-r", P(game), P(every), "--type", "ico", "--size", "20"});
    ASSERT_EQ(all.status, 0) << all.err;
    EXPECT_EQ(Names(Tree(every)), (std::vector<std::string>{
                                      "game/data/icons/app.ico-0-20.ico",
                                      "game/game.dll-0-20.ico",
                                      "game/game.dll-1-20.ico",
                                      "game/game.exe-0-20.ico",
                                      "game/game.exe-1-20.ico",
                                  }));
}

TEST_F(BatchTest, AllOriginalWritesTheStoredIconsIntoTheMirroredTree)
{
    const fs::path out = root / "stored";
    const Result r = Run({"all", "-r", "--original", "--unique", P(game), P(out)});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto tree = Tree(out);
    // No size in the names: with --original an icon is written as one .ico holding its stored
    // pictures.
    EXPECT_EQ(Names(tree), (std::vector<std::string>{
                               "game/data/icons/app.ico-0.ico",
                               "game/game.dll-0.ico",
                               "game/game.dll-1.ico",
                           }));
    // extract writes the same icon by its number, which gives the bytes to compare without
    // building them in the test.
    const fs::path extracted = scratch / "x.ico";
    ASSERT_EQ(Run({"extract", P(game / "game.dll"), "1", P(extracted)}).status, 0);
    EXPECT_EQ(tree.at("game/game.dll-1.ico"), cli_test::ReadAll(extracted));
}

TEST_F(BatchTest, OnATerminalABarCountsFilesAndIcons)
{
    // script(1) gives the tool a terminal and copies what it shows.
    const std::string tool = cli_test::Quote(SOWILAK_EXTRACT) + " list -r " + cli_test::Quote(P(game)) + " >/dev/null";
    // script's -e passes on the tool's own exit status, which is what the next check reads; -q
    // leaves out script's own messages. The last argument is its log file, not needed here.
    const Result r = RunShell(asUser + " script -qec " + cli_test::Quote(tool) + " /dev/null", scratch);
    EXPECT_EQ(r.status, 0) << r.err;
    // Five regular files (the link is not one), five icons in them.
    EXPECT_NE(r.out.find("] 5/5 files, 5 icons"), std::string::npos) << r.out;

    // The same listing through Run, where standard error is not a terminal.
    const Result plain = Run({"list", "-r", P(game)});
    EXPECT_EQ(plain.err.find("files, "), std::string::npos) << "no bar when standard error is no terminal";
}

TEST_F(BatchTest, ErrorsEndInStatusOneAfterTheRestIsDone)
{
    const fs::path closed = root / "closed";
    fs::create_directory(closed);
    fixtures::WriteFile(closed / "inside.ico", cli_test::ReadAll(loose));
    // The file inside is written first, as nothing could be created there afterwards.
    fs::permissions(closed, fs::perms::none);
    const Result r = Run({"list", P(root / "missing"), P(closed), P(loose)});
    // Given back right after the run and before any check, since TearDown could not empty a closed
    // folder.
    fs::permissions(closed, fs::perms::owner_all);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, P(loose) + ":\n0\t16x16/4\n") << "the other inputs are still listed";
    EXPECT_NE(r.err.find(P(root / "missing") + ": No such file or directory"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(P(closed) + ": Permission denied"), std::string::npos) << r.err;

    // Two spellings of the same readable file: icons/../.. leads back to game. Nothing fails to
    // open here, so the status 1 comes from finding no icon.
    const Result none = Run({"list", "-r", P(game / "readme.txt"), P(game / "data/icons") + "/../../readme.txt"});
    EXPECT_EQ(none.status, 1) << "no icon anywhere";
    EXPECT_NE(none.err.find("no icons found"), std::string::npos) << none.err;

    // A second folder called game. Mirrored into one output, it and the first would both become
    // o/game, which the tool must refuse.
    fs::create_directories(root / "other/game");
    struct Usage {
        std::vector<std::string> args;
        std::string inMessage;
    };
    // Each command line is wrong in itself, which gives status 2, where work that failed gives 1.
    // For --jobs, 0 and 65 lie just outside the numbers other tests use with success, 1 and 64.
    const std::vector<Usage> usage = {
        {{"list", "--jobs", "0", P(loose)}, "--jobs"},
        {{"list", "--jobs", "65", P(loose)}, "--jobs"},
        {{"list", "-r", P(loose), "--size", "3"}, "--size"},
        {{"save", "-r", P(loose), "0", "32", P(scratch / "a.png")}, "Usage"},
        {{"extract", "--unique", P(loose), "0", P(scratch / "a.ico")}, "--unique"},
        {{"all", "-r", P(game), P(root / "other" / "game"), P(root / "o")}, "the same place"},
        {{"all", "-r", P(game), P(root / "o"), "--original", "--type", "png"}, "--original"},
    };
    for (const Usage& u : usage) {
        const Result bad = Run(u.args);
        EXPECT_EQ(bad.status, 2) << u.inMessage << "\n" << bad.err;
        EXPECT_NE(bad.err.find(u.inMessage), std::string::npos) << bad.err;
    }
}

TEST_F(BatchTest, SixtyFourJobsBehindASlowFileSkipNoReadableFile)
{
    // The first file in name order is slow to write (a 1024-pixel picture of
    // noise, encoded at its own size) while 64 threads read the 500 small
    // files behind it ahead, each keeping its mapping until its turn. Under
    // the default limits and under a limit of 256 open files, no readable
    // file is turned away.
    const fs::path tree = root / "many";
    fs::create_directory(tree);
    fixtures::Picture noise = fixtures::SolidPicture(1024, 1024, 0);
    // A fixed start makes the noise the same in each run. The unsigned arithmetic wraps, and state
    // is kept apart from the pixel, whose top byte is forced to full opacity.
    uint32_t state = 12345;
    for (uint32_t& pixel : noise.argb) {
        state = state * 1664525u + 1013904223u;
        pixel = state | 0xFF000000u;
    }
    // The digit sorts before the letter f, which puts the slow file ahead of all the small ones.
    fixtures::WriteFile(tree / "0-slow.ico", fixtures::IcoFile({fixtures::PngImage(noise)}));
    constexpr int kSmallFiles = 500;
    for (int i = 0; i < kSmallFiles; ++i) {
        char name[32];
        // Three digits keep name order equal to number order, f000 to f499.
        std::snprintf(name, sizeof name, "f%03d.ico", i);
        // The number goes into the low bytes of the colour, so no two of the small icons are
        // alike: 300 gives 0xFF00012C.
        fixtures::WriteFile(tree / name, fixtures::IcoFile({fixtures::DibImage(
                                             fixtures::SolidPicture(16, 16, 0xFF000000u | static_cast<uint32_t>(i)), 32)}));
    }
    for (const std::string limit : {"", "prlimit --nofile=256:256"}) {
        SCOPED_TRACE(limit);
        const fs::path out = root / ("out" + std::to_string(limit.size()));
        // limit takes the place of asUser here, as no file in this tree depends on permissions.
        const Result r = cli_test::RunTool({"all", "-r", "--jobs", "64", "--verbose", P(tree), P(out)}, scratch, limit);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.find("skipped"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(std::to_string(kSmallFiles + 1) + " files read, " + std::to_string(kSmallFiles + 1) +
                             " with icons"),
                  std::string::npos)
            << r.err;
        // Each file holds one icon with one picture, so 500 small files and the slow one give 501
        // pictures. A file lost without a message would show here.
        EXPECT_EQ(Tree(out).size(), static_cast<size_t>(kSmallFiles + 1));
    }
}

}  // namespace

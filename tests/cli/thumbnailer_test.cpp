// SPDX-License-Identifier: MIT
// The installed thumbnailer entry run as the desktops run it. A file
// manager's thumbnail factory runs its Exec line inside a bubblewrap
// sandbox that sees only the system's programs and libraries, read-only,
// with no home, no network and a private /tmp holding the input under a
// name of its own, and reads the output by its path. A thumbnail service
// runs it unsandboxed with an output file it made itself and keeps open,
// and reads the picture back through that handle.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <iostream>
#include <unistd.h>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "run_tool.h"
#include "support/fixtures.h"
#include "support/png_decode.h"

namespace fs = std::filesystem;
using cli_test::Quote;
using cli_test::ReadAll;
using fixtures::Bytes;

namespace {

// Hands the command to the shell and returns its exit status. A shell that cannot be started or
// that dies by a signal gives -1, which equals none of the statuses the tests expect. The string
// is parsed by the shell, so callers wrap each path in Quote.
int Shell(const std::string& command)
{
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The first line goes to `group` unparsed; each later line is cut at its first '=', so "Exec=a
// b=c" gives the key "Exec" and the value "a b=c". Lines without '=' are skipped and a repeated
// key keeps its last value. A file that cannot be opened leaves `group` and the map empty, which
// SetUp catches by checking the group.
std::map<std::string, std::string> ReadEntry(const fs::path& path, std::string& group)
{
    std::map<std::string, std::string> keys;
    std::ifstream in(path);
    std::string line;
    std::getline(in, group);
    while (std::getline(in, line)) {
        const auto eq = line.find('=');
        if (eq != std::string::npos)
            keys[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return keys;
}

// Empty parts are dropped, so a list ending in its separator, such as "a;b;", gives two parts, and
// runs of spaces count as one.
std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, separator))
        if (!part.empty())
            parts.push_back(part);
    return parts;
}

std::string Text(const fs::path& path)
{
    const Bytes bytes = ReadAll(path);
    return {bytes.begin(), bytes.end()};
}

// A sorted set makes comparisons independent of directory order. Tests compare the whole set, so a
// stray temporary file fails them as surely as a missing output.
std::set<std::string> Names(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.insert(e.path().filename().string());
    return names;
}

// Each test gets its own folder with a fresh install, the entry parsed from that install, and a
// `tmp` that holds what the tool reads and writes. Logs and stderr go to `dir`, outside `tmp`, so
// that Names(tmp) shows only what the tool left there.
class ThumbnailerSandbox : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Tries a sandbox with the same full unsharing that RunEntry needs. A missing bwrap and a
        // kernel that refuses user namespaces both give a non-zero status and skip the test before
        // the slower install.
        if (Shell("bwrap --ro-bind / / --unshare-all true 2>/dev/null") != 0)
            GTEST_SKIP() << "bubblewrap cannot make a sandbox here (scripts/setup.sh installs it; "
                            "it needs user namespaces)";
        prefix = dir / "prefix";
        const fs::path log = dir / "install.log";
        // A fatal assertion here keeps the test body from running against a partial install. The
        // log is read only on failure, when it goes into the message.
        ASSERT_EQ(Shell(Quote(CMAKE_COMMAND) + " --install " + Quote(BUILD_DIR) + " --prefix " +
                        Quote(prefix.string()) + " >" + Quote(log.string()) + " 2>&1"),
                  0)
            << "cmake --install failed (it needs every target built):\n" << Text(log);
        std::string group;
        entry = ReadEntry(prefix / "share" / "thumbnailers" / "sowilak.thumbnailer", group);
        ASSERT_EQ(group, "[Thumbnailer Entry]");
        tmp = dir / "tmp";
        fs::create_directory(tmp);
    }
    void TearDown() override { fs::remove_all(dir); }

    // The Exec line with %i, %o and %s filled in.
    std::string ExecLine(const std::string& input, const std::string& output, const std::string& size)
    {
        std::string command;
        // Words are cut at spaces alone, without the quoting rules of desktop entries, so a
        // placeholder is filled in only where it is a whole word. Every word is added with a space
        // before it, which lets callers append the result directly to a command prefix. The size
        // goes in unquoted and must be plain digits.
        for (const std::string& word : Split(entry["Exec"], ' ')) {
            if (word == "%i")
                command += " " + Quote(input);
            else if (word == "%o")
                command += " " + Quote(output);
            else if (word == "%s")
                command += " " + size;
            else
                command += " " + Quote(word);
        }
        return command;
    }

    // The Exec line run in the sandbox with `content` as the input file;
    // the program comes from the installed prefix, seen where a local
    // install puts it.
    int RunEntry(const Bytes& content, const std::string& size)
    {
        fixtures::WriteFile(tmp / kInput, content);
        // bwrap applies its mounts in the order given: /usr has to come first, or it would cover
        // the prefix placed at /usr/local.
        std::string command = "bwrap --ro-bind /usr /usr --ro-bind " + Quote(prefix.string()) + " /usr/local";
        // Where these folders are links into /usr, the link itself is recreated; where they are
        // real folders they are bound. Names the machine lacks, often /libx32, are passed over,
        // because bwrap fails on a bind whose source does not exist.
        for (const char* top : {"/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32"}) {
            if (fs::is_symlink(top))
                command += std::string(" --symlink ") + Quote(fs::read_symlink(top).string()) + " " + top;
            else if (fs::is_directory(top))
                command += std::string(" --ro-bind ") + top + " " + top;
        }
        // `tmp` is the one host folder bound writable, so the thumbnail can reach the host only
        // through it. The environment is cleared before the variables are set; the other order
        // would drop them.
        command += " --ro-bind /etc/ld.so.cache /etc/ld.so.cache --proc /proc --dev /dev"
                   " --bind " + Quote(tmp.string()) + " /tmp --chdir / --unshare-all --die-with-parent"
                   " --clearenv --setenv PATH /usr/local/bin:/usr/bin:/bin"
                   // LeakSanitizer cannot stop the world across the sandbox's
                   // namespaces; harmless for a plain build.
                   " --setenv ASAN_OPTIONS detect_leaks=0";
        // These are the paths as the sandbox sees them; the tests find the same files under `tmp`.
        command += ExecLine(std::string("/tmp/") + kInput, std::string("/tmp/") + kOutput, size);
        // The outer shell opens stderr.txt, so the file needs no place inside the sandbox. bwrap
        // passes on the exit status of the program it ran.
        return Shell(command + " 2>" + Quote((dir / "stderr.txt").string()));
    }

    // The Exec line run as the thumbnail service runs it: unsandboxed, with
    // an output file the service made and holds open; what the service
    // then reads through its handle goes to `seen`.
    int RunEntryHoldingOutput(const Bytes& content, const std::string& size, Bytes& seen)
    {
        fixtures::WriteFile(tmp / kInput, content);
        std::string output = (tmp / "service-XXXXXX.png").string();
        // mkstemps replaces the six X in place, which is why `output` is a writable string. The 4
        // is the length of the ".png" suffix it must leave alone.
        const int held = ::mkstemps(output.data(), 4);
        if (held < 0)
            return -1;
        const int status = Shell("env -i PATH=" + Quote((prefix / "bin").string()) + ":/usr/bin:/bin" +
                                 " ASAN_OPTIONS=detect_leaks=0" + ExecLine((tmp / kInput).string(), output, size) +
                                 " 2>" + Quote((dir / "stderr.txt").string()));
        // Reading goes through the descriptor opened before the run, not through the path. A tool
        // that wrote a new file and renamed it over this one would leave the descriptor on the
        // old, empty file, and `seen` would stay empty.
        seen.clear();
        uint8_t buffer[65536];
        ssize_t n;
        ::lseek(held, 0, SEEK_SET);
        while ((n = ::read(held, buffer, sizeof buffer)) > 0)
            seen.insert(seen.end(), buffer, buffer + n);
        ::close(held);
        // The output belongs to the service here, so it is removed before returning; whatever
        // Names(tmp) then shows beyond the input was left by the tool or by an earlier RunEntry.
        fs::remove(output);
        return status;
    }

    // The ending says nothing of the format, so the tool has to tell the kind from the content.
    static constexpr const char* kInput = "file-to-thumbnail.bin";
    static constexpr const char* kOutput = "thumbnail.png";
    // Set when the fixture is constructed, so TearDown has a folder to remove even when SetUp
    // skips or fails early.
    fs::path dir = fixtures::TempDir("sandbox");
    fs::path prefix;
    fs::path tmp;
    std::map<std::string, std::string> entry;
};

TEST_F(ThumbnailerSandbox, EntryNamesTheToolAndEveryTypeItReads)
{
    EXPECT_EQ(entry["TryExec"], "sowilak-extract");
    EXPECT_TRUE(fs::exists(prefix / "bin" / entry["TryExec"]));
    // Compared whole, because ExecLine relies on the three placeholders being separate words.
    EXPECT_EQ(entry["Exec"], "sowilak-extract thumbnail %i %o %s");
    const auto types = Split(entry["MimeType"], ';');
    // Only presence is checked; further types in the entry do not fail the test.
    for (const char* type : {"application/x-ms-dos-executable", "application/vnd.microsoft.portable-executable",
                             "application/x-msdownload", "application/x-ms-ne-executable",
                             "image/vnd.microsoft.icon", "image/x-icon", "image/x-win-bitmap",
                             "application/x-navi-animation"})
        EXPECT_NE(std::find(types.begin(), types.end(), type), types.end()) << type;
}

TEST_F(ThumbnailerSandbox, WritesOnlyTheThumbnailOfTheMainIcon)
{
    // A soft-edged main icon stored as PNG, and a second group that must
    // not be taken.
    fixtures::Picture main{256, 256, std::vector<uint32_t>(256 * 256)};
    // Every pixel differs from its neighbours, so a shifted, flipped or channel-swapped picture is
    // noticed. At x=100, y=50 alpha is 75, red 100, green 205 and blue 64, which is 0x4B64CD40.
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            main.argb[static_cast<size_t>(y * 256 + x)] =
                static_cast<uint32_t>((x + y) / 2) << 24 | static_cast<uint32_t>(x) << 16 |
                static_cast<uint32_t>(255 - y) << 8 | 0x40;
    // The red icon has the same 256 pixel edge as the main one, so size alone would not reveal a
    // wrong choice; the pixel comparison does.
    const Bytes exe = fixtures::PeFile(fixtures::IconGroupResources({
        {1, u"", {fixtures::PngImage(main), fixtures::Dib32Image(fixtures::SolidPicture(48, 48, 0xFF00FF00))}},
        {2, u"", {fixtures::Dib32Image(fixtures::SolidPicture(256, 256, 0xFFFF0000))}},
    }));
    ASSERT_EQ(RunEntry(exe, "256"), 0) << Text(dir / "stderr.txt");
    EXPECT_EQ(Names(tmp), (std::set<std::string>{kInput, kOutput}));
    const auto decoded = fixtures::DecodePng(ReadAll(tmp / kOutput));
    ASSERT_TRUE(decoded.ok) << decoded.error;
    ASSERT_EQ(decoded.width, 256);
    ASSERT_EQ(decoded.height, 256);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            const uint32_t want = main.At(x, y);
            const uint32_t got = decoded.Argb(x, y);
            ASSERT_EQ(got >> 24, want >> 24) << x << "," << y;
            const int alpha = static_cast<int>(want >> 24);
            // A fully transparent pixel has no meaningful colour, and the tolerance below divides
            // by alpha.
            if (alpha == 0)
                continue;
            // Alpha must match exactly, but colour may lose what a round trip through 8-bit
            // premultiplied values costs: half a step scaled by 255/alpha, plus half for the final
            // rounding. That allows 1 at alpha 255, 2 at alpha 75 and 128 at alpha 1.
            const int tolerance = (255 + alpha) / (2 * alpha);
            for (int shift : {16, 8, 0})
                ASSERT_NEAR(static_cast<int>(got >> shift & 0xFF), static_cast<int>(want >> shift & 0xFF), tolerance)
                    << x << "," << y;
        }

    // High-density request: never enlarged.
    fs::remove(tmp / kOutput);
    // The earlier output is gone by now, so the width measured next can only come from this run.
    ASSERT_EQ(RunEntry(exe, "1024"), 0);
    EXPECT_EQ(fixtures::DecodePng(ReadAll(tmp / kOutput)).width, 256);
}

TEST_F(ThumbnailerSandbox, AFileWithoutIconsFailsAndLeavesNoOutput)
{
    // A well-formed program with no resources at all; the 4096 zero bytes further down are no
    // known format. Both must end in status 1.
    EXPECT_EQ(RunEntry(fixtures::PeFile({}), "128"), 1);
    EXPECT_EQ(Names(tmp), (std::set<std::string>{kInput}));
    EXPECT_EQ(RunEntry(Bytes(4096, 0), "128"), 1);
    EXPECT_EQ(Names(tmp), (std::set<std::string>{kInput}));
}

// One file of each kind only this tool thumbnails, its main icon's
// largest image `largest` pixels, a second icon that must not be taken.
struct Kind {
    // Also the file's name in the service test. The tables pad it to 7 characters by an unsigned
    // subtraction, so a longer name would make the string constructor throw.
    const char* name;
    // Used only by the service test; the Exec line is given no type.
    const char* mime;
    Bytes file;
    // Caps the expected edge, since a thumbnail is never enlarged.
    int largest;
};

// Every main icon is the opaque colour 0xFF2080C0, so one centre pixel tells whether the right
// icon was taken. `scratch` receives the installer package, which is built on disk and read back.
std::vector<Kind> EveryKind(const fs::path& scratch)
{
    const auto image = [](int edge, uint32_t argb, bool png) {
        const fixtures::Picture picture = fixtures::SolidPicture(edge, edge, argb);
        return png ? fixtures::PngImage(picture) : fixtures::Dib32Image(picture);
    };
    // Shared by pe32, pe32+ and res. The small image of group 1 has the right colour, so only the
    // size check notices it being taken; group 2 is red and fails the colour check.
    const auto groups = fixtures::IconGroupResources({
        {1, u"", {image(256, 0xFF2080C0, true), image(32, 0xFF2080C0, false)}},
        {2, u"", {image(48, 0xFFFF0000, false)}},
    });
    // Serves as both frames of the animation, so the test does not depend on which frame is drawn.
    const Bytes ico48 = fixtures::IcoFile({image(48, 0xFF2080C0, false)});
    const fs::path msi = fixtures::InstallerPackage(scratch, {{"main.ico", fixtures::IcoFile({image(64, 0xFF2080C0, false)})}},
                                                    "main.ico");
    return {
        {"pe32", "application/x-ms-dos-executable", fixtures::PeFile(groups), 256},
        {"pe32+", "application/vnd.microsoft.portable-executable", fixtures::PeFile(groups, fixtures::PeKind::Pe32Plus),
         256},
        {"ne", "application/x-ms-ne-executable",
         fixtures::NeFile(fixtures::IconGroupResources({{1, u"", {image(32, 0xFF2080C0, false)}}})), 32},
        {"ani", "application/x-navi-animation", fixtures::AniFile({ico48, ico48}), 48},
        {"res", "application/x-ms-resource", fixtures::ResFile(groups), 256},
        {"msi", "application/x-msi", cli_test::ReadAll(msi), 64},
    };
}

// The same edges as the service's four flavours. Across the kinds they fall below, on and above
// the largest image.
const std::vector<int> kRequestSizes = {128, 256, 512, 1024};

TEST_F(ThumbnailerSandbox, EveryKindAtEverySizeTheFactoryWayAndTheServiceWay)
{
    // The table printed is what each client gets.
    std::ostringstream table;
    table << "kind   | request | factory (sandbox, by path) | service (held handle)\n";
    for (const Kind& kind : EveryKind(dir)) {
        for (const int size : kRequestSizes) {
            SCOPED_TRACE(std::string(kind.name) + " at " + std::to_string(size));
            // A 256 pixel icon asked for at 128 is shrunk to 128; the 32 pixel one stays 32 at
            // every request.
            const int expected = std::min(size, kind.largest);
            // The previous round's picture must go first, or a run that wrote nothing could pass
            // on it.
            fs::remove(tmp / kOutput);
            ASSERT_EQ(RunEntry(kind.file, std::to_string(size)), 0) << Text(dir / "stderr.txt");
            EXPECT_EQ(Names(tmp), (std::set<std::string>{kInput, kOutput}));
            const auto byPath = fixtures::DecodePng(ReadAll(tmp / kOutput));
            Bytes seen;
            ASSERT_EQ(RunEntryHoldingOutput(kind.file, std::to_string(size), seen), 0) << Text(dir / "stderr.txt");
            const auto byHandle = fixtures::DecodePng(seen);
            for (const auto* decoded : {&byPath, &byHandle}) {
                ASSERT_TRUE(decoded->ok) << decoded->error;
                EXPECT_EQ(decoded->width, expected);
                EXPECT_EQ(decoded->height, expected);
                // Scaling a solid opaque picture must not change its colour, so no tolerance is
                // given.
                EXPECT_EQ(decoded->Argb(expected / 2, expected / 2), 0xFF2080C0u);
            }
            table << kind.name << std::string(7 - std::string(kind.name).size(), ' ') << "| " << size
                  << std::string(8 - std::to_string(size).size(), ' ') << "| " << byPath.width << "x"
                  << byPath.height << std::string(27 - std::to_string(byPath.width).size() * 2, ' ') << "| " << byHandle.width << "x" << byHandle.height << "\n";
        }
    }
    std::cout << table.str();
}

TEST_F(ThumbnailerSandbox, AFailureLeavesTheServicesFileEmpty)
{
    // Starts non-empty, so that the emptiness checked below has to come from reading the held
    // file.
    Bytes seen = {1};
    EXPECT_EQ(RunEntryHoldingOutput(fixtures::PeFile({}), "128", seen), 1);
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(Names(tmp), (std::set<std::string>{kInput}));
}

// The thumbnail service itself, started by the session bus of its own as a
// desktop starts it, asked over D-Bus for every flavour it offers.
TEST_F(ThumbnailerSandbox, TheThumbnailServiceMakesEveryKindAtEveryFlavour)
{
    if (Shell("command -v dbus-run-session >/dev/null && "
              "ls /usr/lib/*/tumbler-1/plugins/tumbler-desktop-thumbnailer.so >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "the thumbnail service is not installed (scripts/setup.sh installs tumbler and dbus)";
    const fs::path files = dir / "files";
    fs::create_directory(files);
    // Cache, config and data folders all lie under `dir`, so no thumbnail cached earlier can
    // answer and the user's own files stay untouched. The prefix's share folder comes before
    // /usr/share, which is how the service finds the installed entry. The final 300 is the
    // client's bound in seconds, applied to each flavour in turn.
    std::string command = "env -i HOME=" + Quote((dir / "home").string()) +
                          " XDG_CACHE_HOME=" + Quote((dir / "cache").string()) +
                          " XDG_CONFIG_HOME=" + Quote((dir / "config").string()) +
                          " XDG_DATA_HOME=" + Quote((dir / "data").string()) +
                          " XDG_DATA_DIRS=" + Quote((prefix / "share").string()) + ":/usr/share" +
                          " TMPDIR=" + Quote(tmp.string()) +
                          " PATH=" + Quote((prefix / "bin").string()) + ":/usr/bin:/bin" +
                          " ASAN_OPTIONS=detect_leaks=0"
                          " dbus-run-session -- " + Quote(TUMBLER_CLIENT) + " 300";
    const std::vector<Kind> kinds = EveryKind(dir);
    // Points into `kinds`, which therefore must not change while the map is in use.
    std::map<std::string, const Kind*> byUri;
    for (const Kind& kind : kinds) {
        const fs::path file = files / (std::string(kind.name) + ".bin");
        fixtures::WriteFile(file, kind.file);
        command += " " + Quote(file.string() + "=" + kind.mime);
        // Has to equal the URI the client builds with g_filename_to_uri, which escapes special
        // characters; plain concatenation matches only while the path needs no escaping.
        byUri["file://" + file.string()] = &kind;
    }
    const fs::path out = dir / "service.txt";
    ASSERT_EQ(Shell(command + " >" + Quote(out.string()) + " 2>" + Quote((dir / "stderr.txt").string())), 0)
        << Text(dir / "stderr.txt");

    const std::map<std::string, int> flavours = {{"normal", 128}, {"large", 256}, {"x-large", 512}, {"xx-large", 1024}};
    std::map<std::string, std::set<std::string>> ready;  // flavour -> URIs
    std::ostringstream table;
    table << "service: kind   | flavour  | thumbnail\n";
    for (const std::string& line : Split(Text(out), '\n')) {
        // The fields are "ready", flavour, thumbnail path and URI, so the paths may hold no
        // spaces. An "error" line fails the test at the check of the first word.
        const auto words = Split(line, ' ');
        ASSERT_GE(words.size(), 4u) << line;
        ASSERT_EQ(words[0], "ready") << line;
        // Must precede the lookup: operator[] on an unknown URI would insert a null pointer, which
        // is then dereferenced.
        ASSERT_TRUE(byUri.count(words[3])) << line;
        const Kind& kind = *byUri[words[3]];
        ready[words[1]].insert(words[3]);
        const auto decoded = fixtures::DecodePng(ReadAll(words[2]));
        ASSERT_TRUE(decoded.ok) << line << ": " << decoded.error;
        // A flavour outside the table expects 0 pixels, so a new one fails here instead of passing
        // unmeasured.
        const int expected = std::min(flavours.count(words[1]) ? flavours.at(words[1]) : 0, kind.largest);
        EXPECT_EQ(decoded.width, expected) << line;
        EXPECT_EQ(decoded.height, expected) << line;
        EXPECT_EQ(decoded.Argb(decoded.width / 2, decoded.height / 2) & 0xFFFFFF, 0x2080C0u) << line;
        table << "         " << kind.name << std::string(7 - std::string(kind.name).size(), ' ') << "| " << words[1]
              << std::string(9 - words[1].size(), ' ') << "| " << decoded.width << "x" << decoded.height << "\n";
    }
    // Every flavour the service offers here, every file in each.
    EXPECT_TRUE(ready.count("normal") && ready.count("large")) << Text(out);
    // normal and large are required above; any other flavour seen in the output must likewise
    // cover all kinds. The sets count a file reported twice only once.
    for (const auto& [flavour, uris] : ready)
        EXPECT_EQ(uris.size(), kinds.size()) << flavour;
    std::cout << table.str();
}

}  // namespace

// SPDX-License-Identifier: MIT
// The installed thumbnailer entry run as a file manager runs it: its Exec
// line inside a bubblewrap sandbox that sees only the system's programs and
// libraries, read-only, with no home, no network and a private /tmp holding
// the input under a name of its own.
#include <gtest/gtest.h>

#include <cstdlib>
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

int Shell(const std::string& command)
{
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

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

std::set<std::string> Names(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.insert(e.path().filename().string());
    return names;
}

class ThumbnailerSandbox : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (Shell("bwrap --ro-bind / / --unshare-all true 2>/dev/null") != 0)
            GTEST_SKIP() << "bubblewrap cannot make a sandbox here (scripts/setup.sh installs it; "
                            "it needs user namespaces)";
        prefix = dir / "prefix";
        const fs::path log = dir / "install.log";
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

    // The Exec line with %i, %o and %s filled in, run in the sandbox with
    // `content` as the input file; the program comes from the installed
    // prefix, seen where a local install puts it.
    int RunEntry(const Bytes& content, const std::string& size)
    {
        fixtures::WriteFile(tmp / kInput, content);
        std::string command = "bwrap --ro-bind /usr /usr --ro-bind " + Quote(prefix.string()) + " /usr/local";
        for (const char* top : {"/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32"}) {
            if (fs::is_symlink(top))
                command += std::string(" --symlink ") + Quote(fs::read_symlink(top).string()) + " " + top;
            else if (fs::is_directory(top))
                command += std::string(" --ro-bind ") + top + " " + top;
        }
        command += " --ro-bind /etc/ld.so.cache /etc/ld.so.cache --proc /proc --dev /dev"
                   " --bind " + Quote(tmp.string()) + " /tmp --chdir / --unshare-all --die-with-parent"
                   " --clearenv --setenv PATH /usr/local/bin:/usr/bin:/bin"
                   // LeakSanitizer cannot stop the world across the sandbox's
                   // namespaces; harmless for a plain build.
                   " --setenv ASAN_OPTIONS detect_leaks=0";
        for (const std::string& word : Split(entry["Exec"], ' ')) {
            if (word == "%i")
                command += " " + Quote(std::string("/tmp/") + kInput);
            else if (word == "%o")
                command += " " + Quote(std::string("/tmp/") + kOutput);
            else if (word == "%s")
                command += " " + size;
            else
                command += " " + Quote(word);
        }
        return Shell(command + " 2>" + Quote((dir / "stderr.txt").string()));
    }

    static constexpr const char* kInput = "file-to-thumbnail.bin";
    static constexpr const char* kOutput = "thumbnail.png";
    fs::path dir = fixtures::TempDir("sandbox");
    fs::path prefix;
    fs::path tmp;
    std::map<std::string, std::string> entry;
};

TEST_F(ThumbnailerSandbox, EntryNamesTheToolAndEveryTypeItReads)
{
    EXPECT_EQ(entry["TryExec"], "sowilak-extract");
    EXPECT_TRUE(fs::exists(prefix / "bin" / entry["TryExec"]));
    EXPECT_EQ(entry["Exec"], "sowilak-extract thumbnail %i %o %s");
    const auto types = Split(entry["MimeType"], ';');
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
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            main.argb[static_cast<size_t>(y * 256 + x)] =
                static_cast<uint32_t>((x + y) / 2) << 24 | static_cast<uint32_t>(x) << 16 |
                static_cast<uint32_t>(255 - y) << 8 | 0x40;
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
            if (alpha == 0)
                continue;
            const int tolerance = (255 + alpha) / (2 * alpha);
            for (int shift : {16, 8, 0})
                ASSERT_NEAR(static_cast<int>(got >> shift & 0xFF), static_cast<int>(want >> shift & 0xFF), tolerance)
                    << x << "," << y;
        }

    // High-density request: never enlarged.
    fs::remove(tmp / kOutput);
    ASSERT_EQ(RunEntry(exe, "1024"), 0);
    EXPECT_EQ(fixtures::DecodePng(ReadAll(tmp / kOutput)).width, 256);
}

TEST_F(ThumbnailerSandbox, AFileWithoutIconsFailsAndLeavesNoOutput)
{
    EXPECT_EQ(RunEntry(fixtures::PeFile({}), "128"), 1);
    EXPECT_EQ(Names(tmp), (std::set<std::string>{kInput}));
    EXPECT_EQ(RunEntry(Bytes(4096, 0), "128"), 1);
    EXPECT_EQ(Names(tmp), (std::set<std::string>{kInput}));
}

}  // namespace

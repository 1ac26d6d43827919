// SPDX-License-Identifier: MIT
// How the desktop's shared MIME database and GIO see the files this
// package declares, in a private data and configuration folder: compiled
// resource files told by content beside a game engine's .res files, and
// programs and installer packages left to the program that runs them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <gio/gdesktopappinfo.h>

#include "run_tool.h"
#include "support/fixtures.h"

namespace fs = std::filesystem;
using cli_test::Quote;
using fixtures::Bytes;

namespace {

int Shell(const std::string& command)
{
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Text(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

class DesktopTypesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (Shell("{ command -v gio && command -v update-mime-database && command -v update-desktop-database; }"
                  " >/dev/null") != 0)
            GTEST_SKIP() << "gio, update-mime-database or update-desktop-database is missing (scripts/setup.sh)";
        fs::create_directories(data / "mime" / "packages");
        fs::create_directories(data / "applications");
        fs::create_directories(dir / "config");
        fs::create_directories(dir / "home");
        fs::create_directories(dir / "bin");
        fs::copy_file(SOURCE_DIR "/packaging/sowilak-mime.xml", data / "mime" / "packages" / "sowilak.xml");
        ASSERT_EQ(Shell("update-mime-database " + Quote((data / "mime").string()) + " >/dev/null 2>&1"), 0);
    }
    void TearDown() override { fs::remove_all(dir); }

    // A command run with only the private folders and the system's own.
    std::string Private(const std::string& command) const
    {
        return "env -i LC_ALL=C.UTF-8 HOME=" + Quote((dir / "home").string()) + " XDG_DATA_HOME=" + Quote(data.string()) +
               " XDG_CONFIG_HOME=" + Quote((dir / "config").string()) + " XDG_DATA_DIRS=/usr/share PATH=" +
               Quote((dir / "bin").string()) + ":/usr/bin:/bin " + command;
    }

    // What GIO reads the file as, name and content together.
    std::string TypeOf(const fs::path& file)
    {
        const fs::path out = dir / "type.txt";
        EXPECT_EQ(Shell(Private("gio info -a standard::content-type " + Quote(file.string())) + " >" +
                        Quote(out.string())),
                  0);
        const std::string text = Text(out);
        const auto at = text.find("content-type: ");
        return at == std::string::npos ? text : text.substr(at + 14, text.find('\n', at) - at - 14);
    }

    // A desktop entry installed where the user's go, its program on PATH.
    void InstallEntry(const std::string& id, const std::string& contents, const std::string& program)
    {
        std::ofstream(data / "applications" / id) << contents;
        const fs::path script = dir / "bin" / program;
        std::ofstream(script) << "#!/bin/sh\n";
        fs::permissions(script, fs::perms::owner_all);
        ASSERT_EQ(Shell("update-desktop-database " + Quote((data / "applications").string())), 0);
    }

    // `gio mime TYPE`: its default application and every one registered.
    std::string GioMime(const std::string& type)
    {
        const fs::path out = dir / "mime.txt";
        Shell(Private("gio mime " + type) + " >" + Quote(out.string()) + " 2>&1");
        return Text(out);
    }

    fs::path dir = fixtures::TempDir("desktop-types");
    fs::path data = dir / "data";
};

TEST_F(DesktopTypesTest, CompiledResourceFilesAreToldByContentAndOtherResFilesKeepTheirOwners)
{
    // A resource file as the resource compiler makes it.
    const fs::path ico = dir / "app.ico";
    fixtures::WriteFile(ico, fixtures::IcoFile({fixtures::Dib32Image(fixtures::SolidPicture(32, 32, 0xFF3366CC))}));
    std::ofstream(dir / "app.rc") << "1 ICON \"app.ico\"\n";
    const fs::path compiled = dir / "app.res";
    if (Shell("command -v x86_64-w64-mingw32-windres >/dev/null") == 0) {
        // No preprocessing: the script needs none, and the cross compiler
        // it would call is not installed.
        ASSERT_EQ(Shell("cd " + Quote(dir.string()) +
                        " && x86_64-w64-mingw32-windres --preprocessor=cat -O res -i app.rc -o app.res"),
                  0);
    } else {
        fixtures::WriteFile(compiled, fixtures::ResFile(fixtures::IconGroupResources(
                                          {{1, u"", {fixtures::Dib32Image(fixtures::SolidPicture(32, 32, 0xFF3366CC))}}})));
    }
    fs::copy_file(compiled, dir / "renamed.bin");
    // The game engine's two kinds: text, and binary with no magic of its own.
    std::ofstream(dir / "theme.res") << "[gd_resource type=\"Theme\" format=3]\n";
    const std::string binary = std::string("RSRC\0\0\0\0\4\0\0\0", 12) + std::string(64, '\1');
    std::ofstream(dir / "mesh.res", std::ios::binary) << binary;

    EXPECT_EQ(TypeOf(compiled), "application/x-ms-resource");
    EXPECT_EQ(TypeOf(dir / "renamed.bin"), "application/x-ms-resource");
    EXPECT_EQ(TypeOf(dir / "theme.res"), "application/x-godot-resource");
    EXPECT_EQ(TypeOf(dir / "mesh.res"), "application/x-godot-resource");
}

TEST_F(DesktopTypesTest, ProgramsAndInstallersStayWithTheProgramThatRunsThem)
{
    std::string entry = Text(SOURCE_DIR "/packaging/sowilak.desktop");
    entry.erase(entry.find("TryExec=sowilak\n"), 16);
    InstallEntry("sowilak.desktop", entry, "sowilak");

    // Alone, the window opens them and is listed for them.
    for (const char* type : {"application/x-ms-dos-executable", "application/x-msi"}) {
        SCOPED_TRACE(type);
        const std::string alone = GioMime(type);
        EXPECT_NE(alone.find("Default application for “" + std::string(type) + "”: sowilak.desktop"),
                  std::string::npos)
            << alone;
    }

    // Beside a loader that runs Windows programs, as the common one's entry
    // reads: it is the default, the window stays among the applications
    // registered for them, and icon files stay the window's.
    InstallEntry("wine.desktop",
                 "[Desktop Entry]\nType=Application\nName=Wine Windows Program Loader\n"
                 "Exec=wine start /unix %f\nMimeType=application/x-ms-dos-executable;application/x-msi;"
                 "application/x-ms-shortcut;\nNoDisplay=true\n",
                 "wine");
    for (const char* type : {"application/x-ms-dos-executable", "application/x-msi"}) {
        SCOPED_TRACE(type);
        const std::string both = GioMime(type);
        EXPECT_NE(both.find("Default application for “" + std::string(type) + "”: wine.desktop"), std::string::npos)
            << both;
        const auto registered = both.find("Registered applications:");
        ASSERT_NE(registered, std::string::npos) << both;
        EXPECT_NE(both.find("sowilak.desktop", registered), std::string::npos) << both;
    }
    const std::string icons = GioMime("image/x-icon");
    EXPECT_NE(icons.find("Default application for “image/x-icon”: sowilak.desktop"), std::string::npos) << icons;
}

// LXQt's file manager library adds *.dll to the ELF library type. With
// its data installed, a Windows library must still be typed by its content
// (an executable, thumbnailed and opened with the window) and an ELF
// library named .dll must stay a library.
TEST_F(DesktopTypesTest, WindowsLibrariesAreExecutablesBesideLibfmQtsDllGlob)
{
    if (!fs::exists("/usr/share/mime/packages/libfm-qt-mimetypes.xml"))
        GTEST_SKIP() << "libfm-qt's MIME data is not installed (scripts/setup.sh)";
    // One database of the system's packages and this one, as the package
    // installs it beside libfm-qt's: globs of one folder are weighed together.
    const fs::path system = dir / "system";
    fs::create_directories(system / "mime" / "packages");
    for (const auto& entry : fs::directory_iterator("/usr/share/mime/packages"))
        fs::copy_file(entry.path(), system / "mime" / "packages" / entry.path().filename());
    fs::copy_file(SOURCE_DIR "/packaging/sowilak-mime.xml", system / "mime" / "packages" / "sowilak.xml");
    ASSERT_EQ(Shell("update-mime-database " + Quote((system / "mime").string()) + " >/dev/null 2>&1"), 0);
    const auto typeOf = [&](const fs::path& file) {
        const fs::path out = dir / "type.txt";
        Shell("env -i LC_ALL=C.UTF-8 HOME=" + Quote((dir / "home").string()) + " XDG_DATA_HOME=" +
              Quote((dir / "none").string()) + " XDG_DATA_DIRS=" + Quote(system.string()) +
              " gio info -a standard::content-type " + Quote(file.string()) + " >" + Quote(out.string()));
        const std::string text = Text(out);
        const auto at = text.find("content-type: ");
        return at == std::string::npos ? text : text.substr(at + 14, text.find('\n', at) - at - 14);
    };

    const fs::path windows = dir / "shell32.dll";
    fixtures::WriteFile(windows, fixtures::PeFile(fixtures::IconGroupResources(
                                     {{1, u"", {fixtures::Dib32Image(fixtures::SolidPicture(32, 32, 0xFF3366CC))}}})));
    const fs::path elf = dir / "plugin.dll";
    fs::copy_file("/bin/true", elf);
    const fs::path plainElf = dir / "libplugin.so.1";
    fs::copy_file("/bin/true", plainElf);
    EXPECT_EQ(typeOf(windows), "application/x-ms-dos-executable");
    EXPECT_EQ(typeOf(elf), typeOf(plainElf)) << "an ELF library keeps its type whatever its name";
}

// Users of every language read the entry's own texts in English, and
// Polish users their own, as GLib picks them.
TEST(DesktopEntry, SpeaksEnglishUnlessTheUserReadsPolish)
{
    const char* old = std::getenv("LANGUAGE");
    const std::string kept = old ? old : "";
    // The program is not installed here: GLib takes no entry whose
    // program it cannot find.
    const fs::path dir = fixtures::TempDir("desktop-entry");
    std::string text = Text(SOURCE_DIR "/packaging/sowilak.desktop");
    text.erase(text.find("TryExec=sowilak\n"), 16);
    text.replace(text.find("Exec=sowilak"), 12, "Exec=/bin/true");
    const fs::path file = dir / "sowilak.desktop";
    std::ofstream(file) << text;
    const struct {
        const char* language;
        std::string generic;
        std::string comment;
    } cases[] = {
        {"de", "Icon Viewer", "Browse the icons held in"},
        {"fr_FR", "Icon Viewer", "Browse the icons held in"},
        {"pl", "Przeglądarka ikon", "Przeglądaj ikony z plików"},
        {"pl_PL", "Przeglądarka ikon", "Przeglądaj ikony z plików"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        ::setenv("LANGUAGE", c.language, 1);
        GDesktopAppInfo* entry = g_desktop_app_info_new_from_filename(file.c_str());
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(std::string(g_desktop_app_info_get_generic_name(entry)), c.generic);
        EXPECT_EQ(std::string(g_app_info_get_description(G_APP_INFO(entry))).rfind(c.comment, 0), 0u)
            << g_app_info_get_description(G_APP_INFO(entry));
        g_object_unref(entry);
    }
    if (old)
        ::setenv("LANGUAGE", kept.c_str(), 1);
    else
        ::unsetenv("LANGUAGE");
    fs::remove_all(dir);
}

}  // namespace

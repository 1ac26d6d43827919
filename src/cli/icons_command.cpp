// SPDX-License-Identifier: MIT
// icons: one icon as a launcher's icon set, DIR/hicolor/EDGExEDGE/apps/NAME.png
// for every standard edge the icon can fill without enlarging.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>
#include <sys/stat.h>
#include <sys/wait.h>


#include "system/icon_size.h"
#include "cli/commands.h"
#include "cli/common.h"
#include "cli/sha256.h"
#include "cli/rgba_icon.h"
#include "encoders/icon_edges.h"
#include "platform/shell/icon_extractor.h"

extern char** environ;

namespace cli {

namespace {

namespace fs = std::filesystem;

// What icon names are made of.
bool NameCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
}

// A name no icon theme ships and no other program's set takes: the
// program's, FILE's name in icon-name characters, and eight hex digits of
// the hash of FILE's full path (two setup.exe in two folders differ).
std::string DefaultName(const std::string& file)
{
    std::string stem;
    for (const char lower : Lowered(fs::path(file).stem().string())) {
        if (NameCharacter(lower) && lower != '.')
            stem += lower;
        else if (!stem.empty() && stem.back() != '-')
            stem += '-';
    }
    while (!stem.empty() && stem.back() == '-')
        stem.pop_back();
    std::error_code ec;
    fs::path full = fs::weakly_canonical(fs::absolute(file, ec), ec);
    const std::string path = ec ? file : full.string();
    const Sha256Digest digest = Sha256(reinterpret_cast<const uint8_t*>(path.data()), path.size());
    char hex[9];
    std::snprintf(hex, sizeof hex, "%02x%02x%02x%02x", digest[0], digest[1], digest[2], digest[3]);
    return "sowilak-" + (stem.empty() ? std::string() : stem + "-") + hex;
}

// Icon names keep to lower-case letters, digits, '-', '_' and '.', and so
// stay one file inside the apps folder.
void CheckName(const std::string& name)
{
    if (name.empty() || name == "." || name == ".." || !std::all_of(name.begin(), name.end(), NameCharacter))
        throw UsageError{"NAME must be made of lower-case letters, digits, '-', '_' and '.': '" + name + "'"};
}

// The folders icon themes are looked up in, the user's first.
std::vector<fs::path> ThemeFolders()
{
    std::vector<fs::path> folders;
    if (auto data = AbsoluteFromEnvironment("XDG_DATA_HOME"))
        folders.push_back(*data / "icons");
    else if (auto home = AbsoluteFromEnvironment("HOME"))
        folders.push_back(*home / ".local" / "share" / "icons");
    if (auto home = AbsoluteFromEnvironment("HOME"))
        folders.push_back(*home / ".icons");
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    std::string list = dirs && *dirs ? dirs : "/usr/local/share:/usr/share";
    for (size_t start = 0; start <= list.size();) {
        const size_t end = std::min(list.find(':', start), list.size());
        const std::string dir = list.substr(start, end - start);
        if (!dir.empty() && dir.front() == '/')
            folders.push_back(fs::path(dir) / "icons");
        start = end + 1;
    }
    return folders;
}

// The first installed theme, other than the hicolor folder being written,
// that has an application icon of this name: a user's theme is searched
// before hicolor, so Icon=NAME would show that one.
std::optional<fs::path> InstalledIcon(const std::string& name, const fs::path& ours)
{
    std::error_code ec;
    for (const fs::path& folder : ThemeFolders()) {
        for (fs::directory_iterator theme(folder, ec), end; !ec && theme != end; theme.increment(ec)) {
            if (fs::equivalent(theme->path(), ours, ec))
                continue;
            for (fs::directory_iterator size(theme->path(), ec); !ec && size != end; size.increment(ec))
                for (const char* ext : {".png", ".svg", ".xpm"}) {
                    const fs::path icon = size->path() / "apps" / (name + ext);
                    if (fs::exists(icon, ec))
                        return icon;
                }
            ec.clear();
        }
        ec.clear();
    }
    return std::nullopt;
}

// What installers do after adding icons: the theme folder's time is
// brought forward, so that a cache older than it is known to be stale, and
// an existing cache is rebuilt when the tool for it is there.
void RefreshThemeCache(const fs::path& theme)
{
    ::utimensat(AT_FDCWD, theme.c_str(), nullptr, 0);
    std::error_code ec;
    if (!fs::exists(theme / "icon-theme.cache", ec))
        return;
    const std::string folder = theme.string();
    const char* args[] = {"gtk-update-icon-cache", "-q", "-t", "-f", folder.c_str(), nullptr};
    pid_t pid = 0;
    if (::posix_spawnp(&pid, args[0], nullptr, nullptr, const_cast<char* const*>(args), environ) != 0)
        return;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::fprintf(stderr, "sowilak-extract: warning: %s: the icon cache could not be rebuilt\n", folder.c_str());
}

}  // namespace

int RunIcons(int argc, char** argv)
{
    const InstallArguments args = ParseInstallArguments(argc, argv, {"--number", "--name"});
    const std::optional<std::string> numberText = args.Value("--number"), nameText = args.Value("--name");
    if (args.positional.empty() || args.positional.size() > 2 || (args.positional.size() == 1 && !args.install))
        throw UsageError{"icons takes FILE DIR, or FILE --install"};
    const std::string& file = args.positional[0];
    int number = 0;
    if (numberText) {
        const auto parsed = sys::StrToInt(*numberText);
        if (!parsed)
            throw UsageError{"--number must be an integer: " + *numberText};
        number = *parsed;
    }
    const std::string name = nameText ? *nameText : DefaultName(file);
    CheckName(name);
    RequireFile(file);
    const fs::path dir = args.positional.size() == 2 ? fs::path(args.positional[1]) : UserIconFolder();

    const auto images = shell::DescribeIconOrReason(file, number);
    if (!images)
        throw Failure{WhyNot(file, number, images.reason())};
    const auto edges = encoders::LauncherEdges(*images);
    if (edges.empty())
        throw Failure{file + ": icon " + std::to_string(number) + " has no image of " +
                      std::to_string(encoders::kLauncherEdges.front()) + " pixels or more"};

    const fs::path theme = dir / "hicolor";
    if (const auto taken = InstalledIcon(name, theme))
        std::fprintf(stderr,
                     "sowilak-extract: warning: an installed icon theme has %s: Icon=%s would show that one; "
                     "choose another --name\n",
                     taken->c_str(), name.c_str());
    RgbaPictures pics;
    for (int edge : edges) {
        const std::string size = std::to_string(edge);
        const fs::path folder = dir / "hicolor" / (size + "x" + size) / "apps";
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec)
            throw Failure{folder.string() + ": " + ec.message()};
        WriteRgbaIcon(pics, file, number, edge, (folder / (name + ".png")).string());
    }
    RefreshThemeCache(theme);
    // What a desktop entry names it by.
    std::printf("Icon=%s\n", name.c_str());
    return kExitOk;
}

}  // namespace cli

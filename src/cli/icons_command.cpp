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


#include <cstring>
#include <string_view>

#include <nlohmann/json.hpp>

#include "catalogue/version_info.h"
#include "system/icon_size.h"
#include "system/mapped_file.h"
#include "system/text_file.h"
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

// `text` in icon-name characters: lower case, every run of others one '-'.
std::string NameCharacters(const std::string& text)
{
    std::string stem;
    for (const char lower : Lowered(text)) {
        if (NameCharacter(lower) && lower != '.')
            stem += lower;
        else if (!stem.empty() && stem.back() != '-')
            stem += '-';
    }
    while (!stem.empty() && stem.back() == '-')
        stem.pop_back();
    return stem;
}

// The name from the product name FILE's version information gives: the
// same on every build of the program, wherever the file lies.
std::string ProductName(const std::string& file)
{
    const sys::MappedFile mapped = sys::MappedFile::Open(file);
    std::optional<std::string> product;
    if (mapped.IsOpen())
        product = catalogue::ReadProductName(mapped.View());
    const std::string stem = product ? NameCharacters(*product) : std::string();
    if (stem.empty())
        throw Failure{file + ": no product name in its version information; give --name"};
    return "sowilak-" + stem;
}

// A name no icon theme ships and no other program's set takes: the
// program's, FILE's name in icon-name characters, and eight hex digits of
// the hash of FILE's full path (two setup.exe in two folders differ).
std::string DefaultName(const std::string& file)
{
    const std::string stem = NameCharacters(fs::path(file).stem().string());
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

// The folders a theme's index.theme names (Directories and
// ScaledDirectories of its [Icon Theme] group): where the icon theme
// machinery looks, whatever their layout (breeze's apps/48, Adwaita's
// 48x48/legacy). A folder without an index.theme is no theme to it.
std::vector<std::string> ThemeDirectories(const fs::path& theme)
{
    std::vector<std::string> folders;
    const auto text = sys::ReadTextFile((theme / "index.theme").string());
    if (!text)
        return folders;
    bool inGroup = false;
    for (std::string_view line : sys::Lines(*text)) {
        if (!line.empty() && line.front() == '[') {
            inGroup = line.rfind("[Icon Theme]", 0) == 0;
            continue;
        }
        if (!inGroup)
            continue;
        for (const std::string_view key : {std::string_view("Directories="), std::string_view("ScaledDirectories=")}) {
            if (line.rfind(key, 0) != 0)
                continue;
            std::string_view list = line.substr(key.size());
            while (!list.empty()) {
                const size_t comma = std::min(list.find(','), list.size());
                std::string_view entry = list.substr(0, comma);
                while (!entry.empty() && entry.front() == ' ')
                    entry.remove_prefix(1);
                while (!entry.empty() && (entry.back() == ' ' || entry.back() == '\r'))
                    entry.remove_suffix(1);
                // A theme's own folders only, never one outside it.
                if (!entry.empty() && entry.front() != '/' && entry.find("..") == std::string_view::npos)
                    folders.emplace_back(entry);
                list.remove_prefix(std::min(comma + 1, list.size()));
            }
        }
    }
    return folders;
}

// The first installed theme, other than the hicolor folder being written,
// that has an icon of this name in a folder its index.theme names: a
// user's theme is searched before hicolor, so Icon=NAME would show that one.
std::optional<fs::path> InstalledIcon(const std::string& name, const fs::path& ours)
{
    std::error_code ec;
    for (const fs::path& folder : ThemeFolders()) {
        for (fs::directory_iterator theme(folder, ec), end; !ec && theme != end; theme.increment(ec)) {
            if (fs::equivalent(theme->path(), ours, ec))
                continue;
            for (const std::string& sub : ThemeDirectories(theme->path()))
                for (const char* ext : {".png", ".svg", ".xpm"}) {
                    const fs::path icon = theme->path() / sub / (name + ext);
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

namespace {

// What `icons` tells: every file it wrote or removed, then the name; or
// the same as one JSON document for tools.
void Report(bool asJson, const std::string& name, const std::vector<fs::path>& files, const char* key)
{
    if (asJson) {
        nlohmann::ordered_json out = {{"name", name}, {key, nlohmann::ordered_json::array()}};
        for (const fs::path& file : files)
            out[key].push_back(file.string());
        std::fputs((out.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n").c_str(), stdout);
        return;
    }
    for (const fs::path& file : files)
        std::printf("%s\n", Printable(file.string()).c_str());
    std::printf("Icon=%s\n", name.c_str());
}

// Removes the set `name` from DIR/hicolor: the files this command writes
// there, each a regular file (a link or anything else is left alone).
int RemoveSet(const std::string& name, const fs::path& dir, bool asJson)
{
    const fs::path theme = dir / "hicolor";
    std::vector<fs::path> removed;
    for (const int edge : encoders::kLauncherEdges) {
        const std::string size = std::to_string(edge);
        const fs::path file = theme / (size + "x" + size) / "apps" / (name + ".png");
        struct stat st {};
        if (::lstat(file.c_str(), &st) != 0)
            continue;
        if (!S_ISREG(st.st_mode)) {
            std::fprintf(stderr, "sowilak-extract: warning: %s is not a file icons writes; left alone\n",
                         Printable(file.string()).c_str());
            continue;
        }
        if (::unlink(file.c_str()) != 0)
            throw Failure{file.string() + ": " + std::strerror(errno)};
        removed.push_back(file);
    }
    if (removed.empty())
        throw Failure{"no icon set " + name + " in " + theme.string()};
    RefreshThemeCache(theme);
    Report(asJson, name, removed, "removed");
    return kExitOk;
}

}  // namespace

int RunIcons(int argc, char** argv)
{
    const InstallArguments args = ParseInstallArguments(argc, argv, {"--number", "--name", "--remove"}, {"--json", "--product-name"});
    const std::optional<std::string> numberText = args.Value("--number"), nameText = args.Value("--name"),
                                     removeName = args.Value("--remove");
    const bool asJson = args.flags.count("--json") > 0;
    if (removeName) {
        if (numberText || nameText || args.positional.size() > 1 || (args.positional.empty() && !args.install))
            throw UsageError{"icons --remove NAME takes DIR, or --install"};
        CheckName(*removeName);
        return RemoveSet(*removeName, args.positional.empty() ? UserIconFolder() : fs::path(args.positional[0]),
                         asJson);
    }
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
    const bool fromProduct = args.flags.count("--product-name") > 0;
    if (fromProduct && nameText)
        throw UsageError{"icons takes --name or --product-name, not both"};
    RequireFile(file);
    const std::string name = nameText ? *nameText : fromProduct ? ProductName(file) : DefaultName(file);
    CheckName(name);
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
    std::vector<fs::path> written;
    for (int edge : edges) {
        const std::string size = std::to_string(edge);
        const fs::path folder = dir / "hicolor" / (size + "x" + size) / "apps";
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec)
            throw Failure{folder.string() + ": " + ec.message()};
        written.push_back(folder / (name + ".png"));
        WriteRgbaIcon(pics, file, number, edge, written.back().string());
    }
    RefreshThemeCache(theme);
    // The files, then what a desktop entry names them by.
    Report(asJson, name, written, "files");
    return kExitOk;
}

}  // namespace cli

// SPDX-License-Identifier: MIT
// xcursor: a Windows cursor theme (a folder, its install.inf, one cursor or
// an executable's cursor group) as an X cursor theme: index.theme, and one
// Xcursor file per role under its main X name with the role's other names
// linked to it.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <variant>

#include <unistd.h>

#include "system/icon_size.h"
#include "cli/commands.h"
#include "cli/common.h"
#include "cli/cursor_theme.h"
#include "cli/stored_file.h"
#include "system/safe_file.h"
#include "encoders/xcursor_file.h"
#include "system/errors.h"
#include "system/limits.h"
#include "system/text_file.h"

namespace cli {

namespace {

namespace fs = std::filesystem;

// The line that marks an index.theme as this command's, so that a later
// run replaces its own theme and nothing else.
constexpr const char* kMarker = "X-Sowilak-Cursor-Theme=";

std::vector<int> ParseSizes(const std::string& text)
{
    std::set<int> sizes;
    size_t at = 0;
    while (at <= text.size()) {
        const size_t comma = std::min(text.find(',', at), text.size());
        const std::string item = text.substr(at, comma - at);
        const auto value = sys::StrToInt(item);
        if (!value || *value < 8 || *value > 256)
            throw UsageError{"--sizes takes edges from 8 to 256 separated by commas: '" + item + "'"};
        sizes.insert(*value);
        at = comma + 1;
    }
    return {sizes.begin(), sizes.end()};
}

// Which source file plays each role, from install.inf or the file names.
struct Plan {
    std::string themeName;
    std::array<std::optional<CursorSource>, kCursorRoles> sources;
    std::vector<std::string> problems;   // named files that are missing
    std::vector<std::string> warnings;   // an install.inf not used, and why
    std::vector<std::string> unmatched;  // files no role took
};

bool IsCursorFile(const fs::path& path)
{
    const std::string ext = Lowered(path.extension().string());
    return ext == ".cur" || ext == ".ani";
}

// A folder's entries by lower-case name, for .inf file names written in
// any case.
std::map<std::string, fs::path> EntriesByName(const fs::path& folder)
{
    std::map<std::string, fs::path> entries;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string key = Lowered(it->path().filename().string());
        entries.emplace(key, it->path());
    }
    return entries;
}

std::variant<InstallInf, InfProblem> ReadInf(const fs::path& inf)
{
    const auto text = sys::ReadTextFile(inf.string());
    if (text)
        return ParseInstallInf(*text);
    // Only to say why: a file that grew past the limit, or any other.
    std::error_code ec;
    const auto size = fs::file_size(inf, ec);
    return InfProblem{!ec && size > sys::limits::kMaxTextFileBytes ? InfProblem::Kind::TooLarge
                                                                     : InfProblem::Kind::CannotRead,
                      0, {}};
}

Plan PlanFromFolder(const fs::path& folder, bool readInf);

// An install.inf that cannot be used leaves the roles to the file names
// of its folder, saying why.
Plan PlanFromInf(const fs::path& inf)
{
    const auto read = ReadInf(inf);
    if (const auto* problem = std::get_if<InfProblem>(&read)) {
        Plan plan = PlanFromFolder(inf.parent_path().empty() ? fs::path(".") : inf.parent_path(), false);
        plan.warnings.insert(plan.warnings.begin(),
                             inf.string() + ": " + Describe(*problem) + "; the roles follow the file names");
        return plan;
    }
    const InstallInf& parsed = std::get<InstallInf>(read);
    Plan plan;
    plan.themeName = ShownName(parsed.name);
    const auto entries = EntriesByName(inf.parent_path().empty() ? fs::path(".") : inf.parent_path());
    for (size_t role = 0; role < kCursorRoles; ++role) {
        const std::string file = Lowered(parsed.files[role]);
        if (file.empty())
            continue;
        const auto found = entries.find(file);
        if (found == entries.end())
            plan.problems.push_back((inf.parent_path() / ShownName(parsed.files[role])).string() + ": named by " +
                                    inf.filename().string() + " for " + CursorRoles()[role].windowsName +
                                    " but missing");
        else
            plan.sources[role] = CursorSource{found->second.string(), std::nullopt};
    }
    return plan;
}

Plan PlanFromFolder(const fs::path& folder, bool readInf)
{
    const auto entries = EntriesByName(folder);
    if (readInf)
        for (const auto& [name, path] : entries)
            if (name == "install.inf")
                return PlanFromInf(path);
    Plan plan;
    plan.themeName = folder.filename().string();
    if (plan.themeName.empty() || plan.themeName == ".")
        plan.themeName = fs::absolute(folder).lexically_normal().parent_path().filename().string();
    for (const auto& [name, path] : entries) {
        if (!IsCursorFile(path))
            continue;
        const auto role = RoleByFileName(path.filename().string());
        if (role && !plan.sources[*role])
            plan.sources[*role] = CursorSource{path.string(), std::nullopt};
        else
            plan.unmatched.push_back(path.filename().string());
    }
    return plan;
}

// A theme folder may be replaced only by a later run for the same theme.
void CheckTarget(const fs::path& dir, const std::string& name)
{
    std::error_code ec;
    if (!fs::exists(dir, ec))
        return;
    if (!fs::is_directory(dir, ec))
        throw Failure{dir.string() + ": is not a folder"};
    if (fs::is_empty(dir, ec))
        return;
    const std::string index = sys::ReadTextFile((dir / "index.theme").string()).value_or("");
    for (const std::string_view line : sys::Lines(index))
        if (line == kMarker + name)
            return;
    throw Failure{dir.string() + ": holds something else than an earlier copy of the theme " + name +
                  "; nothing was written"};
}

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// A relative symbolic link, made beside its place and renamed over it so
// that the name never goes missing.
void Link(const fs::path& at, const std::string& target)
{
    const fs::path temporary = at.parent_path() / ("." + at.filename().string() + ".link");
    std::error_code ec;
    fs::remove(temporary, ec);
    fs::create_symlink(target, temporary, ec);
    if (!ec)
        fs::rename(temporary, at, ec);
    if (ec) {
        fs::remove(temporary, ec);
        throw Failure{at.string() + ": " + ec.message()};
    }
}

}  // namespace

int RunXcursor(int argc, char** argv)
{
    const InstallArguments args = ParseInstallArguments(argc, argv, {"--name", "--sizes"});
    const std::optional<std::string> nameOption = args.Value("--name"), sizesOption = args.Value("--sizes");
    std::vector<std::string> positional = args.positional;
    std::optional<int> cursorGroup;
    if (positional.size() >= 2) {
        if (const auto ref = ParseGroupRef(positional[1]); ref && ref->cursorGroup) {
            cursorGroup = ref->number;
            positional.erase(positional.begin() + 1);
        }
    }
    if (positional.empty() || positional.size() > 2 || (positional.size() == 1 && !args.install))
        throw UsageError{"xcursor takes SOURCE DIR, or SOURCE --install"};
    const fs::path source = positional[0];
    const std::vector<int> sizes = sizesOption ? ParseSizes(*sizesOption) : std::vector<int>{};

    Plan plan;
    std::error_code ec;
    if (!fs::exists(source, ec))
        RequireFile(source.string());
    if (fs::is_directory(source, ec)) {
        plan = PlanFromFolder(source, true);
    } else if (!cursorGroup && source.extension() == ".inf") {
        plan = PlanFromInf(source);
    } else {
        // One cursor: the role its name says, else the arrow.
        plan.themeName = source.stem().string();
        const auto role = cursorGroup ? std::nullopt : RoleByFileName(source.filename().string());
        plan.sources[role.value_or(0)] = CursorSource{source.string(), cursorGroup};
    }

    const std::string name = ThemeName(nameOption ? *nameOption : plan.themeName);
    if (name.empty())
        throw UsageError{"the theme needs a name of letters or digits: give --name"};
    if (nameOption && name != *nameOption)
        throw UsageError{"--name must be lower-case letters, digits, '-', '_' and '.': '" + *nameOption + "'"};
    const fs::path dir = positional.size() == 2 ? fs::path(positional[1]) : UserIconFolder() / name;
    CheckTarget(dir, name);

    // Every role converted before anything is written.
    std::vector<std::string> notes = plan.warnings;
    notes.insert(notes.end(), plan.problems.begin(), plan.problems.end());
    std::array<std::vector<uint8_t>, kCursorRoles> files;
    std::vector<std::string> done, left;
    bool failed = !plan.problems.empty();
    for (size_t role = 0; role < kCursorRoles; ++role) {
        const CursorRole& r = CursorRoles()[role];
        if (!plan.sources[role]) {
            left.push_back(r.windowsName);
            continue;
        }
        try {
            const auto frames = CursorFrames(*plan.sources[role], sizes, notes);
            files[role] = encoders::EncodeXcursor(frames);
            std::set<uint32_t> edges;
            for (const auto& frame : frames)
                edges.insert(frame.nominal);
            std::string line = std::string(r.windowsName) + ": " + fs::path(plan.sources[role]->path).filename().string() +
                               " as " + r.xNames.front() + ", " + std::to_string(frames.size() / edges.size()) +
                               (frames.size() / edges.size() == 1 ? " frame" : " frames") + " at";
            for (const uint32_t edge : edges)
                line += " " + std::to_string(edge);
            done.push_back(line);
        } catch (const Failure& f) {
            notes.push_back(f.what());
            failed = true;
        } catch (const sys::Exception& e) {
            notes.push_back(plan.sources[role]->path + ": " + e.what());
            failed = true;
        }
    }
    for (const std::string& note : notes)
        std::fprintf(stderr, "sowilak-extract: %s\n", Printable(note).c_str());
    if (done.empty())
        throw Failure{source.string() + ": no cursor could be converted; nothing was written"};

    MakeFolder((dir / "cursors").string());
    try {
        for (size_t role = 0; role < kCursorRoles; ++role) {
            if (files[role].empty())
                continue;
            const CursorRole& r = CursorRoles()[role];
            sys::WriteFileReplacing((dir / "cursors" / r.xNames.front()).string(), files[role]);
            for (size_t alias = 1; alias < r.xNames.size(); ++alias)
                Link(dir / "cursors" / r.xNames[alias], r.xNames.front());
        }
        sys::WriteFileReplacing((dir / "index.theme").string(),
                                     Bytes("[Icon Theme]\nName=" + name + "\nComment=Cursors converted from " +
                                           plan.themeName + "\n" + kMarker + name + "\n"));
    } catch (const sys::Exception& e) {
        throw Failure{e.what()};
    }

    for (const std::string& line : done)
        std::printf("%s\n", Printable(line).c_str());
    if (!left.empty()) {
        std::string line = "no cursor for:";
        for (const std::string& role : left)
            line += " " + role;
        std::printf("%s\n", line.c_str());
    }
    if (args.install)
        std::printf("installed as %s; select it in the desktop's settings, or with\n"
                    "  gsettings set org.gnome.desktop.interface cursor-theme %s\n"
                    "or XCURSOR_THEME=%s in the environment\n",
                    Printable(dir.string()).c_str(), name.c_str(), name.c_str());
    return failed ? kExitFailure : kExitOk;
}

}  // namespace cli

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
#include "encoders/hyprcursor_file.h"
#include "encoders/rgba_png.h"
#include "encoders/xcursor_file.h"
#include "system/errors.h"
#include "system/limits.h"
#include "system/text_file.h"

namespace cli {

namespace {

namespace fs = std::filesystem;

// The list of what the command made in DIR, read back by a later run: a
// folder is replaced only when it holds exactly what an earlier run of the
// same theme made. A line in index.theme would not do: anyone can write
// one, and an archive unpacked there would bring its own links.
constexpr const char* kManifest = ".sowilak-xcursor";
constexpr const char* kManifestHeader = "sowilak-xcursor 1";
constexpr const char* kCursors = "cursors";
constexpr const char* kIndex = "index.theme";
constexpr const char* kHyprManifest = "manifest.hl";
// Where a name no role gives comes from: GNOME's theme, the fallback of
// Debian's default cursor theme. Not "default", which a user's
// ~/.icons/default may point back at this theme.
constexpr const char* kInheritedTheme = "Adwaita";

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
    std::vector<std::string> unmatched;  // files whose name matches no role
    std::vector<std::string> leftOut;    // files another took the role of, and why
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
    std::set<std::string> named;
    for (const std::string& file : parsed.files)
        named.insert(Lowered(file));
    for (const auto& [key, path] : entries)
        if (IsCursorFile(path) && !named.count(key))
            plan.leftOut.push_back(path.filename().string() + ": left out, " + inf.filename().string() +
                                   " names it for no role");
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
    struct Candidate {
        fs::path path;
        size_t rank = 0;
        size_t steps = 0;
    };
    std::array<std::vector<Candidate>, kCursorRoles> candidates;
    for (const auto& [name, path] : entries) {
        if (!IsCursorFile(path))
            continue;
        if (const auto match = MatchRoleByFileName(path.filename().string()))
            candidates[match->role].push_back({path, match->rank, 0});
        else
            plan.unmatched.push_back(path.filename().string());
    }
    for (size_t role = 0; role < kCursorRoles; ++role) {
        std::vector<Candidate>& list = candidates[role];
        if (list.empty())
            continue;
        // The busy roles are best animated: the file that plays the most
        // steps; then the closest name, then the first by name.
        const bool busy = role == kAppStartingRole || role == kWaitRole;
        if (busy && list.size() > 1)
            for (Candidate& candidate : list)
                candidate.steps = CursorSteps(candidate.path.string());
        std::stable_sort(list.begin(), list.end(), [&](const Candidate& a, const Candidate& b) {
            return a.steps != b.steps ? a.steps > b.steps : a.rank < b.rank;
        });
        const Candidate& chosen = list.front();
        plan.sources[role] = CursorSource{chosen.path.string(), std::nullopt};
        for (size_t i = 1; i < list.size(); ++i) {
            const Candidate& other = list[i];
            const std::string why = other.steps != chosen.steps
                                        ? std::to_string(chosen.steps) + " steps against " + std::to_string(other.steps)
                                    : other.rank != chosen.rank ? "a closer name"
                                                                : "the first by name";
            plan.leftOut.push_back(other.path.filename().string() + ": left out, " +
                                   CursorRoles()[role].windowsName + " is played by " +
                                   chosen.path.filename().string() + " (" + why + ")");
        }
    }
    return plan;
}

// The folder holding the theme: SOURCE itself when it holds an
// install.inf or a cursor, else the one folder inside it that does (as
// an archive unpacks). Several such folders are refused by name.
fs::path ThemeFolder(const fs::path& source, std::vector<std::string>& notes)
{
    const auto holdsTheme = [](const fs::path& folder) {
        for (const auto& [name, path] : EntriesByName(folder))
            if (name == "install.inf" || IsCursorFile(path))
                return true;
        return false;
    };
    if (holdsTheme(source))
        return source;
    std::vector<fs::path> found;
    std::error_code ec;
    for (fs::directory_iterator it(source, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_directory(ec) && !it->is_symlink(ec) && holdsTheme(it->path()))
            found.push_back(it->path());
    if (found.empty())
        return source;
    std::sort(found.begin(), found.end());
    if (found.size() > 1) {
        std::string names;
        for (const fs::path& folder : found)
            names += (names.empty() ? "" : ", ") + folder.filename().string();
        throw Failure{source.string() + ": holds several themes (" + names + "); name one"};
    }
    notes.push_back(source.string() + ": the theme is in " + found.front().filename().string());
    return found.front();
}

// What one run made in DIR, by the name under DIR: a file's size, or a
// link's target.
struct Made {
    struct Entry {
        bool link = false;
        uint64_t size = 0;
        std::string target;
    };
    std::string theme;
    std::map<std::string, Entry> entries;  // "index.theme", "cursors/NAME"
};

// A name the command makes in a folder: one component, no way out of it.
bool PlainName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string("/\n\0", 3)) == std::string::npos && name.find(' ') == std::string::npos;
}

// The folder ("" for DIR itself, "cursors" or "hyprcursors") and the name
// within it.
std::optional<std::pair<std::string, std::string>> SplitMade(const std::string& path)
{
    if (path == kIndex || path == kHyprManifest)
        return std::pair<std::string, std::string>{"", path};
    for (const char* folder : {kCursors, encoders::kHyprcursorFolder}) {
        const std::string prefix = std::string(folder) + "/";
        if (path.compare(0, prefix.size(), prefix) == 0 && PlainName(path.substr(prefix.size())))
            return std::pair<std::string, std::string>{folder, path.substr(prefix.size())};
    }
    return std::nullopt;
}

std::string ManifestText(const Made& made)
{
    std::string text = std::string(kManifestHeader) + "\ntheme " + made.theme + "\n";
    for (const auto& [name, entry] : made.entries)
        text += entry.link ? "link " + name + " " + entry.target + "\n"
                           : "file " + name + " " + std::to_string(entry.size) + "\n";
    return text;
}

// Nothing when the text is not a manifest this command writes.
std::optional<Made> ParseManifest(const std::string& text)
{
    const std::vector<std::string_view> lines = sys::Lines(text);
    if (lines.size() < 2 || lines[0] != kManifestHeader || lines[1].substr(0, 6) != "theme ")
        return std::nullopt;
    Made made;
    made.theme = std::string(lines[1].substr(6));
    for (size_t i = 2; i < lines.size(); ++i) {
        const std::string line(lines[i]);
        const size_t first = line.find(' '), second = line.find(' ', first + 1);
        if (first == std::string::npos || second == std::string::npos)
            return std::nullopt;
        const std::string kind = line.substr(0, first), name = line.substr(first + 1, second - first - 1),
                          value = line.substr(second + 1);
        Made::Entry entry;
        if (kind == "link" && PlainName(value)) {
            entry.link = true;
            entry.target = value;
        } else if (kind == "file" && value.find_first_not_of("0123456789") == std::string::npos && !value.empty() &&
                   value.size() <= 19) {
            entry.size = std::stoull(value);
        } else {
            return std::nullopt;
        }
        if (!SplitMade(name) || (entry.link && SplitMade(name)->first.empty()) || !made.entries.emplace(name, entry).second)
            return std::nullopt;
    }
    return made;
}

// The folder a theme is written into, and what an earlier run made there.
struct Target {
    std::optional<sys::FolderAt> dir;      // nothing while DIR does not exist
    std::optional<sys::FolderAt> cursors;  // nothing while it does not exist
    std::optional<sys::FolderAt> shapes;   // hyprcursors/, the same
    Made earlier;

    std::optional<sys::FolderAt>& Sub(const std::string& folder)
    {
        return folder == kCursors ? cursors : shapes;
    }
};

// DIR may be filled when it is missing or empty, or holds exactly what an
// earlier run of the same theme made (its manifest, and every file and
// link in it as listed). Throws Failure saying what else it holds.
Target OpenTarget(const fs::path& path, const std::string& name)
{
    Target target;
    try {
        target.dir = sys::FolderAt::Open(path.string(), false);
        if (!target.dir)
            return target;
        const sys::FolderAt& dir = *target.dir;
        // Opened without following a link: a link there is refused first,
        // whatever else the folder holds.
        target.cursors = dir.Child(kCursors, false);
        target.shapes = dir.Child(encoders::kHyprcursorFolder, false);
        std::vector<std::string> names = dir.Names();
        if (names.empty())
            return target;
        const auto refuse = [&](const std::string& why) {
            throw Failure{path.string() + ": holds something else than an earlier copy of the theme " + name + " (" +
                          why + "); nothing was written"};
        };
        const auto manifest = dir.ReadText(kManifest, sys::limits::kMaxTextFileBytes);
        if (!manifest)
            refuse(std::string("no ") + kManifest + " lists what it holds");
        const auto made = ParseManifest(*manifest);
        if (!made)
            refuse(std::string(kManifest) + " is not a list this program writes");
        if (made->theme != name)
            refuse("an earlier copy of " + ShownName(made->theme));
        // Everything there is listed ...
        size_t found = 0;
        const auto check = [&](const sys::FolderAt& folder, const std::string& under, const std::string& entryName) {
            const std::string listed = under.empty() ? entryName : under + "/" + entryName;
            const auto entry = made->entries.find(listed);
            if (entry == made->entries.end())
                refuse(ShownName(listed) + " is not one it made");
            const sys::FolderAt::Entry there = folder.Look(entryName);
            using Kind = sys::FolderAt::Entry::Kind;
            const bool same = entry->second.link ? there.kind == Kind::Link && there.target == entry->second.target
                                                 : there.kind == Kind::File && there.size == entry->second.size;
            if (!same)
                refuse(ShownName(listed) + " is not as it was made");
            ++found;
        };
        for (const std::string& entryName : names)
            if (entryName != kManifest && !(entryName == kCursors && target.cursors) &&
                !(entryName == encoders::kHyprcursorFolder && target.shapes))
                check(dir, "", entryName);
        for (const char* folder : {kCursors, encoders::kHyprcursorFolder})
            if (const auto& sub = target.Sub(folder))
                for (const std::string& entryName : sub->Names())
                    check(*sub, folder, entryName);
        // ... and everything listed is there.
        if (found != made->entries.size())
            refuse("files it made are missing");
        target.earlier = *made;
    } catch (const sys::Exception& e) {
        throw Failure{std::string(e.what()) + "; nothing was written"};
    }
    return target;
}

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// The preview's layout: a margin around every picture.
constexpr int kPreviewMargin = 8;
constexpr uint32_t kHotspotMark = 0xFFFF0000;

// Every role converted, one row each in role order, its first frame at
// each size left to right, on a grey checkerboard that shows what is
// clear; each hotspot's pixel red, with red ticks in the margin above and
// to the left pointing at its column and row. Throws Failure when the
// picture would be larger than sys::limits::kMaxPreviewPixels.
std::vector<uint8_t> PreviewPng(const std::vector<std::vector<const encoders::CursorFrame*>>& rows)
{
    constexpr int m = kPreviewMargin;
    uint64_t width = 0, height = m;
    for (const auto& row : rows) {
        uint64_t rowWidth = m, rowHeight = 0;
        for (const encoders::CursorFrame* frame : row) {
            rowWidth += static_cast<uint64_t>(frame->width) + m;
            rowHeight = std::max<uint64_t>(rowHeight, static_cast<uint64_t>(frame->height));
        }
        width = std::max(width, rowWidth);
        height += rowHeight + m;
    }
    if (width * height > sys::limits::kMaxPreviewPixels)
        throw Failure{"--preview: " + std::to_string(width) + " x " + std::to_string(height) +
                      " pixels are more than a preview may have (" +
                      std::to_string(sys::limits::kMaxPreviewPixels) + "); ask fewer sizes"};
    encoders::RgbaRows png;
    png.width = static_cast<uint32_t>(width);
    png.height = static_cast<uint32_t>(height);
    std::vector<uint32_t> canvas(width * height);
    for (uint64_t y = 0; y < height; ++y)
        for (uint64_t x = 0; x < width; ++x)
            canvas[y * width + x] = ((x / 8 + y / 8) % 2) ? 0xFFD0D0D0u : 0xFFF0F0F0u;
    const auto put = [&](int64_t x, int64_t y, uint32_t argb) {
        if (x >= 0 && y >= 0 && static_cast<uint64_t>(x) < width && static_cast<uint64_t>(y) < height)
            canvas[static_cast<uint64_t>(y) * width + static_cast<uint64_t>(x)] = argb;
    };
    int64_t top = m;
    for (const auto& row : rows) {
        int64_t left = m, rowHeight = 0;
        for (const encoders::CursorFrame* frame : row) {
            // Premultiplied pixels over the opaque background.
            for (int y = 0; y < frame->height; ++y)
                for (int x = 0; x < frame->width; ++x) {
                    const uint32_t p = frame->argb[static_cast<size_t>(y) * static_cast<size_t>(frame->width) +
                                                   static_cast<size_t>(x)];
                    const uint32_t a = p >> 24;
                    uint32_t& under = canvas[static_cast<uint64_t>(top + y) * width + static_cast<uint64_t>(left + x)];
                    uint32_t out = 0xFF000000u;
                    for (const int shift : {16, 8, 0}) {
                        const uint32_t c = ((p >> shift) & 0xFF) + (((under >> shift) & 0xFF) * (255 - a) + 127) / 255;
                        out |= std::min<uint32_t>(c, 255) << shift;
                    }
                    under = out;
                }
            put(left + frame->xhot, top + frame->yhot, kHotspotMark);
            for (int tick = 1; tick <= 3; ++tick) {
                put(left + frame->xhot, top - tick, kHotspotMark);
                put(left - tick, top + frame->yhot, kHotspotMark);
            }
            left += frame->width + m;
            rowHeight = std::max<int64_t>(rowHeight, frame->height);
        }
        top += rowHeight + m;
    }
    png.bytes.reserve(canvas.size() * 4);
    for (const uint32_t p : canvas)
        png.bytes.insert(png.bytes.end(), {static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8),
                                           static_cast<uint8_t>(p), static_cast<uint8_t>(p >> 24)});
    std::vector<uint8_t> out;
    encoders::WriteRgbaPng(png, out);
    return out;
}

// An installed theme lives in $XDG_DATA_HOME/icons, where GTK, Qt and
// Wayland compositors look; libXcursor (every other X program) looks in
// ~/.icons only, so a link there names it too.
struct XLink {
    fs::path folder;  // ~/.icons
    std::string target;  // the theme's folder, absolute
};

// The link to make for an install into `dir`, or nothing when ~/.icons is
// where the theme already is (or HOME names no folder). Throws Failure
// when ~/.icons/NAME holds anything but that link.
std::optional<XLink> PlanXLink(const fs::path& dir, const std::string& name)
{
    const auto folder = UserXcursorFolder();
    if (!folder)
        return std::nullopt;
    std::error_code ec;
    const fs::path same = fs::weakly_canonical(*folder, ec);
    if (!ec && same == fs::weakly_canonical(dir.parent_path(), ec) && !ec)
        return std::nullopt;
    XLink link{*folder, dir.lexically_normal().string()};
    try {
        const auto at = sys::FolderAt::Open(folder->string(), false);
        if (!at)
            return link;
        const sys::FolderAt::Entry there = at->Look(name);
        using Kind = sys::FolderAt::Entry::Kind;
        if (there.kind == Kind::Missing || (there.kind == Kind::Link && there.target == link.target))
            return link;
    } catch (const sys::Exception& e) {
        throw Failure{std::string(e.what()) + "; nothing was written"};
    }
    throw Failure{(*folder / name).string() + ": holds something else than a link to " + link.target +
                  "; nothing was written"};
}

}  // namespace

int RunXcursor(int argc, char** argv)
{
    const InstallArguments args = ParseInstallArguments(argc, argv, {"--name", "--sizes", "--preview", "--format"});
    const std::string format = args.Value("--format").value_or("xcursor");
    if (format != "xcursor" && format != "hyprcursor")
        throw UsageError{"--format takes xcursor or hyprcursor: '" + format + "'"};
    const bool hypr = format == "hyprcursor";
    const std::optional<std::string> nameOption = args.Value("--name"), sizesOption = args.Value("--sizes"),
                                     previewOption = args.Value("--preview");
    std::vector<std::string> positional = args.positional;
    std::optional<int> cursorGroup;
    if (positional.size() >= 2) {
        if (const auto ref = ParseGroupRef(positional[1]); ref && ref->cursorGroup) {
            cursorGroup = ref->number;
            positional.erase(positional.begin() + 1);
        }
    }
    if (positional.empty() || positional.size() > 2 || (positional.size() == 1 && !args.install && !previewOption))
        throw UsageError{"xcursor takes SOURCE DIR, SOURCE --install or SOURCE --preview FILE.png"};
    // Only a preview: nothing installed.
    const bool writeTheme = positional.size() == 2 || args.install;
    const fs::path source = positional[0];
    const std::vector<int> sizes = sizesOption ? ParseSizes(*sizesOption) : std::vector<int>{};

    Plan plan;
    std::error_code ec;
    if (!fs::exists(source, ec))
        RequireFile(source.string());
    std::vector<std::string> found;
    if (fs::is_directory(source, ec)) {
        plan = PlanFromFolder(ThemeFolder(source, found), true);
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
    const fs::path dir = positional.size() == 2 ? fs::path(positional[1])
                         : writeTheme             ? UserIconFolder() / name
                                                  : fs::path();
    Target target = writeTheme ? OpenTarget(dir, name) : Target{};
    const std::optional<XLink> xlink = args.install ? PlanXLink(dir, name) : std::nullopt;

    // Every role converted before anything is written.
    std::vector<std::string> notes = found;
    notes.insert(notes.end(), plan.warnings.begin(), plan.warnings.end());
    notes.insert(notes.end(), plan.problems.begin(), plan.problems.end());
    for (const std::string& file : plan.unmatched)
        notes.push_back(file + ": left out, its name matches no role; name its role in an install.inf");
    std::array<std::vector<uint8_t>, kCursorRoles> files;
    std::array<std::vector<encoders::CursorFrame>, kCursorRoles> played;
    std::vector<std::string> done, left;
    bool failed = !plan.problems.empty() || !plan.unmatched.empty();
    for (size_t role = 0; role < kCursorRoles; ++role) {
        const CursorRole& r = CursorRoles()[role];
        if (!plan.sources[role]) {
            left.push_back(r.windowsName);
            continue;
        }
        try {
            size_t inverted = 0;
            auto frames = CursorFrames(*plan.sources[role], sizes, notes, &inverted);
            files[role] = hypr ? encoders::EncodeHyprcursorShape(
                                     frames, std::vector<std::string>(r.xNames.begin() + 1, r.xNames.end()))
                               : encoders::EncodeXcursor(frames);
            std::set<uint32_t> edges;
            for (const auto& frame : frames)
                edges.insert(frame.nominal);
            std::string line = std::string(r.windowsName) + ": " + fs::path(plan.sources[role]->path).filename().string() +
                               " as " + r.xNames.front() + ", " + std::to_string(frames.size() / edges.size()) +
                               (frames.size() / edges.size() == 1 ? " frame" : " frames") + " at";
            for (const uint32_t edge : edges)
                line += " " + std::to_string(edge);
            if (inverted > 0)
                line += "; " + std::to_string(inverted) + (inverted == 1 ? " pixel inverts" : " pixels invert") +
                        " the screen on Windows, drawn black outlined in " + (inverted == 1 ? "its" : "their") +
                        " colour";
            done.push_back(line);
            if (previewOption)
                played[role] = std::move(frames);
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

    if (previewOption) {
        // The first step at each size.
        std::vector<std::vector<const encoders::CursorFrame*>> rows;
        for (const auto& frames : played) {
            if (frames.empty())
                continue;
            rows.emplace_back();
            for (const encoders::CursorFrame& frame : frames)
                if (rows.back().empty() || rows.back().back()->nominal != frame.nominal)
                    rows.back().push_back(&frame);
        }
        try {
            sys::WriteFileReplacing(*previewOption, PreviewPng(rows));
        } catch (const sys::Exception& e) {
            throw Failure{e.what()};
        }
    }
    if (!writeTheme) {
        for (const std::string& line : done)
            std::printf("%s\n", Printable(line).c_str());
        return failed ? kExitFailure : kExitOk;
    }

    // Every name is written by rename relative to the folders opened
    // above, so a link put there meanwhile is replaced, never followed.
    try {
        if (!target.dir)
            target.dir = sys::FolderAt::Open(dir.string(), true);
        const char* subName = hypr ? encoders::kHyprcursorFolder : kCursors;
        std::optional<sys::FolderAt>& sub = target.Sub(subName);
        if (!sub)
            sub = target.dir->Child(subName, true);
        Made made;
        made.theme = name;
        const std::string prefix = std::string(subName) + "/";
        for (size_t role = 0; role < kCursorRoles; ++role) {
            if (files[role].empty())
                continue;
            const CursorRole& r = CursorRoles()[role];
            // A hyprcursor shape names its other names inside itself.
            const std::string file = r.xNames.front() + std::string(hypr ? ".hlc" : "");
            sub->WriteFile(file, files[role]);
            made.entries[prefix + file] = {false, files[role].size(), {}};
            for (size_t alias = 1; !hypr && alias < r.xNames.size(); ++alias) {
                sub->Link(r.xNames[alias], r.xNames.front());
                made.entries[prefix + r.xNames[alias]] = {true, 0, r.xNames.front()};
            }
        }
        const std::string description = "Cursors converted from " + plan.themeName;
        const auto index = Bytes(hypr ? encoders::HyprcursorManifest(name, description)
                                      : "[Icon Theme]\nName=" + name + "\nComment=" + description +
                                            "\nInherits=" + kInheritedTheme + "\n");
        target.dir->WriteFile(hypr ? kHyprManifest : kIndex, index);
        made.entries[hypr ? kHyprManifest : kIndex] = {false, index.size(), {}};
        // What the earlier copy made and this one did not goes with it.
        for (const auto& [earlier, entry] : target.earlier.entries)
            if (!made.entries.count(earlier))
                if (const auto split = SplitMade(earlier)) {
                    if (split->first.empty())
                        target.dir->Remove(split->second);
                    else if (const auto& there = target.Sub(split->first))
                        there->Remove(split->second);
                }
        target.dir->WriteFile(kManifest, Bytes(ManifestText(made)));
        if (xlink) {
            const auto folder = sys::FolderAt::Open(xlink->folder.string(), true);
            // Looked at again: what came there meanwhile is not replaced.
            const sys::FolderAt::Entry there = folder->Look(name);
            if (there.kind == sys::FolderAt::Entry::Kind::Missing)
                folder->Link(name, xlink->target);
            else if (there.kind != sys::FolderAt::Entry::Kind::Link || there.target != xlink->target)
                throw Failure{(xlink->folder / name).string() + ": holds something else than a link to " +
                              xlink->target + "; the theme is in " + dir.string()};
        }
    } catch (const sys::Exception& e) {
        throw Failure{e.what()};
    }

    PrintConverted(done, plan.leftOut, left);
    if (xlink)
        std::printf("linked from %s for X programs\n", Printable((xlink->folder / name).string()).c_str());
    if (args.install)
        std::printf("installed as %s; select it in the desktop's settings, or with\n"
                    "  gsettings set org.gnome.desktop.interface cursor-theme %s\n"
                    "or XCURSOR_THEME=%s in the environment\n",
                    Printable(dir.string()).c_str(), name.c_str(), name.c_str());
    return failed ? kExitFailure : kExitOk;
}

}  // namespace cli

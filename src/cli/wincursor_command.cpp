// SPDX-License-Identifier: MIT
// wincursor: an X cursor theme (a folder with cursors/, or an installed
// theme's name) as a Windows cursor theme: one .cur or .ani per role at the
// sizes Windows uses, with an install.inf that registers the scheme.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>

#include "cli/commands.h"
#include "cli/common.h"
#include "cli/cursor_theme.h"
#include "cli/install_inf.h"
#include "encoders/windows_cursor.h"
#include "encoders/xcursor_file.h"
#include "platform/graphics/colour.h"
#include "system/errors.h"
#include "system/limits.h"
#include "system/mapped_file.h"
#include "system/safe_file.h"

namespace cli {

namespace {

namespace fs = std::filesystem;

// The sizes Windows offers for cursors.
constexpr int kWindowsSizes[] = {32, 48, 64, 96, 128, 256};

// Each role's file, named so that xcursor's file names read it back.
constexpr const char* kFileStems[kCursorRoles] = {
    "pointer", "help", "working", "busy", "precision", "text", "handwriting", "unavailable", "vert",
    "horz", "dgn1", "dgn2", "move", "alternate", "link", "pin", "person"};

// The theme's folder: THEME itself when it holds cursors/, else the
// installed theme of that name where libXcursor and the toolkits look.
fs::path FindTheme(const std::string& theme)
{
    std::error_code ec;
    if (fs::is_directory(fs::path(theme) / "cursors", ec))
        return theme;
    // Only a bare name is searched for. With a slash it is a path and was tried above; "." or ".."
    // would step out of the icon folders.
    if (theme.find('/') == std::string::npos && theme != "." && theme != "..") {
        // Searched in this order, the first folder with cursors/ winning: the user's data folder,
        // the user's Xcursor folder, the system data folders, then pixmaps.
        std::vector<fs::path> places;
        if (auto data = AbsoluteFromEnvironment("XDG_DATA_HOME"))
            places.push_back(*data / "icons");
        else if (auto home = AbsoluteFromEnvironment("HOME"))
            places.push_back(*home / ".local/share/icons");
        if (auto home = UserXcursorFolder())
            places.push_back(*home);
        const char* dirs = std::getenv("XDG_DATA_DIRS");
        std::string list = dirs && *dirs ? dirs : "/usr/local/share:/usr/share";
        // A missing colon is clamped to the end: "/a:/b" gives /a at 0 to 2, then /b at 3 to 5,
        // and at = 6 ends the loop. Empty and relative entries are skipped.
        for (size_t at = 0; at <= list.size();) {
            const size_t colon = std::min(list.find(':', at), list.size());
            if (colon > at && list[at] == '/')
                places.push_back(fs::path(list.substr(at, colon - at)) / "icons");
            at = colon + 1;
        }
        places.push_back("/usr/share/pixmaps");
        for (const fs::path& place : places)
            if (fs::is_directory(place / theme / "cursors", ec))
                return place / theme;
    }
    throw Failure{theme + ": no cursor theme (a folder with cursors/, or an installed theme's name)"};
}

// The frames of one Xcursor file, or throws Failure naming it.
std::vector<encoders::CursorFrame> ReadXcursor(const fs::path& path)
{
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    // Refuses a huge file before it is mapped. When the size can't be had, Open below decides.
    if (!ec && size > sys::limits::kMaxXcursorFileBytes)
        throw Failure{path.string() + ": " + std::to_string(size) + " bytes are more than an Xcursor file read (" +
                      std::to_string(sys::limits::kMaxXcursorFileBytes) + ")"};
    const sys::MappedFile file = sys::MappedFile::Open(path.string());
    if (!file.IsOpen())
        throw Failure{path.string() + ": cannot be read"};
    auto read = encoders::DecodeXcursor(file.View());
    // Asked after decoding, which is what touches the mapped pages, and before the decoder's own
    // fault is reported, since a file cut short meanwhile could look like a malformed one. The
    // size is tested again because the file may have grown since file_size.
    if (file.Faulted() || file.View().size() > sys::limits::kMaxXcursorFileBytes)
        throw Failure{path.string() + ": changed while it was read"};
    if (const auto* fault = std::get_if<encoders::XcursorFault>(&read))
        throw Failure{path.string() + ": " + encoders::Describe(*fault)};
    return std::move(std::get<std::vector<encoders::CursorFrame>>(read));
}

// A jiffy is 1/60 second, the unit of .ani rates. Rounds to the nearest: 50 ms gives (3000 + 500)
// / 1000 = 3. A delay of 0 becomes 1, so no step has a zero rate, and the 64-bit product can't
// overflow.
uint32_t MsToJiffies(uint32_t ms) { return std::max<uint32_t>(static_cast<uint32_t>((uint64_t{ms} * 60 + 500) / 1000), 1); }

// Xcursor pixels are premultiplied by alpha while Windows cursors store straight colour, so each
// pixel of the copy is converted back.
encoders::WindowsCursorImage Straight(const encoders::CursorFrame& frame)
{
    encoders::WindowsCursorImage image{frame.width, frame.height, frame.xhot, frame.yhot, frame.argb};
    for (uint32_t& pixel : image.argb)
        pixel = gfx::Unpremultiplied(pixel);
    return image;
}

// One role's file: a .cur, or an .ani when it moves. Throws Failure.
struct Made {
    std::string name;
    std::vector<uint8_t> bytes;
    std::string line;
};
// Sizes that are left out go to `notes` and the role still succeeds; a Failure means the role
// gives no file at all.
Made Convert(const fs::path& source, size_t role, std::vector<std::string>& notes)
{
    const std::vector<encoders::CursorFrame> frames = ReadXcursor(source);
    // The frames of each size in the file's order.
    std::map<uint32_t, std::vector<const encoders::CursorFrame*>> bySize;
    // Grouped by nominal size, though the limit is on the picture's real edges. The map points
    // into `frames`, which must stay unchanged until the end.
    for (const auto& frame : frames)
        if (frame.width <= encoders::kMaxWindowsCursorEdge && frame.height <= encoders::kMaxWindowsCursorEdge)
            bySize[frame.nominal].push_back(&frame);
    std::vector<uint32_t> sizes;
    for (const int size : kWindowsSizes)
        if (bySize.count(static_cast<uint32_t>(size)))
            sizes.push_back(static_cast<uint32_t>(size));
    // A theme without any of Windows' sizes keeps the largest it has.
    if (sizes.empty() && !bySize.empty())
        sizes.push_back(bySize.rbegin()->first);
    if (sizes.empty())
        throw Failure{source.string() + ": holds no picture of 256 pixels or less"};
    // Every size plays the same steps: the first size's count rules.
    const size_t steps = bySize[sizes.front()].size();
    if (steps > kMaxCursorSteps)
        throw Failure{source.string() + ": " + std::to_string(steps) + " steps are more than a cursor can play"};
    std::vector<uint32_t> kept;
    for (const uint32_t size : sizes) {
        // The first size always equals its own count, so `kept` is never empty and its front()
        // below is valid. With 12 frames at 32 and 1 at 48, 48 is left out.
        if (bySize[size].size() == steps)
            kept.push_back(size);
        else
            notes.push_back(source.string() + ": its " + std::to_string(size) + "-pixel frames are " +
                            std::to_string(bySize[size].size()) + ", not " + std::to_string(steps) + "; left out");
    }
    std::vector<std::vector<uint8_t>> cursors;
    std::vector<uint32_t> rates;
    try {
        // Turns the frames from per size to per step: each step becomes one complete .cur holding
        // every kept size.
        for (size_t step = 0; step < steps; ++step) {
            std::vector<encoders::WindowsCursorImage> images;
            for (const uint32_t size : kept)
                images.push_back(Straight(*bySize[size][step]));
            cursors.push_back(encoders::EncodeCur(images));
            // A step has one rate for all its sizes, taken from the first kept one.
            rates.push_back(MsToJiffies(bySize[kept.front()][step]->delayMs));
        }
    } catch (const sys::Exception& e) {
        // Rethrown as Failure, which the caller catches for each role, so one bad cursor doesn't
        // stop the others.
        throw Failure{source.string() + ": " + e.what()};
    }
    Made made;
    made.name = std::string(kFileStems[role]) + (steps > 1 ? ".ani" : ".cur");
    made.bytes = steps > 1 ? encoders::EncodeAni(cursors, rates) : std::move(cursors.front());
    made.line = std::string(CursorRoles()[role].windowsName) + ": " + source.filename().string() + " as " + made.name +
                ", " + std::to_string(steps) + (steps == 1 ? " frame" : " frames") + " at";
    for (const uint32_t size : kept)
        made.line += " " + std::to_string(size);
    return made;
}

}  // namespace

// Converts every role in memory before it writes, so a theme that yields nothing leaves DIR
// untouched.
int RunWincursor(int argc, char** argv)
{
    const InstallArguments args = ParseInstallArguments(argc, argv, {"--name"});
    if (args.positional.size() != 2 || args.install)
        throw UsageError{"wincursor takes XTHEME DIR"};
    const fs::path theme = FindTheme(args.positional[0]);
    const fs::path dir = args.positional[1];
    const std::string name = ThemeName(args.Value("--name").value_or(theme.lexically_normal().filename().string()));
    if (name.empty())
        throw UsageError{"the scheme needs a name of letters or digits: give --name"};

    // DIR is new or empty: nothing there is replaced.
    try {
        if (const auto there = sys::FolderAt::Open(dir.string(), false); there && !there->Names().empty())
            throw Failure{dir.string() + ": is not empty; nothing was written"};
    } catch (const sys::Exception& e) {
        throw Failure{std::string(e.what()) + "; nothing was written"};
    }

    std::vector<std::string> notes, done, left;
    std::vector<Made> made;
    std::array<std::string, kCursorRoles> files;
    bool failed = false;
    for (size_t role = 0; role < kCursorRoles; ++role) {
        const CursorRole& r = CursorRoles()[role];
        std::optional<fs::path> source;
        std::error_code ec;
        // The role's names are tried in table order and the first file found is used; links are
        // followed, so an alias counts.
        for (const char* xName : r.xNames)
            if (fs::is_regular_file(theme / "cursors" / xName, ec)) {
                source = theme / "cursors" / xName;
                break;
            }
        // A role the theme lacks is listed in the report but doesn't make the run fail.
        if (!source) {
            left.push_back(r.windowsName);
            continue;
        }
        try {
            Made one = Convert(*source, role, notes);
            // Name and line are copied out before `one` is moved. A role without a cursor keeps an
            // empty name here, and InstallInfText gets the array as it is.
            files[role] = one.name;
            done.push_back(one.line);
            made.push_back(std::move(one));
        } catch (const Failure& f) {
            notes.push_back(f.what());
            failed = true;
        }
    }
    for (const std::string& note : notes)
        std::fprintf(stderr, "sowilak-extract: %s\n", Printable(note).c_str());
    if (made.empty())
        throw Failure{theme.string() + ": no cursor could be converted; nothing was written"};

    try {
        const auto folder = sys::FolderAt::Open(dir.string(), true);
        for (const Made& one : made)
            folder->WriteFile(one.name, one.bytes);
        // Written last, so if a cursor can't be written no install.inf from this run names it.
        const std::string inf = InstallInfText(name, files);
        folder->WriteFile("install.inf", std::vector<uint8_t>(inf.begin(), inf.end()));
    } catch (const sys::Exception& e) {
        throw Failure{e.what()};
    }
    PrintConverted(done, {}, left);
    std::printf("install it on Windows with a right click on %s, Install\n",
                Printable((dir / "install.inf").string()).c_str());
    // The roles that worked are written even when another failed; only the exit code and the notes
    // tell.
    return failed ? kExitFailure : kExitOk;
}

}  // namespace cli

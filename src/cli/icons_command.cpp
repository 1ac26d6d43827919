// SPDX-License-Identifier: MIT
// icons: one icon as a launcher's icon set, DIR/hicolor/EDGExEDGE/apps/NAME.png
// for every standard edge the icon can fill without enlarging.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "catalogue/icon_size.h"
#include "cli/commands.h"
#include "cli/common.h"
#include "cli/rgba_icon.h"
#include "export/icon_edges.h"
#include "platform/shell/icon_extractor.h"

namespace cli {

namespace {

namespace fs = std::filesystem;

struct IconsArguments {
    std::vector<std::string> positional;
    std::optional<std::string> number;
    std::optional<std::string> name;
    bool install = false;
};

IconsArguments ParseIconsArguments(int argc, char** argv)
{
    IconsArguments args;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--number" || arg == "--name") {
            if (i + 1 >= argc)
                throw UsageError{arg + " needs a value"};
            (arg == "--number" ? args.number : args.name) = argv[++i];
        } else if (arg == "--install") {
            args.install = true;
        } else if (arg.size() > 2 && arg.rfind("--", 0) == 0) {
            throw UsageError{"unknown option " + arg};
        } else {
            args.positional.push_back(arg);
        }
    }
    return args;
}

// FILE's name without folder and extension, lower-case, as Icon= keys are
// usually written.
std::string DefaultName(const std::string& file)
{
    std::string name = fs::path(file).stem().string();
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return name;
}

// A name that stays one file inside the apps folder.
void CheckName(const std::string& name)
{
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        throw UsageError{"NAME must be a plain file name: '" + name + "'"};
}

}  // namespace

int RunIcons(int argc, char** argv)
{
    const IconsArguments args = ParseIconsArguments(argc, argv);
    if (args.positional.empty() || args.positional.size() > 2 || (args.positional.size() == 1 && !args.install))
        throw UsageError{"icons takes FILE DIR, or FILE --install"};
    const std::string& file = args.positional[0];
    int number = 0;
    if (args.number) {
        const auto parsed = catalogue::StrToInt(*args.number);
        if (!parsed)
            throw UsageError{"--number must be an integer: " + *args.number};
        number = *parsed;
    }
    const std::string name = args.name ? *args.name : DefaultName(file);
    CheckName(name);
    RequireFile(file);
    const fs::path dir = args.positional.size() == 2 ? fs::path(args.positional[1]) : UserIconFolder();

    const auto images = shell::DescribeIconOrReason(file, number);
    if (!images)
        throw Failure{WhyNot(file, number, images.error())};
    const auto edges = pictures::LauncherEdges(*images);
    if (edges.empty())
        throw Failure{file + ": icon " + std::to_string(number) + " has no image of " +
                      std::to_string(pictures::kLauncherEdges.front()) + " pixels or more"};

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
    return kExitOk;
}

}  // namespace cli

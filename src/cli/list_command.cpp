// SPDX-License-Identifier: MIT
// list: one line per icon with its images.
#include <cstdio>

#include "cli/commands.h"
#include "cli/common.h"

namespace cli {

namespace {

std::string DescribeImages(const std::vector<shell::ImageDescription>& images)
{
    std::string line;
    for (const auto& image : images) {
        if (!line.empty())
            line += ' ';
        line += std::to_string(image.width) + "x" + std::to_string(image.height) + "/" +
                std::to_string(image.bitCount);
        if (image.png)
            line += "/png";
    }
    return line;
}

}  // namespace

int RunList(int argc, char** argv)
{
    const Arguments args = ParseArguments(argc, argv, 2, false);
    if (args.positional.size() != 1 || args.type)
        throw UsageError{"list takes one FILE"};
    const std::string& file = args.positional[0];
    RequireFile(file);
    const auto icons = IconsOf(file);
    std::string out;
    for (size_t number = 0; number < icons.size(); ++number)
        out += std::to_string(number) + "\t" + DescribeImages(icons[number]) + "\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    return kExitOk;
}

}  // namespace cli

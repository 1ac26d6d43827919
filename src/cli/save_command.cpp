// SPDX-License-Identifier: MIT
// save: one icon at one size into one file.
#include <filesystem>

#include "system/icon_size.h"
#include "cli/commands.h"
#include "cli/common.h"
#include "cli/cursor_theme.h"
#include "cli/stored_file.h"
#include "system/safe_file.h"
#include "system/errors.h"

namespace cli {

int RunSave(int argc, char** argv)
{
    const Arguments args = ParseArguments(argc, argv, 2, false);
    if (args.positional.size() != 4 || args.json || args.original)
        throw UsageError{"save takes FILE NUMBER SIZE OUTPUT, --type and --language"};
    const std::string& file = args.positional[0];
    const auto ref = ParseGroupRef(args.positional[1]);
    if (!ref)
        throw UsageError{"NUMBER must be an integer, or cN for a cursor group: " + args.positional[1]};
    const std::string& output = args.positional[3];
    if (args.type && IsAnimationType(*args.type)) {
        // The animation is one picture: the whole cursor, never one frame.
        if (ref->cursorGroup || ref->number != 0)
            throw UsageError{"--type apng saves an animated cursor whole: give NUMBER 0"};
        const int size = CheckedSize(args.positional[2]);
        RequireFile(file);
        try {
            sys::WriteFileReplacing(output, AnimationPng(file, size));
        } catch (const sys::Exception& e) {
            throw Failure{e.what()};
        }
        return kExitOk;
    }
    std::optional<TypeInfo> type;
    if (args.type) {
        type = TypeFromName(*args.type);
        if (!type)
            throw UsageError{"unknown type " + *args.type};
    } else {
        const std::string ext = std::filesystem::path(output).extension().string();
        type = TypeFromName(ext.empty() ? ext : ext.substr(1));
        if (!type)
            throw UsageError{"cannot tell the type from " + output + "; give --type"};
    }
    const int size = CheckedSize(args.positional[2]);
    RequireFile(file);
    Pictures pics;
    if (args.language || ref->cursorGroup)
        SaveStored(pics, OpenStored(file, args.language), *ref, size, *type, output);
    else
        SaveOne(pics, file, ref->number, size, *type, output);
    return kExitOk;
}

}  // namespace cli

// SPDX-License-Identifier: MIT
// extract: one icon or cursor exactly as stored, as an ICO or CUR file.
#include <cstdio>

#include "cli/commands.h"
#include "cli/common.h"
#include "cli/original_files.h"
#include "cli/stored_file.h"
#include "system/safe_file.h"
#include "system/errors.h"

namespace cli {

// Takes one icon or cursor group out of a file and writes it to OUTPUT. The arguments are checked
// before the file is opened; FindGroup then picks the group by the parsed reference, OriginalBytes
// builds the output in memory, and only then is OUTPUT written. Bad arguments end in UsageError,
// later trouble in Failure.
int RunExtract(int argc, char** argv)
{
    const Arguments args = ParseArguments(argc, argv, 2, false);
    if (args.positional.size() != 3 || args.type || args.json || args.original)
        throw UsageError{"extract takes FILE NUMBER OUTPUT and --language ID"};
    const std::string& path = args.positional[0];
    const auto ref = ParseGroupRef(args.positional[1]);
    if (!ref)
        throw UsageError{"NUMBER must be an icon number or c and a cursor number: " + args.positional[1]};
    const std::string& output = args.positional[2];
    const StoredFile file = OpenStored(path, args.language);
    const catalogue::StoredGroup* group = FindGroup(file.icons, *ref);
    if (!group)
        throw Failure{path + ": no " + (ref->cursorGroup ? "cursor number c" : "icon number ") +
                      std::to_string(ref->number)};
    std::vector<std::string> warnings;
    if (!group->images.empty())
        CopyBudget(file).Take(*group, ref->cursorGroup);
    const auto bytes = OriginalBytes(file, *group, ref->cursorGroup, warnings);
    // Printed before the write, so the warnings are shown even when writing OUTPUT fails.
    for (const auto& message : warnings)
        std::fprintf(stderr, "sowilak-extract: warning: %s\n", Printable(message).c_str());
    try {
        // A sys::Exception from the write is rethrown as Failure, the type this command's other
        // run-time errors have.
        sys::WriteFileReplacing(output, bytes);
    } catch (const sys::Exception& e) {
        throw Failure{e.what()};
    }
    return kExitOk;
}

}  // namespace cli

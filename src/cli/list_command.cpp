// SPDX-License-Identifier: MIT
// list: one line per icon and cursor group with its images, or the whole
// listing as JSON.
#include <cstdio>

#include "cli/batch.h"
#include "cli/commands.h"
#include "cli/common.h"
#include "cli/json_listing.h"
#include "cli/stored_file.h"

namespace cli {

int RunList(int argc, char** argv)
{
    const Arguments args = ParseArguments(argc, argv, 2, false, true);
    if (IsBatch(args, args.positional.size()))
        return RunListBatch(args);
    if (args.positional.size() != 1 || args.type || args.original)
        throw UsageError{"list takes one FILE, --json and --language ID"};
    const StoredFile file = OpenStored(args.positional[0], args.language);
    std::string out;
    if (args.json) {
        out = DumpJson(ListingJson(file));
    } else {
        // Groups without a whole image are left out; numbers stay as stored.
        for (const auto& group : file.icons.icons)
            if (!group.images.empty())
                out += GroupRefText(group, false) + "\t" + DescribeImages(group.images) + "\n";
        for (const auto& group : file.icons.cursors)
            if (!group.images.empty())
                out += GroupRefText(group, true) + "\t" + DescribeImages(group.images) + "\n";
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return kExitOk;
}

}  // namespace cli

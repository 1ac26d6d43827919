// SPDX-License-Identifier: MIT
#include "cli/batch_tally.h"

#include <vector>

namespace cli {

namespace {

// Turns the batch counters into the closing summary, as a line of text or as a JSON object. The
// text leaves out skip counters that are zero, while the JSON keeps them all and adds the error
// count; both give duplicates only when asked for unique icons.
std::string Plural(size_t n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

// For example, 12 files, 9 with icons, 41 icons, 2 files without icons and 1 link give "12 files
// read, 9 with icons, 41 icons; skipped 2 without icons, 1 symbolic link".
std::string SummaryLine(const BatchTally& t, bool unique)
{
    std::string line = Plural(t.files, "file", "files") + " read, " + std::to_string(t.withIcons) + " with icons, " +
                       Plural(t.icons, "icon", "icons");
    if (unique)
        line += ", " + Plural(t.duplicates, "duplicate", "duplicates");
    std::vector<std::string> parts;
    if (t.noIcons) parts.push_back(std::to_string(t.noIcons) + " without icons");
    if (t.unreadable) parts.push_back(std::to_string(t.unreadable) + " unreadable");
    if (t.links) parts.push_back(Plural(t.links, "symbolic link", "symbolic links"));
    if (t.special) parts.push_back(Plural(t.special, "special file", "special files"));
    if (t.loops) parts.push_back(Plural(t.loops, "loop", "loops"));
    if (t.tooDeep) parts.push_back(std::to_string(t.tooDeep) + " too deep");
    if (!parts.empty()) {
        line += "; skipped ";
        for (size_t i = 0; i < parts.size(); ++i)
            line += (i ? ", " : "") + parts[i];
    }
    return line;
}

nlohmann::ordered_json SummaryJson(const BatchTally& t, bool unique)
{
    nlohmann::ordered_json out = {
        {"files", t.files},
        {"with_icons", t.withIcons},
        {"icons", t.icons},
    };
    if (unique)
        out["duplicates"] = t.duplicates;
    // Zeros are written too, so the object has the same keys on every run.
    out["skipped"] = {
        {"no_icons", t.noIcons}, {"unreadable", t.unreadable}, {"links", t.links},
        {"special", t.special},  {"loops", t.loops},           {"too_deep", t.tooDeep},
    };
    out["errors"] = t.errors;
    return out;
}

// The bar's words: the files are what it counts.
}  // namespace cli

// SPDX-License-Identifier: MIT
#pragma once
// What the batch form counts as it reports each file, and the summary it
// ends with: one line on standard error, or the "summary" of the JSON.

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

namespace cli {

struct BatchTally {
    size_t files = 0;
    size_t withIcons = 0;
    size_t icons = 0;
    size_t duplicates = 0;
    size_t noIcons = 0;
    size_t unreadable = 0;
    size_t links = 0;
    size_t special = 0;
    size_t loops = 0;
    size_t tooDeep = 0;
    size_t errors = 0;

    size_t Skipped() const { return noIcons + unreadable + links + special + loops + tooDeep; }
};

// Files, icons and skips in one line, for standard error.
std::string SummaryLine(const BatchTally& t, bool unique);

nlohmann::ordered_json SummaryJson(const BatchTally& t, bool unique);

}  // namespace cli

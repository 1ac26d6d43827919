// SPDX-License-Identifier: MIT
#pragma once
// The listing of one file as a JSON object, as `list --json` prints it:
// its kind, then every icon and cursor with its resource ID or name,
// languages and images. Several files' objects can be put side by side.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "cli/stored_file.h"

namespace cli {

// The object for one file already read.
nlohmann::ordered_json ListingJson(const StoredFile& file);

// Reads `path` and returns its object; throws Failure naming the file and
// why when it holds no icon.
nlohmann::ordered_json ListingJson(const std::string& path, std::optional<uint16_t> language);

// The JSON text as printed: two-space indents, any byte that is not valid
// UTF-8 replaced by U+FFFD, and a final newline.
std::string DumpJson(const nlohmann::ordered_json& value);

}  // namespace cli

// SPDX-License-Identifier: MIT
#pragma once
// One file of the batch form, as the ordered stages see it: read ahead on
// any thread (its groups listed, hashed for --unique, its JSON made), and
// for all written once its turn has decided which icons are new.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/common.h"
#include "cli/stored_file.h"
#include "cli/unique_icons.h"
#include "system/folder_walk.h"

namespace cli {

enum class BatchMode { List, All };

struct BatchOptions {
    BatchMode mode = BatchMode::List;
    std::vector<std::string> inputs;
    std::string dir;                       // all
    std::vector<std::string> mirrorRoots;  // all: per input, the folder under DIR
    sys::WalkOptions walk;
    bool unique = false;
    bool verbose = false;
    bool json = false;
    bool original = false;
    std::optional<uint16_t> language;
    TypeInfo type = kRgbaPng;
    std::optional<int> size;
    unsigned threads = 1;
};

struct GroupEntry {
    size_t index = 0;           // in the stored icons or cursors
    bool cursorGroup = false;
    std::string ref;
    std::string images;         // list: "WxH/BPP ..."
    GroupDigest digest{};
    std::optional<Place> same;  // --unique: where it was first seen
};

struct FileJob {
    enum class Kind { Listed, NoIcons, Unreadable, Skipped, Error };
    sys::WalkItem item;
    Kind kind = Kind::Listed;
    std::string reason;
    std::optional<StoredFile> stored;  // all: held until written
    std::vector<GroupEntry> groups;
    nlohmann::ordered_json listing;    // list --json
    std::vector<std::string> errors;   // from writing
    std::vector<std::string> warnings;
};

// The file `item` names, read: its groups, or why it gives none.
FileJob ReadBatchFile(sys::WalkItem& item, const BatchOptions& o);

// all: the job's new icons written under DIR; failures kept in the job.
void WriteBatchFile(FileJob& job, const BatchOptions& o);

}  // namespace cli

// SPDX-License-Identifier: MIT
#pragma once
// Icons and cursors written exactly as stored, for extract and
// all --original.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/stored_file.h"

namespace cli {

// "icon 3" or "cursor c3", as messages name a group.
std::string GroupLabel(const catalogue::StoredGroup& group, bool cursorGroup);

// The ICO (or CUR) bytes of one group; adds a warning per image left out.
// Throws Failure when no image of the group is whole.
std::vector<uint8_t> OriginalBytes(const StoredFile& file, const catalogue::StoredGroup& group, bool cursorGroup,
                                   std::vector<std::string>& warnings);

// The copies of one file's groups made so far, against
// sys::limits::MaxCopiedBytes of the file's size: a group is taken before
// its copy is made, in the listing's order.
class CopyBudget {
public:
    explicit CopyBudget(const StoredFile& file);
    // Counts the group's copy; throws Failure naming the group and the
    // bound when the copies would pass it (and counts nothing then).
    void Take(const catalogue::StoredGroup& group, bool cursorGroup);

private:
    const StoredFile& file_;
    uint64_t bound_ = 0;
    uint64_t taken_ = 0;
};

struct OriginalsResult {
    std::vector<std::string> written;   // paths, in the order of the listing
    std::vector<std::string> warnings;  // images left out
    std::vector<std::string> errors;    // groups not written
};

// Writes every icon of `path` as BASE-N.ico (BASE-N.cur for cursors and
// animated cursor frames) and every cursor group as BASE-cN.cur into
// `dir`, each file replaced safely. Throws Failure naming the file when it
// holds no icon or cursor.
OriginalsResult WriteOriginals(const std::string& path, const std::string& dir, std::optional<uint16_t> language);

}  // namespace cli

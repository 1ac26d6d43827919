// SPDX-License-Identifier: MIT
#pragma once
// The resource table of 16-bit NE files, read one bounds-checked step at a
// time: its alignment shift, its type blocks in stored order and their
// entries. Both the icon reader and the resource table use it; each decides
// what a damaged step means for it.

#include <cstdint>
#include <optional>
#include <string>

#include "system/byte_view.h"
#include "catalogue/read_error.h"

namespace catalogue {

class NeResourceTable {
public:
    static constexpr uint16_t kIntegerId = 0x8000;

    struct Block {
        uint16_t type = 0;  // with kIntegerId a number, else a name's offset
        uint16_t count = 0;
        uint64_t first = 0;  // where its first entry starts in the file
    };
    struct Entry {
        uint64_t offset = 0;  // in the file, shifted
        uint64_t length = 0;
        uint16_t id = 0;  // with kIntegerId a number, else a name's offset
    };

    // Truncated when a header field is cut off, NotIconContainer when
    // `file` is no NE file (the MZ signature is not looked at), NoResources
    // when it has no resource table, OutsideFile when the table starts
    // past the end, AlignmentTooLarge past the limit on the shift.
    static Result<NeResourceTable> Open(sys::ByteView file);

    // Calls `visit` with each type block in stored order, up to the end of
    // the table. OutsideFile when a block's entries run past the end of the
    // file: the walk stops there.
    template <typename Visit>
    std::optional<ReadError> ForEachBlock(Visit&& visit) const
    {
        uint64_t at = table_ + 2;
        // Each type block is at least eight bytes long, so the walk ends
        // within the file however the counts lie.
        while (true) {
            const auto type = file_.U16(at);
            const auto count = file_.U16(at + 2);
            if (!type || *type == 0 || !count)
                return std::nullopt;
            const Block block{*type, *count, at + 8};
            const uint64_t end = block.first + kEntryBytes * block.count;
            if (!file_.Has(block.first, end - block.first))
                return ReadError::OutsideFile;
            visit(block);
            at = end;
        }
    }
    // Entry `i` (below block.count) of a block ForEachBlock gave.
    Entry EntryAt(const Block& block, uint16_t i) const;
    // An entry's bytes, cut at the end of the file; nothing when they start
    // past it.
    std::optional<sys::ByteView> Data(const Entry& entry) const;
    // The name at `offset` from the table: a length byte and that many
    // bytes, each widened to one UTF-16 unit.
    std::u16string Name(uint16_t offset) const;

private:
    static constexpr uint64_t kEntryBytes = 12;

    sys::ByteView file_;
    uint64_t table_ = 0;
    uint16_t shift_ = 0;
};

}  // namespace catalogue

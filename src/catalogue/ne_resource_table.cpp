// SPDX-License-Identifier: MIT
#include "catalogue/ne_resource_table.h"

#include "system/limits.h"
#include "catalogue/stub_header.h"

namespace catalogue {

// Locates the resource table behind the NE header and turns its entries into byte ranges of the
// file. Open fixes the table's position and alignment shift, on which the other methods rely;
// ForEachBlock then hands out blocks, EntryAt reads one entry of a block, and Data and Name fetch
// what that entry refers to.
Result<NeResourceTable> NeResourceTable::Open(sys::ByteView file)
{
    const auto neOffset = HeaderAfterStub(file, "NE", 2);
    if (!neOffset)
        return neOffset.error();
    const auto tableOffset = file.U16(*neOffset + 0x24);
    const auto residentNames = file.U16(*neOffset + 0x26);
    if (!tableOffset || !residentNames)
        return ReadError::Truncated;
    if (*tableOffset == *residentNames)
        return ReadError::NoResources;
    NeResourceTable table;
    table.file_ = file;
    table.table_ = *neOffset + *tableOffset;
    const auto shift = file.U16(table.table_);
    if (!shift)
        return ReadError::OutsideFile;
    if (*shift > sys::limits::kMaxNeAlignShift)
        return ReadError::AlignmentTooLarge;
    table.shift_ = *shift;
    return table;
}

NeResourceTable::Entry NeResourceTable::EntryAt(const Block& block, uint16_t i) const
{
    // ForEachBlock checked that every entry is inside the file.
    const uint64_t at = block.first + kEntryBytes * i;
    // Both fields count units of 1 << shift_: a stored offset of 0x1234 with a shift of 4 is byte
    // 0x12340.
    return {uint64_t{file_.U16(at).value_or(0)} << shift_, uint64_t{file_.U16(at + 2).value_or(0)} << shift_,
            file_.U16(at + 6).value_or(0)};
}

std::optional<sys::ByteView> NeResourceTable::Data(const Entry& entry) const
{
    if (entry.offset >= file_.size())
        return std::nullopt;
    return file_.Clip(entry.offset, entry.length);
}

std::u16string NeResourceTable::Name(uint16_t offset) const
{
    std::u16string name;
    // Names are placed relative to the table, unlike entry data, which counts from the start of
    // the file.
    const uint64_t at = table_ + offset;
    const auto length = file_.U8(at);
    // A name cut off by the end of the file keeps the characters read so far.
    for (uint64_t i = 0; length && i < *length; ++i) {
        const auto byte = file_.U8(at + 1 + i);
        if (!byte)
            break;
        name.push_back(static_cast<char16_t>(*byte));
    }
    return name;
}

}  // namespace catalogue

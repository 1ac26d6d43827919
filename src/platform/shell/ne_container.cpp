// SPDX-License-Identifier: MIT
// 16-bit NE executables and icon libraries: the resource table's icon
// groups and icons.
#include "platform/shell/container_parts.h"

#include "platform/shell/icon_containers.h"
#include "platform/shell/ne_resource_table.h"

namespace shell::containers {

namespace {

// Walks an NE file's resource table block by block and gathers its icon groups and icons into one
// ExecutableIcons. A type with the integer bit set is a numeric type, so both comparisons include
// that bit. Groups are kept under a name or a number, icons only under a number, stored without
// the bit: 0x8003 becomes 3.
constexpr uint16_t kNeIntegerId = NeResourceTable::kIntegerId;

}  // namespace

Result<ExecutableIcons> NeIcons(ByteView file)
{
    const auto ne = NeResourceTable::Open(file);
    if (!ne)
        return ne.error();

    ExecutableIcons found;
    const auto stopped = ne->ForEachBlock([&](const NeResourceTable::Block& block) {
        for (uint16_t i = 0; i < block.count; ++i) {
            const NeResourceTable::Entry entry = ne->EntryAt(block, i);
            const auto data = ne->Data(entry);
            ++found.entriesRead;
            if (block.type == (kNeIntegerId | kRtGroupIcon))
                found.groups.push_back({(entry.id & kNeIntegerId) != 0,
                                        static_cast<uint32_t>(entry.id & ~kNeIntegerId), data.value_or(ByteView{}),
                                        data ? ReadError::NoImages : ReadError::OutsideFile});
            else if (block.type == (kNeIntegerId | kRtIcon) && (entry.id & kNeIntegerId))
                found.icons.emplace_back(entry.id & ~kNeIntegerId, data.value_or(ByteView{}));
        }
    });
    // A walk that stops early is not a failure: what was found before it stays, with the reason
    // beside it.
    if (stopped)
        found.noGroups = *stopped;

    found.SortIcons();
    return found;
}

}  // namespace shell::containers

// SPDX-License-Identifier: MIT
// 16-bit NE executables and icon libraries: the resource table's icons,
// cursors and their groups.
#include "catalogue/container_parts.h"

#include "catalogue/icon_containers.h"
#include "catalogue/ne_resource_table.h"
#include "catalogue/stub_header.h"

namespace catalogue::containers {

namespace {

// Turns the resource table of a 16-bit file into lists of icons, cursors and their groups.
// NeResources checks the header, opens the table and walks its blocks once, turning each entry of
// those four types into an item that holds its bytes or the reason there are none. Damage found
// after the header check is recorded inside the result, so whatever was read before it still
// reaches the caller.
constexpr uint16_t kNeIntegerId = NeResourceTable::kIntegerId;

}  // namespace

Result<Resources> NeResources(sys::ByteView file)
{
    if (const auto header = HeaderAfterStub(file, "NE", 2); !header)
        return header.error();
    const auto ne = NeResourceTable::Open(file);
    if (!ne) {
        Resources found;
        found.hasLanguages = false;
        found.unreadable = ne.error();
        return found;
    }
    Resources found;
    found.hasLanguages = false;
    // A block whose entries run past the file ends the table.
    const auto stopped = ne->ForEachBlock([&](const NeResourceTable::Block& block) {
        found.hasResources = found.hasResources || block.count > 0;
        std::vector<ResourceItem>* items = nullptr;
        // Numbered types are stored with the top bit set, so a type given as a name's offset
        // matches no case. For types without a list `items` stays null and the loop below is
        // skipped.
        switch (block.type) {
        case kNeIntegerId | kRtIcon: items = &found.icons; break;
        case kNeIntegerId | kRtCursor: items = &found.cursors; break;
        case kNeIntegerId | kRtGroupIcon: items = &found.iconGroups; break;
        case kNeIntegerId | kRtGroupCursor: items = &found.cursorGroups; break;
        case kNeIntegerId | kRtVersion: found.hasVersion = true; break;
        default: break;
        }
        for (uint16_t i = 0; items && i < block.count; ++i) {
            const NeResourceTable::Entry entry = ne->EntryAt(block, i);
            ++found.entriesRead;
            ResourceItem item;
            item.numeric = (entry.id & kNeIntegerId) != 0;
            // An id of 0x8005 becomes number 5; without the top bit the same field is the offset
            // of a name.
            item.id = static_cast<uint32_t>(entry.id & ~kNeIntegerId);
            if (!item.numeric)
                item.name = ne->Name(entry.id);
            const auto data = ne->Data(entry);
            if (!data)
                item.versions.push_back({0, false, ReadError::OutsideFile});
            else if (data->empty())
                item.versions.push_back({0, false, ReadError::NoImages});
            else
                item.versions.push_back({0, false, *data});
            items->push_back(std::move(item));
        }
    });
    // Blocks visited before the damaged one keep their items.
    if (stopped)
        found.noGroups = *stopped;
    return found;
}

}  // namespace catalogue::containers

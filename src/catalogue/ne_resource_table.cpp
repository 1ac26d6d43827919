// SPDX-License-Identifier: MIT
// The resource table of 16-bit NE executables and icon libraries.
#include "catalogue/resource_table.h"

#include "platform/shell/ne_resource_table.h"
#include "platform/shell/stub_header.h"

namespace catalogue {

namespace {

using shell::ByteView;
using shell::NeResourceTable;

constexpr uint16_t kNeIntegerId = NeResourceTable::kIntegerId;

}  // namespace

std::optional<ResourceTable> ReadNeResources(ByteView file)
{
    if (!file.Equals(0, "MZ", 2) || !shell::HeaderAfterStub(file, "NE", 2))
        return std::nullopt;
    ResourceTable table;
    table.kind = FileKind::Ne;
    table.hasLanguages = false;
    const auto ne = NeResourceTable::Open(file);
    if (!ne)
        return table;

    // A block whose entries run past the file ends the table.
    ne->ForEachBlock([&](const NeResourceTable::Block& block) {
        table.hasResources = table.hasResources || block.count > 0;
        std::vector<ResourceItem>* items = nullptr;
        switch (block.type) {
        case kNeIntegerId | kRtIcon: items = &table.icons; break;
        case kNeIntegerId | kRtCursor: items = &table.cursors; break;
        case kNeIntegerId | kRtGroupIcon: items = &table.iconGroups; break;
        case kNeIntegerId | kRtGroupCursor: items = &table.cursorGroups; break;
        case kNeIntegerId | kRtVersion: table.hasVersion = true; break;
        default: break;
        }
        for (uint16_t i = 0; items && i < block.count; ++i) {
            const NeResourceTable::Entry entry = ne->EntryAt(block, i);
            ResourceItem item;
            if (entry.id & kNeIntegerId)
                item.id = static_cast<uint16_t>(entry.id & ~kNeIntegerId);
            else
                item.name = ne->Name(entry.id);
            std::optional<ByteView> data;
            if (entry.length > 0)
                data = ne->Data(entry);
            item.languages.push_back({0, data});
            items->push_back(std::move(item));
        }
    });
    return table;
}

}  // namespace catalogue

// SPDX-License-Identifier: MIT
// The resource table of 16-bit NE executables and icon libraries.
#include "catalogue/resource_table.h"

#include "platform/graphics/size_limits.h"
#include "platform/shell/icon_containers.h"

namespace catalogue {

namespace {

using shell::ByteView;

constexpr uint16_t kNeIntegerId = 0x8000;
constexpr uint64_t kNeNameInfoBytes = 12;

// A name stored as a length byte and that many bytes, each widened to one
// UTF-16 unit.
std::u16string PascalName(ByteView file, uint64_t at)
{
    std::u16string name;
    const auto length = file.U8(at);
    for (uint64_t i = 0; length && i < *length; ++i) {
        const auto byte = file.U8(at + 1 + i);
        if (!byte)
            break;
        name.push_back(static_cast<char16_t>(*byte));
    }
    return name;
}

}  // namespace

std::optional<ResourceTable> ReadNeResources(ByteView file)
{
    const auto neOffset = file.U32(0x3C);
    if (!file.Equals(0, "MZ", 2) || !neOffset || !file.Equals(*neOffset, "NE", 2))
        return std::nullopt;
    ResourceTable table;
    table.kind = FileKind::Ne;
    table.hasLanguages = false;
    const auto tableOffset = file.U16(uint64_t{*neOffset} + 0x24);
    const auto residentNames = file.U16(uint64_t{*neOffset} + 0x26);
    if (!tableOffset || !residentNames || *tableOffset == *residentNames)
        return table;
    const uint64_t resources = uint64_t{*neOffset} + *tableOffset;
    const auto shift = file.U16(resources);
    if (!shift || *shift > limits::kMaxNeAlignShift)
        return table;

    uint64_t at = resources + 2;
    // Each type block is at least eight bytes long, so the walk ends within
    // the file however the counts lie.
    while (true) {
        const auto type = file.U16(at);
        const auto count = file.U16(at + 2);
        if (!type || *type == 0 || !count)
            break;
        const uint64_t first = at + 8;
        const uint64_t blockEnd = first + kNeNameInfoBytes * *count;
        if (!file.Has(first, blockEnd - first))
            break;
        table.hasResources = table.hasResources || *count > 0;
        std::vector<ResourceItem>* items = nullptr;
        switch (*type) {
        case kNeIntegerId | kRtIcon: items = &table.icons; break;
        case kNeIntegerId | kRtCursor: items = &table.cursors; break;
        case kNeIntegerId | kRtGroupIcon: items = &table.iconGroups; break;
        case kNeIntegerId | kRtGroupCursor: items = &table.cursorGroups; break;
        case kNeIntegerId | kRtVersion: table.hasVersion = true; break;
        default: break;
        }
        for (uint16_t i = 0; items && i < *count; ++i) {
            const uint64_t info = first + kNeNameInfoBytes * i;
            const uint64_t offset = uint64_t{*file.U16(info)} << *shift;
            const uint64_t length = uint64_t{*file.U16(info + 2)} << *shift;
            const uint16_t id = *file.U16(info + 6);
            ResourceItem item;
            if (id & kNeIntegerId)
                item.id = static_cast<uint16_t>(id & ~kNeIntegerId);
            else
                item.name = PascalName(file, resources + id);
            std::optional<ByteView> data;
            if (offset < file.size() && length > 0)
                data = file.Clip(offset, length);
            item.languages.push_back({0, data});
            items->push_back(std::move(item));
        }
        at = blockEnd;
    }
    return table;
}

}  // namespace catalogue

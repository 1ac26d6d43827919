// SPDX-License-Identifier: MIT
// 16-bit NE executables and icon libraries: the resource table's icon
// groups and icons.
#include "platform/shell/container_parts.h"

#include "platform/graphics/size_limits.h"

namespace shell::containers {

namespace {

constexpr uint64_t kNeOffsetField = 0x3C;
constexpr uint64_t kResourceTableField = 0x24;
constexpr uint64_t kResidentNamesField = 0x26;
constexpr uint64_t kTypeInfoBytes = 8;
constexpr uint16_t kNeIntegerId = 0x8000;
constexpr uint64_t kNeNameInfoBytes = 12;

struct NeResource {
    uint16_t id = 0;
    ByteView data;
};

// One NAMEINFO entry: where the resource lies (in alignment units), how
// long it is and its ID.
struct NameInfo {
    uint16_t offset = 0;
    uint16_t length = 0;
    uint16_t id = 0;
};

std::optional<NameInfo> ReadNameInfo(ByteView file, uint64_t at)
{
    const auto offset = file.U16(at);
    const auto length = file.U16(at + 2);
    const auto id = file.U16(at + 6);
    if (!offset || !length || !id)
        return std::nullopt;
    return NameInfo{*offset, *length, *id};
}

}  // namespace

Images NeIcon(ByteView file, int64_t index)
{
    const auto neOffset = file.U32(kNeOffsetField);
    if (!neOffset)
        return ReadError::Truncated;
    if (!file.Equals(*neOffset, "NE", 2))
        return ReadError::NotIconContainer;
    const auto tableOffset = file.U16(uint64_t{*neOffset} + kResourceTableField);
    const auto residentNames = file.U16(uint64_t{*neOffset} + kResidentNamesField);
    if (!tableOffset || !residentNames)
        return ReadError::Truncated;
    // The resource table runs up to the resident-name table: none when they meet.
    if (*tableOffset == *residentNames)
        return ReadError::NoResources;
    const uint64_t table = uint64_t{*neOffset} + *tableOffset;
    const auto shift = file.U16(table);
    if (!shift)
        return ReadError::OutsideFile;
    if (*shift > limits::kMaxNeAlignShift)
        return ReadError::AlignmentTooLarge;

    std::vector<NeResource> groups;
    IdIndex icons;
    std::vector<ByteView> iconData;
    uint64_t at = table + 2;
    bool whole = true;
    bool anyResource = false;
    // Each type block is at least eight bytes long, so the walk ends within
    // the file however the counts lie.
    while (true) {
        const auto type = file.U16(at);
        if (type && *type == 0)
            break;  // the table's end
        const auto count = file.U16(at + 2);
        if (!type || !count) {
            whole = false;
            break;
        }
        const uint64_t first = at + kTypeInfoBytes;
        const uint64_t blockEnd = first + kNeNameInfoBytes * *count;
        if (!file.Has(first, blockEnd - first)) {
            whole = false;
            break;
        }
        for (uint16_t i = 0; i < *count; ++i) {
            const auto info = ReadNameInfo(file, first + kNeNameInfoBytes * i);
            if (!info)
                continue;
            anyResource = true;
            const uint64_t offset = uint64_t{info->offset} << *shift;
            const uint64_t length = uint64_t{info->length} << *shift;
            const ByteView data = offset < file.size() ? file.Clip(offset, length) : ByteView{};
            if (*type == (kNeIntegerId | kRtGroupIcon)) {
                groups.push_back({info->id, data});
            } else if (*type == (kNeIntegerId | kRtIcon) && (info->id & kNeIntegerId)) {
                icons.entries.emplace_back(info->id & ~kNeIntegerId, iconData.size());
                iconData.push_back(data);
            }
        }
        at = blockEnd;
    }

    const NeResource* group = nullptr;
    if (index >= 0) {
        if (static_cast<uint64_t>(index) < groups.size())
            group = &groups[static_cast<size_t>(index)];
    } else {
        for (const NeResource& g : groups)
            if ((g.id & kNeIntegerId) && (g.id & ~kNeIntegerId) == -index) {
                group = &g;
                break;
            }
    }
    if (!group) {
        if (!groups.empty())
            return ReadError::NoSuchIcon;
        if (!whole)
            return ReadError::OutsideFile;
        return anyResource ? ReadError::NoIcons : ReadError::NoResources;
    }
    if (group->data.empty())
        return ReadError::OutsideFile;
    const auto ids = GroupIconIds(group->data);
    if (!ids)
        return ids.error();
    icons.Sort();
    std::vector<ByteView> images;
    bool outside = false;
    for (uint16_t id : *ids) {
        const auto slot = icons.Find(id);
        if (!slot)
            continue;
        const ByteView& data = iconData[static_cast<size_t>(*slot)];
        if (data.empty())
            outside = true;
        else
            images.push_back(data);
    }
    if (images.empty())
        return outside ? ReadError::OutsideFile : ReadError::NoImages;
    return images;
}

}  // namespace shell::containers

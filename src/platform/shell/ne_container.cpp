// SPDX-License-Identifier: MIT
// 16-bit NE executables and icon libraries: the resource table's icon
// groups and icons.
#include "platform/shell/container_parts.h"

#include "platform/shell/icon_containers.h"

namespace shell::containers {

namespace {

constexpr uint16_t kNeIntegerId = 0x8000;
constexpr uint64_t kNeNameInfoBytes = 12;

struct NeResource {
    uint16_t id = 0;
    ByteView data;
};

}  // namespace

std::optional<std::vector<ByteView>> NeIcon(ByteView file, int64_t index)
{
    const auto neOffset = file.U32(0x3C);
    if (!neOffset || !file.Equals(*neOffset, "NE", 2))
        return std::nullopt;
    const auto tableOffset = file.U16(uint64_t{*neOffset} + 0x24);
    const auto residentNames = file.U16(uint64_t{*neOffset} + 0x26);
    if (!tableOffset || !residentNames || *tableOffset == *residentNames)
        return std::nullopt;
    const uint64_t table = uint64_t{*neOffset} + *tableOffset;
    const auto shift = file.U16(table);
    if (!shift || *shift > kMaxNeAlignShift)
        return std::nullopt;

    std::vector<NeResource> groups;
    IdIndex icons;
    std::vector<ByteView> iconData;
    uint64_t at = table + 2;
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
        for (uint16_t i = 0; i < *count; ++i) {
            const uint64_t info = first + kNeNameInfoBytes * i;
            const uint64_t offset = uint64_t{*file.U16(info)} << *shift;
            const uint64_t length = uint64_t{*file.U16(info + 2)} << *shift;
            const uint16_t id = *file.U16(info + 6);
            const ByteView data = offset < file.size() ? file.Clip(offset, length) : ByteView{};
            if (*type == (kNeIntegerId | kRtGroupIcon)) {
                groups.push_back({id, data});
            } else if (*type == (kNeIntegerId | kRtIcon) && (id & kNeIntegerId)) {
                icons.entries.emplace_back(id & ~kNeIntegerId, iconData.size());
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
    if (!group)
        return std::nullopt;
    icons.Sort();
    std::vector<ByteView> images;
    for (uint16_t id : GroupIconIds(group->data)) {
        const auto slot = icons.Find(id);
        if (slot && !iconData[static_cast<size_t>(*slot)].empty())
            images.push_back(iconData[static_cast<size_t>(*slot)]);
    }
    return images;
}

}  // namespace shell::containers

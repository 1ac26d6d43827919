// SPDX-License-Identifier: MIT
// Icon group directories and the icons they name, shared by the PE and NE
// readers.
#include "platform/shell/container_parts.h"

#include <algorithm>

#include "platform/shell/icon_containers.h"

namespace shell::containers {

namespace {

constexpr uint64_t kGroupHeaderBytes = 6;
constexpr uint64_t kPeGroupEntryBytes = 14;

}  // namespace

std::vector<uint16_t> GroupIconIds(ByteView group)
{
    std::vector<uint16_t> ids;
    const auto count = group.U16(4);
    if (!count)
        return ids;
    for (uint16_t i = 0; i < *count && ids.size() < kMaxImagesPerIcon; ++i) {
        const auto id = group.U16(kGroupHeaderBytes + kPeGroupEntryBytes * i + 12);
        if (!id)
            break;
        ids.push_back(*id);
    }
    return ids;
}

void ExecutableIcons::SortIcons()
{
    // Stable so that the first of duplicated IDs wins.
    std::stable_sort(icons.begin(), icons.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
}

const ExecutableIcons::Group* ExecutableIcons::GroupAt(int64_t index) const
{
    if (index >= 0)
        return static_cast<uint64_t>(index) < groups.size() ? &groups[static_cast<size_t>(index)] : nullptr;
    for (const Group& g : groups)
        if (g.numeric && g.id == static_cast<uint64_t>(-index))
            return &g;
    return nullptr;
}

std::vector<ByteView> ExecutableIcons::ImagesOf(const Group& group) const
{
    std::vector<ByteView> images;
    for (uint16_t id : GroupIconIds(group.data)) {
        const auto it = std::lower_bound(icons.begin(), icons.end(), uint32_t{id},
                                         [](const auto& e, uint32_t v) { return e.first < v; });
        // A missing or empty icon is skipped.
        if (it != icons.end() && it->first == id && !it->second.empty())
            images.push_back(it->second);
    }
    return images;
}

}  // namespace shell::containers

// SPDX-License-Identifier: MIT
// Icon group directories and the icons they name, shared by the PE and NE
// readers.
#include "platform/shell/container_parts.h"

#include <algorithm>

#include "platform/graphics/size_limits.h"
#include "platform/shell/icon_containers.h"

namespace shell::containers {

namespace {

constexpr uint64_t kGroupHeaderBytes = 6;
constexpr uint64_t kPeGroupEntryBytes = 14;

}  // namespace

Result<std::vector<uint16_t>> GroupIconIds(ByteView group)
{
    const auto count = group.U16(4);
    if (!count)
        return ReadError::Truncated;
    if (*count == 0)
        return ReadError::NoImages;
    if (*count > limits::kMaxImagesPerIcon)
        return ReadError::TooManyImages;
    std::vector<uint16_t> ids;
    // A group cut short keeps the entries it has.
    for (uint16_t i = 0; i < *count; ++i) {
        const auto id = group.U16(kGroupHeaderBytes + kPeGroupEntryBytes * i + 12);
        if (!id)
            break;
        ids.push_back(*id);
    }
    if (ids.empty())
        return ReadError::Truncated;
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

Images ExecutableIcons::ImagesOf(const Group& group) const
{
    if (group.data.empty())
        return group.missing;
    const auto ids = GroupIconIds(group.data);
    if (!ids)
        return ids.error();
    std::vector<ByteView> images;
    for (uint16_t id : *ids) {
        const auto it = std::lower_bound(icons.begin(), icons.end(), uint32_t{id},
                                         [](const auto& e, uint32_t v) { return e.first < v; });
        // A missing or empty icon is skipped.
        if (it != icons.end() && it->first == id && !it->second.empty())
            images.push_back(it->second);
    }
    if (images.empty())
        return ReadError::NoImages;
    return images;
}

}  // namespace shell::containers

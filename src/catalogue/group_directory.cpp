// SPDX-License-Identifier: MIT
// Group directories, resource versions and the window's view of an
// executable's icons, shared by the PE, NE and resource file readers.
#include "catalogue/container_parts.h"

#include <algorithm>

#include "system/limits.h"
#include "catalogue/icon_containers.h"

namespace catalogue::containers {

namespace {

constexpr uint64_t kGroupHeaderBytes = 6;
constexpr uint64_t kGroupEntryBytes = 14;
constexpr uint64_t kGroupIdField = 12;

}  // namespace

std::optional<GroupDirectory> ReadGroupDirectory(sys::ByteView group)
{
    const auto count = group.U16(4);
    if (!count)
        return std::nullopt;
    GroupDirectory directory;
    directory.count = *count;
    // Entries past the limit are not looked at, so that many groups sharing
    // one huge directory cost bounded time.
    const uint16_t considered = static_cast<uint16_t>(std::min<size_t>(*count, sys::limits::kMaxImagesPerIcon));
    for (uint16_t i = 0; i < considered; ++i) {
        const auto id = group.U16(kGroupHeaderBytes + kGroupEntryBytes * i + kGroupIdField);
        if (!id) {
            directory.cut = true;
            break;
        }
        directory.ids.push_back(*id);
    }
    return directory;
}

Result<std::vector<uint16_t>> GroupIconIds(sys::ByteView group)
{
    auto directory = ReadGroupDirectory(group);
    if (!directory)
        return ReadError::Truncated;
    if (directory->count == 0)
        return ReadError::NoImages;
    if (directory->count > sys::limits::kMaxImagesPerIcon)
        return ReadError::TooManyImages;
    // A group cut short keeps the entries it has.
    if (directory->ids.empty())
        return ReadError::Truncated;
    return std::move(directory->ids);
}

Result<sys::ByteView> ResourceItem::First() const
{
    if (versions.empty())
        return noVersions;
    // A language entry leading to yet another directory is a loop or a
    // forgery: the tree has three levels.
    if (versions.front().directory)
        return ReadError::ResourceLoop;
    return versions.front().data;
}

ExecutableIcons::ExecutableIcons(Resources read) : resources(std::move(read))
{
    icons.reserve(resources.icons.size());
    for (const ResourceItem& icon : resources.icons) {
        if (!icon.numeric)
            continue;
        const auto data = icon.First();
        icons.emplace_back(icon.id, data ? *data : sys::ByteView{});
    }
    // Stable so that the first of duplicated IDs wins. A linker stores the
    // IDs in ascending order already: then there is nothing to do.
    const auto byId = [](const auto& a, const auto& b) { return a.first < b.first; };
    if (!std::is_sorted(icons.begin(), icons.end(), byId))
        std::stable_sort(icons.begin(), icons.end(), byId);
}

const ResourceItem* ExecutableIcons::GroupAt(int64_t index) const
{
    const auto& groups = resources.iconGroups;
    if (index >= 0)
        return static_cast<uint64_t>(index) < groups.size() ? &groups[static_cast<size_t>(index)] : nullptr;
    for (const ResourceItem& g : groups)
        if (g.numeric && g.id == static_cast<uint64_t>(-index))
            return &g;
    return nullptr;
}

Images ExecutableIcons::ImagesOf(const ResourceItem& group) const
{
    const auto data = group.First();
    if (!data)
        return data.error();
    if (data->empty())
        return ReadError::NoImages;
    const auto ids = GroupIconIds(*data);
    if (!ids)
        return ids.error();
    std::vector<sys::ByteView> images;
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

}  // namespace catalogue::containers

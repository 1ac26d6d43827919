// SPDX-License-Identifier: MIT
// PE32 and PE32+ executables: the resource tree's icon groups and icons.
#include "platform/shell/container_parts.h"

#include <algorithm>

#include "platform/shell/icon_containers.h"

namespace shell::containers {

namespace {

constexpr uint32_t kHighBit = 0x80000000u;

struct Section {
    uint32_t virtualAddress = 0;
    uint32_t virtualSize = 0;
    uint32_t rawSize = 0;
    uint32_t rawOffset = 0;
};

class PeResources {
public:
    static std::optional<PeResources> Open(ByteView file);

    // The directory of one resource type (RT_ICON, RT_GROUP_ICON).
    std::optional<uint64_t> TypeDirectory(uint16_t type);
    std::optional<ByteView> GroupData(int64_t index);
    std::vector<ByteView> ImagesOf(ByteView group);

private:
    struct DirectoryEntry {
        uint32_t name = 0;
        uint32_t target = 0;
    };
    // Reads the header of the directory at `offset` (relative to the
    // resource root) and returns where its entries start and how many there
    // are; nothing when it does not fit or overlaps one already read.
    std::optional<std::pair<uint64_t, uint32_t>> Directory(uint64_t offset);
    std::optional<DirectoryEntry> Entry(uint64_t entriesOffset, uint32_t i) const;
    // Follows an entry down to its data (first language of a name).
    std::optional<ByteView> Data(uint32_t target);
    std::optional<uint64_t> RvaToOffset(uint64_t rva) const;

    ByteView file_;
    ByteView root_;
    std::vector<Section> sections_;
    std::vector<std::pair<uint64_t, uint64_t>> seen_;  // directory byte ranges
    std::pair<uint64_t, uint32_t> rootEntries_{};
};

std::optional<PeResources> PeResources::Open(ByteView file)
{
    const auto peOffset = file.U32(0x3C);
    if (!peOffset || !file.Equals(*peOffset, "PE\0\0", 4))
        return std::nullopt;
    const uint64_t coff = uint64_t{*peOffset} + 4;
    const auto sectionCount = file.U16(coff + 2);
    const auto optionalSize = file.U16(coff + 16);
    const uint64_t optional = coff + 20;
    const auto magic = file.U16(optional);
    if (!sectionCount || !optionalSize || !magic)
        return std::nullopt;
    uint64_t directories = 0;
    if (*magic == 0x10B)
        directories = 96;
    else if (*magic == 0x20B)
        directories = 112;
    else
        return std::nullopt;
    const auto rvaCount = file.U32(optional + directories - 4);
    if (!rvaCount || *rvaCount < 3 || directories + 3 * 8 > *optionalSize)
        return std::nullopt;
    const auto resourceRva = file.U32(optional + directories + 2 * 8);
    if (!resourceRva || *resourceRva == 0)
        return std::nullopt;

    PeResources pe;
    pe.file_ = file;
    const uint64_t table = optional + *optionalSize;
    for (uint32_t i = 0; i < *sectionCount && i < kMaxPeSections; ++i) {
        const uint64_t at = table + 40ull * i;
        if (!file.Has(at, 40))
            break;
        pe.sections_.push_back({*file.U32(at + 12), *file.U32(at + 8), *file.U32(at + 16), *file.U32(at + 20)});
    }
    const auto rootOffset = pe.RvaToOffset(*resourceRva);
    if (!rootOffset || *rootOffset >= file.size())
        return std::nullopt;
    pe.root_ = file.From(*rootOffset);
    const auto root = pe.Directory(0);
    if (!root)
        return std::nullopt;
    pe.rootEntries_ = *root;
    return pe;
}

std::optional<uint64_t> PeResources::RvaToOffset(uint64_t rva) const
{
    for (const Section& s : sections_) {
        const uint64_t extent = std::max(s.virtualSize, s.rawSize);
        if (rva >= s.virtualAddress && rva - s.virtualAddress < extent)
            return rva - s.virtualAddress + s.rawOffset;
    }
    return std::nullopt;
}

std::optional<std::pair<uint64_t, uint32_t>> PeResources::Directory(uint64_t offset)
{
    const auto named = root_.U16(offset + 12);
    const auto ids = root_.U16(offset + 14);
    if (!named || !ids)
        return std::nullopt;
    const uint32_t count = uint32_t{*named} + *ids;
    const uint64_t end = offset + 16 + 8ull * count;
    if (!root_.Has(offset, end - offset))
        return std::nullopt;
    // A directory that shares bytes with one already walked is a loop or a
    // forgery; either way the walk ends here.
    for (const auto& [begin, finish] : seen_)
        if (offset < finish && begin < end)
            return std::nullopt;
    seen_.emplace_back(offset, end);
    return std::make_pair(offset + 16, count);
}

std::optional<PeResources::DirectoryEntry> PeResources::Entry(uint64_t entriesOffset, uint32_t i) const
{
    const auto name = root_.U32(entriesOffset + 8ull * i);
    const auto target = root_.U32(entriesOffset + 8ull * i + 4);
    if (!name || !target)
        return std::nullopt;
    return DirectoryEntry{*name, *target};
}

std::optional<uint64_t> PeResources::TypeDirectory(uint16_t type)
{
    for (uint32_t i = 0; i < rootEntries_.second; ++i) {
        const auto entry = Entry(rootEntries_.first, i);
        if (entry && !(entry->name & kHighBit) && entry->name == type && (entry->target & kHighBit))
            return entry->target & ~kHighBit;
    }
    return std::nullopt;
}

std::optional<ByteView> PeResources::Data(uint32_t target)
{
    if (target & kHighBit) {
        // A name's directory of languages: the first one is taken.
        const auto languages = Directory(target & ~kHighBit);
        if (!languages || languages->second == 0)
            return std::nullopt;
        const auto first = Entry(languages->first, 0);
        if (!first || (first->target & kHighBit))
            return std::nullopt;
        target = first->target;
    }
    const auto rva = root_.U32(target);
    const auto size = root_.U32(target + 4);
    if (!rva || !size)
        return std::nullopt;
    const auto offset = RvaToOffset(*rva);
    if (!offset || *offset >= file_.size() || *size == 0)
        return std::nullopt;
    return file_.Clip(*offset, *size);
}

std::optional<ByteView> PeResources::GroupData(int64_t index)
{
    const auto typeDir = TypeDirectory(kRtGroupIcon);
    if (!typeDir)
        return std::nullopt;
    const auto groups = Directory(*typeDir);
    if (!groups)
        return std::nullopt;
    std::optional<DirectoryEntry> chosen;
    if (index >= 0) {
        if (index >= groups->second)
            return std::nullopt;
        chosen = Entry(groups->first, static_cast<uint32_t>(index));
    } else {
        const int64_t id = -index;
        for (uint32_t i = 0; i < groups->second && !chosen; ++i) {
            const auto entry = Entry(groups->first, i);
            if (entry && !(entry->name & kHighBit) && entry->name == id)
                chosen = entry;
        }
    }
    if (!chosen)
        return std::nullopt;
    // The group exists; a group whose data cannot be found has no images.
    if (auto data = Data(chosen->target))
        return data;
    return ByteView{};
}

std::vector<ByteView> PeResources::ImagesOf(ByteView group)
{
    std::vector<ByteView> images;
    const std::vector<uint16_t> ids = GroupIconIds(group);
    if (ids.empty())
        return images;
    const auto typeDir = TypeDirectory(kRtIcon);
    if (!typeDir)
        return images;
    const auto icons = Directory(*typeDir);
    if (!icons)
        return images;
    // Numeric entries follow the named ones and are normally in ascending
    // order, so a binary search finds them. A miss may mean the file is not
    // sorted: then one sorted index of every entry settles the rest.
    const uint32_t named = std::min<uint32_t>(*root_.U16(*typeDir + 12), icons->second);
    std::optional<IdIndex> index;
    for (uint16_t id : ids) {
        std::optional<uint64_t> target;
        uint32_t lo = named, hi = icons->second;
        while (lo < hi && !target) {
            const uint32_t mid = lo + (hi - lo) / 2;
            const auto entry = Entry(icons->first, mid);
            if (!entry)
                break;
            if (entry->name == id)
                target = entry->target;
            else if (entry->name < id)
                lo = mid + 1;
            else
                hi = mid;
        }
        if (!target) {
            if (!index) {
                index.emplace();
                for (uint32_t i = 0; i < icons->second; ++i) {
                    const auto entry = Entry(icons->first, i);
                    if (entry && !(entry->name & kHighBit))
                        index->entries.emplace_back(entry->name, entry->target);
                }
                index->Sort();
            }
            target = index->Find(id);
        }
        if (!target)
            continue;  // a missing icon is skipped
        if (auto data = Data(static_cast<uint32_t>(*target)))
            images.push_back(*data);
    }
    return images;
}

}  // namespace

std::optional<std::vector<ByteView>> PeIcon(ByteView file, int64_t index)
{
    auto pe = PeResources::Open(file);
    if (!pe)
        return std::nullopt;
    const auto group = pe->GroupData(index);
    if (!group)
        return std::nullopt;
    return pe->ImagesOf(*group);
}

}  // namespace shell::containers

// SPDX-License-Identifier: MIT
#include "platform/shell/icon_containers.h"

#include <algorithm>

namespace shell {

namespace {

constexpr uint16_t kRtIcon = 3;
constexpr uint16_t kRtGroupIcon = 14;
constexpr uint32_t kHighBit = 0x80000000u;
constexpr uint64_t kGroupHeaderBytes = 6;
constexpr uint64_t kPeGroupEntryBytes = 14;
constexpr uint64_t kIcoEntryBytes = 16;

// ---- ICO and CUR --------------------------------------------------------

bool LooksLikeIco(ByteView file)
{
    const auto reserved = file.U16(0);
    const auto type = file.U16(2);
    const auto count = file.U16(4);
    return reserved && type && count && *reserved == 0 && (*type == 1 || *type == 2) && *count > 0;
}

std::optional<std::vector<ByteView>> IcoImages(ByteView file)
{
    if (!LooksLikeIco(file))
        return std::nullopt;
    const uint16_t count = *file.U16(4);
    const uint64_t directoryEnd = 6 + kIcoEntryBytes * count;
    if (!file.Has(0, directoryEnd))
        return std::nullopt;
    std::vector<ByteView> images;
    for (uint16_t i = 0; i < count && images.size() < kMaxImagesPerIcon; ++i) {
        const uint64_t offset = *file.U32(6 + kIcoEntryBytes * i + 12);
        // The byte count in the directory is only a hint; the image's own
        // header decides how much of the rest it uses.
        if (offset < directoryEnd || offset >= file.size())
            continue;
        images.push_back(file.From(offset));
    }
    return images;
}

// ---- Animated cursors ---------------------------------------------------

// Walks the chunks in [begin, end) and calls visit(idOffset, data); stops
// early when visit returns false. Every chunk moves forward by at least
// eight bytes, so the walk is bounded by the file's size.
template <typename Visit>
void WalkChunks(ByteView file, uint64_t begin, uint64_t end, Visit visit)
{
    uint64_t at = begin;
    while (at + 8 <= end) {
        const uint64_t size = *file.U32(at + 4);
        const uint64_t dataOffset = at + 8;
        const uint64_t available = end - dataOffset;
        const ByteView data = file.Clip(dataOffset, std::min(size, available));
        if (!visit(at, data, dataOffset))
            return;
        if (size > available)
            return;
        at = dataOffset + size + (size & 1);
    }
}

std::optional<std::vector<ByteView>> AniFrame(ByteView file, int64_t index)
{
    if (index < 0)
        return std::nullopt;
    const uint64_t riffEnd = std::min<uint64_t>(8 + uint64_t{*file.U32(4)}, file.size());
    int64_t frame = 0;
    std::optional<ByteView> found;
    WalkChunks(file, 12, riffEnd, [&](uint64_t header, ByteView data, uint64_t dataOffset) {
        if (!file.Equals(header, "LIST", 4) || !data.Equals(0, "fram", 4))
            return true;
        const uint64_t listEnd = dataOffset + data.size();
        WalkChunks(file, dataOffset + 4, listEnd, [&](uint64_t inner, ByteView frameData, uint64_t) {
            if (!file.Equals(inner, "icon", 4))
                return true;
            if (frame++ == index) {
                found = frameData;
                return false;
            }
            return true;
        });
        return !found;
    });
    if (!found)
        return std::nullopt;
    // A frame normally holds a whole ICO or cursor file; a bare image is
    // taken as a one-image icon.
    if (auto images = IcoImages(*found))
        return images;
    if (found->empty())
        return std::vector<ByteView>{};
    return std::vector<ByteView>{*found};
}

// ---- Group directories (PE and NE) --------------------------------------

// The icon IDs a group directory names, in stored order. The width, height,
// colour and byte-count fields are hints and are not used.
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

struct IdIndex {
    std::vector<std::pair<uint32_t, uint64_t>> entries;  // id, where its data is described

    void Sort()
    {
        // Stable so that the first of duplicated IDs wins.
        std::stable_sort(entries.begin(), entries.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
    }
    std::optional<uint64_t> Find(uint32_t id) const
    {
        auto it = std::lower_bound(entries.begin(), entries.end(), id,
                                   [](const auto& e, uint32_t v) { return e.first < v; });
        if (it == entries.end() || it->first != id)
            return std::nullopt;
        return it->second;
    }
};

// ---- PE32 and PE32+ -----------------------------------------------------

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

// ---- NE -----------------------------------------------------------------

constexpr uint16_t kNeIntegerId = 0x8000;
constexpr uint64_t kNeNameInfoBytes = 12;

struct NeResource {
    uint16_t id = 0;
    ByteView data;
};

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

}  // namespace

ContainerKind DetectContainer(ByteView file)
{
    if (file.Equals(0, "MZ", 2)) {
        const auto next = file.U32(0x3C);
        if (next && file.Equals(*next, "PE\0\0", 4))
            return ContainerKind::Pe;
        if (next && file.Equals(*next, "NE", 2))
            return ContainerKind::Ne;
        return ContainerKind::None;
    }
    if (file.Equals(0, "RIFF", 4) && file.Equals(8, "ACON", 4))
        return ContainerKind::Ani;
    if (LooksLikeIco(file))
        return ContainerKind::Ico;
    return ContainerKind::None;
}

std::optional<std::vector<ByteView>> FindIcon(ByteView file, int64_t index)
{
    switch (DetectContainer(file)) {
    case ContainerKind::Ico:
        if (index != 0)
            return std::nullopt;
        return IcoImages(file);
    case ContainerKind::Ani:
        return AniFrame(file, index);
    case ContainerKind::Pe:
        return PeIcon(file, index);
    case ContainerKind::Ne:
        return NeIcon(file, index);
    case ContainerKind::None:
        break;
    }
    return std::nullopt;
}

}  // namespace shell

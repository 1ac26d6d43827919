// SPDX-License-Identifier: MIT
// PE32 and PE32+ executables: the resource tree's icon groups and icons.
#include "platform/shell/container_parts.h"

#include <algorithm>

#include "platform/graphics/size_limits.h"

namespace shell::containers {

namespace {

constexpr uint32_t kHighBit = 0x80000000u;
constexpr uint64_t kPeOffsetField = 0x3C;
constexpr uint64_t kSectionBytes = 40;
constexpr uint64_t kDirectoryHeaderBytes = 16;
constexpr uint64_t kDirectoryEntryBytes = 8;
constexpr uint16_t kMagicPe32 = 0x10B;
constexpr uint16_t kMagicPe32Plus = 0x20B;
// Where the data directories start in each optional header.
constexpr uint64_t kDirectoriesPe32 = 96;
constexpr uint64_t kDirectoriesPe32Plus = 112;
constexpr uint32_t kResourceDirectory = 2;

struct Section {
    uint32_t virtualAddress = 0;
    uint32_t virtualSize = 0;
    uint32_t rawSize = 0;
    uint32_t rawOffset = 0;
};

struct DirectoryEntry {
    uint32_t name = 0;
    uint32_t target = 0;
};

// Where a directory's entries start and how many there are.
struct Directory {
    uint64_t entries = 0;
    uint32_t named = 0;
    uint32_t count = 0;
};

class PeResources {
public:
    static Result<PeResources> Open(ByteView file);

    // The directory of one resource type (RT_ICON, RT_GROUP_ICON).
    std::optional<uint64_t> TypeDirectory(uint16_t type);
    Result<ByteView> GroupData(int64_t index);
    Images ImagesOf(ByteView group);

private:
    // Reads the header of the directory at `offset` (relative to the
    // resource root); refused when it does not fit or overlaps one already
    // read.
    Result<Directory> ReadDirectory(uint64_t offset);
    std::optional<DirectoryEntry> Entry(const Directory& directory, uint32_t i) const;
    // Follows an entry down to its data (first language of a name).
    Result<ByteView> Data(uint32_t target);
    std::optional<uint64_t> RvaToOffset(uint64_t rva) const;

    ByteView file_;
    ByteView root_;
    std::vector<Section> sections_;
    std::vector<std::pair<uint64_t, uint64_t>> seen_;  // directory byte ranges
    Directory rootDirectory_;
};

Result<PeResources> PeResources::Open(ByteView file)
{
    const auto peOffset = file.U32(kPeOffsetField);
    if (!peOffset)
        return ReadError::Truncated;
    if (!file.Equals(*peOffset, "PE\0\0", 4))
        return ReadError::NotIconContainer;
    const uint64_t coff = uint64_t{*peOffset} + 4;
    const auto sectionCount = file.U16(coff + 2);
    const auto optionalSize = file.U16(coff + 16);
    const uint64_t optional = coff + 20;
    const auto magic = file.U16(optional);
    if (!sectionCount || !optionalSize || !magic)
        return ReadError::Truncated;
    uint64_t directories = 0;
    if (*magic == kMagicPe32)
        directories = kDirectoriesPe32;
    else if (*magic == kMagicPe32Plus)
        directories = kDirectoriesPe32Plus;
    else
        return ReadError::NotIconContainer;
    if (*sectionCount > limits::kMaxPeSections)
        return ReadError::TooManySections;
    const auto rvaCount = file.U32(optional + directories - 4);
    if (!rvaCount)
        return ReadError::Truncated;
    const uint64_t resourceField = directories + kResourceDirectory * 8;
    if (*rvaCount <= kResourceDirectory || resourceField + 8 > *optionalSize)
        return ReadError::NoResources;
    const auto resourceRva = file.U32(optional + resourceField);
    if (!resourceRva)
        return ReadError::Truncated;
    if (*resourceRva == 0)
        return ReadError::NoResources;

    PeResources pe;
    pe.file_ = file;
    const uint64_t table = optional + *optionalSize;
    for (uint32_t i = 0; i < *sectionCount; ++i) {
        const auto at = file.Sub(table + kSectionBytes * i, kSectionBytes);
        if (!at)
            break;  // the sections that fit are enough if they hold the resources
        const auto virtualSize = at->U32(8);
        const auto virtualAddress = at->U32(12);
        const auto rawSize = at->U32(16);
        const auto rawOffset = at->U32(20);
        if (!virtualSize || !virtualAddress || !rawSize || !rawOffset)
            break;
        pe.sections_.push_back({*virtualAddress, *virtualSize, *rawSize, *rawOffset});
    }
    const auto rootOffset = pe.RvaToOffset(*resourceRva);
    if (!rootOffset || *rootOffset >= file.size())
        return ReadError::OutsideFile;
    pe.root_ = file.From(*rootOffset);
    auto root = pe.ReadDirectory(0);
    if (!root)
        return root.error();
    if (root->count == 0)
        return ReadError::NoResources;
    pe.rootDirectory_ = *root;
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

Result<Directory> PeResources::ReadDirectory(uint64_t offset)
{
    const auto named = root_.U16(offset + 12);
    const auto ids = root_.U16(offset + 14);
    if (!named || !ids)
        return ReadError::OutsideFile;
    const uint32_t count = uint32_t{*named} + *ids;
    const uint64_t end = offset + kDirectoryHeaderBytes + kDirectoryEntryBytes * count;
    if (!root_.Has(offset, end - offset))
        return ReadError::OutsideFile;
    // A directory that shares bytes with one already walked is a loop or a
    // forgery; either way the walk ends here.
    for (const auto& [begin, finish] : seen_)
        if (offset < finish && begin < end)
            return ReadError::ResourceLoop;
    seen_.emplace_back(offset, end);
    return Directory{offset + kDirectoryHeaderBytes, *named, count};
}

std::optional<DirectoryEntry> PeResources::Entry(const Directory& directory, uint32_t i) const
{
    const auto name = root_.U32(directory.entries + kDirectoryEntryBytes * i);
    const auto target = root_.U32(directory.entries + kDirectoryEntryBytes * i + 4);
    if (!name || !target)
        return std::nullopt;
    return DirectoryEntry{*name, *target};
}

std::optional<uint64_t> PeResources::TypeDirectory(uint16_t type)
{
    for (uint32_t i = 0; i < rootDirectory_.count; ++i) {
        const auto entry = Entry(rootDirectory_, i);
        if (entry && !(entry->name & kHighBit) && entry->name == type && (entry->target & kHighBit))
            return entry->target & ~kHighBit;
    }
    return std::nullopt;
}

Result<ByteView> PeResources::Data(uint32_t target)
{
    if (target & kHighBit) {
        // A name's directory of languages: the first one is taken.
        const auto languages = ReadDirectory(target & ~kHighBit);
        if (!languages)
            return languages.error();
        if (languages->count == 0)
            return ReadError::NoImages;
        const auto first = Entry(*languages, 0);
        if (!first)
            return ReadError::OutsideFile;
        if (first->target & kHighBit)
            return ReadError::ResourceLoop;
        target = first->target;
    }
    const auto rva = root_.U32(target);
    const auto size = root_.U32(target + 4);
    if (!rva || !size)
        return ReadError::OutsideFile;
    const auto offset = RvaToOffset(*rva);
    if (!offset || *offset >= file_.size())
        return ReadError::OutsideFile;
    if (*size == 0)
        return ReadError::NoImages;
    return file_.Clip(*offset, *size);
}

Result<ByteView> PeResources::GroupData(int64_t index)
{
    const auto typeDir = TypeDirectory(kRtGroupIcon);
    if (!typeDir)
        return ReadError::NoIcons;
    const auto groups = ReadDirectory(*typeDir);
    if (!groups)
        return groups.error();
    std::optional<DirectoryEntry> chosen;
    if (index >= 0) {
        if (index >= groups->count)
            return ReadError::NoSuchIcon;
        chosen = Entry(*groups, static_cast<uint32_t>(index));
    } else {
        const int64_t id = -index;
        for (uint32_t i = 0; i < groups->count && !chosen; ++i) {
            const auto entry = Entry(*groups, i);
            if (entry && !(entry->name & kHighBit) && entry->name == id)
                chosen = entry;
        }
    }
    if (!chosen)
        return ReadError::NoSuchIcon;
    return Data(chosen->target);
}

Images PeResources::ImagesOf(ByteView group)
{
    const auto ids = GroupIconIds(group);
    if (!ids)
        return ids.error();
    const auto typeDir = TypeDirectory(kRtIcon);
    if (!typeDir)
        return ReadError::NoImages;
    const auto icons = ReadDirectory(*typeDir);
    if (!icons)
        return icons.error();
    // Numeric entries follow the named ones and are normally in ascending
    // order, so a binary search finds them. A miss may mean the file is not
    // sorted: then one sorted index of every entry settles the rest.
    const uint32_t named = std::min(icons->named, icons->count);
    std::optional<IdIndex> index;
    std::vector<ByteView> images;
    std::optional<ReadError> firstMiss;
    for (uint16_t id : *ids) {
        std::optional<uint64_t> target;
        uint32_t lo = named, hi = icons->count;
        while (lo < hi && !target) {
            const uint32_t mid = lo + (hi - lo) / 2;
            const auto entry = Entry(*icons, mid);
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
                for (uint32_t i = 0; i < icons->count; ++i) {
                    const auto entry = Entry(*icons, i);
                    if (entry && !(entry->name & kHighBit))
                        index->entries.emplace_back(entry->name, entry->target);
                }
                index->Sort();
            }
            target = index->Find(id);
        }
        // A missing or unreadable icon is skipped; the first reason stays
        // in case none is left.
        if (!target) {
            firstMiss = firstMiss.value_or(ReadError::NoImages);
            continue;
        }
        auto data = Data(static_cast<uint32_t>(*target));
        if (data)
            images.push_back(*data);
        else
            firstMiss = firstMiss.value_or(data.error());
    }
    if (images.empty())
        return firstMiss.value_or(ReadError::NoImages);
    return images;
}

}  // namespace

Images PeIcon(ByteView file, int64_t index)
{
    auto pe = PeResources::Open(file);
    if (!pe)
        return pe.error();
    const auto group = pe->GroupData(index);
    if (!group)
        return group.error();
    return pe->ImagesOf(*group);
}

}  // namespace shell::containers

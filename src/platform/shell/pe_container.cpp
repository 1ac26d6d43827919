// SPDX-License-Identifier: MIT
// PE32 and PE32+ executables: the resource tree's icon groups and icons.
#include "platform/shell/container_parts.h"

#include <algorithm>
#include <iterator>
#include <map>

#include "platform/graphics/size_limits.h"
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
    static Result<PeResources> Open(ByteView file);

    // The directory of one resource type (RT_ICON, RT_GROUP_ICON).
    std::optional<uint64_t> TypeDirectory(uint16_t type);
    // Every icon group and every icon, each followed to its data once.
    ExecutableIcons ReadAll();

private:
    struct DirectoryEntry {
        uint32_t name = 0;
        uint32_t target = 0;
    };
    // Reads the header of the directory at `offset` (relative to the
    // resource root) and returns where its entries start and how many there
    // are; nothing when it does not fit or overlaps one already read.
    Result<std::pair<uint64_t, uint32_t>> Directory(uint64_t offset);
    std::optional<DirectoryEntry> Entry(uint64_t entriesOffset, uint32_t i);
    // Follows an entry down to its data (first language of a name).
    Result<ByteView> Data(uint32_t target);
    std::optional<uint64_t> RvaToOffset(uint64_t rva) const;

    ByteView file_;
    ByteView root_;
    std::vector<Section> sections_;
    std::map<uint64_t, uint64_t> seen_;  // directory byte ranges: begin, end
    uint64_t entriesRead_ = 0;
    std::pair<uint64_t, uint32_t> rootEntries_{};
};

Result<PeResources> PeResources::Open(ByteView file)
{
    const auto peOffset = file.U32(0x3C);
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
    if (*magic == 0x10B)
        directories = 96;
    else if (*magic == 0x20B)
        directories = 112;
    else
        return ReadError::NotIconContainer;
    if (*sectionCount > limits::kMaxPeSections)
        return ReadError::TooManySections;
    const auto rvaCount = file.U32(optional + directories - 4);
    if (!rvaCount)
        return ReadError::Truncated;
    if (*rvaCount < 3 || directories + 3 * 8 > *optionalSize)
        return ReadError::NoResources;
    const auto resourceRva = file.U32(optional + directories + 2 * 8);
    if (!resourceRva)
        return ReadError::Truncated;
    if (*resourceRva == 0)
        return ReadError::NoResources;

    PeResources pe;
    pe.file_ = file;
    const uint64_t table = optional + *optionalSize;
    for (uint32_t i = 0; i < *sectionCount; ++i) {
        const uint64_t at = table + 40ull * i;
        const auto virtualSize = file.U32(at + 8);
        const auto virtualAddress = file.U32(at + 12);
        const auto rawSize = file.U32(at + 16);
        const auto rawOffset = file.U32(at + 20);
        // The sections that fit are enough if they hold the resources.
        if (!virtualSize || !virtualAddress || !rawSize || !rawOffset)
            break;
        pe.sections_.push_back({*virtualAddress, *virtualSize, *rawSize, *rawOffset});
    }
    const auto rootOffset = pe.RvaToOffset(*resourceRva);
    if (!rootOffset || *rootOffset >= file.size())
        return ReadError::OutsideFile;
    pe.root_ = file.From(*rootOffset);
    const auto root = pe.Directory(0);
    if (!root)
        return root.error();
    if (root->second == 0)
        return ReadError::NoResources;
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

Result<std::pair<uint64_t, uint32_t>> PeResources::Directory(uint64_t offset)
{
    const auto named = root_.U16(offset + 12);
    const auto ids = root_.U16(offset + 14);
    if (!named || !ids)
        return ReadError::OutsideFile;
    const uint32_t count = uint32_t{*named} + *ids;
    const uint64_t end = offset + 16 + 8ull * count;
    if (!root_.Has(offset, end - offset))
        return ReadError::OutsideFile;
    // A directory that shares bytes with one already walked is a loop or a
    // forgery; either way the walk ends here. The ranges walked never
    // overlap, so only the neighbours of the new one need a look.
    const auto next = seen_.lower_bound(offset);
    if (next != seen_.end() && next->first < end)
        return ReadError::ResourceLoop;
    if (next != seen_.begin() && std::prev(next)->second > offset)
        return ReadError::ResourceLoop;
    seen_.emplace(offset, end);
    return std::make_pair(offset + 16, count);
}

std::optional<PeResources::DirectoryEntry> PeResources::Entry(uint64_t entriesOffset, uint32_t i)
{
    ++entriesRead_;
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

Result<ByteView> PeResources::Data(uint32_t target)
{
    if (target & kHighBit) {
        // A name's directory of languages: the first one is taken.
        const auto languages = Directory(target & ~kHighBit);
        if (!languages)
            return languages.error();
        if (languages->second == 0)
            return ReadError::NoImages;
        const auto first = Entry(languages->first, 0);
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

ExecutableIcons PeResources::ReadAll()
{
    ExecutableIcons found;
    if (const auto typeDir = TypeDirectory(kRtGroupIcon)) {
        const auto groups = Directory(*typeDir);
        if (!groups)
            found.noGroups = groups.error();
        for (uint32_t i = 0; groups && i < groups->second; ++i) {
            const auto entry = Entry(groups->first, i);
            if (!entry)
                break;
            // The group exists; a group whose data cannot be found has no
            // images, for its reason.
            const auto data = Data(entry->target);
            found.groups.push_back({!(entry->name & kHighBit), entry->name, data ? *data : ByteView{},
                                    data ? ReadError::NoImages : data.error()});
        }
    }
    if (const auto typeDir = TypeDirectory(kRtIcon)) {
        if (const auto icons = Directory(*typeDir)) {
            for (uint32_t i = 0; i < icons->second; ++i) {
                const auto entry = Entry(icons->first, i);
                if (!entry || (entry->name & kHighBit))
                    continue;
                const auto data = Data(entry->target);
                found.icons.emplace_back(entry->name, data ? *data : ByteView{});
            }
        }
    }
    found.SortIcons();
    found.entriesRead = entriesRead_;
    return found;
}

}  // namespace

Result<ExecutableIcons> PeIcons(ByteView file)
{
    auto pe = PeResources::Open(file);
    if (!pe)
        return pe.error();
    return pe->ReadAll();
}

}  // namespace shell::containers

// SPDX-License-Identifier: MIT
// The resource tree of PE32 and PE32+ files, walked type, name, language.
#include "catalogue/resource_table.h"

#include <algorithm>
#include <array>
#include <map>

#include "platform/graphics/size_limits.h"
#include "platform/shell/icon_containers.h"
#include <string>

namespace catalogue {

namespace {

using shell::ByteView;

constexpr uint32_t kHighBit = 0x80000000u;
constexpr uint64_t kSectionHeaderBytes = 40;

struct Section {
    uint32_t virtualAddress = 0;
    uint32_t virtualSize = 0;
    uint32_t rawSize = 0;
    uint32_t rawOffset = 0;
};

// Section names that packers leave behind, with the packer's name.
constexpr std::array<std::pair<const char*, const char*>, 9> kPackerSections{{
    {"UPX0", "UPX"}, {"UPX1", "UPX"}, {"UPX2", "UPX"}, {".aspack", "ASPack"}, {"MPRESS1", "MPRESS"},
    {".MPRESS1", "MPRESS"}, {"PEC2", "PECompact"}, {".petite", "Petite"}, {".nsp0", "NsPack"},
}};

class Walker {
public:
    Walker(ByteView file, ByteView root, std::vector<Section> sections)
        : file_(file), root_(root), sections_(std::move(sections)) {}

    // Where the entries of the directory at `offset` start and how many
    // there are; nothing when it does not fit or shares bytes with one
    // already walked (a loop or a forgery).
    std::optional<std::pair<uint64_t, uint32_t>> Directory(uint64_t offset)
    {
        const auto named = root_.U16(offset + 12);
        const auto ids = root_.U16(offset + 14);
        if (!named || !ids)
            return std::nullopt;
        const uint32_t count = uint32_t{*named} + *ids;
        const uint64_t end = offset + 16 + 8ull * count;
        if (!root_.Has(offset, end - offset))
            return std::nullopt;
        auto next = seen_.lower_bound(offset);
        if (next != seen_.end() && next->first < end)
            return std::nullopt;
        if (next != seen_.begin() && std::prev(next)->second > offset)
            return std::nullopt;
        seen_.emplace(offset, end);
        return std::make_pair(offset + 16, count);
    }

    std::pair<uint32_t, uint32_t> Entry(uint64_t entries, uint32_t i) const
    {
        // Directory() checked that every entry is inside the view.
        return {*root_.U32(entries + 8ull * i), *root_.U32(entries + 8ull * i + 4)};
    }

    std::u16string Name(uint32_t offset) const
    {
        std::u16string name;
        const auto length = root_.U16(offset);
        if (!length)
            return name;
        for (uint32_t i = 0; i < *length && name.size() < kMaxResourceNameUnits; ++i) {
            const auto unit = root_.U16(uint64_t{offset} + 2 + 2ull * i);
            if (!unit)
                break;
            name.push_back(static_cast<char16_t>(*unit));
        }
        return name;
    }

    std::optional<ByteView> Data(uint32_t entry) const
    {
        const auto rva = root_.U32(entry);
        const auto size = root_.U32(entry + 4);
        if (!rva || !size || *size == 0)
            return std::nullopt;
        const auto offset = RvaToOffset(*rva);
        if (!offset || *offset >= file_.size())
            return std::nullopt;
        // Cut at the end of the file as the icon reader does; an image's
        // own length then tells whether it is whole.
        return file_.Clip(*offset, *size);
    }

    std::optional<uint64_t> RvaToOffset(uint64_t rva) const
    {
        for (const Section& s : sections_) {
            const uint64_t extent = std::max(s.virtualSize, s.rawSize);
            if (rva >= s.virtualAddress && rva - s.virtualAddress < extent)
                return rva - s.virtualAddress + s.rawOffset;
        }
        return std::nullopt;
    }

    std::vector<ResourceItem> Items(uint32_t typeTarget)
    {
        std::vector<ResourceItem> items;
        if (!(typeTarget & kHighBit))
            return items;
        const auto names = Directory(typeTarget & ~kHighBit);
        if (!names)
            return items;
        items.reserve(names->second);
        for (uint32_t i = 0; i < names->second; ++i) {
            const auto [name, target] = Entry(names->first, i);
            ResourceItem item;
            if (name & kHighBit)
                item.name = Name(name & ~kHighBit);
            else
                item.id = static_cast<uint16_t>(name);
            if (target & kHighBit) {
                if (const auto languages = Directory(target & ~kHighBit)) {
                    for (uint32_t j = 0; j < languages->second && j < kMaxLanguagesPerResource; ++j) {
                        const auto [language, data] = Entry(languages->first, j);
                        if (!(data & kHighBit))
                            item.languages.push_back({static_cast<uint16_t>(language), Data(data)});
                    }
                }
            } else {
                item.languages.push_back({0, Data(target)});
            }
            items.push_back(std::move(item));
        }
        return items;
    }

private:
    ByteView file_;
    ByteView root_;
    std::vector<Section> sections_;
    std::map<uint64_t, uint64_t> seen_;  // directory byte ranges, begin to end
};

}  // namespace

std::optional<ResourceTable> ReadPeResources(ByteView file)
{
    const auto peOffset = file.U32(0x3C);
    if (!file.Equals(0, "MZ", 2) || !peOffset || !file.Equals(*peOffset, "PE\0\0", 4))
        return std::nullopt;
    const uint64_t coff = uint64_t{*peOffset} + 4;
    const auto sectionCount = file.U16(coff + 2);
    const auto optionalSize = file.U16(coff + 16);
    const uint64_t optional = coff + 20;
    const auto magic = file.U16(optional);
    if (!sectionCount || !optionalSize || !magic)
        return std::nullopt;
    ResourceTable table;
    uint64_t directories = 0;
    if (*magic == 0x10B) {
        table.kind = FileKind::Pe32;
        directories = 96;
    } else if (*magic == 0x20B) {
        table.kind = FileKind::Pe32Plus;
        directories = 112;
    } else {
        return std::nullopt;
    }

    std::vector<Section> sections;
    const uint64_t sectionTable = optional + *optionalSize;
    for (uint32_t i = 0; i < *sectionCount && i < limits::kMaxPeSections; ++i) {
        const uint64_t at = sectionTable + kSectionHeaderBytes * i;
        if (!file.Has(at, kSectionHeaderBytes))
            break;
        std::string name;
        for (uint64_t c = 0; c < 8 && *file.U8(at + c) != 0; ++c)
            name.push_back(static_cast<char>(*file.U8(at + c)));
        for (const auto& [section, packer] : kPackerSections)
            if (name == section)
                table.packer = packer;
        sections.push_back({*file.U32(at + 12), *file.U32(at + 8), *file.U32(at + 16), *file.U32(at + 20)});
    }

    const auto rvaCount = file.U32(optional + directories - 4);
    if (!rvaCount || *rvaCount < 3 || directories + 3 * 8 > *optionalSize)
        return table;
    const auto resourceRva = file.U32(optional + directories + 2 * 8);
    if (!resourceRva || *resourceRva == 0)
        return table;
    Walker probe(file, {}, sections);
    const auto rootOffset = probe.RvaToOffset(*resourceRva);
    if (!rootOffset || *rootOffset >= file.size())
        return table;
    Walker walker(file, file.From(*rootOffset), std::move(sections));
    const auto root = walker.Directory(0);
    if (!root)
        return table;
    table.hasResources = root->second > 0;
    std::array<bool, kRtVersion + 1> taken{};
    for (uint32_t i = 0; i < root->second; ++i) {
        const auto [type, target] = walker.Entry(root->first, i);
        if (type & kHighBit)
            continue;
        // The first directory of a type is the one the icon reader uses.
        if (type > kRtVersion || taken[type] || !(target & kHighBit))
            continue;
        taken[type] = true;
        switch (type) {
        case kRtIcon: table.icons = walker.Items(target); break;
        case kRtCursor: table.cursors = walker.Items(target); break;
        case kRtGroupIcon: table.iconGroups = walker.Items(target); break;
        case kRtGroupCursor: table.cursorGroups = walker.Items(target); break;
        case kRtVersion: table.hasVersion = true; break;
        default: break;
        }
    }
    return table;
}

}  // namespace catalogue

// SPDX-License-Identifier: MIT
// PE32 and PE32+ executables: the resource tree's icons, cursors and their
// groups, with every language, and what tells why a file has no icon.
#include "catalogue/container_parts.h"

#include <array>
#include <utility>

#include "system/limits.h"
#include "catalogue/icon_containers.h"
#include "catalogue/pe_resource_tree.h"

namespace catalogue::containers {

namespace {

constexpr uint32_t kHighBit = PeResourceTree::kHighBit;

// Section names that packers leave behind, with the packer's name.
constexpr std::array<std::pair<const char*, const char*>, 13> kPackerSections{{
    {"UPX0", "UPX"}, {"UPX1", "UPX"}, {"UPX2", "UPX"}, {".aspack", "ASPack"}, {"MPRESS1", "MPRESS"},
    {".MPRESS1", "MPRESS"}, {"PEC2", "PECompact"}, {".petite", "Petite"}, {".nsp0", "NsPack"},
    {"MEW", "MEW"}, {".Upack", "Upack"}, {".ByDwing", "Upack"}, {".yC", "yC"},
}};

// Every name of one type's directory, each followed to its languages.
std::vector<ResourceItem> Items(PeResourceTree& tree, const PeResourceTree::Directory& names)
{
    std::vector<ResourceItem> items;
    items.reserve(names.count);
    for (uint32_t i = 0; i < names.count; ++i) {
        const auto entry = tree.EntryAt(names, i);
        ResourceItem item;
        item.numeric = !(entry.name & kHighBit);
        item.id = entry.name;
        if (!item.numeric)
            item.name = tree.Name(entry.name & ~kHighBit, sys::limits::kMaxResourceNameUnits);
        if (entry.target & kHighBit) {
            const auto languages = tree.ReadDirectory(entry.target & ~kHighBit);
            if (!languages)
                item.noVersions = languages.error();
            for (uint32_t j = 0; languages && j < languages->count && j < sys::limits::kMaxLanguagesPerResource; ++j) {
                const auto version = tree.EntryAt(*languages, j);
                if (version.target & kHighBit)
                    item.versions.push_back({static_cast<uint16_t>(version.name), true, ReadError::ResourceLoop});
                else
                    item.versions.push_back({static_cast<uint16_t>(version.name), false, tree.Data(version.target)});
            }
        } else {
            item.versions.push_back({0, false, tree.Data(entry.target)});
        }
        items.push_back(std::move(item));
    }
    return items;
}

}  // namespace

Result<Resources> PeResources(sys::ByteView file)
{
    const auto headers = PeHeaders::Read(file);
    if (!headers)
        return headers.error();
    Resources found;
    found.plus = headers->plus;
    // Whatever the file claims, no more sections than the limit are looked
    // at: the resources must lie in one of those.
    std::vector<PeSection> sections;
    for (uint32_t i = 0; i < headers->sectionCount && i < sys::limits::kMaxPeSections; ++i) {
        auto section = headers->Section(file, i);
        if (!section)
            break;
        for (const auto& [name, packer] : kPackerSections)
            if (section->name == name)
                found.packer = packer;
        sections.push_back(std::move(*section));
    }
    const auto resourceRva = headers->ResourceRva(file);
    if (!resourceRva) {
        found.unreadable = resourceRva.error();
        return found;
    }
    auto tree = PeResourceTree::Open(file, std::move(sections), *resourceRva);
    if (!tree) {
        found.unreadable = tree.error();
        return found;
    }
    const PeResourceTree::Directory root = tree->Root();
    found.hasResources = root.count > 0;
    if (root.count == 0)
        found.unreadable = ReadError::NoResources;
    // The first directory of each type counts; the types' directories are
    // read in stored order, so that one walk decides which of two
    // directories sharing bytes is the loop.
    std::array<bool, kRtVersion + 1> taken{};
    for (uint32_t i = 0; i < root.count; ++i) {
        const auto [type, target] = tree->EntryAt(root, i);
        if ((type & kHighBit) || type > kRtVersion || taken[type] || !(target & kHighBit))
            continue;
        taken[type] = true;
        std::vector<ResourceItem>* items = nullptr;
        switch (type) {
        case kRtIcon: items = &found.icons; break;
        case kRtCursor: items = &found.cursors; break;
        case kRtGroupIcon: items = &found.iconGroups; break;
        case kRtGroupCursor: items = &found.cursorGroups; break;
        case kRtVersion: found.hasVersion = true; break;
        default: break;
        }
        if (!items)
            continue;
        const auto names = tree->ReadDirectory(target & ~kHighBit);
        if (!names) {
            if (type == kRtGroupIcon)
                found.noGroups = names.error();
            continue;
        }
        *items = Items(*tree, *names);
    }
    found.entriesRead = tree->EntriesRead();
    return found;
}

}  // namespace catalogue::containers

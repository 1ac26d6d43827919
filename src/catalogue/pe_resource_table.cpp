// SPDX-License-Identifier: MIT
// The resource tree of PE32 and PE32+ files, walked type, name, language.
#include "catalogue/resource_table.h"

#include <array>
#include <string>

#include "platform/graphics/size_limits.h"
#include "platform/shell/pe_resource_tree.h"

namespace catalogue {

namespace {

using shell::ByteView;
using shell::PeResourceTree;

// Turns an executable into a table of its icons, cursors, their groups and every language read for
// them. ReadPeResources goes from the headers through the sections to the tree's root and hands
// each wanted type to Items, which follows names to languages and gets the bytes through DataOf.
// One tree object serves the whole walk, since reading directories changes it. Once the headers
// are read, damage further on costs only the parts it touches, and the table is still returned.
constexpr uint32_t kHighBit = PeResourceTree::kHighBit;

// Section names that packers leave behind, with the packer's name.
constexpr std::array<std::pair<const char*, const char*>, 13> kPackerSections{{
    {"UPX0", "UPX"}, {"UPX1", "UPX"}, {"UPX2", "UPX"}, {".aspack", "ASPack"}, {"MPRESS1", "MPRESS"},
    {".MPRESS1", "MPRESS"}, {"PEC2", "PECompact"}, {".petite", "Petite"}, {".nsp0", "NsPack"},
    {"MEW", "MEW"}, {".Upack", "Upack"}, {".ByDwing", "Upack"}, {".yC", "yC"},
}};

// Drops the reason for a failure, so a language whose bytes cannot be found stays listed, with no
// data.
std::optional<ByteView> DataOf(const PeResourceTree& tree, uint32_t entry)
{
    const auto data = tree.Data(entry);
    if (!data)
        return std::nullopt;
    return *data;
}

// Expects `typeTarget` with its high bit still set and strips it here: 0x80000030 means the
// directory at 0x30, while plain 0x30 would be a data entry and gives an empty list.
std::vector<ResourceItem> Items(PeResourceTree& tree, uint32_t typeTarget)
{
    std::vector<ResourceItem> items;
    if (!(typeTarget & kHighBit))
        return items;
    const auto names = tree.ReadDirectory(typeTarget & ~kHighBit);
    if (!names)
        return items;
    items.reserve(names->count);
    for (uint32_t i = 0; i < names->count; ++i) {
        const auto [name, target] = tree.EntryAt(*names, i);
        ResourceItem item;
        if (name & kHighBit)
            item.name = tree.Name(name & ~kHighBit, kMaxResourceNameUnits);
        else
            item.id = static_cast<uint16_t>(name);
        if (target & kHighBit) {
            if (const auto languages = tree.ReadDirectory(target & ~kHighBit)) {
                for (uint32_t j = 0; j < languages->count && j < kMaxLanguagesPerResource; ++j) {
                    const auto [language, data] = tree.EntryAt(*languages, j);
                    if (!(data & kHighBit))
                        item.languages.push_back({static_cast<uint16_t>(language), DataOf(tree, data)});
                }
            }
        } else {
            item.languages.push_back({0, DataOf(tree, target)});
        }
        // Added even when its language directory cannot be read, so items keep the directory's
        // positions.
        items.push_back(std::move(item));
    }
    return items;
}

}  // namespace

std::optional<ResourceTable> ReadPeResources(ByteView file)
{
    if (!file.Equals(0, "MZ", 2))
        return std::nullopt;
    const auto headers = shell::PeHeaders::Read(file);
    if (!headers)
        return std::nullopt;
    ResourceTable table;
    table.kind = headers->plus ? FileKind::Pe32Plus : FileKind::Pe32;

    // Whatever the file claims, no more sections than the icon reader
    // accepts are looked at.
    std::vector<shell::PeSection> sections;
    for (uint32_t i = 0; i < headers->sectionCount && i < limits::kMaxPeSections; ++i) {
        auto section = headers->Section(file, i);
        // Headers lie one after another, so once one is cut off the later ones are too.
        if (!section || !section->whole)
            break;
        for (const auto& [name, packer] : kPackerSections)
            if (section->name == name)
                table.packer = packer;
        sections.push_back(std::move(*section));
    }

    const auto resourceRva = headers->ResourceRva(file);
    // The kind and any packer found are kept, so a file without resources still counts as an
    // executable.
    if (!resourceRva)
        return table;
    auto tree = PeResourceTree::Open(file, std::move(sections), *resourceRva);
    if (!tree)
        return table;
    const PeResourceTree::Directory root = tree->Root();
    table.hasResources = root.count > 0;
    std::array<bool, kRtVersion + 1> taken{};
    for (uint32_t i = 0; i < root.count; ++i) {
        const auto [type, target] = tree->EntryAt(root, i);
        if (type & kHighBit)
            continue;
        // The first directory of a type is the one the icon reader uses.
        if (type > kRtVersion || taken[type] || !(target & kHighBit))
            continue;
        // Set before the directory is read: if the first one of a type is unreadable, a second
        // does not replace it.
        taken[type] = true;
        switch (type) {
        case kRtIcon: table.icons = Items(*tree, target); break;
        case kRtCursor: table.cursors = Items(*tree, target); break;
        case kRtGroupIcon: table.iconGroups = Items(*tree, target); break;
        case kRtGroupCursor: table.cursorGroups = Items(*tree, target); break;
        // Only its presence is noted; the directory is not read.
        case kRtVersion: table.hasVersion = true; break;
        default: break;
        }
    }
    return table;
}

}  // namespace catalogue

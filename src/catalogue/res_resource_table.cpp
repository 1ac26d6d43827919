// SPDX-License-Identifier: MIT
// The resources of compiled resource files, laid out as an executable's
// resource tree would hold them, so that numbers match the window's.
#include "catalogue/resource_table.h"

#include <algorithm>
#include <map>

#include "platform/shell/container_parts.h"

namespace catalogue {

namespace {

using shell::containers::ResEntry;
using shell::containers::ResName;

std::u16string NameText(const ResName& name)
{
    std::u16string text;
    const uint64_t units = std::min<uint64_t>(name.Units(), kMaxResourceNameUnits);
    for (uint64_t i = 0; i < units; ++i)
        text.push_back(static_cast<char16_t>(name.Unit(i)));
    return text;
}

// Named resources first, then IDs in ascending order; each with its
// languages lowest first, the first stored of a repeated one kept.
std::vector<ResourceItem> Items(const std::vector<const ResEntry*>& entries)
{
    std::map<ResName, std::vector<const ResEntry*>> byName;
    for (const ResEntry* e : entries)
        byName[e->name].push_back(e);
    std::vector<ResourceItem> items;
    items.reserve(byName.size());
    for (auto& [name, versions] : byName) {
        std::stable_sort(versions.begin(), versions.end(),
                         [](const ResEntry* a, const ResEntry* b) { return a->language < b->language; });
        ResourceItem item;
        if (name.named)
            item.name = NameText(name);
        else
            item.id = name.id;
        for (const ResEntry* v : versions) {
            if (!item.languages.empty() && item.languages.back().language == v->language)
                continue;
            if (item.languages.size() >= kMaxLanguagesPerResource)
                break;
            item.languages.push_back({v->language, v->data});
        }
        items.push_back(std::move(item));
    }
    return items;
}

}  // namespace

std::optional<ResourceTable> ReadResResources(shell::ByteView file)
{
    const auto entries = shell::containers::ResEntries(file);
    if (!entries)
        return std::nullopt;
    ResourceTable table;
    table.kind = FileKind::Res;
    table.hasLanguages = !entries->empty() && entries->front().type.unitBytes == 2;
    std::map<uint16_t, std::vector<const ResEntry*>> byType;
    for (const ResEntry& e : *entries) {
        // The empty entry that starts a 32-bit file is no resource.
        if (e.type.named || e.type.id == 0)
            continue;
        table.hasResources = true;
        byType[e.type.id].push_back(&e);
    }
    table.hasVersion = byType.count(kRtVersion) > 0;
    table.icons = Items(byType[kRtIcon]);
    table.cursors = Items(byType[kRtCursor]);
    table.iconGroups = Items(byType[kRtGroupIcon]);
    table.cursorGroups = Items(byType[kRtGroupCursor]);
    return table;
}

}  // namespace catalogue

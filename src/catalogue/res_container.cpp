// SPDX-License-Identifier: MIT
// Compiled resource files. The 32-bit kind is a run of entries, each a
// header (data size, header size, type, name, language ...) and its data,
// the first entry empty. The 16-bit kind is a run of type, name, flags,
// size and data with no header before it. Groups are numbered as a linker
// would lay them out in an executable: named groups first, then IDs in
// ascending order, each taking its lowest language.
#include "catalogue/container_parts.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "system/limits.h"
#include "catalogue/icon_containers.h"

namespace catalogue::containers {

namespace {

// The empty entry every 32-bit resource file starts with, up to its
// language fields.
constexpr uint8_t kRes32Start[16] = {0, 0, 0, 0, 0x20, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0};
// Data size, header size, the shortest type and name, and the fixed
// fields after them.
constexpr uint64_t kRes32MinHeaderBytes = 32;
constexpr uint64_t kRes32FixedBytes = 16;
constexpr uint64_t kRes32LanguageField = 6;
constexpr uint8_t kRes16Ordinal = 0xFF;
constexpr uint16_t kRes32Ordinal = 0xFFFF;

uint64_t Align4(uint64_t value) { return (value + 3) & ~uint64_t{3}; }

// A 32-bit type or name at `pos` inside `header`: 0xFFFF and a number, or
// UTF-16 text up to a zero.
std::optional<ResName> ReadId32(sys::ByteView header, uint64_t& pos)
{
    const auto first = header.U16(pos);
    if (!first)
        return std::nullopt;
    if (*first == kRes32Ordinal) {
        const auto id = header.U16(pos + 2);
        if (!id)
            return std::nullopt;
        pos += 4;
        return ResName{false, *id, {}, 2};
    }
    const uint64_t start = pos;
    for (;;) {
        const auto unit = header.U16(pos);
        if (!unit)
            return std::nullopt;
        pos += 2;
        if (*unit == 0)
            break;
    }
    return ResName{true, 0, header.Clip(start, pos - 2 - start), 2};
}

// A 16-bit type or name: 0xFF and a number, or 8-bit text up to a zero.
std::optional<ResName> ReadId16(sys::ByteView file, uint64_t& pos)
{
    const auto first = file.U8(pos);
    if (!first)
        return std::nullopt;
    if (*first == kRes16Ordinal) {
        const auto id = file.U16(pos + 1);
        if (!id)
            return std::nullopt;
        pos += 3;
        return ResName{false, *id, {}, 1};
    }
    const uint64_t start = pos;
    for (;;) {
        const auto unit = file.U8(pos);
        if (!unit)
            return std::nullopt;
        ++pos;
        if (*unit == 0)
            break;
    }
    return ResName{true, 0, file.Clip(start, pos - 1 - start), 1};
}

// Every entry up to the first one that does not fit; nothing when even
// the first does not, or when there are more than the limit.
std::optional<std::vector<ResEntry>> Entries32(sys::ByteView file)
{
    std::vector<ResEntry> entries;
    uint64_t at = 0;
    while (at < file.size()) {
        const auto dataSize = file.U32(at);
        const auto headerSize = file.U32(at + 4);
        if (!dataSize || !headerSize || *headerSize < kRes32MinHeaderBytes)
            break;
        const auto header = file.Sub(at, *headerSize);
        const auto data = file.Sub(at + *headerSize, *dataSize);
        if (!header || !data)
            break;
        uint64_t pos = 8;
        const auto type = ReadId32(*header, pos);
        const auto name = type ? ReadId32(*header, pos) : std::nullopt;
        if (!name)
            break;
        pos = Align4(pos);
        const auto language = header->U16(pos + kRes32LanguageField);
        if (!language || !header->Has(pos, kRes32FixedBytes))
            break;
        if (entries.size() >= sys::limits::kMaxResourceEntries)
            return std::nullopt;
        entries.push_back({*type, *name, *language, *data});
        at = Align4(at + *headerSize + *dataSize);
    }
    if (entries.empty())
        return std::nullopt;
    return entries;
}

// Every entry, which must end exactly at the end of the file: with no
// signature, that is what tells this kind from other bytes.
std::optional<std::vector<ResEntry>> Entries16(sys::ByteView file)
{
    std::vector<ResEntry> entries;
    uint64_t at = 0;
    while (at < file.size()) {
        auto type = ReadId16(file, at);
        auto name = type ? ReadId16(file, at) : std::nullopt;
        const auto size = file.U32(at + 2);
        if (!name || !size)
            return std::nullopt;
        const auto data = file.Sub(at + 6, *size);
        if (!data || entries.size() >= sys::limits::kMaxResourceEntries)
            return std::nullopt;
        entries.push_back({*type, *name, 0, *data});
        at += 6 + *size;
    }
    if (entries.empty())
        return std::nullopt;
    return entries;
}

}  // namespace

std::optional<std::vector<ResEntry>> ResEntries(sys::ByteView file)
{
    if (file.Has(0, sizeof kRes32Start) && std::memcmp(file.data(), kRes32Start, sizeof kRes32Start) == 0)
        return Entries32(file);
    if (file.U8(0) == kRes16Ordinal)
        return Entries16(file);
    return std::nullopt;
}

namespace {

std::u16string NameText(const ResName& name)
{
    std::u16string text;
    const uint64_t units = std::min<uint64_t>(name.Units(), sys::limits::kMaxResourceNameUnits);
    for (uint64_t i = 0; i < units; ++i)
        text.push_back(static_cast<char16_t>(name.Unit(i)));
    return text;
}

// The entries of one type in executable order: named ones first, then IDs
// ascending; each with its languages lowest first, the first stored of a
// repeated one kept.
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
        item.numeric = !name.named;
        if (name.named)
            item.name = NameText(name);
        else
            item.id = name.id;
        for (const ResEntry* v : versions) {
            if (!item.versions.empty() && item.versions.back().language == v->language)
                continue;
            if (item.versions.size() >= sys::limits::kMaxLanguagesPerResource)
                break;
            item.versions.push_back({v->language, false, v->data});
        }
        items.push_back(std::move(item));
    }
    return items;
}

}  // namespace

bool LooksLikeRes(sys::ByteView file)
{
    return ResEntries(file).has_value();
}

Result<Resources> ResResources(sys::ByteView file)
{
    const auto entries = ResEntries(file);
    if (!entries)
        return ReadError::NotIconContainer;
    Resources found;
    found.entriesRead = entries->size();
    found.hasLanguages = !entries->empty() && entries->front().type.unitBytes == 2;
    std::map<uint16_t, std::vector<const ResEntry*>> byType;
    for (const ResEntry& e : *entries) {
        // The empty entry that starts a 32-bit file is no resource.
        if (e.type.named || e.type.id == 0)
            continue;
        found.hasResources = true;
        byType[e.type.id].push_back(&e);
    }
    found.hasVersion = byType.count(kRtVersion) > 0;
    found.icons = Items(byType[kRtIcon]);
    found.cursors = Items(byType[kRtCursor]);
    found.iconGroups = Items(byType[kRtGroupIcon]);
    found.cursorGroups = Items(byType[kRtGroupCursor]);
    return found;
}

}  // namespace catalogue::containers

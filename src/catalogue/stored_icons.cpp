// SPDX-License-Identifier: MIT
#include "catalogue/stored_icons.h"

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "catalogue/resource_table.h"
#include "platform/graphics/size_limits.h"
#include "platform/shell/container_parts.h"
#include "platform/shell/icon_containers.h"

namespace catalogue {

namespace {

using shell::ByteView;

constexpr uint64_t kIconHeaderBytes = 6;
constexpr uint64_t kIconEntryBytes = 16;
constexpr uint64_t kGroupEntryBytes = 14;
constexpr uint64_t kHotspotBytes = 4;

// The image at the start of `view` when its header reads and every byte it
// promises is there; otherwise why not.
std::optional<StoredImage> WholeImage(ByteView view, std::string& why)
{
    const auto info = shell::ProbeImage(view);
    if (!info) {
        // What the image is stored as may be whole but not readable here.
        why = info.error() == shell::ReadError::UnsupportedCompression ? "uses an unsupported compression"
              : info.error() == shell::ReadError::UnsupportedDepth      ? "has an unsupported colour depth"
                                                                        : "is damaged or cut short";
        return std::nullopt;
    }
    const auto length = shell::StoredImageLength(view);
    if (!length) {
        why = "is cut short";
        return std::nullopt;
    }
    return StoredImage{view.Clip(0, *length), *info, std::nullopt, std::nullopt};
}

// The entry of an ICO file (16 bytes) or of an icon group (14): the same
// first eight bytes.
DirectoryValues EntryValues(ByteView directory, uint64_t entry)
{
    return DirectoryValues{*directory.U8(entry), *directory.U8(entry + 1), *directory.U8(entry + 2),
                           *directory.U8(entry + 3), *directory.U16(entry + 4), *directory.U16(entry + 6)};
}

// Keeps the first reasons and counts the rest.
void CapLeftOut(StoredGroup& group)
{
    if (group.leftOut.size() <= kMaxLeftOutNotes)
        return;
    const size_t more = group.leftOut.size() - kMaxLeftOutNotes;
    group.leftOut.resize(kMaxLeftOutNotes);
    group.leftOut.push_back("and " + std::to_string(more) + " more");
}

// Groups past the file's image limit keep their names but no images.
void AddGroup(std::vector<StoredGroup>& groups, StoredGroup group, size_t& imagesSoFar)
{
    if (imagesSoFar + group.images.size() > kMaxImagesPerFile) {
        group.images.clear();
        group.leftOut = {"not read: the file holds more than " + std::to_string(kMaxImagesPerFile) + " images"};
    }
    imagesSoFar += group.images.size();
    CapLeftOut(group);
    group.number = static_cast<int>(groups.size());
    groups.push_back(std::move(group));
}

// An ICO or CUR file's images, each from its directory entry's offset;
// the entry's byte count and sizes are not trusted.
std::optional<StoredGroup> IconFileGroup(ByteView file, bool cursorHotspots)
{
    if (!shell::containers::LooksLikeIco(file))
        return std::nullopt;
    const uint16_t count = *file.U16(4);
    const uint64_t directoryEnd = kIconHeaderBytes + kIconEntryBytes * count;
    if (!file.Has(0, directoryEnd))
        return std::nullopt;
    StoredGroup group;
    group.cursor = *file.U16(2) == 2;
    std::unordered_map<uint32_t, uint16_t> offsets;
    const uint16_t considered = static_cast<uint16_t>(std::min<size_t>(count, limits::kMaxImagesPerIcon));
    if (considered < count)
        group.leftOut.push_back(std::to_string(count - considered) + " entries past the limit of " +
                                std::to_string(limits::kMaxImagesPerIcon) + " images");
    for (uint16_t i = 0; i < considered; ++i) {
        const std::string label = "image " + std::to_string(i);
        const uint64_t entry = kIconHeaderBytes + kIconEntryBytes * i;
        const uint32_t offset = *file.U32(entry + 12);
        if (offset < directoryEnd || offset >= file.size()) {
            group.leftOut.push_back(label + " points outside the file");
            continue;
        }
        const auto [first, fresh] = offsets.emplace(offset, i);
        if (!fresh) {
            group.leftOut.push_back(label + " repeats image " + std::to_string(first->second));
            continue;
        }
        std::string why;
        auto image = WholeImage(file.From(offset), why);
        if (!image) {
            group.leftOut.push_back(label + " " + why);
            continue;
        }
        if (group.cursor && cursorHotspots)
            image->hotspot = Hotspot{*file.U16(entry + 4), *file.U16(entry + 6)};
        if (!group.cursor)
            image->directory = EntryValues(file, entry);
        group.images.push_back(*image);
    }
    return group;
}

// --- Animated cursors ---------------------------------------------------

// The frames as the window numbers them, each a CUR group; the walk over
// the chunks is the window's, so the same slips are tolerated.
StoredIcons ReadAni(ByteView file)
{
    StoredIcons out;
    out.kind = FileKind::Ani;
    size_t images = 0;
    for (const ByteView& frame : shell::containers::AniFrames(file)) {
        if (out.icons.size() >= limits::kMaxAniSteps)
            break;
        // A frame normally holds a whole ICO or cursor file; a bare image is
        // taken as a one-image cursor.
        StoredGroup group;
        if (auto nested = IconFileGroup(frame, true)) {
            group = std::move(*nested);
        } else {
            std::string why;
            if (auto image = WholeImage(frame, why))
                group.images.push_back(*image);
            else
                group.leftOut.push_back("its image " + why);
        }
        group.cursor = true;
        for (StoredImage& image : group.images)
            if (!image.hotspot)
                image.hotspot = Hotspot{};
        AddGroup(out.icons, std::move(group), images);
    }
    out.ani = shell::ReadAniInfo(file);
    return out;
}

// --- Executables ----------------------------------------------------------

// The index of the language to take: the requested one where the resource
// has it, else the first stored.
size_t ChooseLanguage(const ResourceItem& item, std::optional<uint16_t> language)
{
    if (language)
        for (size_t i = 0; i < item.languages.size(); ++i)
            if (item.languages[i].language == *language)
                return i;
    return 0;
}

StoredGroup GroupFromResources(const ResourceItem& resource, const std::vector<ResourceItem>& members,
                               const std::unordered_map<uint16_t, size_t>& byId, bool cursor,
                               bool hasLanguages, std::optional<uint16_t> language)
{
    StoredGroup group;
    group.cursor = cursor;
    group.resource = true;
    group.id = resource.id;
    group.name = resource.name;
    if (resource.languages.empty()) {
        group.leftOut.push_back("the group has no directory");
        return group;
    }
    const ResourceLanguage& chosen = resource.languages[ChooseLanguage(resource, language)];
    if (hasLanguages) {
        group.language = chosen.language;
        for (const ResourceLanguage& l : resource.languages)
            group.languages.push_back(l.language);
    }
    if (!chosen.data) {
        group.leftOut.push_back("the group's directory lies outside the file");
        return group;
    }
    const ByteView directory = *chosen.data;
    const auto count = directory.U16(4);
    if (!count) {
        group.leftOut.push_back("the group's directory is cut short");
        return group;
    }
    std::unordered_set<uint16_t> listed;
    // Entries past the limit are not looked at, so that many groups sharing
    // one huge directory cost bounded time.
    const uint16_t considered = static_cast<uint16_t>(std::min<size_t>(*count, limits::kMaxImagesPerIcon));
    if (considered < *count)
        group.leftOut.push_back(std::to_string(*count - considered) + " entries past the limit of " +
                                std::to_string(limits::kMaxImagesPerIcon) + " images");
    for (uint16_t i = 0; i < considered; ++i) {
        const auto id = directory.U16(kIconHeaderBytes + kGroupEntryBytes * i + 12);
        if (!id) {
            group.leftOut.push_back("the directory names " + std::to_string(*count) + " images but holds " +
                                    std::to_string(i));
            break;
        }
        const std::string label = "image ID " + std::to_string(*id);
        if (!listed.insert(*id).second) {
            group.leftOut.push_back(label + " is listed twice");
            continue;
        }
        const auto found = byId.find(*id);
        if (found == byId.end() || members[found->second].languages.empty()) {
            group.leftOut.push_back(label + " is missing");
            continue;
        }
        const ResourceItem& member = members[found->second];
        const auto& data = member.languages[ChooseLanguage(member, language)].data;
        if (!data) {
            group.leftOut.push_back(label + " lies outside the file");
            continue;
        }
        ByteView view = *data;
        std::optional<Hotspot> hotspot;
        if (cursor) {
            if (!view.Has(0, kHotspotBytes)) {
                group.leftOut.push_back(label + " is cut short");
                continue;
            }
            hotspot = Hotspot{*view.U16(0), *view.U16(2)};
            view = view.From(kHotspotBytes);
        }
        std::string why;
        auto image = WholeImage(view, why);
        if (!image) {
            group.leftOut.push_back(label + " " + why);
            continue;
        }
        image->hotspot = hotspot;
        if (!cursor)
            image->directory = EntryValues(directory, kIconHeaderBytes + kGroupEntryBytes * i);
        group.images.push_back(*image);
    }
    return group;
}

std::unordered_map<uint16_t, size_t> IndexById(const std::vector<ResourceItem>& items)
{
    std::unordered_map<uint16_t, size_t> byId;
    byId.reserve(items.size());
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].id)
            byId.emplace(*items[i].id, i);  // the first of duplicated IDs wins
    return byId;
}

StoredIcons FromResourceTable(ResourceTable table, std::optional<uint16_t> language)
{
    StoredIcons out;
    out.kind = table.kind;
    out.hasResources = table.hasResources;
    out.hasVersion = table.hasVersion;
    out.packer = table.packer;
    const bool hasLanguages = table.hasLanguages;
    size_t images = 0;
    const auto icons = IndexById(table.icons);
    for (const ResourceItem& group : table.iconGroups)
        AddGroup(out.icons, GroupFromResources(group, table.icons, icons, false, hasLanguages, language), images);
    const auto cursors = IndexById(table.cursors);
    for (const ResourceItem& group : table.cursorGroups)
        AddGroup(out.cursors, GroupFromResources(group, table.cursors, cursors, true, hasLanguages, language),
                 images);
    return out;
}

// An installer package's icons, row by row in the package's order: each row
// gives exactly as many numbers as the window counts for it, so that the
// numbers match.
StoredIcons ReadPackageIcons(ByteView file, std::optional<uint16_t> language)
{
    StoredIcons out;
    out.kind = FileKind::Msi;
    shell::PackageResult read = shell::ReadPackage(file);
    if (!read) {
        out.packageError = read.error();
        return out;
    }
    auto package = std::make_shared<const shell::Package>(std::move(*read));
    out.package = package;
    size_t images = 0;
    for (const shell::PackageRow& row : package->rows) {
        if (row.icons == 0)
            continue;
        const ByteView data(row.data.data(), row.data.size());
        std::optional<StoredIcons> held;
        if (shell::DetectContainer(data) != shell::ContainerKind::Package)
            held = ReadStoredIcons(data, language);
        for (uint32_t i = 0; i < row.icons; ++i) {
            StoredGroup group;
            if (held && i < held->icons.size())
                group = std::move(held->icons[i]);
            else
                group.leftOut.push_back("the row's icon cannot be read");
            group.row = row.name;
            AddGroup(out.icons, std::move(group), images);
        }
        if (held)
            for (StoredGroup& group : held->cursors) {
                group.row = row.name;
                AddGroup(out.cursors, std::move(group), images);
            }
    }
    return out;
}

void PutLe(std::vector<uint8_t>& out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace

const char* FileKindName(FileKind kind)
{
    switch (kind) {
    case FileKind::Ico: return "ico";
    case FileKind::Cur: return "cur";
    case FileKind::Ani: return "ani";
    case FileKind::Pe32: return "pe32";
    case FileKind::Pe32Plus: return "pe32+";
    case FileKind::Ne: return "ne";
    case FileKind::Res: return "res";
    case FileKind::Msi: return "msi";
    }
    return "?";
}

std::optional<StoredIcons> ReadStoredIcons(ByteView file, std::optional<uint16_t> language)
{
    switch (shell::DetectContainer(file)) {
    case shell::ContainerKind::Ico: {
        auto group = IconFileGroup(file, true);
        if (!group)
            return std::nullopt;
        StoredIcons out;
        out.kind = group->cursor ? FileKind::Cur : FileKind::Ico;
        size_t images = 0;
        AddGroup(out.icons, std::move(*group), images);
        return out;
    }
    case shell::ContainerKind::Ani:
        return ReadAni(file);
    case shell::ContainerKind::Pe:
        if (auto table = ReadPeResources(file))
            return FromResourceTable(std::move(*table), language);
        return std::nullopt;
    case shell::ContainerKind::Ne:
        if (auto table = ReadNeResources(file))
            return FromResourceTable(std::move(*table), language);
        return std::nullopt;
    case shell::ContainerKind::Res:
        if (auto table = ReadResResources(file))
            return FromResourceTable(std::move(*table), language);
        return std::nullopt;
    case shell::ContainerKind::Package:
        return ReadPackageIcons(file, language);
    case shell::ContainerKind::None:
        break;
    }
    return std::nullopt;
}

std::optional<std::vector<uint8_t>> BuildIconFile(const StoredGroup& group)
{
    if (group.images.empty() || group.images.size() > std::numeric_limits<uint16_t>::max())
        return std::nullopt;
    const uint64_t count = group.images.size();
    uint64_t total = kIconHeaderBytes + kIconEntryBytes * count;
    for (const StoredImage& image : group.images) {
        total += image.bytes.size();
        if (total > std::numeric_limits<uint32_t>::max())
            return std::nullopt;
    }
    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(total));
    PutLe(out, 0, 2);
    PutLe(out, group.cursor ? 2 : 1, 2);
    PutLe(out, count, 2);
    uint64_t offset = kIconHeaderBytes + kIconEntryBytes * count;
    for (const StoredImage& image : group.images) {
        const shell::ImageInfo& info = image.info;
        if (info.png && image.directory && !group.cursor) {
            const DirectoryValues& kept = *image.directory;
            out.insert(out.end(), {kept.width, kept.height, kept.colors, kept.reserved});
            PutLe(out, kept.planes, 2);
            PutLe(out, kept.bitCount, 2);
            PutLe(out, image.bytes.size(), 4);
            PutLe(out, offset, 4);
            offset += image.bytes.size();
            continue;
        }
        out.push_back(static_cast<uint8_t>(info.width >= 256 ? 0 : info.width));
        out.push_back(static_cast<uint8_t>(info.height >= 256 ? 0 : info.height));
        out.push_back(static_cast<uint8_t>(!info.png && info.bitCount < 8 ? 1 << info.bitCount : 0));
        out.push_back(0);
        if (group.cursor) {
            const Hotspot hotspot = image.hotspot.value_or(Hotspot{});
            PutLe(out, hotspot.x, 2);
            PutLe(out, hotspot.y, 2);
        } else {
            PutLe(out, 1, 2);
            PutLe(out, static_cast<uint64_t>(info.bitCount), 2);
        }
        PutLe(out, image.bytes.size(), 4);
        PutLe(out, offset, 4);
        offset += image.bytes.size();
    }
    for (const StoredImage& image : group.images)
        out.insert(out.end(), image.bytes.data(), image.bytes.data() + image.bytes.size());
    return out;
}

}  // namespace catalogue

// SPDX-License-Identifier: MIT
#include "catalogue/stored_icons.h"

#include <algorithm>
#include <limits>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "system/byte_order.h"
#include "system/limits.h"
#include "catalogue/container_parts.h"
#include "catalogue/icon_containers.h"

namespace catalogue {

namespace {

using sys::ByteView;

// Turns an opened catalogue into a listing of icon and cursor groups, and writes a listed group
// back as an ICO or CUR file. ReadStoredIcons picks a reader by container kind. The reader builds
// groups whose images are views into stored bytes and passes them through a FileRead, which checks
// images, keeps running totals and numbers each group in Add. Resource groups and animation frames
// that cannot be read are still added, with a reason in leftOut, so that later numbers do not
// shift. BuildIconFile later needs only the group and the bytes its images view.
constexpr uint64_t kIconHeaderBytes = 6;
constexpr uint64_t kIconEntryBytes = 16;
// Two bytes shorter than a file entry: it ends in a 16-bit image ID where the file has a 32-bit
// offset.
constexpr uint64_t kGroupEntryBytes = 14;
// A cursor resource starts with its hotspot, x then y in 16 bits each, ahead of the image itself.
constexpr uint64_t kHotspotBytes = 4;

// The entry of an ICO file (16 bytes) or of an icon group (14): the same
// first eight bytes.
DirectoryValues EntryValues(ByteView directory, uint64_t entry)
{
    // The reads are dereferenced unchecked, so the entry's first eight bytes must lie inside the
    // directory. In a cursor file, bytes 4 to 7 hold the hotspot instead of planes and bit count,
    // which is why callers ask only for icons.
    return DirectoryValues{*directory.U8(entry), *directory.U8(entry + 1), *directory.U8(entry + 2),
                           *directory.U8(entry + 3), *directory.U16(entry + 4), *directory.U16(entry + 6)};
}

// Keeps the first reasons and counts the rest.
void CapLeftOut(StoredGroup& group)
{
    if (group.leftOut.size() <= sys::limits::kMaxLeftOutNotes)
        return;
    // Taken before the resize, which would lose the count. With a limit of 10, a list of 13
    // reasons keeps ten and gains an eleventh entry saying 3 more.
    const size_t more = group.leftOut.size() - sys::limits::kMaxLeftOutNotes;
    group.leftOut.resize(sys::limits::kMaxLeftOutNotes);
    group.leftOut.push_back({LeftOut::Reason::AndMore, {}, more});
}

// One file being read: each stored range checked once however many groups
// name it, and the bounds on what the file's groups may hold in all. A
// group that would pass the image bound is not built; one whose images
// would pass the byte bound keeps its name but no images. Both bounds are
// sticky, so that every later group is cut alike.
class FileRead {
public:
    explicit FileRead(uint64_t fileSize) : maxBytes_(sys::limits::MaxListedImageBytes(fileSize)) {}

    // The image at the start of `view` when its header reads and every
    // byte it promises is there; otherwise why not.
    std::optional<StoredImage> Whole(ByteView view, LeftOut::Reason& why)
    {
        // The key is the start address alone, so the viewed memory must stay in place while this
        // object lives.
        auto [found, fresh] = checked_.try_emplace(view.data());
        Checked& c = found->second;
        // Views of one image that differ only past its end (directories
        // giving it different sizes) are the same image: checked once.
        const bool same = !fresh && (c.size == view.size() ||
                                     (c.image && c.image->bytes.size() < c.size && c.image->bytes.size() <= view.size()));
        // For example, an image of 100 bytes found in a view of 500 is reused for a view of 300. A
        // view of 80 cannot hold it and is checked afresh, replacing the record. An image that
        // filled its first view is also rechecked in a longer one, where its length might come out
        // differently.
        if (!same) {
            c = Checked{};
            c.size = view.size();
            ++rangesChecked;
            // The length is asked for only once the header has read, so a header failure is
            // reported as such and not as a cut image.
            const auto info = catalogue::ProbeImage(view);
            const auto length = info ? catalogue::StoredImageLength(view) : std::nullopt;
            // What the image is stored as may be whole but not readable here.
            if (!info)
                c.why = info.error() == catalogue::ReadError::UnsupportedCompression ? LeftOut::Reason::UnsupportedCompression
                        : info.error() == catalogue::ReadError::UnsupportedDepth    ? LeftOut::Reason::UnsupportedDepth
                                                                                : LeftOut::Reason::Damaged;
            else if (!length)
                c.why = LeftOut::Reason::CutShort;
            else
                c.image = StoredImage{view.Clip(0, *length), *info, std::nullopt, std::nullopt};
        }
        // Set on success too, where it holds just the default, so callers may read it only when no
        // image comes back. The image is returned as a copy: callers can add a hotspot or
        // directory values without changing the record that other groups share.
        why = c.why;
        return c.image;
    }

    // Whether a group naming `named` images may be built.
    bool Admits(uint64_t named)
    {
        // One refusal sets over_, so a later group is refused even if it is small enough to fit in
        // what remains.
        if (over_ || images_ + named > sys::limits::kMaxImagesPerFile) {
            over_ = true;
            return false;
        }
        // Charged by what the directory names, before it is known how many of those images exist
        // or can be read.
        images_ += named;
        return true;
    }

    // The group as it is numbered, past the byte bound with its name only.
    void Add(std::vector<StoredGroup>& groups, StoredGroup group)
    {
        // A range named again costs nothing more to list: only new ones count.
        uint64_t bytes = 0;
        // Guards against one range appearing twice within this group; counted_ covers the groups
        // before it.
        std::unordered_set<const uint8_t*> fresh;
        for (const StoredImage& image : group.images)
            if (!counted_.count(image.bytes.data()) && fresh.insert(image.bytes.data()).second)
                bytes += image.bytes.size();
        // Ranges are recorded only when the group keeps its images, so counted_ matches what has
        // been paid for in bytes_.
        if (!tooLarge_ && bytes_ + bytes <= maxBytes_)
            counted_.insert(fresh.begin(), fresh.end());
        // With a bound of 1000 and 900 used, a group bringing 200 new bytes loses its images. A
        // next group of 50 loses them too, because tooLarge_ stays set. The note carries the bound
        // itself as its number.
        if (tooLarge_ || bytes_ + bytes > maxBytes_) {
            tooLarge_ = true;
            group.images.clear();
            group.leftOut = {{LeftOut::Reason::PastByteBound, {}, maxBytes_}};
        }
        bytes_ += bytes;
        CapLeftOut(group);
        // The number is the position in the list passed in, so icons and cursors are each numbered
        // from 0. It has to be taken before the push.
        group.number = static_cast<int>(groups.size());
        groups.push_back(std::move(group));
    }

    static StoredGroup OverTheBound(StoredGroup group)
    {
        // Identity already filled in, such as ID, name and languages, survives. With no images
        // left, the group adds nothing to the byte total.
        group.images.clear();
        group.leftOut = {{LeftOut::Reason::PastImageBound}};
        return group;
    }

    uint64_t rangesChecked = 0;

private:
    struct Checked {
        uint64_t size = 0;  // of the view it was checked in
        std::optional<StoredImage> image;
        LeftOut::Reason why = LeftOut::Reason::Damaged;
    };
    std::unordered_map<const uint8_t*, Checked> checked_;
    std::unordered_set<const uint8_t*> counted_;  // ranges in bytes_
    uint64_t maxBytes_;
    uint64_t images_ = 0;
    uint64_t bytes_ = 0;
    bool over_ = false;
    bool tooLarge_ = false;
};

// An ICO or CUR file's images, each from its directory entry's offset;
// the entry's byte count and sizes are not trusted.
std::optional<StoredGroup> IconFileGroup(ByteView file, bool cursorHotspots, FileRead& read)
{
    const auto directory = catalogue::containers::ReadIcoDirectory(file);
    // A directory that is not whole gives no group at all, unlike a bad entry, which costs only
    // its own image.
    if (!directory || !directory->whole)
        return std::nullopt;
    StoredGroup group;
    group.cursor = directory->cursor;
    std::unordered_map<uint32_t, uint16_t> offsets;
    const size_t considered = directory->entries.size();
    // A directory that names 300 images of which 256 were read gives a note of 44.
    if (considered < directory->count)
        group.leftOut.push_back({LeftOut::Reason::EntriesPastLimit, {}, directory->count - considered});
    for (uint16_t i = 0; i < considered; ++i) {
        const std::string label = "image " + std::to_string(i);
        const auto& entry = directory->entries[i];
        if (!entry.inside) {
            group.leftOut.push_back({LeftOut::Reason::PointsOutside, label});
            continue;
        }
        // The offset is remembered before its image is read, so a repeat of a damaged image is
        // reported as a repeat of the first entry and is not checked again.
        const auto [first, fresh] = offsets.emplace(entry.offset, i);
        if (!fresh) {
            group.leftOut.push_back({LeftOut::Reason::Repeats, label, 0, first->second});
            continue;
        }
        LeftOut::Reason why{};
        // The view runs to the end of the file; the image's own header decides where it ends.
        auto image = read.Whole(file.From(entry.offset), why);
        if (!image) {
            group.leftOut.push_back({why, label});
            continue;
        }
        if (group.cursor && cursorHotspots)
            image->hotspot = Hotspot{entry.hotspotX, entry.hotspotY};
        // Kept for BuildIconFile, which reuses these values for PNG icons. Cursors have none, as
        // the same bytes are their hotspot.
        if (!group.cursor)
            image->directory = EntryValues(file, kIconHeaderBytes + kIconEntryBytes * i);
        group.images.push_back(*image);
    }
    return group;
}

// --- Animated cursors ---------------------------------------------------

// The frames as the window numbers them, each a CUR group; the walk over
// the chunks is the window's, so the same slips are tolerated.
StoredIcons ReadAni(const Catalogue& catalogue)
{
    const ByteView file = catalogue.File();
    StoredIcons out;
    out.kind = FileKind::Ani;
    FileRead read(file.size());
    for (const ByteView& frame : catalogue.Frames()) {
        // A frame normally holds a whole ICO or cursor file; a bare image is
        // taken as a one-image cursor.
        const bool nestedIco = catalogue::containers::LooksLikeIco(frame);
        StoredGroup group;
        // Asked before any image is read, so a frame past the bound costs no checking. A nested
        // file is charged for all the images it names, a bare image for one.
        if (!read.Admits(nestedIco ? catalogue::ImagesNamed(frame, true) : 1)) {
            group = FileRead::OverTheBound(std::move(group));
        } else if (auto nested = IconFileGroup(frame, true, read)) {
            group = std::move(*nested);
        } else {
            LeftOut::Reason why{};
            if (auto image = read.Whole(frame, why))
                group.images.push_back(*image);
            else
                group.leftOut.push_back({why, "its image"});
        }
        // Set after the branches because a frame may be a nested ICO, which IconFileGroup marks as
        // an icon.
        group.cursor = true;
        // Images from a nested ICO or a bare frame have no hotspot of their own and get the
        // default one; those from a nested cursor file keep theirs.
        for (StoredImage& image : group.images)
            if (!image.hotspot)
                image.hotspot = Hotspot{};
        read.Add(out.icons, std::move(group));
    }
    out.ani = catalogue::ReadAniInfo(file);
    out.rangesChecked = read.rangesChecked;
    return out;
}

// --- Executables ----------------------------------------------------------

using catalogue::containers::ResourceItem;
using catalogue::containers::ResourceVersion;

// The versions that hold data (a language entry may lead elsewhere).
std::vector<const ResourceVersion*> Versions(const ResourceItem& item)
{
    // The pointers lead into the item, which must outlive the result.
    std::vector<const ResourceVersion*> versions;
    for (const ResourceVersion& v : item.versions)
        if (!v.directory)
            versions.push_back(&v);
    return versions;
}

// The version to take: the requested language where the resource has it,
// else the first stored. Null when it has none.
const ResourceVersion* ChooseVersion(const ResourceItem& item, std::optional<uint16_t> language)
{
    const auto versions = Versions(item);
    if (versions.empty())
        return nullptr;
    // A requested language that is absent is not an error: the search falls through to the first
    // stored version.
    if (language)
        for (const ResourceVersion* v : versions)
            if (v->language == *language)
                return v;
    return versions.front();
}

// Builds one group from its directory resource, finding each image by ID among the members. Every
// early return still gives a group with its ID or name, so the caller can add it and keep the
// numbering.
StoredGroup GroupFromResources(const ResourceItem& resource, const std::vector<ResourceItem>& members,
                               const std::unordered_map<uint16_t, size_t>& byId, bool cursor,
                               bool hasLanguages, std::optional<uint16_t> language, FileRead& read)
{
    StoredGroup group;
    group.cursor = cursor;
    group.resource = true;
    if (resource.numeric)
        group.id = static_cast<uint16_t>(resource.id);
    else
        group.name = resource.name;
    const ResourceVersion* chosen = ChooseVersion(resource, language);
    if (!chosen) {
        group.leftOut.push_back({LeftOut::Reason::NoDirectory});
        return group;
    }
    if (hasLanguages) {
        // Lists each version that holds data, not only the chosen one. Kinds without languages
        // leave both fields unset.
        group.language = chosen->language;
        for (const ResourceVersion* v : Versions(resource))
            group.languages.push_back(v->language);
    }
    if (!chosen->data) {
        group.leftOut.push_back({LeftOut::Reason::DirectoryOutside});
        return group;
    }
    const ByteView directory = *chosen->data;
    const auto entries = catalogue::containers::ReadGroupDirectory(directory);
    if (!entries) {
        group.leftOut.push_back({LeftOut::Reason::DirectoryCutShort});
        return group;
    }
    // Comes after the directory checks, so a group with no readable directory uses up none of the
    // image bound.
    if (!read.Admits(catalogue::ImagesNamed(directory, false)))
        return FileRead::OverTheBound(std::move(group));
    std::unordered_set<uint16_t> listed;
    if (entries->count > sys::limits::kMaxImagesPerIcon)
        group.leftOut.push_back({LeftOut::Reason::EntriesPastLimit, {}, entries->count - sys::limits::kMaxImagesPerIcon});
    for (size_t i = 0; i < entries->ids.size(); ++i) {
        const uint16_t id = entries->ids[i];
        const std::string label = "image ID " + std::to_string(id);
        // An ID counts as listed even if its image later proves missing or damaged, so its second
        // mention is always reported as a repeat.
        if (!listed.insert(id).second) {
            group.leftOut.push_back({LeftOut::Reason::ListedTwice, label});
            continue;
        }
        const auto found = byId.find(id);
        // The language is chosen for each image separately. If a group has the requested language
        // but one of its images does not, that image falls back to its first stored version.
        const ResourceVersion* version =
            found == byId.end() ? nullptr : ChooseVersion(members[found->second], language);
        if (!version) {
            group.leftOut.push_back({LeftOut::Reason::Missing, label});
            continue;
        }
        if (!version->data) {
            group.leftOut.push_back({LeftOut::Reason::LiesOutside, label});
            continue;
        }
        ByteView view = *version->data;
        std::optional<Hotspot> hotspot;
        if (cursor) {
            // Must come before the two reads below, which are dereferenced unchecked.
            if (!view.Has(0, kHotspotBytes)) {
                group.leftOut.push_back({LeftOut::Reason::CutShort, label});
                continue;
            }
            hotspot = Hotspot{*view.U16(0), *view.U16(2)};
            // Whole expects the image header at the start of the view, so the hotspot has to be
            // stepped over first.
            view = view.From(kHotspotBytes);
        }
        LeftOut::Reason why{};
        auto image = read.Whole(view, why);
        if (!image) {
            group.leftOut.push_back({why, label});
            continue;
        }
        image->hotspot = hotspot;
        // Uses i, the position in the directory, and not the image ID. The third entry starts at 6
        // + 14 * 2 = 34.
        if (!cursor)
            image->directory = EntryValues(directory, kIconHeaderBytes + kGroupEntryBytes * i);
        group.images.push_back(*image);
    }
    // Records how many entries the directory claims and how many IDs were read from it.
    if (entries->cut)
        group.leftOut.push_back({LeftOut::Reason::DirectoryCut, {}, entries->count, entries->ids.size()});
    return group;
}

// Maps numeric IDs to positions in the list, so that a group finds each image without a scan.
// Named items are left out, as a group directory refers to images by number only.
std::unordered_map<uint16_t, size_t> IndexById(const std::vector<ResourceItem>& items)
{
    std::unordered_map<uint16_t, size_t> byId;
    byId.reserve(items.size());
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].numeric)
            byId.emplace(static_cast<uint16_t>(items[i].id), i);  // the first of duplicated IDs wins
    return byId;
}

// Lists the icon groups and then the cursor groups of an executable or resource file, each in the
// order the resources give them.
StoredIcons FromResources(FileKind kind, const catalogue::containers::Resources& resources,
                          std::optional<uint16_t> language, uint64_t fileSize)
{
    StoredIcons out;
    out.kind = kind;
    out.hasResources = resources.hasResources;
    out.hasVersion = resources.hasVersion;
    out.packer = resources.packer;
    const bool hasLanguages = resources.hasLanguages;
    // Shared by both loops, so icon groups draw on the bounds first and cursor groups get what is
    // left.
    FileRead read(fileSize);
    const auto icons = IndexById(resources.icons);
    for (const ResourceItem& group : resources.iconGroups)
        read.Add(out.icons, GroupFromResources(group, resources.icons, icons, false, hasLanguages, language, read));
    const auto cursors = IndexById(resources.cursors);
    for (const ResourceItem& group : resources.cursorGroups)
        read.Add(out.cursors, GroupFromResources(group, resources.cursors, cursors, true, hasLanguages, language, read));
    out.rangesChecked = read.rangesChecked;
    return out;
}

// An installer package's icons, row by row in the package's order: each row
// gives exactly as many numbers as the window counts for it, so that the
// numbers match.
StoredIcons ReadPackageIcons(const Catalogue& catalogue, std::optional<uint16_t> language)
{
    const ByteView file = catalogue.File();
    StoredIcons out;
    out.kind = FileKind::Msi;
    // A failed read of the rows still gives a listing, with the error in it and no groups.
    const std::shared_ptr<const catalogue::PackageResult>& read = catalogue.Rows();
    if (!*read) {
        out.packageError = read->reason();
        return out;
    }
    // The rows the images are views into stay with the listing.
    const std::shared_ptr<const catalogue::Package> package(read, &**read);
    out.package = package;
    // Each row's file was bounded on its own; the package as a whole is
    // bounded by what its rows hold.
    FileRead whole(file.size());
    // Admits is asked here with the images a group really holds, since its row has already been
    // read. Add then replaces the number the group had within its row with one that runs through
    // the whole package.
    const auto add = [&whole](std::vector<StoredGroup>& groups, StoredGroup group) {
        whole.Add(groups,
                  whole.Admits(group.images.size()) ? std::move(group) : FileRead::OverTheBound(std::move(group)));
    };
    for (const catalogue::PackageRow& row : package->rows) {
        if (row.icons == 0)
            continue;
        std::optional<StoredIcons> held;
        // A row that is itself a package is not read, which keeps this call from descending
        // through nested packages. Its icons are then listed as unreadable.
        if (row.table->Source().Kind() != catalogue::ContainerKind::Package)
            held = ReadStoredIcons(row.table->Source(), language);
        // Driven by the row's own count. If a row counts 3 icons and 2 were read, the third
        // becomes an empty group with a reason; any beyond the count are dropped.
        for (uint32_t i = 0; i < row.icons; ++i) {
            StoredGroup group;
            if (held && i < held->icons.size())
                group = std::move(held->icons[i]);
            else
                group.leftOut.push_back({LeftOut::Reason::RowUnreadable});
            group.row = row.name;
            add(out.icons, std::move(group));
        }
        // Cursors are not counted by the row, so they are added as found, with no padding.
        if (held)
            for (StoredGroup& group : held->cursors) {
                group.row = row.name;
                add(out.cursors, std::move(group));
            }
    }
    return out;
}

}  // namespace

// Returns a static string that the caller must not free. A value outside the enumeration gives a
// question mark.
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

// Gives nothing when the container is unknown or its directory, resources or rows cannot be had. A
// listing with failed groups or a package error is still a result, so callers must look inside it.
std::optional<StoredIcons> ReadStoredIcons(const Catalogue& catalogue, std::optional<uint16_t> language)
{
    const ByteView file = catalogue.File();
    const auto* executable = catalogue.Executable();
    // Null both when nothing was parsed as an executable and when parsing failed; the cases below
    // treat the two alike. Compiled resource files come through here as well.
    const catalogue::containers::Resources* resources =
        executable && *executable ? &(*executable)->resources : nullptr;
    switch (catalogue.Kind()) {
    case catalogue::ContainerKind::Ico: {
        FileRead read(file.size());
        auto group = IconFileGroup(file, true, read);
        if (!group)
            return std::nullopt;
        StoredIcons out;
        // Decided by what the directory says the file is, before the group is moved away on the
        // next line.
        out.kind = group->cursor ? FileKind::Cur : FileKind::Ico;
        read.Add(out.icons, std::move(*group));
        out.rangesChecked = read.rangesChecked;
        return out;
    }
    case catalogue::ContainerKind::Ani:
        return ReadAni(catalogue);
    case catalogue::ContainerKind::Pe:
        if (resources)
            return FromResources(resources->plus ? FileKind::Pe32Plus : FileKind::Pe32, *resources, language, file.size());
        return std::nullopt;
    case catalogue::ContainerKind::Ne:
    case catalogue::ContainerKind::Res:
        if (resources)
            return FromResources(catalogue.Kind() == catalogue::ContainerKind::Ne ? FileKind::Ne : FileKind::Res,
                                 *resources, language, file.size());
        return std::nullopt;
    case catalogue::ContainerKind::Package:
        if (catalogue.Rows())
            return ReadPackageIcons(catalogue, language);
        return std::nullopt;
    case catalogue::ContainerKind::None:
        break;
    }
    return std::nullopt;
}

// The Catalogue is a temporary that ends with this call. A package listing therefore holds on to
// its rows through its own package pointer.
std::optional<StoredIcons> ReadStoredIcons(ByteView file, std::optional<uint16_t> language)
{
    return ReadStoredIcons(Catalogue(file), language);
}

// The size BuildIconFile would give, without building it. Two images of 100 and 200 bytes make 6 +
// 32 + 300 = 338. The limits are not checked here, and an empty group gives 6.
uint64_t IconFileBytes(const StoredGroup& group)
{
    uint64_t total = kIconHeaderBytes + kIconEntryBytes * group.images.size();
    for (const StoredImage& image : group.images)
        total += image.bytes.size();
    return total;
}

// Writes the header, then all entries, then all image data in the same order. Gives nothing for an
// empty group, or when a count or offset would not fit its field.
std::optional<std::vector<uint8_t>> BuildIconFile(const StoredGroup& group)
{
    // The header stores the count in 16 bits.
    if (group.images.empty() || group.images.size() > std::numeric_limits<uint16_t>::max())
        return std::nullopt;
    const uint64_t count = group.images.size();
    uint64_t total = kIconHeaderBytes + kIconEntryBytes * count;
    for (const StoredImage& image : group.images) {
        total += image.bytes.size();
        // Offsets and sizes are written in 32 bits. Bounding the total here bounds every one of
        // them, so the casts below lose nothing.
        if (total > std::numeric_limits<uint32_t>::max())
            return std::nullopt;
    }
    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(total));
    sys::Put16(out, 0);
    sys::Put16(out, group.cursor ? 2 : 1);
    sys::Put16(out, static_cast<uint32_t>(count));
    // The data starts right after the last entry. With two images of 100 and 200 bytes, the first
    // is at 38 and the second at 138.
    uint64_t offset = kIconHeaderBytes + kIconEntryBytes * count;
    for (const StoredImage& image : group.images) {
        const catalogue::ImageInfo& info = image.info;
        // A PNG icon keeps the values its source directory gave it. Other images, and PNGs without
        // kept values, get an entry made from the image header below.
        if (info.png && image.directory && !group.cursor) {
            const DirectoryValues& kept = *image.directory;
            out.insert(out.end(), {kept.width, kept.height, kept.colors, kept.reserved});
            sys::Put16(out, static_cast<uint32_t>(kept.planes));
            sys::Put16(out, static_cast<uint32_t>(kept.bitCount));
            sys::Put32(out, static_cast<uint32_t>(image.bytes.size()));
            sys::Put32(out, static_cast<uint32_t>(offset));
            offset += image.bytes.size();
            continue;
        }
        // The field is one byte, and 0 stands for 256; larger sizes are written as 0 too.
        out.push_back(static_cast<uint8_t>(info.width >= 256 ? 0 : info.width));
        out.push_back(static_cast<uint8_t>(info.height >= 256 ? 0 : info.height));
        // A 4-bit image gives 1 << 4 = 16 colors. From 8 bits up the count would not fit the byte,
        // so 0 is written.
        out.push_back(static_cast<uint8_t>(!info.png && info.bitCount < 8 ? 1 << info.bitCount : 0));
        out.push_back(0);
        // Cursor entries hold the hotspot where icon entries hold planes and bit count. For cursor
        // resources this restores what was stripped from in front of the image.
        if (group.cursor) {
            const Hotspot hotspot = image.hotspot.value_or(Hotspot{});
            sys::Put16(out, static_cast<uint32_t>(hotspot.x));
            sys::Put16(out, static_cast<uint32_t>(hotspot.y));
        } else {
            sys::Put16(out, 1);
            sys::Put16(out, static_cast<uint32_t>(info.bitCount));
        }
        sys::Put32(out, static_cast<uint32_t>(image.bytes.size()));
        sys::Put32(out, static_cast<uint32_t>(offset));
        offset += image.bytes.size();
    }
    // Must follow the same order as the entries, since their offsets were added up on that
    // assumption.
    for (const StoredImage& image : group.images)
        out.insert(out.end(), image.bytes.data(), image.bytes.data() + image.bytes.size());
    return out;
}

}  // namespace catalogue

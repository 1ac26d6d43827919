// SPDX-License-Identifier: MIT
#include "catalogue/icon_containers.h"

#include <algorithm>
#include <utility>

#include "system/limits.h"
#include "catalogue/container_parts.h"
#include "catalogue/package_rows.h"

namespace catalogue {

// Turns a file's bytes into numbered icons. The leading bytes select a container kind, the
// Catalogue constructor walks the file once according to that kind, and an IconTable answers
// lookups from what the walk kept. The table's constructor settles two things that later calls
// depend on: failure_, which makes the whole file unreadable, and withinBound_, the position from
// which icons are refused. Find, Count and DeclaredSize change nothing afterwards, and the views
// they handle point into the caller's bytes.
ContainerKind DetectContainer(sys::ByteView file)
{
    // "MZ" settles the matter: the offset stored at 0x3C must lead to a PE or NE signature, and a
    // file where it does not is None without trying the other kinds.
    if (file.Equals(0, "MZ", 2)) {
        const auto next = file.U32(0x3C);
        if (next && file.Equals(*next, "PE\0\0", 4))
            return ContainerKind::Pe;
        if (next && file.Equals(*next, "NE", 2))
            return ContainerKind::Ne;
        return ContainerKind::None;
    }
    // Bytes 4 to 7 hold the RIFF chunk size, which varies, so only the tag and the form type at 8
    // are compared.
    if (file.Equals(0, "RIFF", 4) && file.Equals(8, "ACON", 4))
        return ContainerKind::Ani;
    if (containers::LooksLikeIco(file))
        return ContainerKind::Ico;
    if (file.Equals(0, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8))
        return ContainerKind::Package;
    if (containers::LooksLikeRes(file))
        return ContainerKind::Res;
    return ContainerKind::None;
}

Result<std::vector<sys::ByteView>> FindIcon(sys::ByteView file, int64_t index)
{
    // The table lasts for this call only, so each call walks the file again; to look up several
    // icons, keep one IconTable. The views returned stay usable because they point into `file`.
    return IconTable(file).Find(index);
}

uint64_t ImagesNamed(sys::ByteView directory, bool ico)
{
    if (ico && !containers::LooksLikeIco(directory))
        return 0;
    // Both directory kinds keep their count at byte 4. A directory too short to hold one names 0
    // images.
    return std::min<uint64_t>(directory.U16(4).value_or(0), sys::limits::kMaxImagesPerIcon);
}

Catalogue::Catalogue(sys::ByteView file, Packages packages) : kind_(DetectContainer(file)), file_(file)
{
    // Two layers: an empty optional means the kind has no resources to walk, while an error inside
    // it means the walk was tried and failed.
    std::optional<Result<containers::Resources>> resources;
    switch (kind_) {
    case ContainerKind::Ani:
        frames_ = containers::AniFrames(file, &framesWhole_);
        entriesRead_ = frames_.size();
        break;
    case ContainerKind::Pe:
        resources = containers::PeResources(file);
        break;
    case ContainerKind::Ne:
        resources = containers::NeResources(file);
        break;
    case ContainerKind::Res:
        resources = containers::ResResources(file);
        break;
    case ContainerKind::Package:
        if (packages == Packages::Read)
            rows_ = std::make_shared<const Result<Package>>(ReadPackage(file));
        break;
    case ContainerKind::Ico:
    case ContainerKind::None:
        break;
    }
    // The failure is stored rather than dropped, so that a table can later report the walk's own
    // reason.
    if (resources && !*resources)
        executable_ = std::make_unique<const Result<containers::ExecutableIcons>>(resources->error());
    if (resources && *resources) {
        // Must be copied before the next statement moves the resources away.
        entriesRead_ = (*resources)->entriesRead;
        executable_ = std::make_unique<const Result<containers::ExecutableIcons>>(
            containers::ExecutableIcons(std::move(**resources)));
    }
    // Relaxed order is enough, since no other data is published through this counter. A failed
    // resource walk adds 0.
    entriesReadInAll_.fetch_add(entriesRead_, std::memory_order_relaxed);
}

// Defined here because the header only forward-declares ExecutableIcons, and the unique_ptr needs
// the complete type to delete it.
Catalogue::~Catalogue() = default;

std::atomic<uint64_t> Catalogue::entriesReadInAll_{0};

uint64_t Catalogue::EntriesReadInAll()
{
    return entriesReadInAll_.load(std::memory_order_relaxed);
}

IconTable::IconTable(sys::ByteView file)
    : IconTable(std::make_shared<const Catalogue>(file, Catalogue::Packages::Skip))
{
}

IconTable::IconTable(std::shared_ptr<const Catalogue> catalogue) : catalogue_(std::move(catalogue))
{
    const Catalogue& source = *catalogue_;
    const ContainerKind kind = source.Kind();
    // A cut file without frames fails here; a whole one without frames passes, and Find answers
    // NoIcons for it.
    if (kind == ContainerKind::Ani && source.Frames().empty() && !source.FramesWhole())
        failure_ = ReadError::Truncated;
    if (kind == ContainerKind::None)
        failure_ = ReadError::NotIconContainer;
    if (const auto* executable = source.Executable()) {
        // A walk can succeed and still carry an `unreadable` reason. Either way Executable() gives
        // nullptr from here on.
        if (!*executable)
            failure_ = executable->error();
        else if ((*executable)->resources.unreadable)
            failure_ = (*executable)->resources.unreadable;
    }
    // The bound is on what the file holds, found once here: asking for an
    // icon again and again never uses it up.
    uint64_t named = 0;
    // failure_ must be settled before this call, because Count() goes through Executable(), which
    // checks it.
    const uint64_t count = Count();
    // The member itself is the loop counter, so leaving early keeps the position of the first icon
    // over the bound. With a bound of 10 and icons naming 4, 5 and 3 images, the sum goes 4, 9,
    // then 12 is too many: withinBound_ stays 2, and icon 2 and all later ones are refused,
    // however few images they name.
    for (withinBound_ = 0; withinBound_ < count; ++withinBound_) {
        sys::ByteView directory;
        bool ico = true;
        if (kind == ContainerKind::Ico) {
            directory = source.File();
        } else if (kind == ContainerKind::Ani) {
            directory = source.Frames()[static_cast<size_t>(withinBound_)];
        } else {
            // Executable() cannot be null here: for these kinds a null one makes the count 0, and
            // the loop is never entered.
            const auto data = Executable()->resources.iconGroups[static_cast<size_t>(withinBound_)].First();
            directory = data ? *data : sys::ByteView{};
            ico = false;
        }
        // A bare image in an animated cursor's frame is one.
        const uint64_t images = kind == ContainerKind::Ani && !containers::LooksLikeIco(directory)
                                    ? 1
                                    : ImagesNamed(directory, ico);
        if (named + images > sys::limits::kMaxImagesPerFile)
            break;
        named += images;
    }
}

IconTable::~IconTable() = default;

const containers::ExecutableIcons* IconTable::Executable() const
{
    if (failure_)
        return nullptr;
    const auto* executable = catalogue_->Executable();
    // The pointer leads into the Result owned by the catalogue, which this table's shared_ptr
    // keeps alive.
    return executable && *executable ? &**executable : nullptr;
}

Result<std::vector<sys::ByteView>> IconTable::Find(int64_t index) const
{
    if (failure_)
        return *failure_;
    const Catalogue& source = *catalogue_;
    const auto& frames = source.Frames();
    switch (source.Kind()) {
    case ContainerKind::Ico:
        if (index != 0)
            return ReadError::NoSuchIcon;
        return containers::IcoImages(source.File());
    case ContainerKind::Ani:
        if (frames.empty())
            return ReadError::NoIcons;
        // Frames have no resource IDs, so a negative index finds nothing.
        if (index < 0 || static_cast<uint64_t>(index) >= frames.size())
            return ReadError::NoSuchIcon;
        if (static_cast<uint64_t>(index) >= withinBound_)
            return ReadError::TooManyImagesInFile;
        return containers::AniFrameImages(frames[static_cast<size_t>(index)]);
    case ContainerKind::Pe:
    case ContainerKind::Ne:
    case ContainerKind::Res: {
        const auto* executable = Executable();
        if (!executable)
            return ReadError::NoIcons;
        if (const auto* group = executable->GroupAt(index)) {
            // GroupAt returns a pointer into iconGroups, so the subtraction gives the stored
            // position even when the group was found by ID. If index -101 finds the group at
            // position 3, it is 3 that is compared with the bound.
            if (static_cast<uint64_t>(group - executable->resources.iconGroups.data()) >= withinBound_)
                return ReadError::TooManyImagesInFile;
            return executable->ImagesOf(*group);
        }
        return executable->resources.iconGroups.empty() ? executable->resources.noGroups : ReadError::NoSuchIcon;
    }
    case ContainerKind::Package:
    case ContainerKind::None:
        break;
    }
    return ReadError::NotIconContainer;
}

namespace {

// The header is six bytes in both directory kinds. Entries differ in their last field, at byte 12:
// a four-byte file offset in an ICO, a two-byte icon ID in a group.
constexpr uint64_t kIcoHeaderBytes = 6;
constexpr uint64_t kIcoEntryBytes = 16;
constexpr uint64_t kGroupEntryBytes = 14;
constexpr uint64_t kIcoOffsetField = 12;
constexpr uint64_t kGroupIdField = 12;

// An ICO or CUR directory's entry for the image at `image`.
std::optional<std::pair<uint8_t, uint8_t>> IcoDeclaredSize(sys::ByteView file, sys::ByteView image)
{
    // `image` must be a view into `file`, or the subtraction below gives no meaningful offset; a
    // start before the file would wrap to a huge number.
    if (!containers::LooksLikeIco(file) || image.data() < file.data())
        return std::nullopt;
    const uint64_t offset = static_cast<uint64_t>(image.data() - file.data());
    const uint64_t count = std::min<uint64_t>(*file.U16(4), sys::limits::kMaxImagesPerIcon);
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t entry = kIcoHeaderBytes + kIcoEntryBytes * i;
        // Entry 2 starts at 6 + 2 * 16 = 38, so its offset is read at 50. A field past the end
        // equals no offset, and a match proves that the size bytes before it are there. Of entries
        // sharing an offset, the first wins.
        if (file.U32(entry + kIcoOffsetField) == offset)
            return std::pair{*file.U8(entry), *file.U8(entry + 1)};
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::pair<uint8_t, uint8_t>> IconTable::DeclaredSize(int64_t index, sys::ByteView image) const
{
    if (failure_)
        return std::nullopt;
    const Catalogue& source = *catalogue_;
    switch (source.Kind()) {
    case ContainerKind::Ico:
        return IcoDeclaredSize(source.File(), image);
    case ContainerKind::Ani:
        if (index < 0 || static_cast<uint64_t>(index) >= source.Frames().size())
            return std::nullopt;
        // Offsets inside a frame count from the frame's own start, so the frame is passed as if it
        // were a file.
        return IcoDeclaredSize(source.Frames()[static_cast<size_t>(index)], image);
    case ContainerKind::Pe:
    case ContainerKind::Ne:
    case ContainerKind::Res: {
        const containers::ExecutableIcons* executable = Executable();
        const auto* group = executable ? executable->GroupAt(index) : nullptr;
        // A missing group becomes an error too, so the one test below covers both cases and
        // `executable` is known to be non-null after it.
        const auto directory = group ? group->First() : Result<sys::ByteView>(ReadError::NoImages);
        if (!directory)
            return std::nullopt;
        const uint64_t count = std::min<uint64_t>(directory->U16(4).value_or(0), sys::limits::kMaxImagesPerIcon);
        const auto& icons = executable->icons;
        for (uint64_t i = 0; i < count; ++i) {
            const uint64_t entry = kIcoHeaderBytes + kGroupEntryBytes * i;
            const auto id = directory->U16(entry + kGroupIdField);
            if (!id)
                break;
            // The icons are sorted by ID with duplicates in stored order, so this finds the same
            // one that ImagesOf uses. The image is then recognised by its start address, not by
            // its content.
            const auto found = std::lower_bound(icons.begin(), icons.end(), uint32_t{*id},
                                                [](const auto& e, uint32_t v) { return e.first < v; });
            if (found != icons.end() && found->first == *id && found->second.data() == image.data())
                return std::pair{*directory->U8(entry), *directory->U8(entry + 1)};
        }
        return std::nullopt;
    }
    case ContainerKind::Package:
    case ContainerKind::None:
        break;
    }
    return std::nullopt;
}

uint64_t IconTable::Count() const
{
    const Catalogue& source = *catalogue_;
    switch (source.Kind()) {
    case ContainerKind::Ico:
        // An ICO whose images cannot be located counts as 0 icons, while Find(0) still gives the
        // reason.
        return containers::IcoImages(source.File()) ? 1 : 0;
    case ContainerKind::Ani:
        return source.Frames().size();
    case ContainerKind::Pe:
    case ContainerKind::Ne:
    case ContainerKind::Res: {
        const auto* executable = Executable();
        return executable ? executable->resources.iconGroups.size() : 0;
    }
    case ContainerKind::Package:
    case ContainerKind::None:
        break;
    }
    return 0;
}


}  // namespace catalogue

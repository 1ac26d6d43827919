// SPDX-License-Identifier: MIT
#include "catalogue/icon_containers.h"

#include <algorithm>
#include <utility>

#include "system/limits.h"
#include "catalogue/container_parts.h"

namespace catalogue {

ContainerKind DetectContainer(sys::ByteView file)
{
    if (file.Equals(0, "MZ", 2)) {
        const auto next = file.U32(0x3C);
        if (next && file.Equals(*next, "PE\0\0", 4))
            return ContainerKind::Pe;
        if (next && file.Equals(*next, "NE", 2))
            return ContainerKind::Ne;
        return ContainerKind::None;
    }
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
    return IconTable(file).Find(index);
}

uint64_t ImagesNamed(sys::ByteView directory, bool ico)
{
    if (ico && !containers::LooksLikeIco(directory))
        return 0;
    return std::min<uint64_t>(directory.U16(4).value_or(0), sys::limits::kMaxImagesPerIcon);
}

IconTable::IconTable(sys::ByteView file) : kind_(DetectContainer(file)), file_(file)
{
    std::optional<Result<containers::Resources>> executable;
    switch (kind_) {
    case ContainerKind::Ani: {
        bool whole = true;
        frames_ = containers::AniFrames(file, &whole);
        // No frame because the file was cut short, not because it has none.
        if (frames_.empty() && !whole)
            failure_ = ReadError::Truncated;
        entriesRead_ = frames_.size();
        break;
    }
    case ContainerKind::Pe:
        executable = containers::PeResources(file);
        break;
    case ContainerKind::Ne:
        executable = containers::NeResources(file);
        break;
    case ContainerKind::Res:
        executable = containers::ResResources(file);
        break;
    case ContainerKind::Ico:
    case ContainerKind::Package:
    case ContainerKind::None:
        break;
    }
    if (kind_ == ContainerKind::None)
        failure_ = ReadError::NotIconContainer;
    if (executable && !*executable)
        failure_ = executable->error();
    if (executable && *executable) {
        entriesRead_ = (*executable)->entriesRead;
        if ((*executable)->unreadable)
            failure_ = (*executable)->unreadable;
        else
            executable_ = std::make_unique<const containers::ExecutableIcons>(std::move(**executable));
    }
    // The bound is on what the file holds, found once here: asking for an
    // icon again and again never uses it up.
    uint64_t named = 0;
    const uint64_t count = Count();
    for (withinBound_ = 0; withinBound_ < count; ++withinBound_) {
        sys::ByteView directory;
        bool ico = true;
        if (kind_ == ContainerKind::Ico) {
            directory = file_;
        } else if (kind_ == ContainerKind::Ani) {
            directory = frames_[static_cast<size_t>(withinBound_)];
        } else {
            const auto data = executable_->resources.iconGroups[static_cast<size_t>(withinBound_)].First();
            directory = data ? *data : sys::ByteView{};
            ico = false;
        }
        // A bare image in an animated cursor's frame is one.
        const uint64_t images = kind_ == ContainerKind::Ani && !containers::LooksLikeIco(directory)
                                    ? 1
                                    : ImagesNamed(directory, ico);
        if (named + images > sys::limits::kMaxImagesPerFile)
            break;
        named += images;
    }
    entriesReadInAll_.fetch_add(entriesRead_, std::memory_order_relaxed);
}

IconTable::~IconTable() = default;

std::atomic<uint64_t> IconTable::entriesReadInAll_{0};

uint64_t IconTable::EntriesReadInAll()
{
    return entriesReadInAll_.load(std::memory_order_relaxed);
}

Result<std::vector<sys::ByteView>> IconTable::Find(int64_t index) const
{
    if (failure_)
        return *failure_;
    switch (kind_) {
    case ContainerKind::Ico:
        if (index != 0)
            return ReadError::NoSuchIcon;
        return containers::IcoImages(file_);
    case ContainerKind::Ani:
        if (frames_.empty())
            return ReadError::NoIcons;
        if (index < 0 || static_cast<uint64_t>(index) >= frames_.size())
            return ReadError::NoSuchIcon;
        if (static_cast<uint64_t>(index) >= withinBound_)
            return ReadError::TooManyImagesInFile;
        return containers::AniFrameImages(frames_[static_cast<size_t>(index)]);
    case ContainerKind::Pe:
    case ContainerKind::Ne:
    case ContainerKind::Res:
        if (!executable_)
            return ReadError::NoIcons;
        if (const auto* group = executable_->GroupAt(index)) {
            if (static_cast<uint64_t>(group - executable_->resources.iconGroups.data()) >= withinBound_)
                return ReadError::TooManyImagesInFile;
            return executable_->ImagesOf(*group);
        }
        return executable_->resources.iconGroups.empty() ? executable_->resources.noGroups : ReadError::NoSuchIcon;
    case ContainerKind::Package:
    case ContainerKind::None:
        break;
    }
    return ReadError::NotIconContainer;
}

namespace {

constexpr uint64_t kIcoHeaderBytes = 6;
constexpr uint64_t kIcoEntryBytes = 16;
constexpr uint64_t kGroupEntryBytes = 14;
constexpr uint64_t kIcoOffsetField = 12;
constexpr uint64_t kGroupIdField = 12;

// An ICO or CUR directory's entry for the image at `image`.
std::optional<std::pair<uint8_t, uint8_t>> IcoDeclaredSize(sys::ByteView file, sys::ByteView image)
{
    if (!containers::LooksLikeIco(file) || image.data() < file.data())
        return std::nullopt;
    const uint64_t offset = static_cast<uint64_t>(image.data() - file.data());
    const uint64_t count = std::min<uint64_t>(*file.U16(4), sys::limits::kMaxImagesPerIcon);
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t entry = kIcoHeaderBytes + kIcoEntryBytes * i;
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
    switch (kind_) {
    case ContainerKind::Ico:
        return IcoDeclaredSize(file_, image);
    case ContainerKind::Ani:
        if (index < 0 || static_cast<uint64_t>(index) >= frames_.size())
            return std::nullopt;
        return IcoDeclaredSize(frames_[static_cast<size_t>(index)], image);
    case ContainerKind::Pe:
    case ContainerKind::Ne:
    case ContainerKind::Res: {
        const auto* group = executable_ ? executable_->GroupAt(index) : nullptr;
        const auto directory = group ? group->First() : Result<sys::ByteView>(ReadError::NoImages);
        if (!directory)
            return std::nullopt;
        const uint64_t count = std::min<uint64_t>(directory->U16(4).value_or(0), sys::limits::kMaxImagesPerIcon);
        const auto& icons = executable_->icons;
        for (uint64_t i = 0; i < count; ++i) {
            const uint64_t entry = kIcoHeaderBytes + kGroupEntryBytes * i;
            const auto id = directory->U16(entry + kGroupIdField);
            if (!id)
                break;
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
    switch (kind_) {
    case ContainerKind::Ico:
        return containers::IcoImages(file_) ? 1 : 0;
    case ContainerKind::Ani:
        return frames_.size();
    case ContainerKind::Pe:
    case ContainerKind::Ne:
    case ContainerKind::Res:
        return executable_ ? executable_->resources.iconGroups.size() : 0;
    case ContainerKind::Package:
    case ContainerKind::None:
        break;
    }
    return 0;
}


}  // namespace catalogue

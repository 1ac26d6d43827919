// SPDX-License-Identifier: MIT
// ICO and cursor files: a six-byte header and a directory of images.
#include "catalogue/container_parts.h"

#include <algorithm>

#include "system/limits.h"

namespace catalogue::containers {

namespace {

constexpr uint64_t kIcoHeaderBytes = 6;
constexpr uint64_t kIcoEntryBytes = 16;
constexpr uint64_t kIcoHotspotField = 4;
constexpr uint64_t kIcoOffsetField = 12;

}  // namespace

std::optional<IcoDirectory> ReadIcoDirectory(sys::ByteView file)
{
    const auto reserved = file.U16(0);
    const auto type = file.U16(2);
    const auto count = file.U16(4);
    if (!reserved || !type || !count || *reserved != 0 || (*type != 1 && *type != 2) || *count == 0)
        return std::nullopt;
    IcoDirectory directory;
    directory.cursor = *type == 2;
    directory.count = *count;
    const uint64_t directoryEnd = kIcoHeaderBytes + kIcoEntryBytes * *count;
    directory.whole = file.Has(0, directoryEnd);
    if (!directory.whole)
        return directory;
    const uint16_t considered = static_cast<uint16_t>(std::min<size_t>(*count, sys::limits::kMaxImagesPerIcon));
    directory.entries.reserve(considered);
    for (uint16_t i = 0; i < considered; ++i) {
        const uint64_t entry = kIcoHeaderBytes + kIcoEntryBytes * i;
        IcoDirectory::Entry e;
        e.hotspotX = *file.U16(entry + kIcoHotspotField);
        e.hotspotY = *file.U16(entry + kIcoHotspotField + 2);
        e.offset = *file.U32(entry + kIcoOffsetField);
        e.inside = e.offset >= directoryEnd && e.offset < file.size();
        directory.entries.push_back(e);
    }
    return directory;
}

bool LooksLikeIco(sys::ByteView file)
{
    const auto reserved = file.U16(0);
    const auto type = file.U16(2);
    const auto count = file.U16(4);
    return reserved && type && count && *reserved == 0 && (*type == 1 || *type == 2) && *count != 0;
}

Images IcoImages(sys::ByteView file)
{
    if (!LooksLikeIco(file))
        return ReadError::NotIconContainer;
    if (*file.U16(4) > sys::limits::kMaxImagesPerIcon)
        return ReadError::TooManyImages;
    // The header is read again: a file rewritten meanwhile may no longer
    // have one.
    const auto directory = ReadIcoDirectory(file);
    if (!directory)
        return ReadError::NotIconContainer;
    if (!directory->whole)
        return ReadError::Truncated;
    std::vector<sys::ByteView> images;
    for (const IcoDirectory::Entry& entry : directory->entries) {
        // The byte count in the directory is only a hint; the image's own
        // header decides how much of the rest it uses.
        if (entry.inside)
            images.push_back(file.From(entry.offset));
    }
    if (images.empty())
        return ReadError::OutsideFile;
    return images;
}

}  // namespace catalogue::containers

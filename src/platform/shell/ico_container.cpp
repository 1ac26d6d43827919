// SPDX-License-Identifier: MIT
// ICO and cursor files: a six-byte header and a directory of images.
#include "platform/shell/container_parts.h"

#include "platform/graphics/size_limits.h"

namespace shell::containers {

namespace {

constexpr uint64_t kIcoHeaderBytes = 6;
constexpr uint64_t kIcoEntryBytes = 16;
constexpr uint64_t kIcoOffsetField = 12;

}  // namespace

std::optional<uint16_t> IcoImageCount(ByteView file)
{
    const auto reserved = file.U16(0);
    const auto type = file.U16(2);
    const auto count = file.U16(4);
    if (!reserved || !type || !count || *reserved != 0 || (*type != 1 && *type != 2) || *count == 0)
        return std::nullopt;
    return count;
}

bool LooksLikeIco(ByteView file)
{
    return IcoImageCount(file).has_value();
}

Images IcoImages(ByteView file)
{
    const auto count = IcoImageCount(file);
    if (!count)
        return ReadError::NotIconContainer;
    if (*count > limits::kMaxImagesPerIcon)
        return ReadError::TooManyImages;
    const uint64_t directoryEnd = kIcoHeaderBytes + kIcoEntryBytes * *count;
    if (!file.Has(0, directoryEnd))
        return ReadError::Truncated;
    std::vector<ByteView> images;
    for (uint16_t i = 0; i < *count; ++i) {
        const auto offset = file.U32(kIcoHeaderBytes + kIcoEntryBytes * i + kIcoOffsetField);
        // The byte count in the directory is only a hint; the image's own
        // header decides how much of the rest it uses.
        if (!offset || *offset < directoryEnd || *offset >= file.size())
            continue;
        images.push_back(file.From(*offset));
    }
    if (images.empty())
        return ReadError::OutsideFile;
    return images;
}

}  // namespace shell::containers

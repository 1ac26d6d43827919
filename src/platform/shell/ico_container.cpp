// SPDX-License-Identifier: MIT
// ICO and cursor files: a six-byte header and a directory of images.
#include "platform/shell/container_parts.h"

#include "platform/shell/icon_containers.h"

namespace shell::containers {

namespace {

constexpr uint64_t kIcoEntryBytes = 16;

}  // namespace

bool LooksLikeIco(ByteView file)
{
    const auto reserved = file.U16(0);
    const auto type = file.U16(2);
    const auto count = file.U16(4);
    return reserved && type && count && *reserved == 0 && (*type == 1 || *type == 2) && *count > 0;
}

std::optional<std::vector<ByteView>> IcoImages(ByteView file)
{
    if (!LooksLikeIco(file))
        return std::nullopt;
    const uint16_t count = *file.U16(4);
    const uint64_t directoryEnd = 6 + kIcoEntryBytes * count;
    if (!file.Has(0, directoryEnd))
        return std::nullopt;
    std::vector<ByteView> images;
    for (uint16_t i = 0; i < count && images.size() < kMaxImagesPerIcon; ++i) {
        const uint64_t offset = *file.U32(6 + kIcoEntryBytes * i + 12);
        // The byte count in the directory is only a hint; the image's own
        // header decides how much of the rest it uses.
        if (offset < directoryEnd || offset >= file.size())
            continue;
        images.push_back(file.From(offset));
    }
    return images;
}

}  // namespace shell::containers

// SPDX-License-Identifier: MIT
// Icon group directories, shared by the PE and NE readers.
#include "platform/shell/container_parts.h"

#include "platform/shell/icon_containers.h"

namespace shell::containers {

namespace {

constexpr uint64_t kGroupHeaderBytes = 6;
constexpr uint64_t kPeGroupEntryBytes = 14;

}  // namespace

std::vector<uint16_t> GroupIconIds(ByteView group)
{
    std::vector<uint16_t> ids;
    const auto count = group.U16(4);
    if (!count)
        return ids;
    for (uint16_t i = 0; i < *count && ids.size() < kMaxImagesPerIcon; ++i) {
        const auto id = group.U16(kGroupHeaderBytes + kPeGroupEntryBytes * i + 12);
        if (!id)
            break;
        ids.push_back(*id);
    }
    return ids;
}

}  // namespace shell::containers

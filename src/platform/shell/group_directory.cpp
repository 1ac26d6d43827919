// SPDX-License-Identifier: MIT
// Icon group directories, shared by the PE and NE readers.
#include "platform/shell/container_parts.h"

#include "platform/graphics/size_limits.h"

namespace shell::containers {

namespace {

constexpr uint64_t kGroupHeaderBytes = 6;
constexpr uint64_t kGroupEntryBytes = 14;
constexpr uint64_t kGroupIdField = 12;

}  // namespace

Result<std::vector<uint16_t>> GroupIconIds(ByteView group)
{
    const auto count = group.U16(4);
    if (!count)
        return ReadError::Truncated;
    if (*count == 0)
        return ReadError::NoImages;
    if (*count > limits::kMaxImagesPerIcon)
        return ReadError::TooManyImages;
    std::vector<uint16_t> ids;
    // A group cut short keeps the entries it has.
    for (uint16_t i = 0; i < *count; ++i) {
        const auto id = group.U16(kGroupHeaderBytes + kGroupEntryBytes * i + kGroupIdField);
        if (!id)
            break;
        ids.push_back(*id);
    }
    if (ids.empty())
        return ReadError::Truncated;
    return ids;
}

}  // namespace shell::containers

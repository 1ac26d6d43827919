// SPDX-License-Identifier: MIT
// 16-bit NE executables and icon libraries: the resource table's icon
// groups and icons.
#include "platform/shell/container_parts.h"

#include "platform/graphics/size_limits.h"
#include "platform/shell/icon_containers.h"

namespace shell::containers {

namespace {

constexpr uint16_t kNeIntegerId = 0x8000;
constexpr uint64_t kNeNameInfoBytes = 12;

}  // namespace

Result<ExecutableIcons> NeIcons(ByteView file)
{
    const auto neOffset = file.U32(0x3C);
    if (!neOffset)
        return ReadError::Truncated;
    if (!file.Equals(*neOffset, "NE", 2))
        return ReadError::NotIconContainer;
    const auto tableOffset = file.U16(uint64_t{*neOffset} + 0x24);
    const auto residentNames = file.U16(uint64_t{*neOffset} + 0x26);
    if (!tableOffset || !residentNames)
        return ReadError::Truncated;
    if (*tableOffset == *residentNames)
        return ReadError::NoResources;
    const uint64_t table = uint64_t{*neOffset} + *tableOffset;
    const auto shift = file.U16(table);
    if (!shift)
        return ReadError::OutsideFile;
    if (*shift > limits::kMaxNeAlignShift)
        return ReadError::AlignmentTooLarge;

    ExecutableIcons found;
    uint64_t at = table + 2;
    // Each type block is at least eight bytes long, so the walk ends within
    // the file however the counts lie.
    while (true) {
        const auto type = file.U16(at);
        const auto count = file.U16(at + 2);
        if (!type || *type == 0 || !count)
            break;
        const uint64_t first = at + 8;
        const uint64_t blockEnd = first + kNeNameInfoBytes * *count;
        if (!file.Has(first, blockEnd - first)) {
            found.noGroups = ReadError::OutsideFile;
            break;
        }
        const ByteView block = file.Clip(first, blockEnd - first);
        for (uint16_t i = 0; i < *count; ++i) {
            const uint64_t info = kNeNameInfoBytes * i;
            const uint64_t offset = uint64_t{block.U16(info).value_or(0)} << *shift;
            const uint64_t length = uint64_t{block.U16(info + 2).value_or(0)} << *shift;
            const uint16_t id = block.U16(info + 6).value_or(0);
            const ByteView data = offset < file.size() ? file.Clip(offset, length) : ByteView{};
            ++found.entriesRead;
            if (*type == (kNeIntegerId | kRtGroupIcon))
                found.groups.push_back({(id & kNeIntegerId) != 0, static_cast<uint32_t>(id & ~kNeIntegerId), data,
                                        offset < file.size() ? ReadError::NoImages : ReadError::OutsideFile});
            else if (*type == (kNeIntegerId | kRtIcon) && (id & kNeIntegerId))
                found.icons.emplace_back(id & ~kNeIntegerId, data);
        }
        at = blockEnd;
    }

    found.SortIcons();
    return found;
}

}  // namespace shell::containers

// SPDX-License-Identifier: MIT
// Animated cursors: a RIFF ACON file whose "fram" list holds one icon
// chunk per frame.
#include "platform/shell/container_parts.h"

#include <algorithm>

namespace shell::containers {

namespace {

// Walks the chunks in [begin, end) and calls visit(idOffset, data); stops
// early when visit returns false. Every chunk moves forward by at least
// eight bytes, so the walk is bounded by the file's size.
template <typename Visit>
void WalkChunks(ByteView file, uint64_t begin, uint64_t end, Visit visit)
{
    uint64_t at = begin;
    while (at + 8 <= end) {
        const uint64_t size = *file.U32(at + 4);
        const uint64_t dataOffset = at + 8;
        const uint64_t available = end - dataOffset;
        const ByteView data = file.Clip(dataOffset, std::min(size, available));
        if (!visit(at, data, dataOffset))
            return;
        if (size > available)
            return;
        at = dataOffset + size + (size & 1);
    }
}

}  // namespace

std::vector<ByteView> AniFrames(ByteView file)
{
    std::vector<ByteView> frames;
    const auto riffSize = file.U32(4);
    if (!riffSize)
        return frames;
    const uint64_t riffEnd = std::min<uint64_t>(8 + uint64_t{*riffSize}, file.size());
    WalkChunks(file, 12, riffEnd, [&](uint64_t header, ByteView data, uint64_t dataOffset) {
        if (!file.Equals(header, "LIST", 4) || !data.Equals(0, "fram", 4))
            return true;
        const uint64_t listEnd = dataOffset + data.size();
        WalkChunks(file, dataOffset + 4, listEnd, [&](uint64_t inner, ByteView frameData, uint64_t) {
            if (file.Equals(inner, "icon", 4))
                frames.push_back(frameData);
            return true;
        });
        return true;
    });
    return frames;
}

std::vector<ByteView> AniFrameImages(ByteView frame)
{
    // A frame normally holds a whole ICO or cursor file; a bare image is
    // taken as a one-image icon.
    if (auto images = IcoImages(frame))
        return *images;
    if (frame.empty())
        return {};
    return {frame};
}

}  // namespace shell::containers

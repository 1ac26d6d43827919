// SPDX-License-Identifier: MIT
#include "cli/unique_icons.h"

#include <vector>

#include "cli/sha256.h"
#include "system/byte_order.h"

namespace cli {

// Tells whether an icon group was met before, whichever file holds it. DigestOf packs the group's
// kind and its images' lengths, hotspots and hashes into one buffer and hashes that; Claim files
// the digest under the first place it came from and hands that place back on a repeat.
GroupDigest DigestOf(const catalogue::StoredGroup& group, ImageDigests& images)
{
    const auto hash = [](const uint8_t* data, size_t size) -> GroupDigest { return Sha256(data, size); };
    std::vector<uint8_t> summary;
    summary.push_back(group.cursor ? 2 : 1);
    for (const catalogue::StoredImage& image : group.images) {
        const uint64_t size = image.bytes.size();
        sys::Put64(summary, size);
        const catalogue::Hotspot hotspot = image.hotspot.value_or(catalogue::Hotspot{});
        sys::Put16(summary, static_cast<uint32_t>(hotspot.x));
        sys::Put16(summary, static_cast<uint32_t>(hotspot.y));
        // Keyed by address and length, not content, so the map holds only while the file's bytes
        // stay where they are.
        auto [found, fresh] = images.try_emplace({image.bytes.data(), size});
        if (fresh)
            found->second = hash(image.bytes.data(), static_cast<size_t>(size));
        summary.insert(summary.end(), found->second.begin(), found->second.end());
    }
    return hash(summary.data(), summary.size());
}

std::optional<Place> SeenIcons::Claim(const GroupDigest& digest, const std::string& path, const std::string& ref)
{
    const auto [it, fresh] = first_.try_emplace(digest, Place{path, ref});
    if (fresh)
        return std::nullopt;
    return it->second;
}

}  // namespace cli

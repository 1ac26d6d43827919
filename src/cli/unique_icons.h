// SPDX-License-Identifier: MIT
#pragma once
// --unique: what tells icons apart, and the first place each was seen.

#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>

#include "catalogue/stored_icons.h"

namespace cli {

// A SHA-256 of what an icon file of the group would hold (kind, each
// image's length, hotspot and SHA-256).
using GroupDigest = std::array<uint8_t, 32>;
// Each stored range of one file is hashed once, however many groups name
// it: the digests of its images so far.
using ImageDigests = std::map<std::pair<const uint8_t*, uint64_t>, GroupDigest>;
GroupDigest DigestOf(const catalogue::StoredGroup& group, ImageDigests& images);

// Where an icon was seen: its file and its reference there.
struct Place {
    std::string path;
    std::string ref;
};

// The first place each icon was seen. Used only from the in-order stage,
// so "first" is the walk's order, not the threads'.
class SeenIcons {
public:
    // Nothing the first time `digest` comes, else where it came first.
    std::optional<Place> Claim(const GroupDigest& digest, const std::string& path, const std::string& ref);

private:
    struct DigestHash {
        size_t operator()(const GroupDigest& d) const
        {
            size_t h = 0;
            std::memcpy(&h, d.data(), sizeof h);
            return h;
        }
    };
    std::unordered_map<GroupDigest, Place, DigestHash> first_;
};

}  // namespace cli

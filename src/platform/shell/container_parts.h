// SPDX-License-Identifier: MIT
#pragma once
// Pieces the container readers share: each reader has its own source, and
// DetectContainer picks one by content.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "platform/shell/byte_view.h"
#include "platform/shell/read_error.h"

namespace shell::containers {

inline constexpr uint16_t kRtIcon = 3;
inline constexpr uint16_t kRtGroupIcon = 14;

// Each reader returns at least one image view, or the reason there is none.
using Images = Result<std::vector<ByteView>>;

// ICO and CUR: a directory of images. The image count when `file` starts
// with an ICO or cursor header, nothing otherwise.
std::optional<uint16_t> IcoImageCount(ByteView file);
Images IcoImages(ByteView file);

// Animated cursors: the images of frame `index`.
Images AniFrame(ByteView file, int64_t index);

// PE32/PE32+ and NE: the images of icon group `index` (or of the group
// whose ID is -index).
Images PeIcon(ByteView file, int64_t index);
Images NeIcon(ByteView file, int64_t index);

// Compiled resource files (32- and 16-bit): the same, numbered as an
// executable's resource tree would number them.
bool LooksLikeRes(ByteView file);
Images ResIcon(ByteView file, int64_t index);

// The icon IDs a group directory names, in stored order. The width, height,
// colour and byte-count fields are hints and are not used.
Result<std::vector<uint16_t>> GroupIconIds(ByteView group);

// Icon resources by ID, for groups that name them.
struct IdIndex {
    std::vector<std::pair<uint32_t, uint64_t>> entries;  // id, where its data is described

    void Sort()
    {
        // Stable so that the first of duplicated IDs wins.
        std::stable_sort(entries.begin(), entries.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
    }
    std::optional<uint64_t> Find(uint32_t id) const
    {
        auto it = std::lower_bound(entries.begin(), entries.end(), id,
                                   [](const auto& e, uint32_t v) { return e.first < v; });
        if (it == entries.end() || it->first != id)
            return std::nullopt;
        return it->second;
    }
};

}  // namespace shell::containers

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

namespace shell::containers {

inline constexpr uint16_t kRtIcon = 3;
inline constexpr uint16_t kRtGroupIcon = 14;

// ICO and CUR: a directory of images. Nothing when `file` is not one.
bool LooksLikeIco(ByteView file);
std::optional<std::vector<ByteView>> IcoImages(ByteView file);

// Animated cursors: the images of frame `index`.
std::optional<std::vector<ByteView>> AniFrame(ByteView file, int64_t index);

// PE32/PE32+ and NE: the images of icon group `index` (or of the group
// whose ID is -index).
std::optional<std::vector<ByteView>> PeIcon(ByteView file, int64_t index);
std::optional<std::vector<ByteView>> NeIcon(ByteView file, int64_t index);

// Compiled resource files (32- and 16-bit): the same, numbered as an
// executable's resource tree would number them.
bool LooksLikeRes(ByteView file);
std::optional<std::vector<ByteView>> ResIcon(ByteView file, int64_t index);

// The icon IDs a group directory names, in stored order. The width, height,
// colour and byte-count fields are hints and are not used.
std::vector<uint16_t> GroupIconIds(ByteView group);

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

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
// The data of every frame chunk in order, at most `limit` of them.
std::vector<ByteView> AniFrameChunks(ByteView file, size_t limit);

// PE32/PE32+ and NE: the images of icon group `index` (or of the group
// whose ID is -index).
std::optional<std::vector<ByteView>> PeIcon(ByteView file, int64_t index);
std::optional<std::vector<ByteView>> NeIcon(ByteView file, int64_t index);

// Compiled resource files (32- and 16-bit): the same, numbered as an
// executable's resource tree would number them.
bool LooksLikeRes(ByteView file);
std::optional<std::vector<ByteView>> ResIcon(ByteView file, int64_t index);

// A resource file's type or name: a number, or text kept as the raw code
// units (two bytes each in 32-bit files, one in 16-bit ones).
struct ResName {
    bool named = false;
    uint16_t id = 0;
    ByteView text;
    uint64_t unitBytes = 2;

    uint32_t Unit(uint64_t i) const { return unitBytes == 2 ? *text.U16(i * 2) : *text.U8(i); }
    uint64_t Units() const { return text.size() / unitBytes; }
    bool operator<(const ResName& other) const
    {
        if (named != other.named)
            return named;  // names come before numbers
        if (!named)
            return id < other.id;
        const uint64_t common = std::min(Units(), other.Units());
        for (uint64_t i = 0; i < common; ++i)
            if (Unit(i) != other.Unit(i))
                return Unit(i) < other.Unit(i);
        return Units() < other.Units();
    }
    bool operator==(const ResName& other) const { return !(*this < other) && !(other < *this); }
};

struct ResEntry {
    ResName type;
    ResName name;
    uint16_t language = 0;  // 16-bit files have none: 0
    ByteView data;
};

// Every entry of a resource file in stored order, up to the first damaged
// one (32-bit); nothing when `file` is none or holds more than the limit.
std::optional<std::vector<ResEntry>> ResEntries(ByteView file);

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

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
#include "platform/shell/resource_types.h"

namespace shell::containers {

// Each reader gives at least one image view, or the reason there is none.
using Images = Result<std::vector<ByteView>>;

// ICO and CUR: a directory of images. NotIconContainer when `file` is not
// one.
bool LooksLikeIco(ByteView file);
Images IcoImages(ByteView file);

// Animated cursors: every frame's chunk in stored order, found in one walk,
// and the images one frame holds.
// `whole` (when given) tells whether no chunk on the way was cut short.
std::vector<ByteView> AniFrames(ByteView file, bool* whole = nullptr);
Images AniFrameImages(ByteView frame);

// The icon IDs a group directory names, in stored order. The width, height,
// colour and byte-count fields are hints and are not used.
Result<std::vector<uint16_t>> GroupIconIds(ByteView group);

// An executable's icons, found in one walk of its resources: the groups in
// stored order and the icon images by ID, so that any group's images are
// then a few lookups.
struct ExecutableIcons {
    struct Group {
        bool numeric = false;  // named by number (else by a string)
        uint32_t id = 0;
        ByteView data;         // empty when its bytes cannot be found
        ReadError missing = ReadError::NoImages;  // why, when data is empty
    };
    std::vector<Group> groups;
    // Why there are no groups when the group directory cannot be read.
    ReadError noGroups = ReadError::NoIcons;
    // Numeric IDs with their data (empty when it cannot be found), sorted
    // by ID and in stored order among equal IDs: the first one counts.
    std::vector<std::pair<uint32_t, ByteView>> icons;
    // Directory entries and resource table entries read.
    uint64_t entriesRead = 0;

    void SortIcons();
    // Group `index` in stored order, or for a negative index the first
    // group numbered -index.
    const Group* GroupAt(int64_t index) const;
    // The images the group names that exist, in the group's order.
    Images ImagesOf(const Group& group) const;
};

// PE32/PE32+ and NE: every icon group and every icon, each followed to its
// data once; the reason when `file` is not one or its resources cannot be
// read.
Result<ExecutableIcons> PeIcons(ByteView file);
Result<ExecutableIcons> NeIcons(ByteView file);
// Compiled resource files (32- and 16-bit): the same, numbered as an
// executable's resource tree would number them.
bool LooksLikeRes(ByteView file);
Result<ExecutableIcons> ResIcons(ByteView file);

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

}  // namespace shell::containers

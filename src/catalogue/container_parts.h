// SPDX-License-Identifier: MIT
#pragma once
// Pieces the container readers share: each reader has its own source, and
// DetectContainer picks one by content.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "system/byte_view.h"
#include "catalogue/read_error.h"
#include "catalogue/resource_types.h"

namespace catalogue::containers {

// Each reader gives at least one image view, or the reason there is none.
using Images = Result<std::vector<sys::ByteView>>;

// ICO and CUR: a directory of images. NotIconContainer when `file` is not
// one.
bool LooksLikeIco(sys::ByteView file);
Images IcoImages(sys::ByteView file);

// Animated cursors: every frame's chunk in stored order, found in one walk,
// and the images one frame holds.
// `whole` (when given) tells whether no chunk on the way was cut short.
std::vector<sys::ByteView> AniFrames(sys::ByteView file, bool* whole = nullptr);
Images AniFrameImages(sys::ByteView frame);

// A group directory (icon or cursor): the count it declares and the IDs of
// the entries that are there, at most sys::limits::kMaxImagesPerIcon of them.
// The width, height, colour and byte-count fields are hints and are not
// read. Nothing when even the count is cut off.
struct GroupDirectory {
    uint16_t count = 0;
    std::vector<uint16_t> ids;  // stored order
    bool cut = false;           // fewer entries than counted (up to the limit)
};
std::optional<GroupDirectory> ReadGroupDirectory(sys::ByteView group);

// The icon IDs a group directory names, as the window takes them: a group
// naming more than the limit is refused, one cut short keeps what it has.
Result<std::vector<uint16_t>> GroupIconIds(sys::ByteView group);

// An ICO or CUR directory: the type, the declared count and each entry up
// to the limit. Nothing when `file` is none.
struct IcoDirectory {
    struct Entry {
        uint32_t offset = 0;
        uint16_t hotspotX = 0;  // the planes and depth fields of an ICO
        uint16_t hotspotY = 0;
        bool inside = false;    // past the directory and inside the file
    };
    bool cursor = false;
    uint16_t count = 0;
    bool whole = false;          // every counted entry is in the file
    std::vector<Entry> entries;  // when whole: min(count, kMaxImagesPerIcon)
};
std::optional<IcoDirectory> ReadIcoDirectory(sys::ByteView file);

// One language version of a resource.
struct ResourceVersion {
    uint16_t language = 0;
    bool directory = false;  // the entry leads to a directory, not to data
    // Its bytes, cut at the end of the file, or why there are none.
    Result<sys::ByteView> data = ReadError::NoImages;
};

// A resource's versions in stored order. Nearly every resource has one:
// it is held in place, so a library of thousands of icons takes no memory
// of its own for each; only a second version moves them all to the heap.
class ResourceVersions {
public:
    void push_back(ResourceVersion version)
    {
        if (size_ == 0) {
            one_ = std::move(version);
        } else {
            if (size_ == 1)
                more_.push_back(std::move(one_));
            more_.push_back(std::move(version));
        }
        ++size_;
    }
    bool empty() const { return size_ == 0; }
    size_t size() const { return size_; }
    const ResourceVersion* begin() const { return size_ > 1 ? more_.data() : &one_; }
    const ResourceVersion* end() const { return begin() + size_; }
    const ResourceVersion& front() const { return *begin(); }
    const ResourceVersion& back() const { return end()[-1]; }

private:
    ResourceVersion one_;
    std::vector<ResourceVersion> more_;  // every version, once there are two
    size_t size_ = 0;
};

// A resource of one of the types icons are made of.
struct ResourceItem {
    bool numeric = false;  // named by number (else by a string)
    uint32_t id = 0;
    std::u16string name;   // when named: up to sys::limits::kMaxResourceNameUnits
    // Every version in stored order (.res files: lowest language first),
    // at most sys::limits::kMaxLanguagesPerResource.
    ResourceVersions versions;
    // Why there is no version, when there is none.
    ReadError noVersions = ReadError::NoImages;

    // The first version's bytes, or why there are none: what the window
    // takes.
    Result<sys::ByteView> First() const;
};

// An executable's or resource file's resources that icons are made of,
// each followed to its data once, in one walk of the file.
struct Resources {
    bool plus = false;          // PE32+
    bool hasResources = false;  // any resource at all
    bool hasVersion = false;
    bool hasLanguages = true;   // NE and 16-bit resource files have none
    std::optional<std::string> packer;  // a packer's section names were found
    // Why the resources cannot be read at all, when they cannot.
    std::optional<ReadError> unreadable;
    // Why there are no icon groups when their directory cannot be read.
    ReadError noGroups = ReadError::NoIcons;
    std::vector<ResourceItem> icons, cursors, iconGroups, cursorGroups;
    // Directory and table entries read.
    uint64_t entriesRead = 0;
};

// PE32/PE32+ and NE executables and compiled resource files (32- and
// 16-bit): every resource of the four icon and cursor types; the reason
// when `file` is none of them. Resource files are laid out as an
// executable's resource tree would hold them: named resources first, then
// IDs in ascending order, each with its languages lowest first.
Result<Resources> PeResources(sys::ByteView file);
Result<Resources> NeResources(sys::ByteView file);
Result<Resources> ResResources(sys::ByteView file);
bool LooksLikeRes(sys::ByteView file);

// The window's view of an executable's icons: the groups in stored order
// (the first version of each) and the icon images by ID, so that any
// group's images are then a few lookups.
struct ExecutableIcons {
    explicit ExecutableIcons(Resources read);

    Resources resources;
    // Numeric IDs with their data (empty when it cannot be found), sorted
    // by ID and in stored order among equal IDs: the first one counts.
    std::vector<std::pair<uint32_t, sys::ByteView>> icons;

    // Group `index` in stored order, or for a negative index the first
    // group numbered -index.
    const ResourceItem* GroupAt(int64_t index) const;
    // The images the group names that exist, in the group's order.
    Images ImagesOf(const ResourceItem& group) const;
};

// A resource file's type or name: a number, or text kept as the raw code
// units (two bytes each in 32-bit files, one in 16-bit ones).
struct ResName {
    bool named = false;
    uint16_t id = 0;
    sys::ByteView text;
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
    sys::ByteView data;
};

// Every entry of a resource file in stored order, up to the first damaged
// one (32-bit); nothing when `file` is none or holds more than the limit.
std::optional<std::vector<ResEntry>> ResEntries(sys::ByteView file);

}  // namespace catalogue::containers

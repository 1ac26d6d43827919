// SPDX-License-Identifier: MIT
#pragma once
// The resource tree of PE32 and PE32+ files, read one bounds-checked step
// at a time: the headers that lead to it, the section table that maps its
// addresses to the file, and its directories, entries, names and data.
// Both the icon reader and the resource table use it; each decides what a
// damaged step means for it.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "system/byte_view.h"
#include "catalogue/read_error.h"

namespace catalogue {

struct PeSection {
    std::string name;  // up to eight bytes, ending at the first NUL
    uint32_t virtualAddress = 0;
    uint32_t virtualSize = 0;
    uint32_t rawSize = 0;
    uint32_t rawOffset = 0;
    bool whole = false;  // all forty bytes of its header are in the file
};

// The file and optional headers, as far as the resources need them.
struct PeHeaders {
    bool plus = false;          // PE32+
    uint16_t sectionCount = 0;  // as the file claims it
    uint64_t sectionTable = 0;
    uint64_t optional = 0;
    uint16_t optionalSize = 0;
    uint64_t directories = 0;  // where the data directories start in the optional header

    // Truncated when a field is cut off, NotIconContainer when `file` is no
    // PE32 or PE32+ file. The MZ signature is not looked at.
    static Result<PeHeaders> Read(sys::ByteView file);
    // Section `i`'s header; nothing when its address and size fields do
    // not fit in the file.
    std::optional<PeSection> Section(sys::ByteView file, uint32_t i) const;
    // The resource directory's address: Truncated when cut off,
    // NoResources when the file has none.
    Result<uint32_t> ResourceRva(sys::ByteView file) const;
};

class PeResourceTree {
public:
    static constexpr uint32_t kHighBit = 0x80000000u;

    struct Directory {
        uint64_t entries = 0;  // where its entries start, from the root
        uint32_t count = 0;
    };
    struct Entry {
        uint32_t name = 0;    // an ID, or with kHighBit a name's offset
        uint32_t target = 0;  // a data entry, or with kHighBit a directory
    };

    // The tree whose root lies at `resourceRva`: OutsideFile when the
    // sections do not map it into the file or its root directory does not
    // fit. The root may have no entries.
    static Result<PeResourceTree> Open(sys::ByteView file, std::vector<PeSection> sections, uint32_t resourceRva);

    const Directory& Root() const { return rootDirectory_; }
    // The directory at `offset` from the root: OutsideFile when it does not
    // fit, ResourceLoop when it shares bytes with one already read (a loop
    // or a forgery). Each byte of the tree is thus read as a directory at
    // most once, however the entries point.
    Result<Directory> ReadDirectory(uint64_t offset);
    // Entry `i` (below directory.count) of a directory ReadDirectory gave.
    Entry EntryAt(const Directory& directory, uint32_t i);
    // The directory of the first root entry for numeric `type` that leads
    // to one.
    std::optional<uint64_t> TypeDirectory(uint16_t type);
    // The UTF-16 name at `offset` from the root, at most `maxUnits` units,
    // cut where the tree ends.
    std::u16string Name(uint32_t offset, size_t maxUnits) const;
    // The bytes a data entry at `offset` from the root describes, cut at
    // the end of the file (an image's own length then tells whether it is
    // whole): OutsideFile when the entry or the start of its bytes lies
    // outside, NoImages when it is empty.
    Result<sys::ByteView> Data(uint32_t offset) const;
    std::optional<uint64_t> RvaToOffset(uint64_t rva) const;
    // Directory entries read so far.
    uint64_t EntriesRead() const { return entriesRead_; }

private:
    sys::ByteView file_;
    sys::ByteView root_;
    std::vector<PeSection> sections_;
    Directory rootDirectory_;
    // Directory byte ranges read (begin, end): those beyond every earlier
    // one, as a linker lays most of them out, in a vector; any other in a
    // map. So the usual tree costs no node per directory, and a forged
    // order costs no more than a map.
    std::vector<std::pair<uint64_t, uint64_t>> seenInOrder_;
    std::map<uint64_t, uint64_t> seenOutOfOrder_;
    uint64_t entriesRead_ = 0;
};

}  // namespace catalogue

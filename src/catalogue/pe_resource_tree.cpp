// SPDX-License-Identifier: MIT
#include "catalogue/pe_resource_tree.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "catalogue/stub_header.h"

namespace catalogue {

namespace {

// Finds a PE file's resource tree and reads it on demand. PeHeaders yields the section headers and
// the resource address, and Open uses both to place the root. From there ReadDirectory checks a
// directory and EntryAt picks entries out of it, whose targets lead to further directories or to
// Data. Offsets inside the tree count from the root, but a data entry holds an address that goes
// through the section table to the whole file. ReadDirectory remembers what it has read, so asking
// twice for one directory fails.
constexpr uint64_t kSectionHeaderBytes = 40;
// Name, sizes and addresses: what mapping addresses needs of a header.
constexpr uint64_t kSectionFieldBytes = 24;

}  // namespace

// With the signature at 0x80, the COFF header is at 0x84 and the optional header at 0x98; an
// optional size of 0xF0 then puts the section table at 0x188. That size is the file's own claim,
// so the table follows it and not the magic.
Result<PeHeaders> PeHeaders::Read(sys::ByteView file)
{
    const auto peOffset = HeaderAfterStub(file, "PE\0\0", 4);
    if (!peOffset)
        return peOffset.error();
    const uint64_t coff = *peOffset + 4;
    const auto sectionCount = file.U16(coff + 2);
    const auto optionalSize = file.U16(coff + 16);
    const uint64_t optional = coff + 20;
    const auto magic = file.U16(optional);
    if (!sectionCount || !optionalSize || !magic)
        return ReadError::Truncated;
    PeHeaders headers;
    if (*magic == 0x10B)
        headers.directories = 96;
    else if (*magic == 0x20B)
        headers.directories = 112;
    else
        return ReadError::NotIconContainer;
    headers.plus = *magic == 0x20B;
    headers.sectionCount = *sectionCount;
    headers.optional = optional;
    headers.optionalSize = *optionalSize;
    headers.sectionTable = optional + *optionalSize;
    return headers;
}

// The one check of 24 bytes covers every dereference below. `i` is not compared with sectionCount;
// that is the caller's part.
std::optional<PeSection> PeHeaders::Section(sys::ByteView file, uint32_t i) const
{
    const uint64_t at = sectionTable + kSectionHeaderBytes * i;
    if (!file.Has(at, kSectionFieldBytes))
        return std::nullopt;
    PeSection section;
    for (uint64_t c = 0; c < 8 && *file.U8(at + c) != 0; ++c)
        section.name.push_back(static_cast<char>(*file.U8(at + c)));
    section.virtualSize = *file.U32(at + 8);
    section.virtualAddress = *file.U32(at + 12);
    section.rawSize = *file.U32(at + 16);
    section.rawOffset = *file.U32(at + 20);
    section.whole = file.Has(at, kSectionHeaderBytes);
    return section;
}

Result<uint32_t> PeHeaders::ResourceRva(sys::ByteView file) const
{
    const auto rvaCount = file.U32(optional + directories - 4);
    if (!rvaCount)
        return ReadError::Truncated;
    // Resources are the third data directory, so the optional header must reach 96 + 24 = 120
    // bytes for PE32 and 136 for PE32+.
    if (*rvaCount < 3 || directories + 3 * 8 > optionalSize)
        return ReadError::NoResources;
    const auto rva = file.U32(optional + directories + 2 * 8);
    if (!rva)
        return ReadError::Truncated;
    if (*rva == 0)
        return ReadError::NoResources;
    return *rva;
}

// The order matters: the sections must be in place before the address is mapped, and root_ before
// the root directory is read. Reading it here also records its range, so an entry that points back
// to the root is a loop.
Result<PeResourceTree> PeResourceTree::Open(sys::ByteView file, std::vector<PeSection> sections, uint32_t resourceRva)
{
    PeResourceTree tree;
    tree.file_ = file;
    tree.sections_ = std::move(sections);
    const auto rootOffset = tree.RvaToOffset(resourceRva);
    if (!rootOffset || *rootOffset >= file.size())
        return ReadError::OutsideFile;
    tree.root_ = file.From(*rootOffset);
    const auto root = tree.ReadDirectory(0);
    if (!root)
        return root.error();
    tree.rootDirectory_ = *root;
    return tree;
}

// The first section that covers the address wins. With virtualAddress 0x3000 and rawOffset 0x1200,
// address 0x3010 gives 0x1210. The result may lie past the end of the file, so callers compare it
// with the file's size.
std::optional<uint64_t> PeResourceTree::RvaToOffset(uint64_t rva) const
{
    for (const PeSection& s : sections_) {
        const uint64_t extent = std::max(s.virtualSize, s.rawSize);
        if (rva >= s.virtualAddress && rva - s.virtualAddress < extent)
            return rva - s.virtualAddress + s.rawOffset;
    }
    return std::nullopt;
}

Result<PeResourceTree::Directory> PeResourceTree::ReadDirectory(uint64_t offset)
{
    const auto named = root_.U16(offset + 12);
    const auto ids = root_.U16(offset + 14);
    if (!named || !ids)
        return ReadError::OutsideFile;
    // Named and numbered entries follow each other in one array: 2 and 3 make 5 entries, and the
    // directory takes 16 + 40 = 56 bytes.
    const uint32_t count = uint32_t{*named} + *ids;
    const uint64_t end = offset + 16 + 8ull * count;
    if (!root_.Has(offset, end - offset))
        return ReadError::OutsideFile;
    // The ranges read never overlap, so only the neighbours of the new one
    // in each set need a look; one after the last in order, the usual
    // case, has no neighbour after it there.
    const bool afterAll = seenInOrder_.empty() || seenInOrder_.back().second <= offset;
    if (!afterAll) {
        // With 0-40 and 100-140 read, 60-90 fits between them, but 60-110 runs into the later one
        // and 30-60 into the earlier. A range with the same start is found as the next one.
        const auto inOrder = std::lower_bound(seenInOrder_.begin(), seenInOrder_.end(), offset,
                                              [](const auto& range, uint64_t at) { return range.first < at; });
        if (inOrder != seenInOrder_.end() && inOrder->first < end)
            return ReadError::ResourceLoop;
        if (inOrder != seenInOrder_.begin() && std::prev(inOrder)->second > offset)
            return ReadError::ResourceLoop;
    }
    if (!seenOutOfOrder_.empty()) {
        const auto next = seenOutOfOrder_.lower_bound(offset);
        if (next != seenOutOfOrder_.end() && next->first < end)
            return ReadError::ResourceLoop;
        if (next != seenOutOfOrder_.begin() && std::prev(next)->second > offset)
            return ReadError::ResourceLoop;
    }
    // Recorded only after both searches, so a refused directory leaves no trace. Appending here
    // keeps the vector sorted, as the binary search needs.
    if (afterAll)
        seenInOrder_.emplace_back(offset, end);
    else
        seenOutOfOrder_.emplace(offset, end);
    return Directory{offset + 16, count};
}

PeResourceTree::Entry PeResourceTree::EntryAt(const Directory& directory, uint32_t i)
{
    // Counts calls, so an entry looked at twice counts twice.
    ++entriesRead_;
    // ReadDirectory checked that every entry is inside the tree.
    const uint64_t at = directory.entries + 8ull * i;
    return {root_.U32(at).value_or(0), root_.U32(at + 4).value_or(0)};
}

// Gives the offset without reading the directory there; ReadDirectory still has to check it.
std::optional<uint64_t> PeResourceTree::TypeDirectory(uint16_t type)
{
    for (uint32_t i = 0; i < rootDirectory_.count; ++i) {
        const Entry entry = EntryAt(rootDirectory_, i);
        if (!(entry.name & kHighBit) && entry.name == type && (entry.target & kHighBit))
            return entry.target & ~kHighBit;
    }
    return std::nullopt;
}

std::u16string PeResourceTree::Name(uint32_t offset, size_t maxUnits) const
{
    std::u16string name;
    const auto length = root_.U16(offset);
    if (!length)
        return name;
    for (uint32_t i = 0; i < *length && name.size() < maxUnits; ++i) {
        // A 16-bit length in units comes first, so the text starts two bytes in. The sum is made
        // in 64 bits so that a large offset cannot wrap.
        const auto unit = root_.U16(uint64_t{offset} + 2 + 2ull * i);
        if (!unit)
            break;
        name.push_back(static_cast<char16_t>(*unit));
    }
    return name;
}

Result<sys::ByteView> PeResourceTree::Data(uint32_t offset) const
{
    const auto rva = root_.U32(offset);
    const auto size = root_.U32(uint64_t{offset} + 4);
    if (!rva || !size)
        return ReadError::OutsideFile;
    const auto at = RvaToOffset(*rva);
    // Clip can shorten the bytes at their end, but a start outside the file leaves nothing to cut,
    // and is reported even when the size is zero.
    if (!at || *at >= file_.size())
        return ReadError::OutsideFile;
    if (*size == 0)
        return ReadError::NoImages;
    return file_.Clip(*at, *size);
}

}  // namespace catalogue

// SPDX-License-Identifier: MIT
#include "catalogue/version_info.h"

#include <vector>

#include "catalogue/pe_resource_tree.h"
#include "catalogue/resource_types.h"
#include "system/limits.h"
#include "system/utf16_text.h"

namespace catalogue {

namespace {

// Set in an entry's target when it leads to a further directory, clear when it leads to data.
constexpr uint32_t kHighBit = PeResourceTree::kHighBit;
// A block's header: its length, its value's length and its type (WORDs).
constexpr uint64_t kBlockHeader = 6;

uint64_t Align4(uint64_t offset)
{
    // Adding 3 and clearing the two low bits rounds up: 38 gives 40, and 40 stays 40.
    return (offset + 3) & ~uint64_t{3};
}

// One block of the version resource: its key and where its value and its
// children lie, all inside `block`.
struct Block {
    std::u16string key;
    sys::ByteView value;     // the value's bytes (text: UTF-16 units)
    sys::ByteView children;  // the blocks after the value
};

// Reads the block that starts at offset 0 of `bytes`. The value and the children are cut from the
// block's own length, not from `bytes`, so a block's contents do not run into its sibling.
std::optional<Block> ReadBlock(sys::ByteView bytes)
{
    const auto length = bytes.U16(0);
    const auto valueLength = bytes.U16(2);
    const auto type = bytes.U16(4);
    // A length below the header's 6 bytes is refused here, which also guarantees that Children
    // moves forward with each block it accepts.
    if (!length || !valueLength || !type || *length < kBlockHeader || *length > bytes.size())
        return std::nullopt;
    const sys::ByteView block = bytes.Clip(0, *length);
    Block out;
    uint64_t at = kBlockHeader;
    for (;; at += 2) {
        const auto unit = block.U16(at);
        // A key with no terminator inside the block runs off its end here, which is what stops the
        // loop.
        if (!unit)
            return std::nullopt;
        if (*unit == 0)
            break;
        if (out.key.size() >= sys::limits::kMaxResourceNameUnits)
            return std::nullopt;
        out.key.push_back(static_cast<char16_t>(*unit));
    }
    // `at` stands on the terminator, so 2 more bytes step past it. For VS_VERSION_INFO, 15 units,
    // the terminator is at 6 + 30 = 36, and 38 rounds up to a value at 40.
    at = Align4(at + 2);
    // Text values count UTF-16 units, binary ones bytes.
    const uint64_t valueBytes = *type == 1 ? uint64_t{*valueLength} * 2 : *valueLength;
    out.value = block.Clip(at, valueBytes);
    out.children = block.From(Align4(at + valueBytes));
    return out;
}

// The blocks one after another in `bytes`.
std::vector<Block> Children(sys::ByteView bytes)
{
    // One unreadable block ends the list, since its length cannot be relied on to find the next;
    // the blocks before it are kept.
    std::vector<Block> blocks;
    uint64_t at = 0;
    while (at + kBlockHeader <= bytes.size() && blocks.size() < sys::limits::kMaxVersionBlocks) {
        const auto block = ReadBlock(bytes.From(at));
        const auto length = bytes.U16(at);
        if (!block || !length)
            break;
        blocks.push_back(*block);
        at = Align4(at + *length);
    }
    return blocks;
}

std::string Utf8(sys::ByteView units)
{
    // Up to the first NUL, as the string is stored.
    std::u16string text;
    // A single byte left over at the end is ignored, so the read below always has both of its
    // bytes.
    for (uint64_t i = 0; i + 1 < units.size(); i += 2) {
        const uint16_t unit = *units.U16(i);
        if (unit == 0)
            break;
        text.push_back(static_cast<char16_t>(unit));
    }
    return sys::Utf8FromUtf16(text);
}

// The first version resource's bytes.
std::optional<sys::ByteView> VersionResource(sys::ByteView file)
{
    const auto headers = PeHeaders::Read(file);
    if (!headers)
        return std::nullopt;
    std::vector<PeSection> sections;
    // The header's count is capped, and the first section that cannot be read ends the list; the
    // tree is opened with those found so far.
    for (uint32_t i = 0; i < headers->sectionCount && i < sys::limits::kMaxPeSections; ++i) {
        auto section = headers->Section(file, i);
        if (!section)
            break;
        sections.push_back(std::move(*section));
    }
    const auto rva = headers->ResourceRva(file);
    if (!rva)
        return std::nullopt;
    auto tree = PeResourceTree::Open(file, std::move(sections), *rva);
    if (!tree)
        return std::nullopt;
    const auto type = tree->TypeDirectory(kRtVersion);
    if (!type)
        return std::nullopt;
    // Name, then language: the first of each.
    auto directory = tree->ReadDirectory(*type);
    // Normally level 0 goes from the name to its languages and level 1 returns the data. The fixed
    // number of levels also ends the walk when a directory points back to itself.
    for (int level = 0; directory && directory->count > 0 && level < 2; ++level) {
        const auto entry = tree->EntryAt(*directory, 0);
        if (!(entry.target & kHighBit)) {
            const auto data = tree->Data(entry.target);
            return data ? std::optional<sys::ByteView>(*data) : std::nullopt;
        }
        directory = tree->ReadDirectory(entry.target & ~kHighBit);
    }
    if (!directory || directory->count == 0)
        return std::nullopt;
    // Reached when the language entry led to one more directory: its first entry must be data, or
    // there is no result.
    const auto entry = tree->EntryAt(*directory, 0);
    if (entry.target & kHighBit)
        return std::nullopt;
    const auto data = tree->Data(entry.target);
    return data ? std::optional<sys::ByteView>(*data) : std::nullopt;
}

}  // namespace

std::optional<std::string> ReadProductName(sys::ByteView file)
{
    // Whatever is thrown below, running out of memory included, becomes "no name", which keeps the
    // header's promise.
    try {
        const auto resource = VersionResource(file);
        if (!resource)
            return std::nullopt;
        const auto root = ReadBlock(*resource);
        if (!root || root->key != u"VS_VERSION_INFO")
            return std::nullopt;
        for (const Block& info : Children(root->children)) {
            if (info.key != u"StringFileInfo")
                continue;
            // StringFileInfo holds string tables, and each table holds the named strings.
            for (const Block& table : Children(info.children))
                for (const Block& string : Children(table.children))
                    if (string.key == u"ProductName") {
                        std::string name = Utf8(string.value);
                        // An empty name does not end the search; a later table may have one.
                        if (!name.empty())
                            return name;
                    }
        }
    } catch (...) {
    }
    return std::nullopt;
}

}  // namespace catalogue

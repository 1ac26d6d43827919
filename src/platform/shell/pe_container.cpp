// SPDX-License-Identifier: MIT
// PE32 and PE32+ executables: the resource tree's icon groups and icons.
#include "platform/shell/container_parts.h"

#include "platform/graphics/size_limits.h"
#include "platform/shell/icon_containers.h"
#include "platform/shell/pe_resource_tree.h"

namespace shell::containers {

namespace {

// Opens the resource tree of a PE file and collects its icon groups and icons, following type,
// then name, then language. The high bit has two uses: in an entry's target it marks a further
// directory, in its name a string instead of a number. Failing to open the tree fails the whole
// call, while later failures are recorded in the result or leave empty data.
constexpr uint32_t kHighBit = PeResourceTree::kHighBit;

Result<PeResourceTree> OpenTree(ByteView file)
{
    const auto headers = PeHeaders::Read(file);
    if (!headers)
        return headers.error();
    // Refused before the loop below, which is bounded by this count from the file.
    if (headers->sectionCount > limits::kMaxPeSections)
        return ReadError::TooManySections;
    const auto resourceRva = headers->ResourceRva(file);
    if (!resourceRva)
        return resourceRva.error();
    std::vector<PeSection> sections;
    for (uint32_t i = 0; i < headers->sectionCount; ++i) {
        // The sections that fit are enough if they hold the resources.
        auto section = headers->Section(file, i);
        if (!section)
            break;
        sections.push_back(std::move(*section));
    }
    auto tree = PeResourceTree::Open(file, std::move(sections), *resourceRva);
    if (tree && tree->Root().count == 0)
        return ReadError::NoResources;
    return tree;
}

// Follows an entry down to its data: a name's first language.
Result<ByteView> FirstData(PeResourceTree& tree, uint32_t target)
{
    // A target of 0x80000120 is the directory at 0x120; without the bit it already leads to data.
    if (target & kHighBit) {
        const auto languages = tree.ReadDirectory(target & ~kHighBit);
        if (!languages)
            return languages.error();
        if (languages->count == 0)
            return ReadError::NoImages;
        target = tree.EntryAt(*languages, 0).target;
        // The language level must be the last, so another directory here is refused rather than
        // followed, and a tree that points back to itself cannot keep this running.
        if (target & kHighBit)
            return ReadError::ResourceLoop;
    }
    return tree.Data(target);
}

}  // namespace

Result<ExecutableIcons> PeIcons(ByteView file)
{
    auto tree = OpenTree(file);
    if (!tree)
        return tree.error();
    ExecutableIcons found;
    if (const auto typeDir = tree->TypeDirectory(kRtGroupIcon)) {
        const auto groups = tree->ReadDirectory(*typeDir);
        if (!groups)
            found.noGroups = groups.error();
        for (uint32_t i = 0; groups && i < groups->count; ++i) {
            const auto entry = tree->EntryAt(*groups, i);
            // The group exists; a group whose data cannot be found has no
            // images, for its reason.
            const auto data = FirstData(*tree, entry.target);
            found.groups.push_back({!(entry.name & kHighBit), entry.name, data ? *data : ByteView{},
                                    data ? ReadError::NoImages : data.error()});
        }
    }
    if (const auto typeDir = tree->TypeDirectory(kRtIcon)) {
        if (const auto icons = tree->ReadDirectory(*typeDir)) {
            for (uint32_t i = 0; i < icons->count; ++i) {
                const auto entry = tree->EntryAt(*icons, i);
                // Icons are stored by number, so one named by a string is left out; groups above
                // keep both kinds.
                if (entry.name & kHighBit)
                    continue;
                const auto data = FirstData(*tree, entry.target);
                found.icons.emplace_back(entry.name, data ? *data : ByteView{});
            }
        }
    }
    found.SortIcons();
    // Taken last, because the tree counts entries as the directories above are read.
    found.entriesRead = tree->EntriesRead();
    return found;
}

}  // namespace shell::containers

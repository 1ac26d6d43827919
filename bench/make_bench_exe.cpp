// SPDX-License-Identifier: MIT
// Writes the benchmark input: a 32-bit executable with 200 icon groups,
// each holding 16, 24, 32 and 48 pixel bitmaps and a PNG-compressed 256.
// With TOTAL_BYTES it holds only the first of those groups, the file is
// that large and its resources sit at its end, after filler, as in a big
// installer.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "bench_pictures.h"
#include "support/fixtures.h"

using bench::Pattern;

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s OUTPUT [TOTAL_BYTES]\n", argv[0]);
        return 2;
    }
    std::vector<fixtures::IconGroup> groups;
    // A sized file holds only its main icon's group.
    const int groupCount = argc == 3 ? 1 : 200;
    for (int i = 0; i < groupCount; ++i) {
        fixtures::IconGroup group;
        group.id = static_cast<uint16_t>(100 + i);
        for (int edge : {16, 24, 32, 48})
            group.images.push_back(fixtures::DibImage(Pattern(edge, i), 32));
        group.images.push_back(fixtures::PngImage(Pattern(256, i)));
        groups.push_back(std::move(group));
    }
    fixtures::Bytes exe = fixtures::PeFile(fixtures::IconGroupResources(groups));
    if (argc == 2) {
        fixtures::WriteFile(argv[1], exe);
        return 0;
    }
    // Move the resource section's bytes to the end: only its file offset
    // in the section header changes, its addresses stay.
    const uint64_t total = std::strtoull(argv[2], nullptr, 10);
    const size_t coff = fixtures::Read32(exe, 0x3C) + 4;
    const size_t optionalSize = exe[coff + 16] | static_cast<size_t>(exe[coff + 17]) << 8;
    const size_t sectionHeader = coff + 20 + optionalSize;
    const size_t sectionBytes = exe.size() - fixtures::kPeResourceOffset;
    if (total < exe.size() || total - sectionBytes > 0xFFFFFE00u) {
        std::fprintf(stderr, "TOTAL_BYTES must be from %zu to 4 GiB\n", exe.size());
        return 2;
    }
    const uint64_t at = (total - sectionBytes) / 0x200 * 0x200;
    fixtures::Set32(exe, sectionHeader + 20, static_cast<uint32_t>(at));
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(exe.data()), static_cast<std::streamsize>(fixtures::kPeResourceOffset));
    // Filler that is neither zero nor compressible to nothing on disk.
    std::string filler(1 << 20, '\0');
    for (size_t i = 0; i < filler.size(); ++i)
        filler[i] = static_cast<char>((i * 2654435761u) >> 13);
    for (uint64_t left = at - fixtures::kPeResourceOffset; left > 0;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(left, filler.size()));
        out.write(filler.data(), static_cast<std::streamsize>(n));
        left -= n;
    }
    out.write(reinterpret_cast<const char*>(exe.data() + fixtures::kPeResourceOffset),
              static_cast<std::streamsize>(sectionBytes));
    return out ? 0 : 1;
}

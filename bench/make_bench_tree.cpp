// SPDX-License-Identifier: MIT
// Writes the folder benchmark's input: a tree of FILES files (2000 unless
// given) spread over nested folders, like an installed program or an icon
// collection: executables with 0 to 40 icon groups whose icons repeat
// across files, ICO files, files without icons and a few large
// executables. The same arguments always give the same tree.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_pictures.h"
#include "support/fixtures.h"

namespace {

using bench::Pattern;

// Different icons the files draw from; far fewer than the icons written,
// so that most repeat.
constexpr int kIconPool = 300;
// Large executables in the tree and the filler each one carries.
constexpr int kLargeFiles = 4;
constexpr size_t kLargeFillerBytes = size_t{24} << 20;

struct Random {
    uint64_t state;
    uint32_t Next()
    {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(state >> 33);
    }
    int Below(int n) { return static_cast<int>(Next() % static_cast<uint32_t>(n)); }
};

// Icon `seed` of the pool: 16, 32 and 48 pixel bitmaps, every fourth one
// with a PNG-compressed 256 as well.
std::vector<fixtures::Bytes> PoolIcon(int seed)
{
    std::vector<fixtures::Bytes> images;
    for (int edge : {16, 32, 48})
        images.push_back(fixtures::DibImage(Pattern(edge, seed), 32));
    if (seed % 4 == 0)
        images.push_back(fixtures::PngImage(Pattern(256, seed)));
    return images;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s ROOT [FILES]\n", argv[0]);
        return 2;
    }
    const std::filesystem::path root = argv[1];
    const int files = argc == 3 ? std::atoi(argv[2]) : 2000;
    if (files < kLargeFiles) {
        std::fprintf(stderr, "FILES must be at least %d\n", kLargeFiles);
        return 2;
    }
    std::vector<std::vector<fixtures::Bytes>> pool;
    for (int i = 0; i < kIconPool; ++i)
        pool.push_back(PoolIcon(i));

    Random random{20261214};
    for (int i = 0; i < files; ++i) {
        // Folders two and three deep, about fifty files in each.
        const int folder = i / 50;
        std::filesystem::path dir = root / ("app" + std::to_string(folder / 4)) / ("part" + std::to_string(folder % 4));
        if (folder % 3 == 0)
            dir /= "res";
        std::filesystem::create_directories(dir);
        const int kind = random.Below(100);
        const bool large = i % (files / kLargeFiles) == 0;
        if (large || kind < 55) {
            std::vector<fixtures::IconGroup> groups;
            const int count = large ? 3 : random.Below(41);
            for (int g = 0; g < count; ++g)
                groups.push_back({static_cast<uint16_t>(100 + g), {}, pool[static_cast<size_t>(random.Below(kIconPool))]});
            auto resources = fixtures::IconGroupResources(groups);
            if (large)
                resources.push_back({10, 1, {}, 0x409, fixtures::Bytes(kLargeFillerBytes, 0x5A)});
            fixtures::WriteFile(dir / ("module" + std::to_string(i) + (i % 2 ? ".dll" : ".exe")),
                                fixtures::PeFile(resources));
        } else if (kind < 80) {
            fixtures::WriteFile(dir / ("icon" + std::to_string(i) + ".ico"),
                                fixtures::IcoFile(pool[static_cast<size_t>(random.Below(kIconPool))]));
        } else {
            fixtures::Bytes data(static_cast<size_t>(500 + random.Below(20000)));
            for (auto& b : data)
                b = static_cast<uint8_t>(random.Next());
            fixtures::WriteFile(dir / ("data" + std::to_string(i) + ".bin"), data);
        }
    }
    return 0;
}

// SPDX-License-Identifier: MIT
// Writes the benchmark input: a 32-bit executable with 200 icon groups,
// each holding 16, 32 and 48 pixel images and a PNG-compressed 256.
#include <cstdio>
#include <string>

#include "support/fixtures.h"

namespace {

fixtures::Picture Pattern(int edge, int seed)
{
    fixtures::Picture p{edge, edge, std::vector<uint32_t>(static_cast<size_t>(edge) * edge)};
    for (int y = 0; y < edge; ++y)
        for (int x = 0; x < edge; ++x) {
            const int dx = 2 * x - edge, dy = 2 * y - edge;
            const bool inside = dx * dx + dy * dy < edge * edge;
            const uint32_t r = static_cast<uint32_t>((x * 255 / edge + seed * 37) & 0xFF);
            const uint32_t g = static_cast<uint32_t>((y * 255 / edge + seed * 11) & 0xFF);
            const uint32_t b = static_cast<uint32_t>((seed * 53) & 0xFF);
            p.argb[static_cast<size_t>(y) * edge + x] = inside ? (0xFF000000u | r << 16 | g << 8 | b) : 0;
        }
    return p;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
        return 2;
    }
    std::vector<fixtures::IconGroup> groups;
    for (int i = 0; i < 200; ++i) {
        fixtures::IconGroup group;
        group.id = static_cast<uint16_t>(100 + i);
        for (int edge : {16, 32, 48})
            group.images.push_back(fixtures::DibImage(Pattern(edge, i), 32));
        group.images.push_back(fixtures::PngImage(Pattern(256, i)));
        groups.push_back(std::move(group));
    }
    fixtures::WriteFile(argv[1], fixtures::PeFile(fixtures::IconGroupResources(groups)));
    return 0;
}

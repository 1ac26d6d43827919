// SPDX-License-Identifier: MIT
#pragma once
// The pictures the benchmark inputs are made of: a disc whose colours
// depend on `seed`, so that icons differ from one another and compress as
// real ones do.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "support/fixtures.h"

namespace bench {

inline fixtures::Picture Pattern(int edge, int seed)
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

}  // namespace bench

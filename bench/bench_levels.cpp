// SPDX-License-Identifier: MIT
// libdeflate's levels on the benchmark libraries' pictures, by edge: the
// 200 patterns of make_bench_exe, filtered as the RGBA writer filters them
// (Sub or Up, whichever sums lower), compressed whole at each level.
// Prints microseconds of processor time per picture and bytes per pixel
// of the PNG file; compare with icotool's bytes per pixel from
// pictures_vs_peers.sh to choose the levels in src/encoders/rgba_png.cpp.
#include <libdeflate.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <vector>

#include "bench_pictures.h"

namespace {

uint64_t Cost(const uint8_t* b, size_t n)
{
    uint64_t sum = 0;
    for (size_t i = 0; i < n; ++i)
        sum += b[i] < 128 ? b[i] : 256u - b[i];
    return sum;
}

std::vector<uint8_t> FilteredRows(const fixtures::Picture& picture)
{
    const size_t rowBytes = static_cast<size_t>(picture.width) * 4;
    std::vector<uint8_t> rgba;
    for (uint32_t argb : picture.argb)
        rgba.insert(rgba.end(), {static_cast<uint8_t>(argb >> 16), static_cast<uint8_t>(argb >> 8),
                                 static_cast<uint8_t>(argb), static_cast<uint8_t>(argb >> 24)});
    std::vector<uint8_t> out, sub(rowBytes), up(rowBytes);
    for (size_t y = 0; y < static_cast<size_t>(picture.height); ++y) {
        const uint8_t* row = rgba.data() + y * rowBytes;
        const uint8_t* prev = y ? row - rowBytes : nullptr;
        for (size_t i = 0; i < rowBytes; ++i) {
            sub[i] = static_cast<uint8_t>(row[i] - (i >= 4 ? row[i - 4] : 0));
            up[i] = static_cast<uint8_t>(row[i] - (prev ? prev[i] : 0));
        }
        const bool useSub = Cost(sub.data(), rowBytes) <= Cost(up.data(), rowBytes);
        out.push_back(useSub ? 1 : 2);
        out.insert(out.end(), (useSub ? sub : up).begin(), (useSub ? sub : up).end());
    }
    return out;
}

}  // namespace

int main()
{
    const int levels[] = {1, 3, 4, 5, 6, 7, 8, 9, 10, 12};
    // Signature, IHDR, one IDAT's frame and IEND.
    constexpr size_t kFileBytes = 8 + 25 + 12 + 12;
    std::printf("edge");
    for (int level : levels)
        std::printf(" | level %-2d us  B/px", level);
    std::printf("\n");
    for (int edge : {16, 24, 32, 48, 64, 128, 256}) {
        std::vector<std::vector<uint8_t>> rows;
        for (int seed = 0; seed < 200; ++seed)
            rows.push_back(FilteredRows(bench::Pattern(edge, seed)));
        std::printf("%4d", edge);
        for (int level : levels) {
            libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
            std::vector<uint8_t> out(rows[0].size() * 2 + 1024);
            size_t bytes = 0;
            const int repeats = edge <= 64 ? 20 : 3;
            const std::clock_t start = std::clock();
            for (int r = 0; r < repeats; ++r)
                for (const auto& filtered : rows) {
                    const size_t n =
                        libdeflate_zlib_compress(compressor, filtered.data(), filtered.size(), out.data(), out.size());
                    bytes += r == 0 ? n + kFileBytes : 0;
                }
            const double micros = double(std::clock() - start) / CLOCKS_PER_SEC * 1e6 / repeats / double(rows.size());
            libdeflate_free_compressor(compressor);
            std::printf(" | %12.1f %5.3f", micros, double(bytes) / (double(rows.size()) * edge * edge));
        }
        std::printf("\n");
    }
}

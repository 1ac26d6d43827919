// SPDX-License-Identifier: MIT
// Extraction speed: what opening an executable with many icon groups costs
// (one probe per group at 48 pixels, plus the failing one), and single
// extractions at the sizes the list, the preview and the save ask for.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "platform/shell/extract_icon_at.h"
#include "support/fixtures.h"

namespace {

using fixtures::Bytes;

constexpr int kGroups = 200;

// A library like a system icon DLL: every group has 16, 32 and 48 pixel
// bitmaps and a 256-pixel PNG.
const std::string& LibraryPath()
{
    static const std::string path = [] {
        std::vector<fixtures::IconGroup> groups;
        for (int i = 0; i < kGroups; ++i) {
            const uint32_t colour = 0xFF000000u | static_cast<uint32_t>(i * 0x010305);
            fixtures::IconGroup g;
            g.id = static_cast<uint16_t>(100 + i);
            for (int edge : {16, 32, 48})
                g.images.push_back(fixtures::DibImage(fixtures::SolidPicture(edge, edge, colour), 32));
            g.images.push_back(fixtures::PngImage(fixtures::SolidPicture(256, 256, colour)));
            groups.push_back(std::move(g));
        }
        const auto file = fixtures::TempDir("bench") / "library.dll";
        fixtures::WriteFile(file, fixtures::PeFile(fixtures::IconGroupResources(groups)));
        return file.string();
    }();
    return path;
}

// What loading the file's icons does: probe 0, 1, 2 ... until one fails.
void BM_LoadIcons200Groups(benchmark::State& state)
{
    const std::string& path = LibraryPath();
    int probes = 0;
    for (auto _ : state) {
        int k = 0;
        while (true) {
            ++probes;
            gfx::IconHandle icon = shell::ExtractIconAt(path, k, 48);
            if (!icon)
                break;
            ++k;
        }
        if (k != kGroups)
            state.SkipWithError("wrong icon count");
    }
    state.counters["per_probe"] = benchmark::Counter(probes, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// Wall-clock time: what the user waits for.
BENCHMARK(BM_LoadIcons200Groups)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExtractLastGroup(benchmark::State& state)
{
    const std::string& path = LibraryPath();
    const int edge = static_cast<int>(state.range(0));
    for (auto _ : state) {
        gfx::IconHandle icon = shell::ExtractIconAt(path, kGroups - 1, edge);
        benchmark::DoNotOptimize(icon);
    }
}
// 48: exact bitmap; 40: shrunk from 48; 256: the PNG; 512: the PNG grown.
BENCHMARK(BM_ExtractLastGroup)->Arg(48)->Arg(40)->Arg(256)->Arg(512)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

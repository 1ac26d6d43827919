// SPDX-License-Identifier: MIT
// Rendering an icon into the export bitmap and writing BMP and ICO files,
// against a plain copy of the same pixel bytes as the floor. Run with
// --benchmark_repetitions to compare medians.

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "encoders/bitmap.h"
#include "encoders/icon_writer.h"

namespace {

// An extracted-looking icon: straight alpha with soft edges, or (without
// alpha) a 32-bit colour image whose alpha bytes are 0 plus a mask.
gfx::TIcon MakeIcon(int edge, bool alpha)
{
    gfx::IconImage image{true, *gfx::Dib::Create(edge, edge, 32), *gfx::Dib::Create(edge, edge, 1)};
    for (int y = 0; y < edge; ++y) {
        uint8_t* row = image.color.Row(y);
        for (int x = 0; x < edge; ++x) {
            const int dx = 2 * x - edge, dy = 2 * y - edge;
            const int inside = edge * edge - dx * dx - dy * dy;
            const uint8_t a = inside <= 0 ? 0 : static_cast<uint8_t>(inside * 4 > edge * edge ? 255 : 128);
            row[4 * x + 0] = static_cast<uint8_t>(x);
            row[4 * x + 1] = static_cast<uint8_t>(y);
            row[4 * x + 2] = static_cast<uint8_t>(x ^ y);
            row[4 * x + 3] = alpha ? a : 0;
            if (a == 0)
                image.mask.Row(y)[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
    }
    gfx::TIcon icon;
    icon.SetHandle(gfx::IconHandle(std::move(image)));
    return icon;
}

void CopyFloor(benchmark::State& state)
{
    const int edge = static_cast<int>(state.range(0));
    const gfx::TIcon icon = MakeIcon(edge, true);
    const std::vector<uint8_t>& from = icon.Handle().get()->color.bits;
    std::vector<uint8_t> to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}

void RenderAlpha(benchmark::State& state)
{
    const gfx::TIcon icon = MakeIcon(static_cast<int>(state.range(0)), true);
    encoders::TBitmap bitmap;
    for (auto _ : state) {
        bitmap.Assign(icon);
        benchmark::DoNotOptimize(bitmap.Pixels().bits.data());
    }
}

void RenderMasked(benchmark::State& state)
{
    const gfx::TIcon icon = MakeIcon(static_cast<int>(state.range(0)), false);
    encoders::TBitmap bitmap;
    for (auto _ : state) {
        bitmap.Assign(icon);
        benchmark::DoNotOptimize(bitmap.Pixels().bits.data());
    }
}

void WriteBmp(benchmark::State& state)
{
    const gfx::TIcon icon = MakeIcon(static_cast<int>(state.range(0)), true);
    encoders::TBitmap bitmap;
    std::vector<uint8_t> out;
    for (auto _ : state) {
        state.PauseTiming();
        bitmap.Assign(icon);  // the writer un-premultiplies in place
        out.clear();
        state.ResumeTiming();
        bitmap.SaveToStream(out);
        benchmark::DoNotOptimize(out.data());
    }
}

void WriteIco(benchmark::State& state)
{
    const gfx::TIcon icon = MakeIcon(static_cast<int>(state.range(0)), true);
    std::vector<uint8_t> out;
    for (auto _ : state) {
        out.clear();
        encoders::SaveIconToStream(icon, out);
        benchmark::DoNotOptimize(out.data());
    }
}

}  // namespace

BENCHMARK(CopyFloor)->Arg(256)->Arg(1024);
BENCHMARK(RenderAlpha)->Arg(256)->Arg(1024);
BENCHMARK(RenderMasked)->Arg(256)->Arg(1024);
BENCHMARK(WriteBmp)->Arg(256)->Arg(1024);
BENCHMARK(WriteIco)->Arg(256)->Arg(1024);

BENCHMARK_MAIN();

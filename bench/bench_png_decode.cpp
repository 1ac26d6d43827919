// SPDX-License-Identifier: MIT
// Decoding a stored PNG into the reader's straight B, G, R, A pixels:
// libpng's simplified reader (what the reader uses) against libspng with
// the same checks (CRCs of every chunk) and the byte swap it needs, and
// the reader's own check of a PNG written as it is (inflate only, no
// pixels). Icons of 16, 48, 256 and 1024 pixels stored as libpng writes
// them. Run with --benchmark_repetitions to compare medians.

#include <benchmark/benchmark.h>

#include <png.h>
#include <spng.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "bench_pictures.h"
#include "pixels/icon_image.h"

namespace {

const std::vector<uint8_t>& Stored(int edge)
{
    static std::vector<std::vector<uint8_t>> made(2049);
    auto& png = made[static_cast<size_t>(edge)];
    if (png.empty())
        png = fixtures::PngImage(bench::Pattern(edge, 7));
    return png;
}

void Libpng(benchmark::State& state)
{
    const auto& png = Stored(static_cast<int>(state.range(0)));
    std::vector<uint32_t> pixels;
    for (auto _ : state) {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_memory(&image, png.data(), png.size()))
            throw std::runtime_error("libpng");
        image.format = PNG_FORMAT_BGRA;
        pixels.resize(size_t{image.width} * image.height);
        if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr))
            throw std::runtime_error("libpng");
        png_image_free(&image);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(0));
}

struct FreeSpng {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

void Libspng(benchmark::State& state)
{
    const auto& png = Stored(static_cast<int>(state.range(0)));
    std::vector<uint32_t> pixels;
    for (auto _ : state) {
        std::unique_ptr<spng_ctx, FreeSpng> ctx(spng_ctx_new(0));
        spng_set_png_buffer(ctx.get(), png.data(), png.size());
        size_t size = 0;
        if (spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size) != 0)
            throw std::runtime_error("libspng");
        pixels.resize(size / 4);
        if (spng_decode_image(ctx.get(), pixels.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) != 0)
            throw std::runtime_error("libspng");
        // R, G, B, A in memory to the reader's B, G, R, A.
        for (uint32_t& p : pixels)
            p = (p & 0xFF00FF00u) | (p & 0xFFu) << 16 | (p >> 16 & 0xFFu);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(0));
}

void PlainCheck(benchmark::State& state)
{
    const auto& png = Stored(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const auto plain = pixels::CheckPlainPng(sys::ByteView(png.data(), png.size()));
        if (!plain.png)
            throw std::runtime_error(plain.why);
        benchmark::DoNotOptimize(plain.png->data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(0));
}

BENCHMARK(Libpng)->Arg(16)->Arg(48)->Arg(256)->Arg(1024);
BENCHMARK(Libspng)->Arg(16)->Arg(48)->Arg(256)->Arg(1024);
BENCHMARK(PlainCheck)->Arg(16)->Arg(48)->Arg(256)->Arg(1024);

}  // namespace

BENCHMARK_MAIN();

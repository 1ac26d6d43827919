// SPDX-License-Identifier: MIT
// The window's icon grid: what one full paint of the list costs with the
// icons extracted afresh from a real library, against the same paint with
// ready-made icons; loading the library's entries; one preview.
#include <benchmark/benchmark.h>

#include <QtGlobal>

#include "app/form1.h"

namespace {

// The path starts from a directory set at build time, not from the program's arguments.
const std::string kSample = std::string(SOWILAK_SOURCE_DIR) + "/data/sample-icons.dll";

gfx::IconImage ReadyImage(int size)
{
    gfx::IconImage image;
    image.color = *gfx::Dib::Create(size, size, 32);
    image.mask = *gfx::Dib::Create(size, size, 1);
    // Four bytes a pixel in B, G, R, A order: opaque, with red 0xC0, green 0x80 and blue 0x40.
    for (size_t i = 0; i < image.color.bits.size(); i += 4) {
        image.color.bits[i] = 0x40;
        image.color.bits[i + 1] = 0x80;
        image.color.bits[i + 2] = 0xC0;
        image.color.bits[i + 3] = 0xFF;
    }
    return image;
}

// Opened from the command line, as at start.
std::unique_ptr<TForm1> ShownForm(TForm1::IconSource source)
{
    // The path is set only while the constructor runs. It is cleared before show(), so forms built
    // later start with no file.
    ui::Application()->SetParams({kSample});
    auto form = std::make_unique<TForm1>(*ui::Application(), std::move(source));
    ui::Application()->SetParams({});
    form->show();
    return form;
}

void BM_GridRepaint_Extracting(benchmark::State& state)
{
    auto form = ShownForm({});
    for (auto _ : state)
        benchmark::DoNotOptimize(form->ListBox1->viewport()->grab());
    state.counters["cells"] = form->ListBox1->Items().Count();
}
BENCHMARK(BM_GridRepaint_Extracting)->Unit(benchmark::kMicrosecond);

void BM_GridRepaint_ReadyIcons(benchmark::State& state)
{
    const gfx::IconImage ready = ReadyImage(48);
    // Index 8 and up fail, which ends a load that probes until a failure. The lambda holds `ready`
    // by reference; `ready` is declared before the form and so outlives it.
    auto source = [&](const std::string&, int index, int) -> gfx::IconHandle {
        if (index >= 8)
            return {};
        // Each call hands out a fresh copy at 48 pixels, whatever size was asked for, so that copy
        // is part of the measured time.
        return gfx::IconHandle(gfx::IconImage(ready));
    };
    auto form = ShownForm(source);
    for (auto _ : state)
        benchmark::DoNotOptimize(form->ListBox1->viewport()->grab());
    state.counters["cells"] = form->ListBox1->Items().Count();
}
BENCHMARK(BM_GridRepaint_ReadyIcons)->Unit(benchmark::kMicrosecond);

// Every extraction fails: what is left is filling the cells.
void BM_GridRepaint_NoIcons(benchmark::State& state)
{
    auto form = std::make_unique<TForm1>(*ui::Application(),
                                         [](const std::string&, int, int) { return gfx::IconHandle(); });
    form->show();
    // The cells are added by hand because a source that always fails gives a load nothing to list.
    // Eight matches the limit of the ready-made source.
    for (int i = 0; i < 8; ++i)
        form->ListBox1->Items().Add("");
    for (auto _ : state)
        benchmark::DoNotOptimize(form->ListBox1->viewport()->grab());
    state.counters["cells"] = form->ListBox1->Items().Count();
}
BENCHMARK(BM_GridRepaint_NoIcons)->Unit(benchmark::kMicrosecond);

void BM_LoadIcons(benchmark::State& state)
{
    // One form serves all iterations, so building it is not timed.
    auto form = std::make_unique<TForm1>(*ui::Application());
    for (auto _ : state)
        form->LoadIcons(kSample);
    state.counters["entries"] = form->ListBox1->Items().Count();
}
BENCHMARK(BM_LoadIcons)->Unit(benchmark::kMicrosecond);

void BM_PreviewAt256(benchmark::State& state)
{
    auto form = ShownForm({});
    form->ListBox1->SetItemIndex(0);
    for (auto _ : state) {
        // The handler is called directly, without a real click. The grab is timed with it.
        form->ListBox1Click(form->ListBox1.get());
        benchmark::DoNotOptimize(form->Image1->grab());
    }
}
BENCHMARK(BM_PreviewAt256)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform plugin when the application object is made, so the variable must be
    // set before that. A value already set is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ui::TApplication application(argc, argv);
    application.Initialize();
    application.SetParams({});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

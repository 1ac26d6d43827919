// SPDX-License-Identifier: MIT
// The JPEG and PNG writers against their limits on a 2048 x 2048 export
// bitmap: zlib alone on the same Sub-filtered rows and libpng with the same
// filter and level for PNG; libjpeg called directly with the same settings
// for JPEG; the command line's RGBA PNG beside the window's PNG. Run with
// --benchmark_repetitions to compare medians.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>
#include <png.h>
#include <zlib.h>

#include "encoders/bitmap.h"
#include "encoders/jpeg_image.h"
#include "encoders/png_image.h"
#include "encoders/rgba_png.h"

namespace {

// At this edge the B, G, R, A picture takes 16 MiB and its R, G, B copy 12 MiB.
constexpr int kEdge = 2048;

// An icon-like picture: a transparent surround, a rounded plate with a
// vertical gradient, a shaded disc with soft edges and a faint texture;
// premultiplied like the rendered export bitmap.
const encoders::TBitmap& Picture()
{
    // Built on the first call and shared by the benchmarks after that, so they all work on the
    // same pixels.
    static const encoders::TBitmap bmp = [] {
        encoders::TBitmap b;
        b.Pixels() = *gfx::Dib::Create(kEdge, kEdge, 32);
        // A fixed seed makes the texture, and so the file sizes, the same from run to run.
        uint32_t noise = 12345;
        for (int y = 0; y < kEdge; ++y) {
            // Rows are stored bottom up: y = 0, the top of the picture, goes to row 2047.
            uint8_t* row = b.Pixels().Row(kEdge - 1 - y);
            for (int x = 0; x < kEdge; ++x) {
                // Pixel centres scaled to 0..1, so the shapes below do not depend on kEdge.
                const double u = (x + 0.5) / kEdge, v = (y + 0.5) / kEdge;
                // Rounded square plate: coverage from the signed distance.
                const double qx = std::fabs(u - 0.5) - 0.36, qy = std::fabs(v - 0.5) - 0.36;
                // Negative inside the plate, zero on its border. The straight sides lie 0.36 +
                // 0.08 = 0.44 from the centre, and 0.08 is the corner radius.
                const double outside = std::hypot(std::fmax(qx, 0), std::fmax(qy, 0)) - 0.08;
                // Times kEdge the distance is in pixels, which gives an edge one pixel wide:
                // coverage is 1 half a pixel inside the border, 0.5 on it and 0 half a pixel
                // outside.
                const double plate = std::clamp(0.5 - outside * kEdge, 0.0, 1.0);
                double r = 40 + 150 * v, g = 90 + 100 * (1 - v), bl = 200 - 60 * u;
                // Disc with a highlight.
                const double d = std::hypot(u - 0.55, v - 0.45);
                // The radius is 0.22 * 2048, about 451 pixels. Coverage reaches 0 at the radius
                // and 1 one pixel inside it.
                const double disc = std::clamp((0.22 - d) * kEdge, 0.0, 1.0);
                // Full brightness up to about 0.067 from the highlight's centre, then falling
                // evenly to the floor of 0.2 at a distance of 1/3.
                const double shade = std::clamp(1.2 - 3 * std::hypot(u - 0.5, v - 0.38), 0.2, 1.0);
                r = r * (1 - disc) + 250 * shade * disc;
                g = g * (1 - disc) + 200 * shade * disc;
                bl = bl * (1 - disc) + 60 * shade * disc;
                // Unsigned arithmetic wraps at 32 bits, which the generator relies on. It advances
                // for transparent pixels too.
                noise = noise * 1103515245u + 12345u;
                // Two bits give -1.5, -0.5, 0.5 or 1.5, an average of zero. The three colours of a
                // pixel share the value, so the grain changes brightness more than hue.
                const double grain = static_cast<double>((noise >> 16) & 3) - 1.5;
                const double a = plate;
                // Multiplying by the coverage premultiplies: 100 with grain 1.5 at coverage 0.5
                // gives 50.75, stored as 50. At coverage 0 every colour is 0, so the surround is
                // pure black, the colour the PNG benchmarks make transparent.
                auto px = [&](double c) {
                    return static_cast<uint8_t>(std::clamp((c + grain) * a, 0.0, 255.0));
                };
                row[4 * x + 0] = px(bl);
                row[4 * x + 1] = px(g);
                row[4 * x + 2] = px(r);
                row[4 * x + 3] = static_cast<uint8_t>(a * 255 + 0.5);
            }
        }
        return b;
    }();
    return bmp;
}

// R, G, B rows top row first, as both libraries take them.
const std::vector<uint8_t>& RgbRows()
{
    static const std::vector<uint8_t> rgb = [] {
        const auto& dib = Picture().Pixels();
        std::vector<uint8_t> out(size_t{kEdge} * kEdge * 3);
        for (int y = 0; y < kEdge; ++y) {
            // Undoes the bottom-up storage, so output row 0 is the top of the picture.
            const uint8_t* src = dib.Row(kEdge - 1 - y);
            uint8_t* dst = out.data() + static_cast<size_t>(y) * kEdge * 3;
            // Byte 2 - c turns B, G, R into R, G, B. Alpha is dropped, and rows follow one another
            // without padding, 6144 bytes each.
            for (int x = 0; x < kEdge; ++x)
                for (int c = 0; c < 3; ++c)
                    dst[3 * x + c] = src[4 * x + 2 - c];
        }
        return out;
    }();
    return rgb;
}

// ---- PNG -----------------------------------------------------------------

void BM_PngWriter_Save(benchmark::State& state)
{
    // Conversion and transparent colour are set up before the loop, so only the writing is timed.
    // The output vector starts empty each time, so its growth counts.
    encoders::TPngImage png;
    png.Assign(Picture());
    png.SetTransparentColor(encoders::clBlack);
    size_t bytes = 0;
    for (auto _ : state) {
        std::vector<uint8_t> out;
        png.SaveToStream(out);
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["file_bytes"] = static_cast<double>(bytes);
}

// The whole save chain: conversion, transparent colour and writing.
void BM_PngWriter_AssignAndSave(benchmark::State& state)
{
    // The same steps as above, all inside the loop: the difference between the two times is the
    // cost of converting.
    for (auto _ : state) {
        encoders::TPngImage png;
        png.Assign(Picture());
        png.SetTransparentColor(encoders::clBlack);
        std::vector<uint8_t> out;
        png.SaveToStream(out);
        benchmark::DoNotOptimize(out.data());
    }
}

// The RGBA PNG of the command line: un-premultiplying and libpng.
void BM_RgbaPng_StraightAndSave(benchmark::State& state)
{
    // A copy, because the format fields are changed next and the shared picture must stay as it is
    // for the other benchmarks.
    encoders::TBitmap bitmap = Picture();
    bitmap.PixelFormat = encoders::TPixelFormat::pf32bit;
    bitmap.AlphaFormat = encoders::TAlphaFormat::afDefined;
    size_t bytes = 0;
    for (auto _ : state) {
        std::vector<uint8_t> out;
        encoders::WriteRgbaPng(encoders::StraightRgba(bitmap), out);
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["file_bytes"] = static_cast<double>(bytes);
}

// The rows are filtered before the loop, so the time is that of deflate alone, set-up and output
// buffer included.
void BM_PngLimit_ZlibOnFilteredRows(benchmark::State& state)
{
    const auto& rgb = RgbRows();
    const size_t rowBytes = size_t{kEdge} * 3;
    // One filter byte precedes each row: 2048 * 6145 = 12,584,960 bytes.
    std::vector<uint8_t> filtered(size_t{kEdge} * (rowBytes + 1));
    for (int y = 0; y < kEdge; ++y) {
        const uint8_t* src = rgb.data() + static_cast<size_t>(y) * rowBytes;
        uint8_t* dst = filtered.data() + static_cast<size_t>(y) * (rowBytes + 1);
        // Filter type 1 is Sub in the PNG format.
        dst[0] = 1;
        // Three bytes back is the same colour of the pixel to the left; the first pixel has none
        // and subtracts 0. Differences wrap at 256: 10 - 12 is stored as 254.
        for (size_t i = 0; i < rowBytes; ++i)
            dst[1 + i] = static_cast<uint8_t>(src[i] - (i >= 3 ? src[i - 3] : 0));
    }
    size_t bytes = 0;
    for (auto _ : state) {
        // Zeroed, so zlib uses its own default allocation functions.
        z_stream zs{};
        deflateInit(&zs, 7);
        // The bound depends on the stream's settings, so it is asked for after deflateInit. With
        // that much room a single Z_FINISH call can take all the input, and any result but
        // Z_STREAM_END is an error.
        std::vector<uint8_t> out(deflateBound(&zs, filtered.size()));
        zs.next_in = filtered.data();
        zs.avail_in = static_cast<uInt>(filtered.size());
        zs.next_out = out.data();
        zs.avail_out = static_cast<uInt>(out.size());
        if (deflate(&zs, Z_FINISH) != Z_STREAM_END)
            state.SkipWithError("deflate did not finish");
        bytes = zs.total_out;
        deflateEnd(&zs);
        benchmark::DoNotOptimize(out.data());
    }
    // Named apart from file_bytes because it counts the zlib stream without the PNG signature and
    // chunks.
    state.counters["zlib_bytes"] = static_cast<double>(bytes);
}

// libpng calls this for each piece of output; the I/O pointer is the vector given to
// png_set_write_fn.
void AppendToVector(png_structp png, png_bytep data, png_size_t size)
{
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + size);
}

void BM_PngLimit_Libpng(benchmark::State& state)
{
    const auto& rgb = RgbRows();
    size_t bytes = 0;
    for (auto _ : state) {
        std::vector<uint8_t> out;
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        // libpng reports errors by jumping back here, so this must be set before the calls that
        // follow.
        if (setjmp(png_jmpbuf(png))) {
            png_destroy_write_struct(&png, &info);
            state.SkipWithError("libpng failed");
            return;
        }
        png_set_write_fn(png, &out, AppendToVector, nullptr);
        png_set_IHDR(png, info, kEdge, kEdge, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_color_16 black{};
        // For an RGB image the transparent colour goes in the last argument; the null array and
        // zero count are for palette images.
        png_set_tRNS(png, info, nullptr, 0, &black);
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
        png_set_compression_level(png, 7);
        // Compressed data leaves in IDAT chunks of up to this size, so a larger buffer means fewer
        // chunks and fewer calls to AppendToVector.
        png_set_compression_buffer_size(png, 65535);
        png_write_info(png, info);
        for (int y = 0; y < kEdge; ++y)
            png_write_row(png, rgb.data() + static_cast<size_t>(y) * kEdge * 3);
        png_write_end(png, info);
        png_destroy_write_struct(&png, &info);
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["file_bytes"] = static_cast<double>(bytes);
}

// ---- JPEG ----------------------------------------------------------------

void BM_JpegWriter_Save(benchmark::State& state)
{
    encoders::TJPEGImage jpeg;
    jpeg.Assign(Picture());
    size_t bytes = 0;
    for (auto _ : state) {
        std::vector<uint8_t> out;
        jpeg.SaveToStream(out);
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["file_bytes"] = static_cast<double>(bytes);
}

// The whole save chain: taking the bitmap and writing.
void BM_JpegWriter_AssignAndSave(benchmark::State& state)
{
    size_t bytes = 0;
    for (auto _ : state) {
        encoders::TJPEGImage jpeg;
        jpeg.Assign(Picture());
        std::vector<uint8_t> out;
        jpeg.SaveToStream(out);
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["file_bytes"] = static_cast<double>(bytes);
}

// `pub` must stay the first member: libjpeg keeps only a pointer to it, and the error handler
// casts that pointer back to the whole struct to reach `jump`.
struct JumpingError {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

// libjpeg with the writer's settings, writing into a buffer allocated once.
// From the bitmap's own B, G, R, A rows (what the writer reads) or from
// prepared R, G, B rows.
template <bool FromBitmap>
void BM_JpegLimit_LibjpegDirect(benchmark::State& state)
{
    // Both forms of the picture are fetched before the loop, so building them is not timed in
    // either variant.
    const auto& dib = Picture().Pixels();
    const auto& rgb = RgbRows();
    std::vector<uint8_t> buffer(rgb.size());  // never outgrown at this quality
    size_t bytes = 0;
    for (auto _ : state) {
        jpeg_compress_struct cinfo{};
        JumpingError err{};
        cinfo.err = jpeg_std_error(&err.pub);
        // The standard handler ends the process; this one jumps back to the setjmp below, so a
        // failure only ends this benchmark.
        err.pub.error_exit = [](j_common_ptr c) {
            std::longjmp(reinterpret_cast<JumpingError*>(c->err)->jump, 1);
        };
        // Set before jpeg_create_compress, which can already report an error.
        if (setjmp(err.jump)) {
            jpeg_destroy_compress(&cinfo);
            state.SkipWithError("libjpeg failed");
            return;
        }
        jpeg_create_compress(&cinfo);
        jpeg_destination_mgr dest{};
        dest.next_output_byte = buffer.data();
        dest.free_in_buffer = buffer.size();
        dest.init_destination = [](j_compress_ptr) {};
        // Called when the buffer is full. ERREXIT jumps away through error_exit, so the return
        // only satisfies the signature.
        dest.empty_output_buffer = [](j_compress_ptr c) -> boolean {
            ERREXIT(c, JERR_BUFFER_SIZE);
            return FALSE;
        };
        dest.term_destination = [](j_compress_ptr) {};
        // Assigned after jpeg_create_compress, which clears the struct apart from its error
        // handler and client data.
        cinfo.dest = &dest;
        cinfo.image_width = kEdge;
        cinfo.image_height = kEdge;
        cinfo.input_components = FromBitmap ? 4 : 3;
        // JCS_EXT_BGRX makes libjpeg skip the fourth byte. The input colour space must be set
        // before jpeg_set_defaults, which chooses the file's colour space from it.
        cinfo.in_color_space = FromBitmap ? JCS_EXT_BGRX : JCS_RGB;
        jpeg_set_defaults(&cinfo);
        jpeg_set_quality(&cinfo, 90, TRUE);
        // Set after jpeg_set_defaults, which would reset it.
        cinfo.dct_method = JDCT_FLOAT;
        jpeg_start_compress(&cinfo, TRUE);
        while (cinfo.next_scanline < cinfo.image_height) {
            // jpeg_write_scanlines advances next_scanline, which drives the loop. The bitmap is
            // read from its last row up, the prepared rows from the first down.
            const auto y = static_cast<int32_t>(cinfo.next_scanline);
            JSAMPROW row = FromBitmap ? const_cast<uint8_t*>(dib.Row(kEdge - 1 - y))
                                      : const_cast<uint8_t*>(rgb.data()) + static_cast<size_t>(y) * kEdge * 3;
            jpeg_write_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_compress(&cinfo);
        // Taken after jpeg_finish_compress, which writes out the last data and the end marker.
        bytes = buffer.size() - dest.free_in_buffer;
        jpeg_destroy_compress(&cinfo);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.counters["file_bytes"] = static_cast<double>(bytes);
}

}  // namespace

BENCHMARK(BM_PngWriter_Save)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngWriter_AssignAndSave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RgbaPng_StraightAndSave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngLimit_ZlibOnFilteredRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngLimit_Libpng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegWriter_Save)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegWriter_AssignAndSave)->Unit(benchmark::kMillisecond);
// Explicit names tell the two instances of the template apart in reports and filters.
BENCHMARK(BM_JpegLimit_LibjpegDirect<true>)->Name("BM_JpegLimit_LibjpegFromBitmapRows")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegLimit_LibjpegDirect<false>)->Name("BM_JpegLimit_LibjpegFromRgbRows")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

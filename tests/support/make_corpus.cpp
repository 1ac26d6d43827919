// SPDX-License-Identifier: MIT
// Writes the fuzzer's seed corpus: one small file of every kind the
// extractor reads, made with the test builder.
//   sowilak-make-corpus OUTPUT_FOLDER
#include <cstdio>
#include <filesystem>

#include "support/fixtures.h"

namespace {

using fixtures::Bytes;

// Lays 3-pixel squares of b over a solid picture of a, wherever x / 3 + y / 3 is odd: (1, 1) stays
// a, (3, 1) becomes b, (3, 3) stays a. The loops skip the outermost pixels to keep SolidPicture's
// transparent border, which gives the masks something to mark.
fixtures::Picture Picture(int edge, uint32_t a, uint32_t b)
{
    fixtures::Picture p = fixtures::SolidPicture(edge, edge, a);
    for (int y = 1; y < edge - 1; ++y)
        for (int x = 1; x < edge - 1; ++x)
            if ((x / 3 + y / 3) % 2)
                p.argb[static_cast<size_t>(y * edge + x)] = b;
    return p;
}

}  // namespace

// Builds single images first, then wraps the same ones in each container, so the seeds differ
// mainly in format. Returns 2 when the output folder is not given.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    const std::filesystem::path out(argv[1]);
    std::filesystem::create_directories(out);
    // Two opaque colours, the most a 1-bit palette can hold; a third would not fit d1. The
    // half-transparent colour in the next picture goes only into the 32-bit bitmap and the PNG.
    const fixtures::Picture small = Picture(8, 0xFFFF0000, 0xFF0000FF);
    const fixtures::Picture half = Picture(16, 0x80FF8000, 0xFF00FF00);
    const Bytes d1 = fixtures::DibImage(small, 1);
    const Bytes d4 = fixtures::DibImage(small, 4, {.shortPalette = true});
    const Bytes d8 = fixtures::DibImage(small, 8);
    const Bytes d16 = fixtures::DibImage(small, 16, {.bitfields = true});
    const Bytes d24 = fixtures::DibImage(small, 24);
    const Bytes d32 = fixtures::DibImage(half, 32);
    const Bytes d32m = fixtures::DibImage(small, 32, {.alpha = false});
    const Bytes png = fixtures::PngImage(half);
    const Bytes ico = fixtures::IcoFile({d1, d4, d8, d16, d24, d32, d32m, png});
    // One numbered group with two images, one named group, and another numbered one, shared by all
    // five resource containers below. The name must stay ASCII because Res16File requires it.
    const auto groups = fixtures::IconGroupResources(
        {{1, {}, {d4, d32}}, {0, u"NAMED", {png}}, {7, {}, {d8, d24}}});
    // In the short-masks seed, mask rows are padded to 4 bytes: the 16-pixel image has a 64-byte
    // mask and keeps 24 bytes (6 rows), the 8-pixel one has 32 and keeps 12 (3 rows).
    const struct {
        const char* name;
        Bytes bytes;
    } seeds[] = {
        {"icon.ico", ico},
        {"cursor.cur", fixtures::IcoFile({d32, d1}, 2)},
        {"png.ico", fixtures::IcoFile({png})},
        {"animated.ani", fixtures::AniFile({fixtures::IcoFile({d8}, 2), fixtures::IcoFile({d24}, 2)}, {1, 0})},
        // The slips the readers tolerate: a list size a few bytes long, an
        // odd text without its pad byte, masks cut short.
        {"animated-slips.ani", fixtures::AniFile({fixtures::IcoFile({d32}, 2), fixtures::IcoFile({d4}, 2)}, {0, 1, 1},
                                                 {.title = "Tytul", .author = "Autor", .rates = {4, 8, 4},
                                                  .infoSizeError = 2, .padOddChunks = false})},
        {"short-masks.ico", fixtures::IcoFile({Bytes(d32.begin(), d32.end() - 40), Bytes(d24.begin(), d24.end() - 20)})},
        {"library32.dll", fixtures::PeFile(groups)},
        {"library64.dll", fixtures::PeFile(groups, fixtures::PeKind::Pe32Plus)},
        {"library16.icl", fixtures::NeFile(groups)},
        {"resources32.res", fixtures::ResFile(groups)},
        {"resources16.res", fixtures::Res16File(groups)},
    };
    // Every seed is already complete in memory here, so a builder that throws leaves no partial
    // corpus behind.
    for (const auto& seed : seeds)
        fixtures::WriteFile(out / seed.name, seed.bytes);
    return 0;
}

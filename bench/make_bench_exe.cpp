// SPDX-License-Identifier: MIT
// Writes the benchmark input: a 32-bit executable with 200 icon groups,
// each holding 16, 24, 32 and 48 pixel bitmaps and a PNG-compressed 256.
// With --set editor the 256-pixel PNGs carry the chunks icon editors
// write (sRGB, gAMA, cHRM, bKGD, pHYs, iCCP, text, a private chunk); with
// --set bitmaps every image is a 32-bit bitmap, at 16, 24, 32, 48, 64, 128
// and 256 pixels, as programs made before PNG icons store them.
// With TOTAL_BYTES it holds only the first of those groups, the file is
// that large and its resources sit at its end, after filler, as in a big
// installer.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <zlib.h>

#include "bench_pictures.h"
#include "support/fixtures.h"

using bench::Pattern;

namespace {

void AddChunk(fixtures::Bytes& out, const char* type, const fixtures::Bytes& data)
{
    const auto put32 = [&out](uint32_t v) {
        for (int shift : {24, 16, 8, 0})
            out.push_back(static_cast<uint8_t>(v >> shift));
    };
    put32(static_cast<uint32_t>(data.size()));
    const size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put32(static_cast<uint32_t>(crc32(0, out.data() + typeAt, static_cast<uInt>(data.size() + 4))));
}

fixtures::Bytes Of(const std::string& text) { return fixtures::Bytes(text.begin(), text.end()); }

// A PNG as an icon editor saves it: colour-space chunks and a background
// before the image data, a private chunk of the editor's, text and a time.
fixtures::Bytes EditorPng(const fixtures::Picture& picture)
{
    const fixtures::Bytes plain = fixtures::PngImage(picture);
    const size_t afterHeader = 8 + 25;
    const size_t iend = plain.size() - 12;
    fixtures::Bytes profile(3144);
    for (size_t i = 0; i < profile.size(); ++i)
        profile[i] = static_cast<uint8_t>(i * 7 % 251);
    uLongf packedSize = compressBound(static_cast<uLong>(profile.size()));
    fixtures::Bytes packed(packedSize);
    compress(packed.data(), &packedSize, profile.data(), static_cast<uLong>(profile.size()));
    packed.resize(packedSize);
    fixtures::Bytes iccp = Of(std::string("ICC profile\0\0", 13));
    iccp.insert(iccp.end(), packed.begin(), packed.end());

    fixtures::Bytes out(plain.begin(), plain.begin() + static_cast<long>(afterHeader));
    AddChunk(out, "gAMA", {0, 0, 0xB1, 0x8F});
    AddChunk(out, "cHRM", {0, 0, 0x7A, 0x26, 0, 0, 0x80, 0x84, 0, 0, 0xFA, 0, 0, 0, 0x80, 0xE8,
                           0, 0, 0x75, 0x30, 0, 0, 0xEA, 0x60, 0, 0, 0x3A, 0x98, 0, 0, 0x17, 0x70});
    AddChunk(out, "iCCP", iccp);
    AddChunk(out, "bKGD", {0, 0xFF, 0, 0xFF, 0, 0xFF});
    AddChunk(out, "pHYs", {0, 0, 0x0E, 0xC4, 0, 0, 0x0E, 0xC4, 1});
    AddChunk(out, "caNv", {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    AddChunk(out, "tEXt", Of(std::string("Software\0an icon editor 4.2", 27)));
    out.insert(out.end(), plain.begin() + static_cast<long>(afterHeader), plain.begin() + static_cast<long>(iend));
    AddChunk(out, "tIME", {0x07, 0xE8, 5, 17, 9, 30, 0});
    out.insert(out.end(), plain.begin() + static_cast<long>(iend), plain.end());
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string set = "plain";
    if (argc >= 3 && std::string(argv[1]) == "--set") {
        set = argv[2];
        argc -= 2;
        argv += 2;
    }
    if ((argc != 2 && argc != 3) || (set != "plain" && set != "editor" && set != "bitmaps")) {
        std::fprintf(stderr, "usage: make_bench_exe [--set plain|editor|bitmaps] OUTPUT [TOTAL_BYTES]\n");
        return 2;
    }
    std::vector<fixtures::IconGroup> groups;
    // A sized file holds only its main icon's group.
    const int groupCount = argc == 3 ? 1 : 200;
    for (int i = 0; i < groupCount; ++i) {
        fixtures::IconGroup group;
        group.id = static_cast<uint16_t>(100 + i);
        if (set == "bitmaps") {
            for (int edge : {16, 24, 32, 48, 64, 128, 256})
                group.images.push_back(fixtures::DibImage(Pattern(edge, i), 32));
        } else {
            for (int edge : {16, 24, 32, 48})
                group.images.push_back(fixtures::DibImage(Pattern(edge, i), 32));
            group.images.push_back(set == "editor" ? EditorPng(Pattern(256, i)) : fixtures::PngImage(Pattern(256, i)));
        }
        groups.push_back(std::move(group));
    }
    fixtures::Bytes exe = fixtures::PeFile(fixtures::IconGroupResources(groups));
    if (argc == 2) {
        fixtures::WriteFile(argv[1], exe);
        return 0;
    }
    // Move the resource section's bytes to the end: only its file offset
    // in the section header changes, its addresses stay.
    const uint64_t total = std::strtoull(argv[2], nullptr, 10);
    const size_t coff = fixtures::Read32(exe, 0x3C) + 4;
    const size_t optionalSize = exe[coff + 16] | static_cast<size_t>(exe[coff + 17]) << 8;
    const size_t sectionHeader = coff + 20 + optionalSize;
    const size_t sectionBytes = exe.size() - fixtures::kPeResourceOffset;
    if (total < exe.size() || total - sectionBytes > 0xFFFFFE00u) {
        std::fprintf(stderr, "TOTAL_BYTES must be from %zu to 4 GiB\n", exe.size());
        return 2;
    }
    const uint64_t at = (total - sectionBytes) / 0x200 * 0x200;
    fixtures::Set32(exe, sectionHeader + 20, static_cast<uint32_t>(at));
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(exe.data()), static_cast<std::streamsize>(fixtures::kPeResourceOffset));
    // Filler that is neither zero nor compressible to nothing on disk.
    std::string filler(1 << 20, '\0');
    for (size_t i = 0; i < filler.size(); ++i)
        filler[i] = static_cast<char>((i * 2654435761u) >> 13);
    for (uint64_t left = at - fixtures::kPeResourceOffset; left > 0;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(left, filler.size()));
        out.write(filler.data(), static_cast<std::streamsize>(n));
        left -= n;
    }
    out.write(reinterpret_cast<const char*>(exe.data() + fixtures::kPeResourceOffset),
              static_cast<std::streamsize>(sectionBytes));
    return out ? 0 : 1;
}

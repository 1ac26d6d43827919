// SPDX-License-Identifier: MIT
// libFuzzer target over the stored-PNG pass-through: whatever CheckPlainPng
// passes must decode with libpng, from the bytes written, to the pixels the
// program's own decoder gives for the stored image. The input is one PNG;
// its chunks' CRCs are set right first, so that mutations reach the checks
// behind them.
#include <png.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "pixels/icon_image.h"

namespace {

uint32_t Get32BE(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}

void FixCrcs(std::vector<uint8_t>& png)
{
    for (size_t at = 8; at + 12 <= png.size();) {
        const uint64_t length = Get32BE(png, at);
        if (at + 12 + length > png.size())
            return;
        const uint32_t crc = static_cast<uint32_t>(
            crc32(0, png.data() + at + 4, static_cast<uInt>(length + 4)));
        const size_t crcAt = static_cast<size_t>(at + 8 + length);
        for (int i = 0; i < 4; ++i)
            png[crcAt + static_cast<size_t>(i)] = static_cast<uint8_t>(crc >> (24 - 8 * i));
        at = static_cast<size_t>(crcAt + 4);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> png(data, data + size);
    FixCrcs(png);
    const sys::ByteView stored(png.data(), png.size());
    const pixels::PlainPng plain = pixels::CheckPlainPng(stored);
    if (!plain.png)
        return 0;
    const std::vector<uint8_t> written = plain.Bytes();
    const auto own = pixels::DecodeImage(stored);
    if (!own)
        __builtin_trap();  // passed on, yet the program cannot show it
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, written.data(), written.size()))
        __builtin_trap();
    image.format = PNG_FORMAT_BGRA;
    std::vector<uint32_t> pixels(static_cast<size_t>(image.width) * image.height);
    const bool read = png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) != 0;
    png_image_free(&image);
    if (!read || static_cast<int>(image.width) != own->width || static_cast<int>(image.height) != own->height ||
        plain.width != own->width || plain.height != own->height)
        __builtin_trap();
    for (size_t i = 0; i < pixels.size(); ++i)
        if (pixels[i] != own->pixels[i])
            __builtin_trap();
    return 0;
}

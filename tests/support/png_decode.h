// SPDX-License-Identifier: MIT
#pragma once
// An independent reading of RGBA PNG files for the tests: libpng's own
// decoder, plus the header fields a file promises.

#include <algorithm>
#include <cstdint>
#include <png.h>
#include <string>
#include <vector>

namespace fixtures {

struct DecodedPng {
    bool ok = false;
    std::string error;
    int width = 0;
    int height = 0;
    int bitDepth = 0;    // as the IHDR states them
    int colourType = 0;
    int interlace = 0;
    std::vector<uint8_t> rgba;  // 4 bytes a pixel, top row first

    uint32_t Argb(int x, int y) const
    {
        const uint8_t* p = rgba.data() + (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
        return uint32_t{p[3]} << 24 | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
    }
};

inline DecodedPng DecodePng(const std::vector<uint8_t>& file)
{
    DecodedPng d;
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (file.size() < 33 || !std::equal(kSignature, kSignature + 8, file.begin()) ||
        std::string(file.begin() + 12, file.begin() + 16) != "IHDR") {
        d.error = "no PNG header";
        return d;
    }
    d.bitDepth = file[24];
    d.colourType = file[25];
    d.interlace = file[28];
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) {
        d.error = image.message;
        return d;
    }
    image.format = PNG_FORMAT_RGBA;
    d.width = static_cast<int>(image.width);
    d.height = static_cast<int>(image.height);
    d.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, d.rgba.data(), 0, nullptr)) {
        d.error = image.message;
        return d;
    }
    d.ok = true;
    return d;
}

}  // namespace fixtures

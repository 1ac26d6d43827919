// SPDX-License-Identifier: MIT
#pragma once
// Helpers for the raster writer tests: export bitmaps filled directly,
// byte readers for the written files and independent decoders.

#include <array>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "encoders/bitmap.h"

namespace picture_test {

using Bytes = std::vector<uint8_t>;
using Bgra = std::array<uint8_t, 4>;

// A 32-bit export bitmap; `pixel(x, y)` gives B, G, R, A with y counted
// from the top, as a viewer sees the picture.
inline encoders::TBitmap MakeBitmap(int width, int height,
                                    const std::function<Bgra(int, int)>& pixel)
{
    encoders::TBitmap bmp;
    bmp.Pixels() = *gfx::Dib::Create(width, height, 32);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = bmp.Pixels().Row(height - 1 - y);
        for (int x = 0; x < width; ++x) {
            const Bgra p = pixel(x, y);
            std::copy(p.begin(), p.end(), row + 4 * x);
        }
    }
    bmp.PixelFormat = encoders::TPixelFormat::pf32bit;
    bmp.AlphaFormat = encoders::TAlphaFormat::afDefined;
    return bmp;
}

inline encoders::TBitmap SolidBitmap(int width, int height, Bgra colour)
{
    return MakeBitmap(width, height, [colour](int, int) { return colour; });
}

// Noise: incompressible whatever filter is applied.
inline encoders::TBitmap NoiseBitmap(int width, int height, uint32_t seed)
{
    std::mt19937 rng(seed);
    return MakeBitmap(width, height, [&rng](int, int) {
        const auto v = static_cast<uint32_t>(rng());
        return Bgra{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                    static_cast<uint8_t>(v >> 16), 255};
    });
}

inline uint32_t BigEndian16(const Bytes& b, size_t at) { return uint32_t{b.at(at)} << 8 | b.at(at + 1); }
inline uint32_t BigEndian32(const Bytes& b, size_t at) { return BigEndian16(b, at) << 16 | BigEndian16(b, at + 2); }

// Decoded picture: 8-bit samples, `channels` per pixel, top row first.
struct Decoded {
    int width = 0;
    int height = 0;
    int channels = 0;
    std::vector<uint8_t> samples;
    const uint8_t* At(int x, int y) const
    {
        return samples.data() + (static_cast<size_t>(y) * width + x) * channels;
    }
};

}  // namespace picture_test

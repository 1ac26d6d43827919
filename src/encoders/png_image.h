// SPDX-License-Identifier: MIT
#pragma once
// The PNG picture: an 8-bit truecolour image built from the export bitmap.

#include <array>
#include <cstdint>
#include <vector>

#include "encoders/bitmap.h"

namespace encoders {

class TPngImage {
public:
    // Fixed settings: every file is written with them.
    static constexpr int CompressionLevel = 7;
    static constexpr uint32_t MaxIdatSize = 65535;
    static constexpr uint8_t FilterSub = 1;

    // Rebuilds the picture from the bitmap, dropping everything it held:
    // IHDR, IDAT, IEND, plus tRNS when the bitmap's Transparent flag is on.
    // Throws sys::EOutOfResources when the image store cannot be had and
    // sys::EInvalidGraphic for pixels that are not 24 or 32 bits.
    void Assign(const TBitmap& bitmap);

    // Makes one colour (0x00BBGGRR) fully transparent: a tRNS chunk before
    // the first IDAT, or the existing one updated. System colours have no
    // fixed value here and are refused with sys::EInvalidGraphic.
    void SetTransparentColor(TColor color);

    // Appends the PNG file. Throws sys::EInvalidGraphic when the picture is
    // empty (PNG has no 0 x 0 image).
    void SaveToStream(std::vector<uint8_t>& out);

    uint32_t Width() const { return width_; }
    uint32_t Height() const { return height_; }

private:
    enum class Chunk { IHDR, tRNS, IDAT, IEND };

    void WriteHeader(std::vector<uint8_t>& out) const;
    void WriteTransparency(std::vector<uint8_t>& out) const;
    void WriteImageData(std::vector<uint8_t>& out) const;
    static void WriteEnd(std::vector<uint8_t>& out);

    uint32_t width_ = 0;
    uint32_t height_ = 0;
    std::vector<Chunk> chunks_;
    std::array<uint8_t, 6> transparent_{};  // tRNS data: R, G, B as 16-bit samples
    std::vector<uint8_t> store_;            // R, G, B rows, top row first
};

}  // namespace encoders

// SPDX-License-Identifier: MIT
#pragma once
// The JPEG picture: takes the export bitmap and compresses it when written.

#include <cstdint>
#include <vector>

#include "encoders/bitmap.h"
#include "system/errors.h"

namespace encoders {

// An error reported by the JPEG library: "JPEG error #<message code>".
class EJPEG : public sys::Exception {
public:
    explicit EJPEG(int code);
    int Code() const { return code_; }

private:
    int code_;
};

class TJPEGImage {
public:
    static constexpr int CompressionQuality = 90;

    // Keeps a copy of the bitmap's pixels; nothing is compressed yet.
    // Throws sys::EInvalidGraphic for pixels that are not 24 or 32 bits.
    void Assign(const TBitmap& bitmap);

    // Appends a baseline JFIF file, quality 90, compressed afresh on every
    // call. Throws EJPEG when the library refuses the picture; `out` is
    // then left as it was.
    void SaveToStream(std::vector<uint8_t>& out);

private:
    gfx::Dib pixels_;
};

}  // namespace encoders

#pragma once
// The JPEG picture: takes the export bitmap and compresses it when written.

#include <cstdint>
#include <vector>

#include "export/bitmap.h"

namespace pictures {

class TJPEGImage {
public:
    // Keeps the bitmap's pixels; nothing is compressed yet.
    void Assign(const TBitmap& bitmap);

    // Baseline JFIF, quality 90; compressed afresh on every call.
    void SaveToStream(std::vector<uint8_t>& out);

private:
    gfx::Dib pixels_;
};

}  // namespace pictures

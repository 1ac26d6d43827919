#pragma once
// The PNG picture: an 8-bit truecolour image built from the export bitmap.

#include <cstdint>
#include <vector>

#include "export/bitmap.h"

namespace pictures {

class TPngImage {
public:
    // Rebuilds the picture from the bitmap, dropping everything it held.
    void Assign(const TBitmap& bitmap);

    // Makes one colour fully transparent (a tRNS chunk).
    void SetTransparentColor(TColor color);

    void SaveToStream(std::vector<uint8_t>& out);
};

}  // namespace pictures

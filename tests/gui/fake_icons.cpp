// SPDX-License-Identifier: MIT
#include "fake_icons.h"

namespace guitest {

// For indexes from 0 up, the remainders keep red in 40..199, green in 51..200 and blue in 30..209.
// Index 5 gives (65, 85, 115).
QRgb IconColor(int index)
{
    return qRgb(40 + (index * 37) % 160, 200 - (index * 23) % 150, 30 + (index * 53) % 180);
}

// Red 250 lies above IconColor's range, so the corner always differs from the body.
QRgb CornerColor(int index)
{
    return qRgb(250, (index * 41) % 256, 5);
}

gfx::IconHandle MakeIcon(int size, QRgb color, QRgb corner)
{
    gfx::IconImage image;
    image.color = *gfx::Dib::Create(size, size, 32);
    image.mask = *gfx::Dib::Create(size, size, 1);
    for (int y = 0; y < size; ++y) {
        // Rows are stored bottom-up, so the top row y = 0 is the last one in memory.
        uint8_t* row = image.color.Row(size - 1 - y);
        for (int x = 0; x < size; ++x) {
            const QRgb c = (x == 0 && y == 0) ? corner : color;
            uint8_t* px = row + static_cast<size_t>(x) * 4;
            if (x == 1 && y == 0) {
                px[0] = px[1] = px[2] = px[3] = 0;
                // Mask bits run from the high bit, so 0x40 marks x = 1 as transparent.
                image.mask.Row(size - 1 - y)[0] |= 0x40;
                continue;
            }
            px[0] = static_cast<uint8_t>(qBlue(c));
            px[1] = static_cast<uint8_t>(qGreen(c));
            px[2] = static_cast<uint8_t>(qRed(c));
            px[3] = 0xFF;
        }
    }
    return gfx::IconHandle(std::move(image));
}

TForm1::IconSource FakeExtractor::Source()
{
    // The lambda holds this, so the extractor must outlive the returned source.
    return [this](const std::string& path, int index, int size) -> gfx::IconHandle {
        // Recorded before the failure checks, so failed requests are listed too, with size
        // unmasked.
        requests.push_back({path, index, size});
        if (failAll)
            return {};
        const auto it = files.find(path);
        if (it == files.end() || !it->second.count(index))
            return {};
        return MakeIcon(size & 0xFFFF, IconColor(index), CornerColor(index));
    };
}

}  // namespace guitest

// SPDX-License-Identifier: MIT
#pragma once
// One icon as a square RGBA PNG, for the thumbnail and icons commands.

#include <cstdint>
#include <string>
#include <vector>

#include "encoders/bitmap.h"
#include "encoders/rgba_png.h"
#include "platform/graphics/ticon.h"

namespace cli {

// The pictures an RGBA save renders into, kept from one save to the next.
struct RgbaPictures {
    gfx::TIcon icon;
    encoders::TBitmap bitmap;
};

// Icon `number` of `file` at `edge` x `edge` pixels: the image the
// extractor chooses for that edge, scaled to fill it; one that is not
// square is fitted in and centred with transparent margins, never
// stretched. Throws Failure naming the file when there is no such icon or
// it cannot be made.
std::vector<uint8_t> EncodeRgbaIcon(RgbaPictures& pics, const std::string& file, int number, int edge,
                                    encoders::Compression compression = encoders::Compression::Small);

// The same written to `output`, replaced safely.
void WriteRgbaIcon(RgbaPictures& pics, const std::string& file, int number, int edge, const std::string& output);

}  // namespace cli

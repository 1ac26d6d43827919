// SPDX-License-Identifier: MIT
#pragma once
// One icon written as an RGBA PNG, for the thumbnail and icons commands.

#include <string>

#include "export/bitmap.h"
#include "export/rgba_png.h"
#include "export/safe_file.h"
#include "platform/graphics/ticon.h"

namespace cli {

// The pictures an RGBA save renders into, kept from one save to the next.
struct RgbaPictures {
    gfx::TIcon icon;
    pictures::TBitmap bitmap;
};

// Icon `number` of `file` at `edge` pixels into `output`, replaced safely.
// Throws Failure naming the file when there is no such icon or the file
// cannot be written.
void WriteRgbaIcon(RgbaPictures& pics, const std::string& file, int number, int edge,
                   const std::string& output, pictures::Flush flush = pictures::Flush::ToDisk,
                   pictures::Compression compression = pictures::Compression::Small);

}  // namespace cli

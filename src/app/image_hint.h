// SPDX-License-Identifier: MIT
#pragma once
// The tool tip over a grid cell: which images an icon holds, in Polish.

#include <string>
#include <vector>

#include "catalogue/image_header.h"

namespace app {

// "Ikona nr N: K obrazy" and one line per image in stored order, as
// "W × H, D bity" with ", PNG" for a PNG-compressed image; an unknown
// depth (0) is left out. Empty when no image is described.
std::string IconImagesHint(int number, const std::vector<catalogue::ImageInfo>& images);

// The Polish form of a counted noun: one, few (2-4, not 12-14) or many.
const char* PolishPlural(long long count, const char* one, const char* few, const char* many);

}  // namespace app

// SPDX-License-Identifier: MIT
#pragma once
// hyprcursor themes as hyprcursor's documentation lays them out: a
// manifest.hl naming the theme and its cursors folder, and one .hlc per
// shape, a zip archive of its meta.hl (hotspot, resize algorithm, the
// names it overrides, each size's frames with their delays) and its PNG
// frames.

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "encoders/xcursor_file.h"

namespace encoders {

// The folder of the shapes, as the manifest names it.
inline constexpr const char* kHyprcursorFolder = "hyprcursors";

// manifest.hl of a theme.
std::string HyprcursorManifest(const std::string& name, const std::string& description);

// The .hlc archive of one shape: `frames` (premultiplied, as for Xcursor;
// each size's frames in play order) drawn square (a taller or wider
// picture is padded right or below with clear pixels, since hyprcursor
// takes square pictures only), the hotspot given as a fraction of the
// largest size's edge, "nearest" resizing for a crisp shape (alpha only 0
// or 255) and "bilinear" for a smooth one, and `overrides` as the names it
// answers besides its own. Throws sys::EInvalidGraphic for no frame or a
// frame Xcursor could not hold either.
std::vector<uint8_t> EncodeHyprcursorShape(std::span<const CursorFrame> frames,
                                           const std::vector<std::string>& overrides);

// A zip archive of `files` (name, bytes) stored without compression.
std::vector<uint8_t> StoredZip(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files);

}  // namespace encoders

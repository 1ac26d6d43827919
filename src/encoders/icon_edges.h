// SPDX-License-Identifier: MIT
#pragma once
// The edges thumbnails and launcher icon sets are made at, from the images
// an icon holds. Which stored image serves an edge is the extractor's
// choice for that edge: the image of exactly that edge (the deepest), else
// the smallest larger one scaled down.

#include <array>
#include <vector>

#include "catalogue/image_header.h"

namespace encoders {

// Largest thumbnail edge asked for (high-density screens ask 512 and 1024).
inline constexpr int kMaxThumbnailSize = 1024;

// The icon-theme folders a launcher icon is written into.
inline constexpr std::array<int, 7> kLauncherEdges{16, 24, 32, 48, 64, 128, 256};

// The longer side of the largest image; 0 for none.
int LargestEdge(const std::vector<catalogue::ImageInfo>& images);

// A thumbnail for a request of `size` pixels: `size` when some image is at
// least that large, otherwise the largest image's own edge (never
// enlarged). 0 when there are no images.
int ThumbnailEdge(const std::vector<catalogue::ImageInfo>& images, int size);

// The launcher edges no larger than the largest image, ascending.
std::vector<int> LauncherEdges(const std::vector<catalogue::ImageInfo>& images);

}  // namespace encoders

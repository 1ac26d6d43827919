// SPDX-License-Identifier: MIT
#include "encoders/icon_edges.h"

#include <algorithm>

namespace encoders {

// Caps thumbnail and launcher sizes at the longest side among an icon's images, so neither goes
// beyond it.
int LargestEdge(const std::vector<catalogue::ImageInfo>& images)
{
    int largest = 0;
    for (const auto& image : images)
        largest = std::max({largest, image.width, image.height});
    return largest;
}

int ThumbnailEdge(const std::vector<catalogue::ImageInfo>& images, int size)
{
    return std::min(size, LargestEdge(images));
}

std::vector<int> LauncherEdges(const std::vector<catalogue::ImageInfo>& images)
{
    // A largest side of 40 keeps 16, 24 and 32; no images give 0 and an empty list.
    const int largest = LargestEdge(images);
    std::vector<int> edges;
    for (int edge : kLauncherEdges)
        if (edge <= largest)
            edges.push_back(edge);
    return edges;
}

}  // namespace encoders

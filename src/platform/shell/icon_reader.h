// SPDX-License-Identifier: MIT
#pragma once
// The extractor's work on bytes already in memory: find the icon, pick the
// image for the requested edge, decode and scale it.

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/graphics/icon_handle.h"
#include "platform/shell/byte_view.h"
#include "platform/shell/icon_image.h"
#include "platform/shell/image_cache.h"
#include "platform/shell/read_error.h"

namespace shell {

// Which of the images to use for edge S: those of edge S (the deepest, a
// PNG counting as 32-bit); else the smallest larger one; else the largest.
// S = 0 takes the largest. Equal candidates go to the first stored. Images
// that failed to probe (nothing) or are marked unusable are passed over.
std::optional<size_t> ChooseImage(const std::vector<std::optional<ImageInfo>>& images,
                                  const std::vector<bool>& unusable, int edge);

// Icon `index` of `file` at the given edge (0: the chosen image's own size),
// or why there is none. Images that fail fall back to the next choice
// (one refused over the decode budget refuses the icon);
// `cache` belongs to the file and keeps what was decoded or failed (a fresh
// one without it).
Result<SharedIcon> ExtractFromBytes(ByteView file, int64_t index, int edge, ImageCache& cache);
Result<SharedIcon> ExtractFromBytes(ByteView file, int64_t index, int edge);
// The same for one icon's stored images, already found.
// With `ownSize` the image chosen for `edge` comes at its own width and
// height, unscaled.
Result<SharedIcon> ExtractFromImages(const std::vector<ByteView>& stored, int edge, ImageCache& cache,
                                     bool ownSize = false);
Result<SharedIcon> ExtractFromImages(const std::vector<ByteView>& stored, int edge, bool ownSize = false);

// The stored image ExtractFromImages(stored, edge, cache, true) decodes
// first, when it is a PNG of that edge (any edge for 0) that may be
// written as it is (CheckPlainPng, through the cache); otherwise why not,
// and the caller decodes.
PlainPng PlainPngFor(const std::vector<ByteView>& stored, int edge, ImageCache& cache);

// The images of icon `index` whose headers can be read, in stored order;
// at least one, or why there is none.
Result<std::vector<ImageInfo>> DescribeFromBytes(ByteView file, int64_t index);
Result<std::vector<ImageInfo>> DescribeImages(const std::vector<ByteView>& stored);

}  // namespace shell

// SPDX-License-Identifier: MIT
#pragma once
// The extractor's work on bytes already in memory: find the icon, pick the
// image for the requested edge, decode and scale it.

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "platform/graphics/icon_handle.h"
#include "system/byte_view.h"
#include "pixels/icon_image.h"
#include "pixels/image_cache.h"
#include "catalogue/read_error.h"

namespace pixels {

// Which of the images to use for edge S: those of edge S (the deepest, a
// PNG counting as 32-bit); else the smallest larger one; else the largest.
// S = 0 takes the largest. Equal candidates go to the first stored. Images
// that failed to probe (nothing) or are marked unusable are passed over.
std::optional<size_t> ChooseImage(const std::vector<std::optional<catalogue::ImageInfo>>& images,
                                  const std::vector<bool>& unusable, int edge);

// Icon `index` of `file` at the given edge (0: the chosen image's own size),
// or why there is none. Images that fail fall back to the next choice
// (one refused over the decode budget refuses the icon);
// `cache` belongs to the file and keeps what was decoded or failed (a fresh
// one without it).
catalogue::Result<SharedIcon> ExtractFromBytes(sys::ByteView file, int64_t index, int edge, ImageCache& cache);
catalogue::Result<SharedIcon> ExtractFromBytes(sys::ByteView file, int64_t index, int edge);
// The same for one icon's stored images, already found.
// With `ownSize` the image chosen for `edge` comes in its own shape: at
// its own width and height, unscaled, when it fits in `edge` (or `edge`
// is 0), else fitted into `edge` (pixels::FitInto), so that a large image
// asked small by many icons is scaled once and never held at its size.
catalogue::Result<SharedIcon> ExtractFromImages(const std::vector<sys::ByteView>& stored, int edge, ImageCache& cache,
                                     bool ownSize = false);
catalogue::Result<SharedIcon> ExtractFromImages(const std::vector<sys::ByteView>& stored, int edge, bool ownSize = false);

// The size an image's directory entry states, where it has one.
using DeclaredSizeOf = std::function<std::optional<std::pair<uint8_t, uint8_t>>(sys::ByteView image)>;

// The one decision, for every caller, whether a picture is written from
// its stored bytes: the stored image ExtractFromImages(stored, edge, cache,
// true) decodes first, when it is a PNG of that edge (any edge for 0) that
// may be written as it is (CheckPlainPng, through the cache) and agrees
// with the size its directory entry states (`declared`, when given);
// otherwise why not, and the caller decodes. Write PlainPng::Bytes().
PlainPng PlainPngFor(const std::vector<sys::ByteView>& stored, int edge, ImageCache& cache,
                     const DeclaredSizeOf& declared = {});

// The images of icon `index` whose headers can be read, in stored order;
// at least one, or why there is none.
catalogue::Result<std::vector<catalogue::ImageInfo>> DescribeFromBytes(sys::ByteView file, int64_t index);
catalogue::Result<std::vector<catalogue::ImageInfo>> DescribeImages(const std::vector<sys::ByteView>& stored);

}  // namespace pixels

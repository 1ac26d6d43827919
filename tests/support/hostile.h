// SPDX-License-Identifier: MIT
#pragma once
// Crafted worst cases for time and memory: files the readers accept whose
// naive reading costs far more than their size. Shared by the tests, which
// show the cost as work counts, and bench/hostile, which times them.

#include <cstdint>

#include "support/fixtures.h"

namespace hostile {

using fixtures::Bytes;

// A library of `groups` one-image icons whose RT_ICON entries are stored in
// descending ID order, so no binary search finds them.
Bytes UnsortedIconLibrary(int groups);
// Its resources, for other containers.
std::vector<fixtures::Resource> UnsortedIconLibraryResources(int groups);

// A 16-bit icon library with `groups` one-image icons.
Bytes ManyGroupsNe(int groups);

// An animated cursor of `frames` small frames.
Bytes ManyFrameAni(int frames);

// A square PNG of `edge` pixels that compresses to almost nothing.
Bytes BigPng(int edge);

// A PNG of `edge` x `edge` pixels of grey, all zero, `depth` bits a pixel,
// that decodes to 4 bytes a pixel from a stream deflate makes as small as
// it can: at 16 bits within what a real image may give for its bytes
// (some 500 KiB for 16384 pixels), at 1 bit a decompression bomb (some
// 32 KiB); `tag` in a private chunk makes each one's bytes distinct.
Bytes PngBomb(int edge, uint8_t tag = 0, int depth = 16);

// The PNG with a private chunk carrying `tag` after its header (the same
// pixels in different bytes) and, when `damaged`, its last IDAT chunk
// dropped, so that decoding fails only near the end of the image.
Bytes VariedPng(const Bytes& png, uint32_t tag, bool damaged);

// A library of `groups` icons that all name the one icon holding `image`.
Bytes SharedImageLibrary(int groups, const Bytes& image);

// A library of `groups` icons, each of `damaged` distinct broken copies of
// `png` and one whole 16-pixel bitmap.
Bytes BrokenLargeImagesLibrary(int groups, int damaged, const Bytes& png);
// A library of `groups` icons, each naming icons 1 to 256, whose RT_ICON
// entries all point at the bytes of one `image`.
Bytes SharedRangeLibrary(int groups, const Bytes& image);

}  // namespace hostile

// SPDX-License-Identifier: MIT
#pragma once
// The few drawing and pixel operations the program relies on, over 32-bit
// device-independent bitmaps (bytes blue, green, red, alpha).

#include <cstdint>

#include "platform/graphics/dib.h"
#include "platform/graphics/icon_handle.h"

namespace gfx {

inline constexpr unsigned DI_MASK = 0x1;
inline constexpr unsigned DI_IMAGE = 0x2;
inline constexpr unsigned DI_NORMAL = 0x3;

// Fills the rectangle [left, right) x [top, bottom) (top-down coordinates)
// of a 32-bit bitmap with one B,G,R,A value; clipped to the bitmap.
void FillRect(Dib& target, int left, int top, int right, int bottom, uint32_t bgra);

// Draws an icon with its top-left corner at (x, y), top-down coordinates,
// into a 32-bit bitmap, clipped. Width and height 0 mean the icon's own
// size; another size stretches it (nearest pixel). A 32-bit colour image
// with any non-zero alpha byte is taken as straight alpha and blended over
// what lies below (premultiplied result, alpha composited); any other icon
// goes through its mask: AND mask, then XOR colour, on all four bytes.
// DI_MASK alone applies only the AND mask, DI_IMAGE alone copies the
// colour. Returns false for an empty icon or an unsupported target.
bool DrawIconEx(Dib& target, int x, int y, const IconHandle& icon,
                int width, int height, unsigned flags);

// Converts a bitmap's pixels into a new bitmap of width x height at
// bitCount: the source's own depth (raw copy keeping compression, masks
// and a palette padded to the full 2^bits entries), 32 from any other depth
// (B,G,R,A with alpha 0), or 1 (black and white palette; a deeper source
// maps each pixel to the nearer of the two).
// A 1-bit source without a two-entry palette reads as black and white.
// Rows are bottom row first and are taken from the source's bottom row up;
// what the source does not cover stays 0. Returns the number of rows read:
// 0 on failure, fewer than height when the source has fewer.
int GetDIBits(const Dib& source, int width, int height, uint16_t bitCount, Dib& out);

// Writes 32-bit pixels back into a 32-bit bitmap of the same width; returns
// the number of rows written (0 when the widths or depths differ).
int SetDIBits(Dib& target, const Dib& pixels32);

// a * b / c rounded to the nearest integer, halves away from zero; -1 when
// c is 0 or the result does not fit in 32 bits.
int MulDiv(int a, int b, int c);

}  // namespace gfx

// SPDX-License-Identifier: MIT
#pragma once
// Decoding one stored icon image: a device-independent bitmap (1, 4, 8, 16,
// 24 or 32 bits per pixel, doubled height, AND mask) or a PNG stream.

#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "system/byte_view.h"
#include "catalogue/image_header.h"
#include "catalogue/read_error.h"

namespace pixels {

// Straight (not premultiplied) pixels, top row first, each 0xAARRGGBB.
// Pixels as a decoder writes them: left unset when allocated, since every
// one is written before it is read (zeroing a 64 MiB picture first cost a
// fifth of decoding it), and large pictures in huge pages, so that the
// system is asked for their memory 512 times less often.
void* AllocatePixels(size_t bytes);
void FreePixels(void* p, size_t bytes) noexcept;

template <typename T>
struct PixelAllocator {
    using value_type = T;
    PixelAllocator() = default;
    template <typename U>
    PixelAllocator(const PixelAllocator<U>&) noexcept
    {
    }
    T* allocate(size_t n) { return static_cast<T*>(AllocatePixels(n * sizeof(T))); }
    void deallocate(T* p, size_t n) noexcept { FreePixels(p, n * sizeof(T)); }
    template <typename U>
    void construct(U* p) noexcept
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    template <typename U>
    bool operator==(const PixelAllocator<U>&) const noexcept
    {
        return true;
    }
};
using PixelVector = std::vector<uint32_t, PixelAllocator<uint32_t>>;

struct RgbaImage {
    int width = 0;
    int height = 0;
    PixelVector pixels;
};

// A stored PNG that may be written where an 8-bit RGBA PNG of its own size
// is wanted: its image data as stored, under the chunks that may be passed
// on.
struct PlainPng {
    std::optional<sys::ByteView> png;  // the stored image, from the signature to the end of IEND
    int width = 0;
    int height = 0;
    const char* why = "";              // when it may not: the first fault found
    // What is written, in order: pieces of `png` (the signature and the
    // chunks kept, each whole with its own CRC); `png` itself when every
    // chunk is kept.
    std::vector<sys::ByteView> parts;

    // The bytes to write: the parts joined.
    std::vector<uint8_t> Bytes() const;
    static PlainPng Refused(const char* why) { return PlainPng{std::nullopt, 0, 0, why, {}}; }
};

// Whether the stored image is such a PNG, checked without decoding its
// pixels, so that what passes decodes to the pixels a full decode gives (a
// damaged one still falls back to the next image), at a fraction of the
// cost: no unfiltering, no conversion, no pixel memory. It passes with the
// signature; an IHDR of 8-bit RGBA, not interlaced, within the edge limit;
// every chunk whole, of a four-letter type, within libpng's length limit
// and with its CRC right; no critical chunk but IHDR, one run of IDAT and
// IEND, no animation and no gamma but sRGB's; and a zlib stream that
// inflates within its header's window to exactly the rows the header
// promises, each with a known filter, and ends where the image data ends.
// Of the ancillary chunks only sRGB, gAMA, bKGD, pHYs, tIME, tEXt and
// uncompressed iTXt are kept, each where it belongs, valid, once where it
// may occur once, and within the kept bounds (system/limits.h); every
// other is dropped. Never throws.
PlainPng CheckPlainPng(sys::ByteView image);

// The pixels. Alpha is the image's own; when it has none (below 32 bits, or
// 32 bits with every alpha 0) it comes from the AND mask. Never throws.
catalogue::Result<RgbaImage> DecodeImage(sys::ByteView image);

}  // namespace pixels

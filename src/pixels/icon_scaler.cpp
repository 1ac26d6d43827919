// SPDX-License-Identifier: MIT
#include "pixels/icon_scaler.h"

#include <pixman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
#include <utility>

#include "platform/graphics/colour.h"
#include "system/lazy_library.h"
#include "system/limits.h"

namespace pixels {

// Turns decoded straight-alpha pixels into an icon's 32-bit colour bitmap and 1-bit mask,
// resampling with pixman when the size changes. The edge form of MakeIcon settles the target size
// and hands over to the width and height form, which checks sizes and memory, copies or scales,
// flips the rows and derives the mask from the final alpha. Resampling works on premultiplied
// pixels, so MakeIcon converts before Scale and back after it. FitInto is separate arithmetic, for
// callers that want a picture's proportions kept.
FittedSize FitInto(int width, int height, int edge)
{
    if (width <= 0 || height <= 0 || edge <= 0)
        return {};
    const auto shorter = [edge](int side, int longer) {
        // Adding half the divisor rounds to nearest, in 64 bits so that the product cannot
        // overflow. A 100 x 37 picture at edge 16 gives (37 * 16 * 2 + 100) / 200 = 6; 1000 x 3
        // gives 0, which the clamp raises to 1.
        const int64_t scaled = (int64_t{side} * edge * 2 + longer) / (int64_t{longer} * 2);
        return static_cast<int>(std::clamp<int64_t>(scaled, 1, edge));
    };
    if (width >= height)
        return {edge, shorter(height, width)};
    return {shorter(width, height), edge};
}

namespace {

// pixman's functions, loaded when the first picture is scaled: a
// thumbnail of a stored image at its own size never needs them.
struct PixmanCalls {
    decltype(&pixman_image_create_bits) createBits;
    decltype(&pixman_image_unref) unref;
    decltype(&pixman_transform_init_scale) initScale;
    decltype(&pixman_image_set_transform) setTransform;
    decltype(&pixman_image_set_repeat) setRepeat;
    decltype(&pixman_filter_create_separable_convolution) separableConvolution;
    decltype(&pixman_image_set_filter) setFilter;
    decltype(&pixman_image_composite32) composite;
};

const PixmanCalls& Pixman()
{
    // The library is declared before the table, so it is loaded first and destroyed last, after
    // the pointers into it. An exception while either is initialised leaves it unset, and the next
    // call tries again.
    static sys::LazyLibrary library(SOWILAK_PIXMAN_SONAME);
    static const PixmanCalls calls{
        library.Get<decltype(pixman_image_create_bits)>("pixman_image_create_bits"),
        library.Get<decltype(pixman_image_unref)>("pixman_image_unref"),
        library.Get<decltype(pixman_transform_init_scale)>("pixman_transform_init_scale"),
        library.Get<decltype(pixman_image_set_transform)>("pixman_image_set_transform"),
        library.Get<decltype(pixman_image_set_repeat)>("pixman_image_set_repeat"),
        library.Get<decltype(pixman_filter_create_separable_convolution)>(
            "pixman_filter_create_separable_convolution"),
        library.Get<decltype(pixman_image_set_filter)>("pixman_image_set_filter"),
        library.Get<decltype(pixman_image_composite32)>("pixman_image_composite32"),
    };
    return calls;
}

struct PixmanImageDeleter {
    void operator()(pixman_image_t* image) const { Pixman().unref(image); }
};
using PixmanImage = std::unique_ptr<pixman_image_t, PixmanImageDeleter>;

// pixman allocates the filter parameters with malloc and leaves them to the caller, so delete
// would be the wrong release.
struct FreeDeleter {
    void operator()(pixman_fixed_t* p) const { std::free(p); }
};

// Memory the machine can give at all; a bitmap beyond a quarter of it is
// not attempted, since an overcommitted allocation would only fail later.
bool Affordable(uint64_t bytes)
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    // sysconf gives -1 for a figure it does not know; the check then passes and the allocation
    // itself decides.
    if (pages <= 0 || pageSize <= 0)
        return true;
    return bytes <= static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize) / 4;
}

// Scales the premultiplied source into `target` (top row first). Shrinking
// uses a box-filtered separable convolution so that every source pixel
// counts; growing is bilinear.
bool Scale(PixelVector& source, int sw, int sh, uint32_t* target, int dw, int dh)
{
    const PixmanCalls* pixman = nullptr;
    try {
        pixman = &Pixman();
    } catch (const std::exception&) {
        return false;
    }
    // Both images wrap the caller's memory without copying it, so the buffers must outlive them.
    // The stride is in bytes, four to a pixel.
    PixmanImage src(pixman->createBits(PIXMAN_a8r8g8b8, sw, sh, source.data(), sw * 4));
    PixmanImage dst(pixman->createBits(PIXMAN_a8r8g8b8, dw, dh, target, dw * 4));
    if (!src || !dst)
        return false;
    // The transform maps target positions back to source ones, hence source over target: 64 pixels
    // shrunk to 16 give 4.0.
    const double sx = static_cast<double>(sw) / dw;
    const double sy = static_cast<double>(sh) / dh;
    pixman_transform_t transform;
    pixman->initScale(&transform, pixman_double_to_fixed(sx), pixman_double_to_fixed(sy));
    if (!pixman->setTransform(src.get(), &transform))
        return false;
    // Samples past the border repeat the nearest edge pixel; without this, transparent black would
    // mix into the picture's edges.
    pixman->setRepeat(src.get(), PIXMAN_REPEAT_PAD);
    if (sx > 1.0 || sy > 1.0) {
        int count = 0;
        // An axis that does not shrink keeps a factor of 1: going from 64 x 16 to 32 x 32, sx is 2
        // and sy is 0.5, raised to 1.
        std::unique_ptr<pixman_fixed_t, FreeDeleter> params(pixman->separableConvolution(
            &count, pixman_double_to_fixed(sx > 1.0 ? sx : 1.0), pixman_double_to_fixed(sy > 1.0 ? sy : 1.0),
            PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX, 4, 4));
        // pixman copies the parameters, so they may be freed at the end of this block, before the
        // compositing.
        if (!params ||
            !pixman->setFilter(src.get(), PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params.get(), count))
            return false;
    } else {
        pixman->setFilter(src.get(), PIXMAN_FILTER_BILINEAR, nullptr, 0);
    }
    pixman->composite(PIXMAN_OP_SRC, src.get(), nullptr, dst.get(), 0, 0, 0, 0, 0, 0, dw, dh);
    return true;
}

}  // namespace

catalogue::Result<gfx::IconImage> MakeIcon(RgbaImage image, int edge)
{
    if (edge < 0 || edge > sys::limits::kMaxImageEdge)
        return catalogue::ReadError::SizeTooLarge;
    // Any edge but 0 gives a square, whatever the picture's proportions.
    const int width = edge == 0 ? image.width : edge;
    const int height = edge == 0 ? image.height : edge;
    return MakeIcon(std::move(image), width, height);
}

catalogue::Result<gfx::IconImage> MakeIcon(RgbaImage image, int width, int height)
{
    try {
        // The copy and the scaler trust width and height for the extent of the pixels, so the
        // count must match exactly.
        if (image.width <= 0 || image.height <= 0 ||
            image.pixels.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height))
            return catalogue::ReadError::BadImageHeader;
        if (width <= 0 || height <= 0 || width > sys::limits::kMaxImageEdge || height > sys::limits::kMaxImageEdge)
            return catalogue::ReadError::SizeTooLarge;
        // The mask takes one bit for each 32-bit pixel, a thirty-second more: 256 x 256 needs
        // 262144 + 8192 bytes, row padding aside.
        const uint64_t colorBytes = uint64_t{static_cast<uint32_t>(width)} * static_cast<uint32_t>(height) * 4;
        if (!Affordable(colorBytes + colorBytes / 32))
            return catalogue::ReadError::OutOfMemory;

        auto color = gfx::Dib::Create(width, height, 32);
        auto mask = gfx::Dib::Create(width, height, 1);
        if (!color || !mask)
            return catalogue::ReadError::OutOfMemory;
        mask->palette = {0x000000, 0xFFFFFF};
        // The colour bitmap's bytes are filled top row first, then its rows
        // are reversed into the bottom-up order bitmaps use.
        auto* pixels = reinterpret_cast<uint32_t*>(color->bits.data());
        const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
        // At its own size the picture skips premultiplying, whose rounding loses colour at low
        // alpha, so the pixels stay exactly as decoded.
        if (width == image.width && height == image.height) {
            std::copy(image.pixels.begin(), image.pixels.end(), pixels);
        } else {
            // Opaque pixels are their own premultiplied form: a picture
            // without any transparency (most large ones) is only read.
            const bool opaque = std::all_of(image.pixels.begin(), image.pixels.end(),
                                            [](uint32_t pixel) { return pixel >> 24 == 0xFF; });
            // Weighting colour by alpha keeps the hidden colour of transparent pixels from
            // bleeding into their neighbours when they are averaged.
            if (!opaque)
                for (uint32_t& pixel : image.pixels)
                    pixel = gfx::Premultiplied(pixel);
            if (!Scale(image.pixels, image.width, image.height, pixels, width, height))
                return catalogue::ReadError::OutOfMemory;
            for (size_t i = 0; i < count; ++i)
                pixels[i] = gfx::Unpremultiplied(pixels[i]);
        }
        const size_t stride = static_cast<size_t>(width);
        // Each row is swapped with its mirror, so only half are visited: at height 5, rows 0 and 4
        // then 1 and 3 change places, and row 2 stays.
        for (int y = 0; y < height / 2; ++y)
            std::swap_ranges(pixels + static_cast<size_t>(y) * stride, pixels + static_cast<size_t>(y + 1) * stride,
                             pixels + static_cast<size_t>(height - 1 - y) * stride);
        for (int y = 0; y < height; ++y) {
            const uint32_t* row = pixels + static_cast<size_t>(y) * stride;
            uint8_t* maskRow = mask->Row(y);
            // Only alpha 0 sets a mask bit; the faintest visible pixel leaves it clear. The
            // leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1.
            for (int x = 0; x < width; ++x)
                if ((row[x] >> 24) == 0)
                    maskRow[x / 8] |= static_cast<uint8_t>(0x80u >> (x % 8));
        }
        return gfx::IconImage{true, std::move(*color), std::move(*mask)};
    } catch (const std::bad_alloc&) {
        // Other exceptions pass through to ImageCache::Icon, which wakes the threads waiting for
        // the entry and rethrows.
        return catalogue::ReadError::OutOfMemory;
    }
}

}  // namespace pixels

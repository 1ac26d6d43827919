// SPDX-License-Identifier: MIT
#pragma once
// Icon handles: an owning, move-only handle to one icon image. An empty
// handle is "no icon". The image never changes once made, so a handle may
// share it with the reader's cache instead of holding a copy; destroying
// the last owner destroys the icon.

#include <memory>
#include <optional>

#include "platform/graphics/dib.h"

namespace gfx {

// What an icon is made of. A colour icon has a colour bitmap and a 1-bit
// AND mask of the same size (a set bit marks a transparent pixel). A
// monochrome icon has no colour bitmap; its mask is twice as high: the
// upper half of the picture (stored rows H..2H-1) is the AND mask, the
// lower half (stored rows 0..H-1) the XOR image.
struct IconImage {
    bool hasColor = true;
    Dib color;   // any depth; 32-bit for what the extractor delivers
    Dib mask;    // 1 bit per pixel
};

class IconHandle {
public:
    IconHandle() = default;
    explicit IconHandle(IconImage image)
        : image_(std::make_shared<const IconImage>(std::move(image))) {}
    explicit IconHandle(std::shared_ptr<const IconImage> image) : image_(std::move(image)) {}

    IconHandle(IconHandle&&) noexcept = default;
    IconHandle& operator=(IconHandle&&) noexcept = default;
    IconHandle(const IconHandle&) = delete;
    IconHandle& operator=(const IconHandle&) = delete;

    explicit operator bool() const { return image_ != nullptr; }
    const IconImage* get() const { return image_.get(); }
    void reset() { image_.reset(); }
    // Another handle to the same pixels, which never change.
    IconHandle Share() const { return IconHandle(image_); }

private:
    std::shared_ptr<const IconImage> image_;
};

// Copies of the icon's bitmaps, as GetIconInfo hands them out; nothing for
// an empty handle.
struct IconInfo {
    bool hasColor = true;
    Dib color;
    Dib mask;
};
std::optional<IconInfo> GetIconInfo(const IconHandle& icon);

}  // namespace gfx
